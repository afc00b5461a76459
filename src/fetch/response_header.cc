// Reading the fetcher's response header file: the status line, the Date
// and the Last-modified value of the final answer.
#include <cstring>

#include "fetch/fetch.h"
#include "platform/dos.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr char kLastModifiedKey[] = "Last-modified:";
constexpr char kDateKey[] = "Date:";
constexpr char kContentTypeKey[] = "Content-Type:";
constexpr char kEtagKey[] = "ETag:";
// What httpget.exe adds of its own after the header of a redirected
// answer: no server's field, since it drops any of these names.
constexpr char kFinalUrlKey[] = "Httpget-Final-URL:";
constexpr char kMovedUrlKey[] = "Httpget-Moved-To:";

// Takes the charset of a text/html Content-Type value into charset (of
// kCharsetSize): a name of letters, digits and ._:+- only, as it goes
// into HTML.
void take_charset(const char* value, char* charset) {
  if (!starts_with_key(value, "text/html")) return;
  for (const char* p = value; (p = std::strchr(p, ';')) != nullptr;) {
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (!starts_with_key(p, "charset=")) continue;
    p += 8;
    if (*p == '"') ++p;
    size_t length =
        std::strspn(p, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:+-");
    if (length == 0 || length >= kCharsetSize) return;
    std::memcpy(charset, p, length);
    charset[length] = '\0';
    return;
  }
}

// Copies the field value after the key (key_length bytes) in line (of
// kLineSize bytes, read into again for a long line), a part of length bytes, into value of size
// bytes: the blanks after the colon skipped, up to the line end or a NUL, the rest of a line longer
// than one read taken from the following reads. The whole line is read either way. Returns false,
// value then empty, when it did not fit.
bool take_field_value(DosFile* file, char* line, size_t key_length, char* value, size_t size,
                      int length) {
  value[0] = '\0';
  const char* part = line + key_length;
  bool leading_blanks = true;
  bool fits = true;
  bool taking = true;  // until a NUL ends the value or it does not fit
  for (;;) {
    bool line_end = line[length - 1] == '\n';
    bool nul = std::strlen(line) < static_cast<size_t>(length);
    strip_newline(line);
    if (taking) {
      if (leading_blanks) {
        while (*part == ' ' || *part == '\t') ++part;
        leading_blanks = *part == '\0';
      }
      if (append_text(value, size, part) != 0) {
        value[0] = '\0';
        fits = false;
      }
      taking = fits && !nul;
    }
    if (line_end || (length = read_line_part(file, line)) == 0) return fits;
    part = line;
  }
}

// The status code of a status line such as "HTTP/1.1 304 Not Modified",
// or 0 when the line is none.
int status_of(const char* line) {
  if (!starts_with_key(line, "HTTP/")) return 0;
  const char* p = std::strchr(line, ' ');
  if (p == nullptr) return 0;
  while (*p == ' ') ++p;
  int code = 0;
  for (int digits = 0; digits < 3; ++digits, ++p) {
    if (*p < '0' || *p > '9') return 0;
    code = code * 10 + (*p - '0');
  }
  return code;
}

// Takes the value of a line with the key, the first such line only,
// into value of size bytes, control bytes escaped; a value that does not
// fit is left out. Returns true when the line was one with the key (and
// was read whole).
bool take_optional(DosFile* file, char* line, int length, const char* key, char* value,
                   size_t size) {
  if (!starts_with_key(line, key)) return false;
  if (value[0] != '\0') {
    // A later line with the key: read past it.
    char ignored[kLineSize];
    take_field_value(file, line, std::strlen(key), ignored, sizeof ignored, length);
    return true;
  }
  if (!take_field_value(file, line, std::strlen(key), value, size, length) ||
      escape_control_bytes(value, size) != 0)
    value[0] = '\0';
  return true;
}

}  // namespace

bool answer_has_whole_body(int status) { return status == 0 || status == 200 || status == 203; }

FetchAnswer no_answer() {
  FetchAnswer answer = {};
  answer.body_binary = -1;
  return answer;
}

Status read_last_modified(const WorkSlot& slot, char* new_last_modified, FetchAnswer* answer) {
  *answer = no_answer();
  const char* shown = shown_name(slot.response_header, slot.shown_header);
  DosFile* file = dos_open(slot.response_header, "r");
  if (file == nullptr) return failure(kMsgCannotOpen, shown);
  char line[kLineSize];
  Status result;
  bool first_line = true;
  bool line_start = true;  // the read begins a line, not the rest of a long one
  bool have_last_modified = false;
  bool have_date = false;
  bool have_type = false;
  // Lengths as read, NUL bytes counted: a NUL inside a line must not make
  // the rest of it, or the next line, look like a line of its own.
  int length;
  answer->header_empty = true;
  while ((length = read_line_part(file, line)) > 0) {
    answer->header_empty = false;
    if (first_line) answer->status = status_of(line);
    first_line = false;
    if (line_start && !have_last_modified && starts_with_key(line, kLastModifiedKey)) {
      have_last_modified = true;
      // Control bytes from the server would reach the console, the lists
      // and the settings file: they are kept, shown as \xNN.
      if (!take_field_value(file, line, sizeof kLastModifiedKey - 1, new_last_modified,
                            kLastModifiedSize, length) ||
          escape_control_bytes(new_last_modified, kLastModifiedSize) != 0) {
        new_last_modified[0] = '\0';
        result = failure(kMsgLastModifiedTooLong, shown);
        break;
      }
      continue;  // the whole line was read
    }
    if (line_start && !have_type && starts_with_key(line, kContentTypeKey)) {
      have_type = true;
      char value[kLineSize];
      if (take_field_value(file, line, sizeof kContentTypeKey - 1, value, sizeof value, length)) {
        take_charset(value, answer->charset);
        const char* type = value;
        while (*type == ' ' || *type == '\t') ++type;
        answer->not_text = *type != '\0' && !starts_with_key(type, "text/");
        answer->html =
            starts_with_key(type, "text/html") || starts_with_key(type, "application/xhtml+xml");
        // The media type alone, lower case, for what the page is read as.
        size_t n = 0;
        for (; type[n] != '\0' && type[n] != ';' && type[n] != ' ' && type[n] != '\t' &&
               n + 1 < sizeof answer->media_type;
             ++n)
          answer->media_type[n] =
              type[n] >= 'A' && type[n] <= 'Z' ? static_cast<char>(type[n] - 'A' + 'a') : type[n];
        answer->media_type[n] = '\0';
      }
      continue;
    }
    if (line_start &&
        take_optional(file, line, length, kEtagKey, answer->etag, sizeof answer->etag))
      continue;
    if (line_start && take_optional(file, line, length, kFinalUrlKey, answer->final_url,
                                    sizeof answer->final_url))
      continue;
    if (line_start && take_optional(file, line, length, kMovedUrlKey, answer->moved_url,
                                    sizeof answer->moved_url))
      continue;
    if (line_start && !have_date && starts_with_key(line, kDateKey)) {
      have_date = true;
      if (!take_field_value(file, line, sizeof kDateKey - 1, answer->date, sizeof answer->date,
                            length) ||
          escape_control_bytes(answer->date, sizeof answer->date) != 0)
        answer->date[0] = '\0';
      continue;
    }
    line_start = line[length - 1] == '\n';
  }
  dos_close(file);
  return result;
}
