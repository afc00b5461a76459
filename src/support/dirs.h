// The save directory check and the creation of directory paths.
#ifndef ZEB_SUPPORT_DIRS_H_
#define ZEB_SUPPORT_DIRS_H_

struct PageEntry;

// Validates a SAVE_DIR value (a full path with drive, never empty),
// creates it when missing and stores it in entry->save_dir with one
// trailing backslash. Returns 0, or -1 after printing a message.
int check_save_dir(PageEntry* entry, const char* value);

// Creates every missing directory level of path, outer first. Returns 0
// when all exist, -1 for a bare drive root or a level that cannot be
// created, -2 when no memory was left. Prints nothing.
int ensure_directory_path(const char* path);

// Return the new length of path.
int add_trailing_backslash(char* path);
int remove_trailing_backslash(char* path);

// 0 with *attributes filled, else a non-zero DOS error code.
int probe_attributes(const char* path, unsigned* attributes);
// 0 or -1.
int make_directory(const char* path);

#endif  // ZEB_SUPPORT_DIRS_H_
