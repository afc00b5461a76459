// The response header reader over arbitrary bytes as the fetcher's header
// file: it finds the first line that begins with "Last-modified:" in any
// case and takes its value, the blanks after the colon skipped, up to the
// line end (or a NUL), every control in it (C0, DEL and C1) shown as
// \xNN; a value longer than 127 bytes so shown is refused.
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
      auto escape = [&shown](unsigned char b) {
        static const char kHex[] = "0123456789abcdef";
        shown += "\\x";
        shown += kHex[b >> 4];
        shown += kHex[b & 15];
      };
      auto trail = [](unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; };
      const unsigned char* v = reinterpret_cast<const unsigned char*>(value.c_str());
      for (size_t j = 0; j < value.size();) {
        unsigned char b = v[j];
        unsigned char next = v[j + 1];  // the NUL at the end after the last
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F && (b == 0x80 || !trail(next)))) {
          escape(b);
          ++j;
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
          escape(b);
          escape(next);
          j += 2;
        } else {
          // A character: UTF-8 where it is that, else Shift_JIS.
          size_t length = b < 0x80                 ? 1
                          : b >= 0xC2 && b <= 0xDF ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
          for (size_t k = 1; k < length; ++k)
            if ((v[j + k] & 0xC0) != 0x80) length = 0;
          if (length == 0)
            length = ((b >= 0x81 && b <= 0x9F) || b >= 0xE0) && b <= 0xFC && trail(next) ? 2 : 1;
          shown.append(value, j, length);
          j += length;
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

namespace {
WorkSlot header_slot;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox::make();
  std::strcpy(header_slot.response_header, "C:\\RESHED.$$$");
  header_slot.shown_header[0] = '\0';
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox::write(kHeaderFile, data, size);
  char value[kLastModifiedSize];
  value[0] = '\0';
  FetchAnswer answer;
  int result = read_last_modified(header_slot, value, &answer).ok() ? 0 : -1;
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
