// The work files of a check run, the order handed to httpget.exe and the
// Last-modified value read back from its response header.
#include <cstring>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "settings/lines.h"
#include "settings/settings.h"
#include "support/sjis.h"

char order_argument[kWorkPathSize];
char request_header_path[kWorkPathSize];
char response_header_path[kWorkPathSize];
char response_body_path[kWorkPathSize];
char line_buffer[kLineSize];

namespace {

constexpr char kOrderName[] = "_ORDER_.$$$";
constexpr char kRequestHeaderName[] = "_REQHED_.$$$";
constexpr char kResponseHeaderName[] = "_RESHED_.$$$";
constexpr char kResponseBodyName[] = "_RESBOD_.$$$";
constexpr char kPrivateDirPrefix[] = "ZEB";
constexpr char kLastModifiedKey[] = "Last-modified:";
constexpr size_t kLastModifiedKeyLength = sizeof kLastModifiedKey - 1;

// The run's own directory inside the work directory, empty until the
// first fetch made it. Only the user can enter it and every run gets a
// new one, so no one can plant a link where the fetcher writes, and two
// runs at once keep apart.
char private_dir[kPathSize];

// The order path is the text of order_argument after its '@'.
char* order_path() { return order_argument + 1; }

// TEMP, else TMP, else TMPDIR, else the program's directory. A variable
// that is set counts even when empty.
const char* work_directory() {
  static const char* const kNames[] = {"TEMP", "TMP", "TMPDIR"};
  for (const char* name : kNames) {
    const char* value = dos_getenv(name);
    if (value != nullptr) return value;
  }
  return program_dir;
}

bool ends_with_backslash(const char* text) {
  size_t length = std::strlen(text);
  return length > 0 && sjis_find_last(text, '\\') == text + length - 1;
}

void report_work_path_too_long(const char* directory, const char* name) {
  dos_printf(dos_stderr(),
             "\x8d\xec\x8b\xc6\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x82"
             "\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7: " /* 作業ファイルのパス名が長すぎます: */
             "%s%s%s\n",
             directory, name[0] != '\0' ? "\\" : "", name);
}

// Writes the private directory, a backslash and the file name into the
// buffer. Returns 0, or -1 after a message when it does not fit.
int work_file_path(char* buffer, size_t size, const char* name) {
  if (copy_text(buffer, size, private_dir) != 0 || append_text(buffer, size, "\\") != 0 ||
      append_text(buffer, size, name) != 0) {
    buffer[0] = '\0';
    report_work_path_too_long(private_dir, name);
    return -1;
  }
  return 0;
}

void clear_work_paths() {
  order_argument[0] = '\0';
  order_path()[0] = '\0';
  request_header_path[0] = '\0';
  response_header_path[0] = '\0';
  response_body_path[0] = '\0';
  private_dir[0] = '\0';
}

// Makes the run's private directory and the four paths in it. Returns 0,
// or -1 after a message, nothing then left behind.
int make_work_paths() {
  char parent[kPathSize];
  const char* directory = work_directory();
  if (copy_text(parent, sizeof parent, directory) != 0 ||
      (!ends_with_backslash(parent) && append_text(parent, sizeof parent, "\\") != 0)) {
    report_work_path_too_long(directory, "");
    return -1;
  }
  if (dos_make_private_dir(parent, kPrivateDirPrefix, private_dir, sizeof private_dir) != 0) {
    private_dir[0] = '\0';
    dos_printf(dos_stderr(),
               "\x8d\xec\x8b\xc6\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x82\xaa\x8d\xec"
               "\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1: " /* 作業ディレクトリが作成できません: */
               "%s\n",
               parent);
    return -1;
  }
  order_argument[0] = '@';
  if (work_file_path(order_path(), sizeof order_argument - 1, kOrderName) != 0 ||
      work_file_path(request_header_path, sizeof request_header_path, kRequestHeaderName) != 0 ||
      work_file_path(response_header_path, sizeof response_header_path, kResponseHeaderName) !=
          0 ||
      work_file_path(response_body_path, sizeof response_body_path, kResponseBodyName) != 0) {
    dos_rmdir(private_dir);
    clear_work_paths();
    return -1;
  }
  return 0;
}

// Copies the field value after the key in line_buffer, a part of length
// bytes, into value: the blanks after the colon skipped, up to the line
// end or a NUL, the rest of a line longer than one read taken from the
// following reads.
int take_field_value(DosFile* file, char* value, int length) {
  value[0] = '\0';
  const char* part = line_buffer + kLastModifiedKeyLength;
  bool leading_blanks = true;
  for (;;) {
    bool line_end = line_buffer[length - 1] == '\n';
    bool ends_at_nul = std::strlen(line_buffer) < static_cast<size_t>(length);
    strip_newline(line_buffer);
    if (leading_blanks) {
      while (*part == ' ' || *part == '\t') ++part;
      leading_blanks = *part == '\0';
    }
    if (append_text(value, kLastModifiedSize, part) != 0) {
      value[0] = '\0';
      dos_printf(dos_stderr(),
                 "Last-modified \x82\xcc\x92\x6c\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7"
                 /* Last-modified の値が長すぎます */ "\n%s\n",
                 response_header_path);
      return -1;
    }
    if (line_end || ends_at_nul || (length = read_line_part(file, line_buffer)) == 0) return 0;
    part = line_buffer;
  }
}

}  // namespace

int read_last_modified(char* new_last_modified) {
  DosFile* file = open_or_report(response_header_path, "r");
  if (file == nullptr) return -1;
  int result = 0;
  bool line_start = true;  // the read begins a line, not the rest of a long one
  // Lengths as read, NUL bytes counted: a NUL inside a line must not make
  // the rest of it, or the next line, look like a line of its own.
  int length;
  while ((length = read_line_part(file, line_buffer)) > 0) {
    if (line_start && starts_with_key(line_buffer, kLastModifiedKey)) {
      result = take_field_value(file, new_last_modified, length);
      break;
    }
    line_start = line_buffer[length - 1] == '\n';
  }
  dos_close(file);
  return result;
}

// The private directory is made by the first fetch, so a run that
// fetches nothing writes nothing.
void prepare_work_paths() { clear_work_paths(); }

int fetch_page(const PageEntry* entry, char* new_last_modified) {
  dos_printf(dos_stdout(), "\x1b[36mnow checking <%s>\n(%s)\x1b[0m\n", entry->name, entry->url);
  if (private_dir[0] == '\0' && make_work_paths() != 0) return -1;

  DosFile* order = open_or_report(order_path(), "w!");
  if (order == nullptr) return -1;
  dos_printf(order, "URI: %s\n", entry->url);
  dos_printf(order, "Request-Header: %s\n", request_header_path);
  dos_printf(order, "Response-Header: %s\n", response_header_path);
  dos_printf(order, "Response-Entity-Body: %s\n", response_body_path);
  dos_close(order);

  DosFile* request = open_or_report(request_header_path, "w!");
  if (request == nullptr) return -1;
  dos_printf(request, "If-Modified-Since: %s\n",
             entry->last_modified[0] != '\0' ? entry->last_modified : "dmy");
  dos_close(request);

  if (dos_spawn("httpget.exe", order_argument) != 0) {
    dos_puts(dos_stderr(), "HTTPGET.EXE \x82\xcc\x8e\xc0\x8d\x73\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
                           "\x82\xdc\x82\xb5\x82\xbd\n" /* HTTPGET.EXE の実行に失敗しました */);
    return -1;
  }

  DosFileStatus status;
  if (dos_file_status(response_header_path, &status) != 0) {
    dos_printf(dos_stderr(),
               "\x8e\xf3\x90\x4d\x83\x77\x83\x62\x83\x5f\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa"
               "\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1" /* 受信ヘッダファイルが見つかりません */
               "\n%s\n",
               response_header_path);
    return -1;
  }
  if (status.size == 0) return 0;
  return read_last_modified(new_last_modified) == 0 ? 0 : -1;
}

void remove_work_files() {
  const char* const paths[] = {order_path(), request_header_path, response_header_path,
                               response_body_path};
  for (const char* path : paths) {
    if (path[0] != '\0') dos_unlink(path);
  }
  if (private_dir[0] != '\0') dos_rmdir(private_dir);
  clear_work_paths();
}
