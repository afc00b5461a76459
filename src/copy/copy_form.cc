// What a stored copy is made of besides the page's own text: whether a
// body is kept as text or as the bytes it is, and the lines ZEB writes
// at the top of an HTML page's copy, which the compare reads past.
#include <cstring>

#include "copy/stored_copy.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/html_text.h"
#include "support/lines.h"

namespace {

constexpr size_t kChunkSize = 4096;

// The lines ZEB writes at the top of a stored copy, each in a form a
// page seldom has of itself: the charset the server named only in its
// header, so that a browser reading the copy offline reads it right, and
// the page's address, so that its relative links lead to the web.
constexpr char kCharsetLineStart[] =
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=";
constexpr char kCharsetLineEnd[] = "\"><!-- ZEB: the charset of the server's header -->\n";
// ...or, when the server named none either, the one ZEB read the page in.
constexpr char kGuessedCharsetLineEnd[] = "\"><!-- ZEB: the charset ZEB read the page in -->\n";
constexpr char kBaseLineStart[] = "<BASE HREF=\"";
constexpr char kBaseLineEnd[] = "\"><!-- ZEB: the address of the page -->\n";

// True when the line at which copy stands is the one of ZEB's that
// starts with start and ends with end; else copy is back where it stood.
bool skip_line_of_ours(DosFile* copy, const char* start, const char* end) {
  int32_t at = dos_tell(copy);
  char line[kLineSize];
  int length = read_line_part(copy, line);
  size_t start_length = std::strlen(start);
  size_t end_length = std::strlen(end);
  bool ours = length > 0 && part_ends_line(line, length) &&
              static_cast<size_t>(length) > start_length + end_length &&
              std::memcmp(line, start, start_length) == 0 &&
              std::memcmp(line + length - end_length, end, end_length) == 0;
  if (!ours) dos_seek(copy, at);
  return ours;
}

// Moves copy past those of ZEB's lines it stands at. True when there
// were any.
bool skip_lines_of_ours(DosFile* copy) {
  bool charset = skip_line_of_ours(copy, kCharsetLineStart, kCharsetLineEnd) ||
                 skip_line_of_ours(copy, kCharsetLineStart, kGuessedCharsetLineEnd);
  bool base = skip_line_of_ours(copy, kBaseLineStart, kBaseLineEnd);
  return charset || base;
}

bool same_ignoring_case(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Reads the line file stands at when it is a document type declaration
// and nothing else: ZEB's lines go after it, since a copy that starts
// with anything else is read by a browser in quirks mode. Else file is
// back where it stood. line has kLineSize bytes.
bool read_doctype_line(DosFile* file, char* line, int* length) {
  int32_t at = dos_tell(file);
  *length = read_line_part(file, line);
  const char* p = line;
  const char* end = line + (*length > 0 ? *length : 0);
  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  constexpr char kDoctype[] = "<!DOCTYPE";
  constexpr size_t kDoctypeLength = sizeof kDoctype - 1;
  bool doctype = *length > 0 && part_ends_line(line, *length) &&
                 static_cast<size_t>(end - p) > kDoctypeLength &&
                 same_ignoring_case(p, kDoctype, kDoctypeLength);
  if (doctype) {
    const char* close = static_cast<const char*>(std::memchr(p, '>', end - p));
    doctype = close != nullptr;
    for (const char* q = close != nullptr ? close + 1 : end; doctype && q < end; ++q)
      doctype = *q == ' ' || *q == '\t' || *q == '\r' || *q == '\n';
  }
  if (!doctype) dos_seek(file, at);
  return doctype;
}

}  // namespace

bool body_is_binary(const WorkSlot& slot, FetchAnswer* answer) {
  if (answer->body_binary >= 0) return answer->body_binary == 1;
  bool binary = answer->not_text;
  if (!binary) {
    DosFile* body = dos_open(slot.response_body, "rb");
    char chunk[kChunkSize];
    size_t count;
    while (body != nullptr && !binary && (count = dos_read(body, chunk, sizeof chunk)) > 0)
      binary = std::memchr(chunk, '\0', count) != nullptr;
    if (body != nullptr) dos_close(body);  // read only
  }
  answer->body_binary = binary ? 1 : 0;
  return binary;
}

// A page that begins with a line like one of ZEB's gets the address line
// all the same: a reader of the copy takes the charset line and then the
// address line for ZEB's where they stand first, so the page's own line
// must come after one of ZEB's.
int write_added_lines(const PageEntry* entry, const FetchAnswer& answer, DosFile* body,
                      DosFile* copy) {
  if (!answer.html) return 0;
  char start[kDeclarationWindow];
  size_t count = dos_read(body, start, sizeof start);
  if (dos_seek(body, 0) != 0) return -1;
  PageDeclarations declared = read_page_declarations(start, count);
  char doctype[kLineSize];
  int doctype_length;
  if (read_doctype_line(body, doctype, &doctype_length) &&
      dos_write(copy, doctype, static_cast<size_t>(doctype_length)) != 0)
    return -1;
  int32_t page_at = dos_tell(body);
  bool looks_ours = skip_line_of_ours(body, kCharsetLineStart, kCharsetLineEnd) ||
                    skip_line_of_ours(body, kCharsetLineStart, kGuessedCharsetLineEnd) ||
                    skip_line_of_ours(body, kBaseLineStart, kBaseLineEnd);
  if (dos_seek(body, page_at) != 0) return -1;  // the copy goes on with the page's text
  // A character cut at the window's end would spoil the guess; a page of
  // ASCII alone reads the same in every charset and needs none.
  size_t whole = count;
  while (whole > 0 && static_cast<unsigned char>(start[whole - 1]) >= 0x80) --whole;
  bool beyond_ascii = false;
  for (size_t i = 0; i < count && !beyond_ascii; ++i)
    beyond_ascii = static_cast<unsigned char>(start[i]) >= 0x80;
  if (declared.charset[0] == '\0' && (answer.charset[0] != '\0' || beyond_ascii)) {
    char charset[kCharsetSize];
    choose_page_charset(start, whole, answer.charset, charset);
    const char* line_end = answer.charset[0] != '\0' ? kCharsetLineEnd : kGuessedCharsetLineEnd;
    if (dos_puts(copy, kCharsetLineStart) != 0 || dos_puts(copy, charset) != 0 ||
        dos_puts(copy, line_end) != 0)
      return -1;
  }
  if (!declared.has_base || looks_ours) {
    const char* url = answer.final_url[0] != '\0' ? answer.final_url : entry->url;
    if (dos_puts(copy, kBaseLineStart) != 0 || write_html_escaped(copy, url) != 0 ||
        dos_puts(copy, kBaseLineEnd) != 0)
      return -1;
  }
  return 0;
}

bool skip_added_lines(DosFile* copy, DosFile* body) {
  int32_t at = dos_tell(copy);
  char doctype[kLineSize];
  int length;
  // A DOCTYPE followed by one of ZEB's lines was written before them:
  // it is the page's first line, compared here.
  if (read_doctype_line(copy, doctype, &length)) {
    if (skip_lines_of_ours(copy)) {
      char first[kLineSize];
      int first_length = read_line_part(body, first);
      return first_length == length && std::memcmp(first, doctype, length) == 0;
    }
    dos_seek(copy, at);
  }
  skip_lines_of_ours(copy);
  return true;
}
