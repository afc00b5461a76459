// Directory paths: their trailing backslash and the creation of every
// level of one.
#ifndef ZEB_SUPPORT_DIRS_H_
#define ZEB_SUPPORT_DIRS_H_

#include <cstddef>

#include "support/status.h"

// Creates every missing directory level of path, outer first. Fails
// for a bare drive root (an invalid drive), a level that cannot be
// created or a path longer than a directory and a SAVE_FILE together
// (the directory not made), naming path.
Status ensure_directory_path(const char* path);

// True when the last character of the first length bytes of path is a
// backslash; the second byte of a Shift_JIS character such as 0x95 0x5C
// is not one.
bool ends_with_backslash(const char* path, size_t length);

// The two files beside a stored page: the temporary it is written
// through (the page's name with ".$$$", or ".$$_" for a page named
// *.$$$) and its previous copy (".BAK"), each in a buffer of size bytes.
// Returns 0, or -1 when one does not fit.
int page_side_paths(const char* page, char* temp, char* backup, size_t size);

// The names a store gives copies on their way: the page's name with
// extension, or with other for a page whose own extension that is.
// Returns 0, or -1 when it does not fit.
int page_store_path(const char* page, const char* extension, const char* other, char* out,
                    size_t size);
// The second name of the previous copy on its way to the .BAK, and that
// of the .BAK before, kept until the store is settled.
inline constexpr const char* kBackupLinkExtension[] = {".$BK", ".$B_"};
inline constexpr const char* kOldBackupExtension[] = {".$OB", ".$O_"};

// True when path begins with a drive: a letter A-Z or a-z and ':'.
bool starts_with_drive(const char* path);

// Adds to status the cause when the drive letter of path stands for no
// directory: before its message about path, the variable to set for a
// drive mapped nowhere; after it, for a newcomer, the directory that is
// missing.
void add_drive_hint(Status* status, const char* path);

// Return the new length of path.
int add_trailing_backslash(char* path);
int remove_trailing_backslash(char* path);

// 0 with *attributes filled, else a non-zero DOS error code.
int probe_attributes(const char* path, unsigned* attributes);
// 0 or -1.
int make_directory(const char* path);

#endif  // ZEB_SUPPORT_DIRS_H_
