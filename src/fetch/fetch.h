// Page fetching: the work files, the order handed to httpget.exe, the
// Last-modified value of the response, and storing a fetched page.
#ifndef ZEB_FETCH_FETCH_H_
#define ZEB_FETCH_FETCH_H_

#include "zeb.h"

struct PageEntry;

// The work files of a run.
struct FetchState {
  // '@' followed by the order file's path: the fetcher's one argument.
  char order_argument[kWorkPathSize];
  char request_header_path[kWorkPathSize];
  char response_header_path[kWorkPathSize];
  char response_body_path[kWorkPathSize];
  // One line of a work file at a time; the page store copies through it.
  char line_buffer[kLineSize];
  // The run's own directory inside the work directory, empty until the
  // first fetch made it.
  char private_dir[kPathSize];
  // The work directory when none of TEMP, TMP and TMPDIR is set.
  char fallback_dir[kPathSize];
};
extern FetchState fetch_state;

// Starts the run's work files afresh, none of them made yet; fallback_dir
// (the program's directory) is the work directory when the environment
// names none. Called once, before the first page.
void prepare_work_paths(const char* fallback_dir);

// Has httpget.exe fetch the page with an If-Modified-Since header.
// Returns 0 when it ran and its response header was read, new_last_modified
// then holding the response's Last-modified value or empty; -1 after
// printing a message.
int fetch_page(const PageEntry* entry, char* new_last_modified);

// Fills new_last_modified from the first Last-modified line of the
// response header file, if there is one. Returns 0, or -1 after a message.
int read_last_modified(char* new_last_modified);

// Deletes the work files (and the run's private work directory).
void remove_work_files();

// Stores the fetched body as SAVE_FILE under SAVE_DIR, the previous copy
// becoming its .BAK. Returns 0 when stored and the body work file deleted,
// -1 on failure (the previous copy then still there).
int save_page(const PageEntry* entry);

#endif  // ZEB_FETCH_FETCH_H_
