// The check of the SAVE_DIR value, which also creates the directory.
#include <cstring>

#include "platform/dos.h"
#include "settings/settings.h"
#include "support/dirs.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

// "X:\" and nothing after it.
bool is_drive_root(const char* path) {
  return path[0] != '\0' && std::strcmp(path + 1, ":\\") == 0;
}

// A drive letter, then ":\". Anything else before the colon would make
// a host path, which may lie anywhere on the host.
bool is_full_path(const char* value) { return starts_with_drive(value) && value[2] == '\\'; }

}  // namespace

Status check_save_dir(PageEntry* entry, const char* value) {
  if (!is_full_path(value))
    return failure(kMsgSaveDirNotFull, shown_setting(entry->text_utf8, value).c_str());

  // The directory is stored with its trailing backslash, so that form
  // must fit in save_dir; a value that does not is refused, never cut.
  size_t length = std::strlen(value);
  bool root = is_drive_root(value);
  size_t stored = length;
  if (!root && ends_with_backslash(value, length)) --stored;
  if (!ends_with_backslash(value, stored)) ++stored;
  if (length >= sizeof entry->save_dir || stored >= sizeof entry->save_dir)
    return failure(kMsgSaveDirTooLong, static_cast<int>(sizeof entry->save_dir - 1), value);

  copy_text(entry->save_dir, sizeof entry->save_dir, value);
  if (!root) remove_trailing_backslash(entry->save_dir);

  unsigned attributes = 0;
  if (dos_get_attributes(entry->save_dir, &attributes) == 0) {
    add_trailing_backslash(entry->save_dir);
    return Status{};
  }
  // A bare root that is not there is an invalid drive.
  Status status = ensure_directory_path(entry->save_dir);
  if (status.ok()) {
    add_trailing_backslash(entry->save_dir);
    return status;
  }
  add_drive_hint(&status, entry->save_dir);
  return status;
}
