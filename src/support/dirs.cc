#include "support/dirs.h"

#include <cstring>

#include "platform/dos.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"
#include "zeb.h"

bool ends_with_backslash(const char* path, size_t length) {
  return length > 0 && path[length - 1] == '\\' &&
         sjis_byte_kind(path, static_cast<int16_t>(length - 1)) == 0;
}

int page_side_paths(const char* page, char* temp, char* backup, size_t size) {
  // The prefix compare below becomes a whole-name compare only through the equal lengths; without
  // them a longer name could pass as the page's own.
  if (replace_extension(temp, size, page, ".$$$") != 0) return -1;
  // starts_with_key compares without regard to letter case.
  if (std::strlen(temp) == std::strlen(page) && starts_with_key(temp, page) &&
      replace_extension(temp, size, page, ".$$_") != 0)
    return -1;
  return replace_extension(backup, size, page, ".BAK");
}

int page_store_path(const char* page, const char* extension, const char* other, char* out,
                    size_t size) {
  if (replace_extension(out, size, page, extension) != 0) return -1;
  // starts_with_key compares without regard to letter case.
  if (std::strlen(out) == std::strlen(page) && starts_with_key(out, page))
    return replace_extension(out, size, page, other);
  return 0;
}

// The buffer needs one spare byte, and an empty path becomes a lone backslash.
int add_trailing_backslash(char* path) {
  size_t length = std::strlen(path);
  if (!ends_with_backslash(path, length)) {
    path[length++] = '\\';
    path[length] = '\0';
  }
  return static_cast<int>(length);
}

int remove_trailing_backslash(char* path) {
  size_t length = std::strlen(path);
  if (ends_with_backslash(path, length)) path[--length] = '\0';
  return static_cast<int>(length);
}

// On DOS a drive error during these calls would ask the user to abort,
// retry or fail; the platform's calls fail at once instead, so there is
// nothing to guard here.
int probe_attributes(const char* path, unsigned* attributes) {
  return dos_get_attributes(path, attributes);
}

int make_directory(const char* path) { return dos_mkdir(path) == 0 ? 0 : -1; }

Status ensure_directory_path(const char* path) {
  char copy[kPathSize + kSaveFileSize];
  if (copy_text(copy, sizeof copy, path) != 0) return failure(kMsgMkdirFailed, path);

  char* walk = copy;
  if (copy[0] != '\0' && copy[1] == ':' && copy[2] == '\\') {
    walk = copy + 3;
    // A bare drive root is never created.
    if (*walk == '\0') return failure(kMsgInvalidDrive, path);
  }
  while (*walk != '\0') {
    // A '/' separates too (never a second byte), as below SAVE_DIR.
    char* separator = sjis_find_first(walk, '\\');
    char* slash = std::strchr(walk, '/');
    if (slash != nullptr && (separator == nullptr || slash < separator)) separator = slash;
    char kind = separator != nullptr ? *separator : '\0';
    if (separator != nullptr) *separator = '\0';
    unsigned attributes = 0;
    if ((probe_attributes(copy, &attributes) != 0 || (attributes & kDosAttrDirectory) == 0) &&
        make_directory(copy) != 0)
      return failure(kMsgMkdirFailed, path);
    if (separator == nullptr) break;
    *separator = kind;
    walk = separator + 1;
  }
  return {};
}

bool starts_with_drive(const char* path) {
  char letter = path[0];
  return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':';
}

void add_drive_hint(Status* status, const char* path) {
  if (!starts_with_drive(path)) return;
  char letter = path[0];
  if (letter >= 'a') letter = static_cast<char>(letter - 'a' + 'A');
  const char name[] = {letter, '\0'};
  char host[kPathSize * 4];
  int drive = dos_drive_status(letter, host, sizeof host);
  // A drive mapped nowhere is the cause, and the failure alone does not
  // name it: said first, wherever the messages go.
  if (drive == kDosDriveUnmapped) {
    Status cause = failure(kMsgDriveNotAssigned, name, name);
    status->text.insert(0, cause.text);
  }
  if (drive == kDosDriveMissing && newcomer_hints())
    add_to(status, kMsgDriveDirMissing, name, host, name);
}
