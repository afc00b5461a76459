// The charsets of web pages and settings files, by the names they give
// them, and the conversions between them.
#ifndef ZEB_SUPPORT_CHARSETS_H_
#define ZEB_SUPPORT_CHARSETS_H_

#include <cstddef>
#include <string>

// The converter's name for a charset as a page or a settings file names
// it: the Shift_JIS of the web, by any of its names, is Microsoft's, with
// the characters it adds; "utf8" is UTF-8. Any other name is its own.
const char* converter_charset(const char* name);

// Converts length bytes of text from the charset from to the charset to,
// appending to *out; a byte that is no character of from, or a character
// that to has no form for, becomes '?'. Returns 0, or -1 when either
// charset is unknown.
int convert_text(const char* from, const char* to, const char* text, size_t length,
                 std::string* out);

// True when the charset is UTF-8, by any of its names.
bool charset_is_utf8(const char* charset);

// True when convert_text knows the charset.
bool charset_known(const char* charset);

// True when the length bytes of text are all characters of charset.
bool text_is_valid(const char* charset, const char* text, size_t length);

#endif  // ZEB_SUPPORT_CHARSETS_H_
