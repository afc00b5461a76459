// The response header reader over arbitrary bytes as the fetcher's header
// file: it finds the first line that begins with "Last-modified:" in any
// case and takes its value, the blanks after the colon skipped, up to the
// line end (or a NUL), every control byte in it shown as \xNN; a value
// longer than 127 bytes so shown is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fetch/fetch.h"
#include "sandbox.h"
#include "zeb.h"

namespace {

constexpr char kHeaderFile[] = "RESHED.$$$";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value the reader must find, or "none" when no line has the key.
struct Expected {
  bool found;
  std::string value;
};

Expected expected_value(const uint8_t* data, size_t size) {
  static const char kKey[] = "last-modified:";
  std::string line;
  for (size_t i = 0; i <= size; ++i) {
    bool end = i == size || data[i] == 0x1a;
    char c = end ? '\n' : static_cast<char>(data[i]);
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    bool match = line.size() >= sizeof kKey - 1;
    for (size_t k = 0; match && k < sizeof kKey - 1; ++k) match = lower(line[k]) == kKey[k];
    if (match) {
      size_t start = sizeof kKey - 1;
      while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
      std::string value = line.substr(start);
      value = value.substr(0, value.find('\0'));
      std::string shown;
      for (char c : value) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          shown += "\\x";
          shown += kHex[b >> 4];
          shown += kHex[b & 15];
        } else {
          shown += c;
        }
      }
      return {true, shown};
    }
    line.clear();
    if (end) break;
  }
  return {false, ""};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox::make();
  std::strcpy(fetch_state.response_header_path, "C:\\RESHED.$$$");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox::write(kHeaderFile, data, size);
  char value[kLastModifiedSize];
  value[0] = '\0';
  FetchAnswer answer;
  int result = read_last_modified(value, &answer);
  FUZZ_CHECK(std::memchr(value, '\0', sizeof value) != nullptr);

  Expected expected = expected_value(data, size);
  if (expected.value.size() > kLastModifiedSize - 1) {
    FUZZ_CHECK(result == -1);
    FUZZ_CHECK(value[0] == '\0');
  } else {
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(std::string(value) == expected.value);
  }
  return 0;
}
