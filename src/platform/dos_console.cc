// The console: its two output streams, shown as UTF-8 where the locale
// asks for it, and the one-key answer read from standard input.
#include <fcntl.h>
#include <iconv.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_host.h"

namespace {

struct ConsoleState {
  int wants_utf8;     // -1 until the locale was looked at
  iconv_t converter;  // Shift_JIS to UTF-8, opened on first use
  bool stdout_quiet;
  // Whether each stream stands between the marks of UTF-8 text: a mark
  // may come in a write of its own.
  bool stdout_in_utf8;
  bool stderr_in_utf8;
};
ConsoleState state = {-1, reinterpret_cast<iconv_t>(-1), false, false, false};

DosFile console_out = {stdout, true,  true, true, false, false, nullptr,
                       0,      false, 0,    {},   false, 0,     -1};
DosFile console_err = {stderr, true,  true, true, false, false, nullptr,
                       0,      false, 0,    {},   false, 0,     -1};

bool console_wants_utf8() {
  if (state.wants_utf8 < 0) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* locale = "";
    for (const char* n : names) {
      const char* v = std::getenv(n);
      if (v != nullptr && v[0] != '\0') {
        locale = v;
        break;
      }
    }
    state.wants_utf8 =
        strcasestr(locale, "UTF-8") != nullptr || strcasestr(locale, "UTF8") != nullptr;
  }
  return state.wants_utf8 == 1;
}

// Writes Shift_JIS text as UTF-8. A byte that is not Shift_JIS is shown
// as '?'.
bool write_utf8(FILE* stream, const char* data, size_t size) {
  if (state.converter == reinterpret_cast<iconv_t>(-1))
    state.converter = iconv_open("UTF-8", "CP932");
  if (state.converter == reinterpret_cast<iconv_t>(-1))
    return std::fwrite(data, 1, size, stream) == size;
  char* in = const_cast<char*>(data);
  size_t in_left = size;
  bool ok = true;
  while (in_left > 0) {
    char out[1024];
    char* out_p = out;
    size_t out_left = sizeof out;
    size_t r = iconv(state.converter, &in, &in_left, &out_p, &out_left);
    ok = std::fwrite(out, 1, sizeof out - out_left, stream) == sizeof out - out_left && ok;
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = std::fputc('?', stream) != EOF && ok;
      ++in;
      --in_left;
      iconv(state.converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return ok;
}

}  // namespace

// Writes console text of one kind: Shift_JIS, or UTF-8 from between the
// marks.
bool write_part(FILE* stream, const char* data, size_t size, bool utf8) {
  if (size == 0) return true;
  if (utf8 == console_wants_utf8()) return std::fwrite(data, 1, size, stream) == size;
  if (!utf8) return write_utf8(stream, data, size);
  std::string converted;
  dos_convert_text("UTF-8", "CP932", data, size, &converted);
  return std::fwrite(converted.data(), 1, converted.size(), stream) == converted.size();
}

bool write_console(FILE* stream, const char* data, size_t size) {
  if (state.stdout_quiet && stream == stdout) return true;
  bool ok = true;
  bool& utf8 = stream == stdout ? state.stdout_in_utf8 : state.stderr_in_utf8;
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != kDosUtf8Start && data[i] != kDosUtf8End) continue;
    ok = write_part(stream, data + start, i - start, utf8) && ok;
    utf8 = data[i] == kDosUtf8Start;
    start = i + 1;
  }
  return write_part(stream, data + start, size - start, utf8) && ok;
}

void dos_console_text(const char* text, size_t size, std::string* out) {
  bool utf8 = false;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != kDosUtf8Start && text[i] != kDosUtf8End) continue;
    if (i > start && utf8 == console_wants_utf8()) {
      out->append(text + start, i - start);
    } else if (i > start) {
      dos_convert_text(utf8 ? "UTF-8" : "CP932", utf8 ? "CP932" : "UTF-8", text + start, i - start,
                       out);
    }
    if (i < size) utf8 = text[i] == kDosUtf8Start;
    start = i + 1;
  }
}

void flush_console() {
  std::fflush(stdout);
  std::fflush(stderr);
}

void dos_quiet_stdout(bool quiet) { state.stdout_quiet = quiet; }

bool dos_is_terminal(DosFile* console) { return isatty(fileno(console->stream)) == 1; }

bool dos_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

int dos_show_output(const char* path, DosFile* console) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  int fd = open(host, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail_from_errno(errno);
  flush_console();
  int target = console == &console_err ? STDERR_FILENO : STDOUT_FILENO;
  char buffer[4096];
  ssize_t n;
  int result = 0;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      result = fail_from_errno(errno);
      break;
    }
    // What does not reach the console is lost to no file.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(target, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
  }
  close(fd);
  return result;
}

DosFile* dos_stdout() { return &console_out; }
DosFile* dos_stderr() { return &console_err; }

namespace {

// The terminal's mode while a key is waited for, and the mode to give it
// back; a break then restores it before it ends the program.
struct KeyState {
  termios saved;
  volatile sig_atomic_t raw;
};
KeyState keys = {};

void restore_terminal() {
  if (keys.raw) tcsetattr(STDIN_FILENO, TCSANOW, &keys.saved);
  keys.raw = 0;
}

void end_on_break(int signal_number) {
  restore_terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

long dos_read_input(void* buffer, size_t size) {
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return fail_from_errno(errno);
  }
}

int dos_flush(DosFile* console) {
  return std::fflush(console->stream) == 0 ? 0 : fail_from_errno(errno);
}

int dos_getchar() {
  std::fflush(stdout);
  if (pending_break() != 0) return -1;
  // Nothing is half-done while the program waits for an answer, so a
  // break there ends it at once, as it always would.
  struct sigaction saved[kBreakSignalCount], plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = end_on_break;
  sigemptyset(&plain.sa_mask);
  for (int i = 0; i < kBreakSignalCount; ++i) sigaction(kBreakSignals[i], &plain, &saved[i]);
  // At a terminal a key counts when it is pressed, not when Enter
  // follows; from a pipe or a file the input is read as it comes.
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &keys.saved) == 0) {
    termios one_key = keys.saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    keys.raw = tcsetattr(STDIN_FILENO, TCSANOW, &one_key) == 0;
  }
  unsigned char c;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &c, 1);  // unbuffered: the rest of the input stays unread
  } while (n < 0 && errno == EINTR);
  restore_terminal();
  for (int i = 0; i < kBreakSignalCount; ++i) sigaction(kBreakSignals[i], &saved[i], nullptr);
  return n == 1 ? c : -1;
}
