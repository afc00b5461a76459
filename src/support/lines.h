// Reading a text file by lines, for the settings reader and update and
// the response header reader. A line longer than one read arrives in
// several parts; the callers need to know where a line really ends, and
// its exact bytes, NULs included.
#ifndef ZEB_SUPPORT_LINES_H_
#define ZEB_SUPPORT_LINES_H_

#include <string>

#include "support/status.h"
#include "zeb.h"

struct DosFile;

// Reads the next part of a line into buffer (kLineSize bytes): at most
// kLineSize - 1 bytes, the LF included when it fits. Returns the number
// of bytes read, or 0 at the end of the text.
int read_line_part(DosFile* file, char* buffer);

// True when a part of length bytes ends its line: it ends with LF, or it
// is shorter than a full read, which only the end of the file makes.
bool part_ends_line(const char* buffer, int length);

// Whether the lines that explain a failure to a newcomer go out after
// its message: ZEB_HINTS=1 or 0 says so, else they go to a terminal and
// not to a file or a program that reads the messages.
bool newcomer_hints();

// That reading the file at path failed, for the caller to print.
Status failed_read(const char* path);

// That writing the file at path failed, for the caller to print.
Status failed_write(const char* path);

// Prints that reading the file at path failed. Returns -1.
int report_read_failure(const char* path);

// Prints that writing the file at path failed. Returns -1.
int report_write_failure(const char* path);

// Reads the whole file at path as its bytes, at most most of them.
// Returns 0, 1 when it is larger (bytes then hold the first most), -1
// when it cannot be read.
int read_whole_file(const char* path, size_t most, std::string* bytes);

#endif  // ZEB_SUPPORT_LINES_H_
