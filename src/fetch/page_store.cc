// Storing a fetched page: the body work file becomes SAVE_FILE under
// SAVE_DIR, the previous copy its .BAK.
#include <cstring>

#include "fetch/fetch.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/dirs.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

void report_too_long(const char* directory, const char* file) {
  dos_printf(dos_stderr(), kMsgSavePathTooLong, directory, file);
}

void report_not_saved(const char* target) { dos_printf(dos_stderr(), kMsgPageNotSaved, target); }

bool same_name(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) && starts_with_key(a, b);
}

// Creates the subdirectories that SAVE_FILE names in target (the page's
// full path), when missing.
int make_subdirectories(const PageEntry* entry, const char* target) {
  if (sjis_find_first(entry->save_file, '\\') == nullptr) return 0;
  char directory[kWorkPathSize];
  copy_text(directory, sizeof directory, target);  // target came from a buffer of this size
  char* last = sjis_find_last(directory, '\\');
  if (last == nullptr || last - directory <= 2) return 0;
  *last = '\0';
  unsigned attributes;
  if (dos_get_attributes(directory, &attributes) != 0 && ensure_directory_path(directory) != 0)
    return -1;
  return 0;
}

// Copies the body through the line buffer. Both files are text files: CR
// is dropped and Ctrl-Z ends the body on reading, LF becomes CR LF on
// writing; every other byte, NUL too, is kept. Returns 0, or -1 when a
// write failed.
int copy_body(DosFile* body, DosFile* copy) {
  char* buffer = fetch_state.line_buffer;
  size_t count;
  while ((count = dos_read(body, buffer, sizeof fetch_state.line_buffer - 1)) > 0) {
    if (dos_write(copy, buffer, count) != 0) return -1;
  }
  return 0;
}

}  // namespace

// The new copy is written beside the page and renamed into place only
// when complete, so a failed write never costs the previous copy.
int save_page(const PageEntry* entry) {
  // The page's path: SAVE_DIR followed by SAVE_FILE, which must fit a
  // DOS path.
  char target[kPathSize];
  if (copy_text(target, sizeof target, entry->save_dir) != 0 ||
      append_text(target, sizeof target, entry->save_file) != 0) {
    report_too_long(entry->save_dir, entry->save_file);
    return -1;
  }
  char temp_path[kWorkPathSize];
  char backup_path[kWorkPathSize];
  if (replace_extension(temp_path, sizeof temp_path, target, ".$$$") != 0 ||
      (same_name(temp_path, target) &&
       replace_extension(temp_path, sizeof temp_path, target, ".$$_") != 0) ||
      (entry->backup && replace_extension(backup_path, sizeof backup_path, target, ".BAK") != 0)) {
    report_too_long(target, "");
    return -1;
  }

  if (make_subdirectories(entry, target) != 0) return -1;

  DosFile* body = open_or_report(fetch_state.response_body_path, "r");
  if (body == nullptr) return -1;
  DosFile* copy = open_or_report(temp_path, "w");
  if (copy == nullptr) {
    dos_close(body);
    return -1;
  }
  int copied = copy_body(body, copy);
  dos_close(body);
  if (dos_close(copy) != 0 || copied != 0) {
    dos_unlink(temp_path);
    report_not_saved(target);
    return -1;
  }

  // Without a previous copy there is nothing to move; that is no error.
  if (entry->backup) {
    dos_unlink(backup_path);
    dos_rename(target, backup_path);
  }
  if (dos_rename(temp_path, target) != 0) {
    dos_unlink(temp_path);
    report_not_saved(target);
    return -1;
  }
  dos_unlink(fetch_state.response_body_path);
  return 0;
}
