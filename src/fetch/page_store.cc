// Storing a fetched page: the body work file becomes SAVE_FILE under
// SAVE_DIR, the previous copy its .BAK.
#include <cstring>

#include "fetch/fetch.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/dirs.h"
#include "support/sjis.h"

namespace {

void report_too_long(const char* directory, const char* file) {
  dos_printf(dos_stderr(),
             "\x95\xdb\x91\xb6\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x82"
             "\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7: " /* 保存ファイルのパス名が長すぎます: */
             "%s%s\n",
             directory, file);
}

void report_not_saved(const char* target) {
  dos_printf(dos_stderr(),
             "\x83\x79\x81\x5b\x83\x57\x82\xcc\x95\xdb\x91\xb6\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82"
             "\xdc\x82\xb5\x82\xbd: " /* ページの保存に失敗しました: */ "%s\n",
             target);
}

bool same_name(const char* a, const char* b) {
  return std::strlen(a) == std::strlen(b) && starts_with_key(a, b);
}

// Creates the subdirectories that SAVE_FILE names, when missing.
int make_subdirectories(PageEntry* entry) {
  if (sjis_find_first(entry->save_file, '\\') == nullptr) return 0;
  char* target = entry->save_dir;
  char* last = sjis_find_last(target, '\\');
  if (last == nullptr || last - target <= 2) return 0;
  *last = '\0';
  unsigned attributes;
  if (dos_get_attributes(target, &attributes) != 0 && ensure_directory_path(target) != 0)
    return -1;
  *last = '\\';
  return 0;
}

// Copies the body through line_buffer. Both files are text files: CR is
// dropped and Ctrl-Z ends the body on reading, LF becomes CR LF on
// writing; every other byte, NUL too, is kept. Returns 0, or -1 when a
// write failed.
int copy_body(DosFile* body, DosFile* copy) {
  size_t count;
  while ((count = dos_read(body, line_buffer, sizeof line_buffer - 1)) > 0) {
    if (dos_write(copy, line_buffer, count) != 0) return -1;
  }
  return 0;
}

}  // namespace

// The new copy is written beside the page and renamed into place only
// when complete, so a failed write never costs the previous copy.
int save_page(PageEntry* entry) {
  char* target = entry->save_dir;
  size_t room = sizeof entry->save_dir - (entry->save_dir_end - entry->save_dir);
  if (copy_text(entry->save_dir_end, room, entry->save_file) != 0) {
    *entry->save_dir_end = '\0';
    report_too_long(entry->save_dir, entry->save_file);
    return -1;
  }
  char temp_path[kWorkPathSize];
  char backup_path[kWorkPathSize];
  if (replace_extension(temp_path, sizeof temp_path, target, ".$$$") != 0 ||
      (same_name(temp_path, target) &&
       replace_extension(temp_path, sizeof temp_path, target, ".$$_") != 0) ||
      (entry->backup != 0 &&
       replace_extension(backup_path, sizeof backup_path, target, ".BAK") != 0)) {
    report_too_long(target, "");
    return -1;
  }

  if (make_subdirectories(entry) != 0) return -1;

  DosFile* body = open_or_report(response_body_path, "r");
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
  if (entry->backup != 0) {
    dos_unlink(backup_path);
    dos_rename(target, backup_path);
  }
  if (dos_rename(temp_path, target) != 0) {
    dos_unlink(temp_path);
    report_not_saved(target);
    return -1;
  }
  dos_unlink(response_body_path);
  return 0;
}
