#include "support/dirs.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "settings/settings.h"
#include "support/sjis.h"

namespace {

// True when the last character of the text is a backslash; the second
// byte of a Shift_JIS character such as 0x95 0x5C is not one.
bool ends_with_backslash(const char* path, size_t length) {
  return length > 0 && path[length - 1] == '\\' &&
         sjis_byte_kind(path, static_cast<int16_t>(length - 1)) == 0;
}

// "X:\" and nothing after it.
bool is_drive_root(const char* path) {
  return path[0] != '\0' && std::strcmp(path + 1, ":\\") == 0;
}

// A drive letter, then ":\". Anything else before the colon would make
// a host path, which may lie anywhere on the host.
bool is_full_path(const char* value) {
  char letter = value[0];
  bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return is_letter && value[1] == ':' && value[2] == '\\';
}

}  // namespace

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

int ensure_directory_path(const char* path) {
  size_t length = std::strlen(path);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return -2;
  std::memcpy(copy, path, length + 1);

  int result = 0;
  char* walk = copy;
  if (copy[0] != '\0' && copy[1] == ':' && copy[2] == '\\') {
    walk = copy + 3;
    if (*walk == '\0') result = -1;  // a bare drive root is never created
  }
  while (result == 0 && *walk != '\0') {
    char* separator = sjis_find_first(walk, '\\');
    if (separator != nullptr) *separator = '\0';
    unsigned attributes = 0;
    if ((probe_attributes(copy, &attributes) != 0 || (attributes & kDosAttrDirectory) == 0) &&
        make_directory(copy) != 0)
      result = -1;
    if (separator == nullptr) break;
    *separator = '\\';
    walk = separator + 1;
  }
  std::free(copy);
  return result;
}

int check_save_dir(PageEntry* entry, const char* value) {
  if (!is_full_path(value)) {
    dos_printf(dos_stderr(),
               "<SAVE_DIR> \x82\xcd\x83\x68\x83\x89\x83\x43\x83\x75\x96\xbc\x82\xf0\x8a\xdc\x82\xde\x83\x74\x83\x8b\x83\x70\x83\x58\x96\xbc\x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n'%s'\n" /* <SAVE_DIR> はドライブ名を含むフルパス名で指定して下さい */,
               value);
    return -1;
  }

  // The directory is stored with its trailing backslash, so that form
  // must fit in save_dir; a value that does not is refused, never cut.
  size_t length = std::strlen(value);
  bool root = is_drive_root(value);
  size_t stored = length;
  if (!root && ends_with_backslash(value, length)) --stored;
  if (!ends_with_backslash(value, stored)) ++stored;
  if (length >= sizeof entry->save_dir || stored >= sizeof entry->save_dir) {
    dos_printf(dos_stderr(),
               "<SAVE_DIR> \x82\xcd\x96\x96\x94\xf6\x82\xcc \\ \x82\xf0\x8a\xdc\x82\xdf\x82\xc4 80 \x95\xb6\x8e\x9a\x88\xc8\x93\xe0\x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n'%s'\n" /* <SAVE_DIR> は末尾の \ を含めて 80 文字以内で指定して下さい */,
               value);
    return -1;
  }

  copy_text(entry->save_dir, sizeof entry->save_dir, value);
  if (!root) remove_trailing_backslash(entry->save_dir);

  unsigned attributes = 0;
  if (dos_get_attributes(entry->save_dir, &attributes) == 0) {
    add_trailing_backslash(entry->save_dir);
    return 0;
  }
  if (root) {
    dos_printf(dos_stderr(),
               "\x96\xb3\x8c\xf8\x82\xc8\x83\x68\x83\x89\x83\x43\x83\x75\x82\xc5\x82\xb7: %s\n" /* 無効なドライブです: */,
               entry->save_dir);
    return -1;
  }
  if (ensure_directory_path(entry->save_dir) == 0) {
    add_trailing_backslash(entry->save_dir);
    return 0;
  }
  dos_printf(dos_stderr(),
             "\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd: %s\n" /* ディレクトリ作成に失敗しました: */,
             entry->save_dir);
  return -1;
}
