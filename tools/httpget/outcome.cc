// How an order ended: its exit status and the one line that says it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

bool trail(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// The length of the UTF-8 character at c, or 0 when none begins there.
size_t utf8_length(const unsigned char* c) {
  size_t size = c[0] >= 0xC2 && c[0] <= 0xDF   ? 2
                : c[0] >= 0xE0 && c[0] <= 0xEF ? 3
                : c[0] >= 0xF0 && c[0] <= 0xF4 ? 4
                                               : 0;
  for (size_t i = 1; i < size; ++i)
    if ((c[i] & 0xC0) != 0x80) return 0;
  return size;
}

// The bytes of the control at p, or 0. C1 controls too, as ZEB shows a
// server's words: in UTF-8 (C2 80 to C2 9F), and a byte 0x80 to 0x9F
// that begins no character.
size_t control_length(const unsigned char* p) {
  return *p < 0x20 || *p == 0x7F                                    ? 1
         : *p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F               ? 2
         : *p >= 0x80 && *p <= 0x9F && (*p == 0x80 || !trail(p[1])) ? 1
                                                                    : 0;
}

// The message "httpget: " and text, its controls shown as \xNN; other
// characters, UTF-8 or Shift_JIS, go whole.
void shown(Outcome* outcome, const char* text) {
  size_t length =
      static_cast<size_t>(std::snprintf(outcome->message, sizeof outcome->message, "httpget: "));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && length + 9 < sizeof outcome->message) {
    size_t control = control_length(p);
    if (control > 0) {
      for (; control > 0; --control, ++p)
        length += std::snprintf(outcome->message + length, sizeof outcome->message - length,
                                "\\x%02x", *p);
      continue;
    }
    size_t size = *p < 0x80 ? 1 : utf8_length(p);
    if (size == 0)
      size = ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) && trail(p[1]) ? 2 : 1;
    if (length + size + 1 >= sizeof outcome->message) break;
    std::memcpy(outcome->message + length, p, size);
    length += size;
    p += size;
  }
  outcome->message[length] = '\0';
}

// Sets the outcome from a format and its arguments.
void settle_from(Outcome* outcome, int status, const char* format, va_list args) {
  char text[kLineSize * 2];
  std::vsnprintf(text, sizeof text, format, args);
  shown(outcome, text);
  outcome->status = status;
}

}  // namespace

bool settle(Outcome* outcome, int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  settle_from(outcome, status, format, args);
  va_end(args);
  return false;
}

void end_with(const Outcome& outcome) {
  if (outcome.message[0] != '\0') dos_printf(dos_stderr(), "%s\n", outcome.message);
  dos_exit(outcome.status);
}

void fail(int status, const char* format, ...) {
  static Outcome outcome;
  va_list args;
  va_start(args, format);
  settle_from(&outcome, status, format, args);
  va_end(args);
  end_with(outcome);
}
