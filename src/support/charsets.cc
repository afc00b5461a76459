/*
 * Puts a charset's name through one alias table before each call to the platform's converter, so
 * that conversion, lookup and validation agree on what a name means.
 */
#include "support/charsets.h"

#include <cstring>

#include "platform/dos.h"

namespace {

// Folds A-Z by hand, so the C locale has no say. A name that ends first differs at its '\0', which
// stops the loop before either string is overrun.
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

}  // namespace

const char* converter_charset(const char* name) {
  static const char* const kShiftJis[] = {"shift_jis", "shift-jis",   "sjis",       "x-sjis",
                                          "ms_kanji",  "windows-31j", "csshiftjis", "cp932"};
  for (const char* n : kShiftJis)
    if (same_name(name, n)) return "CP932";
  if (same_name(name, "utf8")) return "UTF-8";
  // Returns the caller's own pointer, valid only as long as name is: "UTF-8" comes through here
  // unchanged.
  return name;
}

int convert_text(const char* from, const char* to, const char* text, size_t length,
                 std::string* out) {
  return dos_convert_text(converter_charset(from), converter_charset(to), text, length, out);
}

bool charset_is_utf8(const char* charset) {
  return dos_charset_is_utf8(converter_charset(charset));
}

bool charset_known(const char* charset) { return dos_charset_known(converter_charset(charset)); }

bool text_is_valid(const char* charset, const char* text, size_t length) {
  return dos_text_is_valid(converter_charset(charset), text, length);
}
