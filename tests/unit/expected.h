// The texts the tests expect, from tests/expected_messages.txt (kept apart
// from the program's own table), in Shift_JIS as ZEB writes them.
#ifndef ZEB_TESTS_UNIT_EXPECTED_H_
#define ZEB_TESTS_UNIT_EXPECTED_H_

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

namespace expected_detail {

inline std::string to_sjis(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out(utf8.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* out_p = out.data();
  size_t out_left = out.size();
  size_t r = iconv(converter, &in, &in_left, &out_p, &out_left);
  iconv_close(converter);
  if (r == static_cast<size_t>(-1)) ADD_FAILURE() << "not convertible: " << utf8;
  out.resize(out.size() - out_left);
  return out;
}

inline std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

inline const std::map<std::string, std::string>& table() {
  static const std::map<std::string, std::string> entries = [] {
    std::map<std::string, std::string> read;
    std::ifstream in(ZEB_EXPECTED_MESSAGES);
    if (!in) ADD_FAILURE() << "cannot read " << ZEB_EXPECTED_MESSAGES;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      read[line.substr(0, tab)] = to_sjis(unescape(line.substr(tab + 1)));
    }
    return read;
  }();
  return entries;
}

}  // namespace expected_detail

// The text of the entry name, each %s or %d in it replaced by the next of
// parts, in order; a missing entry fails the test.
inline std::string expected(const char* name, std::initializer_list<std::string> parts = {}) {
  const auto& entries = expected_detail::table();
  auto found = entries.find(name);
  if (found == entries.end()) {
    ADD_FAILURE() << "no expected text " << name;
    return "";
  }
  const std::string& text = found->second;
  std::string out;
  auto part = parts.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
        part != parts.end()) {
      out += *part++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text of the entry name up to its first %s or %d: the part that
// does not vary, where a test compares the start of a message.
inline std::string expected_start(const char* name) {
  std::string text = expected(name);
  size_t placeholder = text.find('%');
  while (placeholder != std::string::npos && placeholder + 1 < text.size() &&
         text[placeholder + 1] != 's' && text[placeholder + 1] != 'd')
    placeholder = text.find('%', placeholder + 1);
  return text.substr(0, placeholder);
}

#endif  // ZEB_TESTS_UNIT_EXPECTED_H_
