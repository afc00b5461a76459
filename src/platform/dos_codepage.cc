// Code page conversion of text: a page read in its own charset, a
// report written in Shift_JIS.
#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos_host.h"

namespace {

bool is_utf8(const char* name) { return strcasecmp(name, "UTF-8") == 0; }

// The length of the well-formed UTF-8 character at text (length bytes
// left), or 0 when none starts there.
size_t utf8_character(const unsigned char* text, size_t length) {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                : lead >= 0xE0 && lead <= 0xEF ? 3
                : lead >= 0xF0 && lead <= 0xF4 ? 4
                                               : 0;
  if (size == 0 || size > length) return 0;
  for (size_t i = 1; i < size; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  // No overlong form, no surrogate, nothing past U+10FFFF.
  if ((lead == 0xE0 && text[1] < 0xA0) || (lead == 0xED && text[1] >= 0xA0) ||
      (lead == 0xF0 && text[1] < 0x90) || (lead == 0xF4 && text[1] >= 0x90))
    return 0;
  return size;
}

// The length of the run of ASCII bytes at text, at most length: eight
// bytes at a time, as most of a page is.
size_t ascii_run(const unsigned char* text, size_t length) {
  size_t at = 0;
  while (at + 8 <= length) {
    uint64_t word;
    std::memcpy(&word, text + at, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    at += 8;
  }
  while (at < length && text[at] < 0x80) ++at;
  return at;
}

// The length of the well-formed UTF-8 at text, at most length.
size_t utf8_prefix(const unsigned char* text, size_t length) {
  size_t at = 0;
  while (at < length) {
    if (text[at] < 0x80) {
      at += ascii_run(text + at, length - at);
      continue;
    }
    size_t size = utf8_character(text + at, length - at);
    if (size == 0) break;
    at += size;
  }
  return at;
}

// The converters a run uses, opened once each: a page's charset and
// Shift_JIS come up for every page.
struct Converter {
  char from[48];
  char to[48];
  iconv_t handle;
};
constexpr int kConverters = 8;
Converter converters[kConverters];
int converters_open = 0;

iconv_t converter(const char* from, const char* to) {
  for (int i = 0; i < converters_open; ++i) {
    Converter& c = converters[i];
    if (std::strcmp(c.from, from) == 0 && std::strcmp(c.to, to) == 0) {
      iconv(c.handle, nullptr, nullptr, nullptr, nullptr);  // a fresh start
      return c.handle;
    }
  }
  iconv_t handle = iconv_open(to, from);
  if (handle == reinterpret_cast<iconv_t>(-1) || std::strlen(from) >= sizeof converters[0].from ||
      std::strlen(to) >= sizeof converters[0].to)
    return handle;
  if (converters_open == kConverters) {
    iconv_close(converters[--converters_open].handle);
  }
  Converter& c = converters[converters_open++];
  std::memcpy(c.from, from, std::strlen(from) + 1);
  std::memcpy(c.to, to, std::strlen(to) + 1);
  c.handle = handle;
  return handle;
}

bool cached(iconv_t handle) {
  for (int i = 0; i < converters_open; ++i)
    if (converters[i].handle == handle) return true;
  return false;
}

}  // namespace

int dos_convert_text(const char* from, const char* to, const char* text, size_t length,
                     std::string* out) {
  if (is_utf8(from) && is_utf8(to)) {
    // Copied in runs of whole characters, a byte that begins none made
    // a '?'.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0;;) {
      size_t valid = utf8_prefix(in + at, length - at);
      out->append(text + at, valid);
      at += valid;
      if (at == length) return 0;
      out->push_back('?');
      ++at;
    }
  }
  iconv_t handle = converter(from, to);
  if (handle == reinterpret_cast<iconv_t>(-1)) return -1;
  char buffer[4096];
  char* in = const_cast<char*>(text);
  size_t left = length;
  bool from_utf8 = is_utf8(from);
  while (left > 0) {
    char* at = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(handle, &in, &left, &at, &room);
    out->append(buffer, static_cast<size_t>(at - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte that is none in from, or a character with no form in to:
    // one '?' for it, and on past it.
    out->push_back('?');
    if (errno == EINVAL) break;  // cut off at the end
    size_t skip = 1;
    if (from_utf8) {
      // A whole character of the input, not its first byte alone.
      size_t size = utf8_character(reinterpret_cast<unsigned char*>(in), left);
      if (size > 0) skip = size;
    }
    in += skip;
    left -= skip;
  }
  if (!cached(handle)) iconv_close(handle);
  return 0;
}

bool dos_text_is_valid(const char* charset, const char* text, size_t length) {
  if (is_utf8(charset))
    return utf8_prefix(reinterpret_cast<const unsigned char*>(text), length) == length;
  iconv_t handle = converter(charset, "UTF-8");
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[4096];
  char* in = const_cast<char*>(text);
  size_t left = length;
  bool valid = true;
  while (left > 0 && valid) {
    char* at = buffer;
    size_t room = sizeof buffer;
    valid = iconv(handle, &in, &left, &at, &room) != static_cast<size_t>(-1) || errno == E2BIG;
  }
  if (!cached(handle)) iconv_close(handle);
  return valid;
}

bool dos_charset_is_utf8(const char* charset) { return is_utf8(charset); }

bool dos_charset_known(const char* charset) {
  if (is_utf8(charset)) return true;
  return converter(charset, "UTF-8") != reinterpret_cast<iconv_t>(-1);
}
