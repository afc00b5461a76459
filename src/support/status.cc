/*
 * Turns printf-style formats into the texts of a Status and writes a finished Status to its
 * console stream. Each builder passes its format through localized() and appends the result to the
 * printed text or to the unsaid reason. Both fields only grow by appending, so a hint follows its
 * message.
 */
#include "support/status.h"

#include <cstdarg>
#include <cstdio>

#include "platform/dos.h"
#include "support/messages.h"

namespace {

void append_formatted(std::string* text, const char* format, va_list arguments) {
  va_list again;
  // Measuring uses up arguments, so writing needs a copy taken beforehand.
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  if (length > 0) {
    size_t start = text->size();
    // The extra byte holds vsnprintf's NUL and is then cut off: "ab" plus "cd" grows to 5, ends at
    // 4.
    text->resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(text->data() + start, static_cast<size_t>(length) + 1, format, again);
    text->resize(start + static_cast<size_t>(length));
  }
  va_end(again);
}

}  // namespace

Status failure(const char* format, ...) {
  Status status;
  va_list arguments;
  va_start(arguments, format);
  append_formatted(&status.text, localized(format), arguments);
  va_end(arguments);
  return status;
}

Status unsaid_failure(const char* format, ...) {
  Status status;
  va_list arguments;
  va_start(arguments, format);
  append_formatted(&status.unsaid, localized(format), arguments);
  va_end(arguments);
  return status;
}

Status unsaid(Status status) {
  status.unsaid += status.text;
  status.text.clear();
  return status;
}

void add_to(Status* status, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  append_formatted(&status->text, localized(format), arguments);
  va_end(arguments);
}

int print_status(const Status& status) {
  if (status.ok()) return 0;
  // An unsaid failure prints nothing but still returns -1.
  if (!status.text.empty())
    dos_write(status.on_stdout ? dos_stdout() : dos_stderr(), status.text.data(),
              status.text.size());
  return -1;
}
