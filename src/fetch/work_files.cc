// The work files of a check run, the order handed to httpget.exe and the
// Last-modified value read back from its response header.
#include <cstring>

#include "fetch/fetch.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

// The private directory is one that only the user can enter, new for
// every run, so no one can plant a link where the fetcher writes, and two
// runs at once keep apart.
FetchState fetch_state;

namespace {

constexpr char kOrderName[] = "_ORDER_.$$$";
constexpr char kRequestHeaderName[] = "_REQHED_.$$$";
constexpr char kResponseHeaderName[] = "_RESHED_.$$$";
constexpr char kResponseBodyName[] = "_RESBOD_.$$$";
constexpr char kPrivateDirPrefix[] = "ZEB";

// The order path is the text of the order argument after its '@'.
char* order_path() { return fetch_state.order_argument + 1; }

// TEMP, else TMP, else TMPDIR, else the program's directory. A variable
// that is set counts even when empty.
const char* work_directory() {
  static const char* const kNames[] = {"TEMP", "TMP", "TMPDIR"};
  for (const char* name : kNames) {
    const char* value = dos_getenv(name);
    if (value != nullptr) return value;
  }
  return fetch_state.fallback_dir;
}

bool ends_with_backslash(const char* text) {
  size_t length = std::strlen(text);
  return length > 0 && sjis_find_last(text, '\\') == text + length - 1;
}

void report_work_path_too_long(const char* directory, const char* name) {
  dos_printf(dos_stderr(), kMsgWorkPathTooLong, directory, name[0] != '\0' ? "\\" : "", name);
}

// Writes the private directory, a backslash and the file name into the
// buffer. Returns 0, or -1 after a message when it does not fit.
int work_file_path(char* buffer, size_t size, const char* name) {
  if (copy_text(buffer, size, fetch_state.private_dir) != 0 ||
      append_text(buffer, size, "\\") != 0 || append_text(buffer, size, name) != 0) {
    buffer[0] = '\0';
    report_work_path_too_long(fetch_state.private_dir, name);
    return -1;
  }
  return 0;
}

void clear_work_paths() {
  fetch_state.order_argument[0] = '\0';
  order_path()[0] = '\0';
  fetch_state.request_header_path[0] = '\0';
  fetch_state.response_header_path[0] = '\0';
  fetch_state.response_body_path[0] = '\0';
  fetch_state.private_dir[0] = '\0';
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
  // Runs that were killed left their directories behind; none of them
  // is of use to anyone, and the work directory may be shared.
  dos_remove_stale_private_dirs(parent, kPrivateDirPrefix);
  if (dos_make_private_dir(parent, kPrivateDirPrefix, fetch_state.private_dir,
                           sizeof fetch_state.private_dir) != 0) {
    fetch_state.private_dir[0] = '\0';
    dos_printf(dos_stderr(), kMsgWorkDirFailed, parent);
    return -1;
  }
  fetch_state.order_argument[0] = '@';
  if (work_file_path(order_path(), sizeof fetch_state.order_argument - 1, kOrderName) != 0 ||
      work_file_path(fetch_state.request_header_path, sizeof fetch_state.request_header_path,
                     kRequestHeaderName) != 0 ||
      work_file_path(fetch_state.response_header_path, sizeof fetch_state.response_header_path,
                     kResponseHeaderName) != 0 ||
      work_file_path(fetch_state.response_body_path, sizeof fetch_state.response_body_path,
                     kResponseBodyName) != 0) {
    dos_remove_private_dir(fetch_state.private_dir);
    clear_work_paths();
    return -1;
  }
  return 0;
}

}  // namespace

// The private directory is made by the first fetch, so a run that
// fetches nothing writes nothing.
void prepare_work_paths(const char* fallback_dir) {
  clear_work_paths();
  copy_text(fetch_state.fallback_dir, sizeof fetch_state.fallback_dir, fallback_dir);
}

int make_work_directory() {
  if (fetch_state.private_dir[0] != '\0') return 0;
  return make_work_paths();
}

int fetch_page(const PageEntry* entry, char* new_last_modified) {
  dos_printf(dos_stdout(), kMsgNowChecking, entry->name, entry->url);
  fetch_state.response_status = 0;
  fetch_state.response_date[0] = '\0';
  if (make_work_directory() != 0) return -1;

  // Both files are closed with a check: on a full disk the fetcher would
  // otherwise be handed an order that is not all there.
  DosFile* order = open_or_report(order_path(), "w!");
  if (order == nullptr) return -1;
  dos_printf(order, "URI: %s\n", entry->url);
  dos_printf(order, "Request-Header: %s\n", fetch_state.request_header_path);
  dos_printf(order, "Response-Header: %s\n", fetch_state.response_header_path);
  dos_printf(order, "Response-Entity-Body: %s\n", fetch_state.response_body_path);
  if (dos_close(order) != 0) return report_write_failure(order_path());

  DosFile* request = open_or_report(fetch_state.request_header_path, "w!");
  if (request == nullptr) return -1;
  dos_printf(request, "If-Modified-Since: %s\n",
             entry->last_modified[0] != '\0' ? entry->last_modified : "dmy");
  if (dos_close(request) != 0) return report_write_failure(fetch_state.request_header_path);

  if (dos_spawn("httpget.exe", fetch_state.order_argument) != 0) {
    dos_puts(dos_stderr(), kMsgHttpgetFailed);
    return -1;
  }

  DosFileStatus status;
  if (dos_file_status(fetch_state.response_header_path, &status) != 0) {
    dos_printf(dos_stderr(), kMsgResponseHeaderMissing, fetch_state.response_header_path);
    return -1;
  }
  if (status.size == 0) return 0;
  return read_last_modified(new_last_modified) == 0 ? 0 : -1;
}

void remove_work_files() {
  const char* const paths[] = {order_path(), fetch_state.request_header_path,
                               fetch_state.response_header_path, fetch_state.response_body_path};
  for (const char* path : paths) {
    if (path[0] != '\0') dos_unlink(path);
  }
  if (fetch_state.private_dir[0] != '\0') dos_remove_private_dir(fetch_state.private_dir);
  clear_work_paths();
}
