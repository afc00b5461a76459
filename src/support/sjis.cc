#include "support/sjis.h"

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "support/messages.h"

namespace {

// Kind of the byte that follows a byte of kind `previous`.
int16_t next_kind(int16_t previous, unsigned char b) {
  return static_cast<int16_t>(dos_sjis_next_kind(previous, b));
}

}  // namespace

int16_t sjis_byte_kind(const char* text, int16_t index) {
  if (index < 0) return -1;
  int16_t kind = 0;
  for (int16_t i = 0;; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0) return -1;  // index lies past the end
    kind = next_kind(kind, b);
    if (i == index) return kind;
  }
}

// One forward pass that tracks each byte's kind: the same answers as
// classifying from the start for every candidate.
const char* sjis_find_first(const char* text, int c) {
  if (c == 0) return nullptr;
  // The kind starts at 0, so text must begin on a character boundary. In the bytes 83 5C 5C the
  // first 5C completes the character begun by 83, and a search for a backslash returns the second.
  int16_t kind = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    kind = next_kind(kind, static_cast<unsigned char>(*p));
    if (kind == 0 && static_cast<unsigned char>(*p) == static_cast<unsigned char>(c)) return p;
  }
  return nullptr;
}

const char* sjis_find_last(const char* text, int c) {
  if (c == 0) return nullptr;
  const char* found = nullptr;
  int16_t kind = 0;
  // Goes on to the end and keeps the latest match, because a scan from the back could not tell a
  // second byte from a single one.
  for (const char* p = text; *p != '\0'; ++p) {
    kind = next_kind(kind, static_cast<unsigned char>(*p));
    if (kind == 0 && static_cast<unsigned char>(*p) == static_cast<unsigned char>(c)) found = p;
  }
  return found;
}

char* sjis_find_first(char* text, int c) {
  return const_cast<char*>(sjis_find_first(static_cast<const char*>(text), c));
}

char* sjis_find_last(char* text, int c) {
  return const_cast<char*>(sjis_find_last(static_cast<const char*>(text), c));
}

const char* sjis_file_name(const char* path) {
  // Only a backslash separates here, so a path already given forward slashes comes back whole; one
  // ending in a backslash gives an empty name.
  const char* last = sjis_find_last(path, '\\');
  return last != nullptr ? last + 1 : path;  // a backslash ends a character
}

char* sjis_file_name(char* path) {
  return const_cast<char*>(sjis_file_name(static_cast<const char*>(path)));
}

void slashes_to_forward(char* text) {
  // A replaced backslash always ends a character, so searching on from
  // just after it classifies the rest as a search from the start would.
  char* p = text;
  while ((p = sjis_find_first(p, '\\')) != nullptr) {
    *p++ = '/';
    if (*p == '\0') break;
  }
}

void strip_newline(char* text) {
  size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

char* skip_separators(char* text, int16_t key_length) {
  // key_length must not exceed the length of text. With "URL = x" and 3, the result points at "x";
  // a line with no value gives the empty string at its NUL.
  char* p = text + key_length;
  while (*p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r' || *p == ' ' ||
         *p == '=')
    ++p;
  return p;
}

char* value_after_key(char* line, const char* key) {
  return skip_separators(line, static_cast<int16_t>(std::strlen(key)));
}

bool starts_with_key(const char* text, const char* key) {
  for (; *key != '\0'; ++text, ++key) {
    unsigned char a = static_cast<unsigned char>(*text);
    unsigned char b = static_cast<unsigned char>(*key);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    // A text shorter than the key fails here, as its NUL differs from the key's byte, so nothing
    // past the NUL is read.
    if (a != b) return false;
  }
  return true;
}

DosFile* open_file(const char* path, const char* mode, Status* status) {
  DosFile* file = dos_open(path, mode);
  *status = file != nullptr ? Status{} : failure(kMsgCannotOpen, path);
  return file;
}

DosFile* open_afresh(const char* path, const char* mode) {
  dos_unlink(path);
  return dos_open(path, mode);
}

int copy_text(char* destination, size_t size, const char* source) {
  if (size == 0) return -1;
  size_t length = std::strlen(source);
  if (length >= size) {
    std::memcpy(destination, source, size - 1);
    destination[size - 1] = '\0';
    return -1;
  }
  std::memcpy(destination, source, length + 1);
  return 0;
}

int append_text(char* destination, size_t size, const char* source) {
  size_t used = std::strlen(destination);
  // Without this check size - used would wrap round to a huge room.
  if (used >= size) return -1;
  return copy_text(destination + used, size - used, source);
}

namespace {

bool sjis_trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The length of the well-formed UTF-8 character of two or more bytes at
// text, or 0.
size_t utf8_length(const unsigned char* text) {
  unsigned char lead = text[0];
  size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                : lead >= 0xE0 && lead <= 0xEF ? 3
                : lead >= 0xF0 && lead <= 0xF4 ? 4
                                               : 0;
  for (size_t i = 1; i < size; ++i)
    if ((text[i] & 0xC0) != 0x80) return 0;
  return size;
}

}  // namespace

size_t control_sequence_length(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] < 0x20 || p[0] == 0x7F) return 1;
  // A C1 control written in UTF-8, which a terminal reading UTF-8 obeys
  // whatever else the bytes might be in Shift_JIS.
  if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;
  // A C1 control byte alone, where it begins no character of UTF-8 or
  // Shift_JIS.
  if (p[0] >= 0x80 && p[0] <= 0x9F && !(p[0] != 0x80 && sjis_trail(p[1]))) return 1;
  return 0;
}

size_t visible_character_length(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] < 0x80) return 1;
  size_t size = utf8_length(p);
  if (size > 0) return size;
  if (((p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC)) && sjis_trail(p[1]))
    return 2;
  return 1;
}

int escape_control_bytes(char* text, size_t size) {
  std::string escaped;
  bool any = false;
  for (const char* p = text; *p != '\0';) {
    size_t control = control_sequence_length(p);
    if (control > 0) {
      static const char kHex[] = "0123456789abcdef";
      for (size_t i = 0; i < control; ++i, ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        escaped += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
      }
      any = true;
      continue;
    }
    size_t length = visible_character_length(p);
    escaped.append(p, length);
    p += length;
  }
  if (!any) return 0;
  if (escaped.size() >= size) return -1;
  std::memcpy(text, escaped.c_str(), escaped.size() + 1);
  return 0;
}

int replace_extension(char* out, size_t size, const char* path, const char* extension) {
  if (copy_text(out, size, path) != 0) return -1;
  // Looking for the dot in the name alone keeps one in a directory: "A:\v1.0\page" with ".htm"
  // gives "A:\v1.0\page.htm".
  char* name = sjis_file_name(out);
  char* dot = sjis_find_last(name, '.');
  if (dot != nullptr) *dot = '\0';
  return append_text(out, size, extension);
}
