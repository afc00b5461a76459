// Shift_JIS-aware text helpers. Every text of the system is a
// NUL-terminated byte string in Shift_JIS, in which the second byte of a
// double-byte character may equal an ASCII byte such as '\'.
#ifndef ZEB_SUPPORT_SJIS_H_
#define ZEB_SUPPORT_SJIS_H_

#include <cstddef>
#include <cstdint>

#include "support/status.h"

struct DosFile;

// Kind of the byte at index: -1 outside the text, 0 a single-byte
// character, 1 a lead byte, 2 the second byte of a double-byte character.
int16_t sjis_byte_kind(const char* text, int16_t index);

// The first or last byte equal to c that is a single-byte character, or
// null. The terminating NUL is never found.
char* sjis_find_first(char* text, int c);
const char* sjis_find_first(const char* text, int c);
char* sjis_find_last(char* text, int c);
const char* sjis_find_last(const char* text, int c);

// The file name of a DOS path: what follows its last backslash, else the
// whole path.
char* sjis_file_name(char* path);
const char* sjis_file_name(const char* path);

// Turns every single-byte backslash into a slash, in place.
void slashes_to_forward(char* text);

// Removes one trailing LF.
void strip_newline(char* text);

// The position of a settings value: after the key of key_length bytes,
// skips tab, LF, VT, FF, CR, space and '=' in any mix.
char* skip_separators(char* text, int16_t key_length);

// The value of a settings line that starts_with_key found to begin with
// key: what follows the key and its separators.
char* value_after_key(char* line, const char* key);

// True when text begins with key over the key's length, a-z matching A-Z.
bool starts_with_key(const char* text, const char* key);

// Opens the file, or returns null with *status saying "<path> が
// オープンできません".
DosFile* open_file(const char* path, const char* mode, Status* status);

// Opens a file to be written anew in mode ("w!" or "wb!"): whatever stood
// under its name (a partial copy left by a run that was stopped, or a
// link planted there) removed first. Returns the file, or null, printing
// nothing.
DosFile* open_afresh(const char* path, const char* mode);

// Bounded copy and append: the result always ends with NUL inside size
// bytes. Return 0, or -1 when the text did not fit; the destination then
// holds as much as fits.
int copy_text(char* destination, size_t size, const char* source);
int append_text(char* destination, size_t size, const char* source);

// The length of the control at text, 0 when none begins there: a byte
// below 0x20, 0x7F, a C1 control in UTF-8 (C2 80 to C2 9F), or a byte
// 0x80 to 0x9F that begins no character. A terminal would obey any of
// them. text lies in a NUL-terminated text, before its end.
size_t control_sequence_length(const char* text);

// The length of the character at text (as above), read as UTF-8 where
// it is that, else as Shift_JIS; 1 for a byte that begins neither.
size_t visible_character_length(const char* text);

// Turns every control of text (as control_sequence_length finds them)
// into \xNN for each of its bytes, in place; other bytes stay as they
// are. Returns 0, or -1 when the result does not fit size bytes (text
// then unchanged).
int escape_control_bytes(char* text, size_t size);

// Writes path into out with the extension of its file name (from the last
// '.' after the last backslash on) replaced by extension, or extension
// appended when the name has no '.'. Returns 0, or -1 when it does not fit.
int replace_extension(char* out, size_t size, const char* path, const char* extension);

#endif  // ZEB_SUPPORT_SJIS_H_
