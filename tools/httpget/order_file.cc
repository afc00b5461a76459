// The order file, DOS text of four lines, and the request header it names.
#include <cerrno>
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

// Reads one line without its line end. Returns 1, 0 at the end of the
// file, -1 after settling the outcome for a line too long for the buffer.
int read_line(DosFile* file, const char* path, char* line, size_t size, Outcome* outcome) {
  if (dos_gets(line, static_cast<int>(size), file) == nullptr) return 0;
  size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') {
    line[length - 1] = '\0';
  } else if (length == size - 1) {
    return settle(outcome, kExitLocalError, "%s: line too long", path) ? 1 : -1;
  }
  return 1;
}

struct Field {
  const char* key;
  char* value;
};

// Keeps the line's value in the field it names, if any. False after
// settling the outcome for a value too long.
bool take_field(const char* line, Field* fields, size_t count, const char* path, Outcome* outcome) {
  for (size_t i = 0; i < count; ++i) {
    Field& field = fields[i];
    if (!starts_with_ignoring_case(line, field.key)) continue;
    const char* value = line + std::strlen(field.key);
    while (*value == ' ' || *value == '\t') ++value;
    if (std::strlen(value) >= kValueSize)
      return settle(outcome, kExitLocalError, "%s: %s value too long", path, field.key);
    std::strcpy(field.value, value);
    return true;
  }
  return true;
}

// False for an If-Modified-Since whose value is no HTTP date (the "dmy"
// of a page never fetched): a server would only have to guess at it.
bool date_if_conditional(const char* line) {
  constexpr char kKey[] = "If-Modified-Since:";
  if (!starts_with_ignoring_case(line, kKey)) return true;
  const char* value = line + sizeof kKey - 1;
  while (*value == ' ' || *value == '\t') ++value;
  return curl_getdate(value, nullptr) != -1;
}

}  // namespace

bool read_order(const char* path, Order* order, Outcome* outcome) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    return settle(outcome, kExitLocalError, "cannot read order file %s: %s", path,
                  std::strerror(errno));
  Field fields[] = {{"URI:", order->uri},
                    {"Request-Header:", order->request_header},
                    {"Response-Header:", order->response_header},
                    {"Response-Entity-Body:", order->response_body}};
  constexpr size_t kFields = sizeof fields / sizeof fields[0];
  for (Field& field : fields) field.value[0] = '\0';
  char line[kLineSize];
  int read;
  bool fits = true;
  while (fits && (read = read_line(file, path, line, sizeof line, outcome)) > 0)
    fits = take_field(line, fields, kFields, path, outcome);
  dos_close(file);
  if (!fits || read < 0) return false;
  for (const Field& field : fields) {
    if (field.value[0] == '\0')
      return settle(outcome, kExitLocalError, "order file %s has no %s line", path, field.key);
  }
  return true;
}

bool read_request_headers(const char* path, curl_slist** headers, Outcome* outcome) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    return settle(outcome, kExitLocalError, "cannot read request header file %s: %s", path,
                  std::strerror(errno));
  bool names_encoding = false;
  char line[kLineSize];
  int read;
  while ((read = read_line(file, path, line, sizeof line, outcome)) > 0) {
    if (line[0] == '\0' || !date_if_conditional(line)) continue;
    if (starts_with_ignoring_case(line, "Accept-Encoding:")) names_encoding = true;
    curl_slist* grown = curl_slist_append(*headers, line);
    if (grown == nullptr) {
      read = settle(outcome, kExitLocalError, "out of memory") ? 0 : -1;
      break;
    }
    *headers = grown;
  }
  dos_close(file);
  if (read < 0) return false;
  if (!names_encoding) {
    curl_slist* grown = curl_slist_append(*headers, "Accept-Encoding: deflate, gzip");
    if (grown == nullptr) return settle(outcome, kExitLocalError, "out of memory");
    *headers = grown;
  }
  return true;
}
