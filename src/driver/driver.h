// The program driver: start-up, the command line and the check run.
#ifndef ZEB_DRIVER_DRIVER_H_
#define ZEB_DRIVER_DRIVER_H_

#include <cstddef>

#include "zeb.h"

struct PageEntry;

// What the start-up learns of the program.
struct ProgramState {
  // The program's own DOS path (argument 0), its file name within it, and
  // its directory with the trailing backslash.
  char program_path[kPathSize];
  const char* program_name;
  char program_dir[kPathSize];
  // The settings file, found by locate_settings_file.
  char settings_path[kPathSize];
};
extern ProgramState program_state;

// The whole program; returns the exit status.
int zeb_main(int argc, char** argv);

void print_banner();
void print_usage();

// Fills buffer (kPathSize bytes) with the settings file's path: the
// program path with extension, as a bare name when it exists in the
// current directory. Returns 0, or -1 when no such file exists.
int locate_settings_file(char* buffer, const char* extension, const char* program_path);

// Copies the first count bytes of text into buffer and ends it with NUL.
void copy_text_prefix(char* buffer, const char* text, size_t count);

// The check run of /c and, with check_all, /c+. Returns its exit status:
// 0, or under ON_ERROR = CONTINUE 2 when a page could not be fetched and
// 3 when the run stopped on a failure.
int run_check(PageEntry* entry, bool check_all);

#endif  // ZEB_DRIVER_DRIVER_H_
