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
  static char start[kDeclarationWindow];
  size_t count = dos_read(body, start, sizeof start);
  if (dos_seek(body, 0) != 0) return -1;
  PageDeclarations declared = read_page_declarations(start, count);
  bool looks_ours = skip_line_of_ours(body, kCharsetLineStart, kCharsetLineEnd) ||
                    skip_line_of_ours(body, kBaseLineStart, kBaseLineEnd);
  if (dos_seek(body, 0) != 0) return -1;  // the copy starts at the body's start
  if (answer.charset[0] != '\0' && declared.charset[0] == '\0' &&
      (dos_puts(copy, kCharsetLineStart) != 0 || dos_puts(copy, answer.charset) != 0 ||
       dos_puts(copy, kCharsetLineEnd) != 0))
    return -1;
  if (!declared.has_base || looks_ours) {
    const char* url = answer.final_url[0] != '\0' ? answer.final_url : entry->url;
    if (dos_puts(copy, kBaseLineStart) != 0 || write_html_escaped(copy, url) != 0 ||
        dos_puts(copy, kBaseLineEnd) != 0)
      return -1;
  }
  return 0;
}

void skip_added_lines(DosFile* copy) {
  skip_line_of_ours(copy, kCharsetLineStart, kCharsetLineEnd);
  skip_line_of_ours(copy, kBaseLineStart, kBaseLineEnd);
}
