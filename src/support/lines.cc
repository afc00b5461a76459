#include "support/lines.h"

#include <cstring>

#include "platform/dos.h"
#include "support/messages.h"

int read_line_part(DosFile* file, char* buffer) {
  // dos_gets writes nothing past its NUL, so in a buffer filled with
  // another byte beforehand the last NUL ends what was read, even when
  // the line itself holds NUL bytes.
  std::memset(buffer, 1, kLineSize);
  if (dos_gets(buffer, kLineSize, file) == nullptr) return 0;
  int length = kLineSize - 1;
  while (buffer[length] != '\0') --length;
  return length;
}

bool part_ends_line(const char* buffer, int length) {
  return length < static_cast<int>(kLineSize - 1) || buffer[length - 1] == '\n';
}

bool newcomer_hints() {
  const char* setting = dos_getenv("ZEB_HINTS");
  if (setting != nullptr && setting[0] != '\0') return setting[0] == '1';
  return dos_is_terminal(dos_stderr());
}

Status failed_read(const char* path) { return failure(kMsgReadFailed, path); }

Status failed_write(const char* path) { return failure(kMsgWriteFailed, path); }

int report_read_failure(const char* path) { return print_status(failed_read(path)); }

int report_write_failure(const char* path) { return print_status(failed_write(path)); }

int read_whole_file(const char* path, size_t most, std::string* bytes) {
  bytes->clear();
  DosFile* file = dos_open(path, "rb");
  if (file == nullptr) return -1;
  char chunk[8192];
  size_t count;
  int result = 0;
  while ((count = dos_read(file, chunk, sizeof chunk)) > 0) {
    if (bytes->size() + count > most) {
      bytes->append(chunk, most - bytes->size());
      result = 1;
      break;
    }
    bytes->append(chunk, count);
  }
  if (dos_read_failed(file)) result = -1;
  dos_close(file);  // read only
  return result;
}
