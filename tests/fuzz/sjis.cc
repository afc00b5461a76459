// The Shift_JIS helpers over arbitrary text: byte kinds that agree with
// each other, searches that find the first or last single-byte occurrence
// and nothing else, a slash conversion that changes only single-byte
// backslashes and never the length, the escape of controls, and the
// small text helpers.
#include "support/sjis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// Long enough for any text of the system; the kinds are looked up for
// every byte, each lookup walking from the start.
constexpr size_t kMaxText = 1024;

bool in_lead_range(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool in_trail_range(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

std::vector<int16_t> kinds_of(const std::string& text) {
  std::vector<int16_t> kinds;
  for (size_t i = 0; i < text.size(); ++i) {
    int16_t kind = sjis_byte_kind(text.c_str(), static_cast<int16_t>(i));
    unsigned char b = static_cast<unsigned char>(text[i]);
    bool after_lead = i > 0 && kinds[i - 1] == 1;
    // A byte after a lead byte is its second byte exactly when it lies in
    // the trail range; any other byte begins a character of its own.
    if (after_lead)
      FUZZ_CHECK(kind == (in_trail_range(b) ? 2 : 0));
    else
      FUZZ_CHECK(kind == (in_lead_range(b) ? 1 : 0));
    kinds.push_back(kind);
  }
  return kinds;
}

void check_searches(const std::string& text, const std::vector<int16_t>& kinds, int c) {
  const char* first = sjis_find_first(text.c_str(), c);
  const char* last = sjis_find_last(text.c_str(), c);
  size_t expected_first = text.size(), expected_last = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == static_cast<unsigned char>(c) && kinds[i] == 0) {
      if (expected_first == text.size()) expected_first = i;
      expected_last = i;
    }
  }
  if (c == 0 || expected_first == text.size()) {
    FUZZ_CHECK(first == nullptr && last == nullptr);
  } else {
    FUZZ_CHECK(first == text.c_str() + expected_first);
    FUZZ_CHECK(last == text.c_str() + expected_last);
  }
}

void check_slashes(const std::string& text, const std::vector<int16_t>& kinds) {
  std::string converted = text;
  slashes_to_forward(converted.data());
  FUZZ_CHECK(std::strlen(converted.c_str()) == text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char expected = text[i] == '\\' && kinds[i] == 0 ? '/' : text[i];
    FUZZ_CHECK(converted[i] == expected);
  }
}

bool is_separator(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == '=';
}

// copy_text and append_text into a buffer of exactly size bytes, so that
// a write past it is an overflow the sanitizer sees.
void check_copies(const std::string& text, size_t size, size_t prefix) {
  char* buffer = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  int result = copy_text(buffer, size, text.c_str());
  if (size == 0) {
    FUZZ_CHECK(result == -1);
    std::free(buffer);
    return;
  }
  FUZZ_CHECK(result == (text.size() < size ? 0 : -1));
  FUZZ_CHECK(std::string(buffer) == text.substr(0, size - 1));

  std::string head = text.substr(0, prefix < size ? prefix : size - 1);
  std::memcpy(buffer, head.c_str(), head.size() + 1);
  result = append_text(buffer, size, text.c_str());
  std::string whole = head + text;
  FUZZ_CHECK(result == (whole.size() < size ? 0 : -1));
  FUZZ_CHECK(std::string(buffer) == whole.substr(0, size - 1));
  std::free(buffer);
}

// The controls of text shown as \\xNN: none left in the result, which
// is the text itself when it had none, and refused when it does not fit.
void check_escapes(const std::string& text, size_t size) {
  auto has_control = [](const char* t) {
    for (const char* p = t; *p != '\0'; p += visible_character_length(p))
      if (control_sequence_length(p) > 0) return true;
    return false;
  };
  std::string buffer = text;
  buffer.resize(text.size() * 4 + 1, '\0');
  FUZZ_CHECK(escape_control_bytes(buffer.data(), buffer.size()) == 0);
  std::string escaped = buffer.c_str();
  FUZZ_CHECK(!has_control(escaped.c_str()));
  if (!has_control(text.c_str())) FUZZ_CHECK(escaped == text);
  // Into size bytes: escaped whole, or left as it was.
  char* small = static_cast<char*>(std::malloc(size + text.size() + 1));
  std::memcpy(small, text.c_str(), text.size() + 1);
  size_t room = std::max(size, text.size() + 1);
  int result = escape_control_bytes(small, room);
  FUZZ_CHECK(result == (escaped.size() < room ? 0 : -1));
  FUZZ_CHECK(std::string(small) == (result == 0 ? escaped : text));
  std::free(small);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the sizes and the key length; the text is the
  // rest, up to a NUL.
  uint8_t choice = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0')).substr(0, kMaxText);

  std::vector<int16_t> kinds = kinds_of(text);
  FUZZ_CHECK(sjis_byte_kind(text.c_str(), -1) == -1);
  FUZZ_CHECK(sjis_byte_kind(text.c_str(), static_cast<int16_t>(text.size())) == -1);
  FUZZ_CHECK(sjis_byte_kind(text.c_str(), INT16_MIN) == -1);

  bool present[256] = {};
  for (char c : text) present[static_cast<unsigned char>(c)] = true;
  present[0x5C] = present[0x2E] = present[0] = true;  // backslash, full stop, NUL
  for (int c = 0; c < 256; ++c) {
    if (present[c]) check_searches(text, kinds, c);
  }
  check_slashes(text, kinds);

  std::string stripped = text;
  strip_newline(stripped.data());
  bool had_newline = !text.empty() && text.back() == '\n';
  FUZZ_CHECK(std::string(stripped.c_str()) ==
             (had_newline ? text.substr(0, text.size() - 1) : text));

  int16_t key_length = static_cast<int16_t>(choice % (text.size() + 1));
  std::string line = text;
  char* value = skip_separators(line.data(), key_length);
  FUZZ_CHECK(value >= line.data() + key_length && value <= line.data() + line.size());
  for (char* p = line.data() + key_length; p < value; ++p) FUZZ_CHECK(is_separator(*p));
  FUZZ_CHECK(!is_separator(*value));

  std::string key = text.substr(0, key_length);
  FUZZ_CHECK(starts_with_key(text.c_str(), key.c_str()));
  for (char& c : key) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  FUZZ_CHECK(starts_with_key(text.c_str(), key.c_str()));
  FUZZ_CHECK(!starts_with_key(key.c_str(), (key + "x").c_str()));

  check_copies(text, choice % 97, choice % 13);
  check_escapes(text, choice);
  return 0;
}
