// Code page conversion of text: a page read in its own charset, a
// report written in Shift_JIS.
#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_host.h"

namespace {

// iconv's name for a charset as pages and settings files name it: the
// Shift_JIS of the web is Microsoft's, with the characters it adds.
const char* host_charset(const char* name) {
  const char* const shift_jis[] = {"shift_jis", "shift-jis",   "sjis",       "x-sjis",
                                   "ms_kanji",  "windows-31j", "csshiftjis", "cp932"};
  for (const char* n : shift_jis)
    if (strcasecmp(name, n) == 0) return "CP932";
  return name;
}

}  // namespace

int dos_convert_text(const char* from, const char* to, const char* text, size_t length,
                     std::string* out) {
  iconv_t converter = iconv_open(host_charset(to), host_charset(from));
  if (converter == reinterpret_cast<iconv_t>(-1)) return -1;
  char buffer[4096];
  char* in = const_cast<char*>(text);
  size_t left = length;
  while (left > 0) {
    char* at = buffer;
    size_t room = sizeof buffer;
    size_t done = iconv(converter, &in, &left, &at, &room);
    out->append(buffer, static_cast<size_t>(at - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte that is none in from, or a character with no form in to:
    // one '?' for it, and on past it.
    out->push_back('?');
    if (errno == EINVAL) break;  // cut off at the end
    size_t skip = 1;
    if (errno == EILSEQ && std::strcmp(host_charset(from), "UTF-8") == 0) {
      // A whole character of the input, not its first byte alone.
      unsigned char lead = static_cast<unsigned char>(*in);
      skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (skip > left) skip = left;
    }
    in += skip;
    left -= skip;
  }
  iconv_close(converter);
  return 0;
}

bool dos_text_is_valid(const char* charset, const char* text, size_t length) {
  iconv_t converter = iconv_open("UTF-8", host_charset(charset));
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[4096];
  char* in = const_cast<char*>(text);
  size_t left = length;
  bool valid = true;
  while (left > 0 && valid) {
    char* at = buffer;
    size_t room = sizeof buffer;
    valid = iconv(converter, &in, &left, &at, &room) != static_cast<size_t>(-1) || errno == E2BIG;
  }
  iconv_close(converter);
  return valid;
}
