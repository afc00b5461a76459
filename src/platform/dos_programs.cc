// Programs on the host: launch and wait, replacement, the end of the
// program and the break.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_host.h"

extern char** environ;

namespace {

// Set by the signal handler, so each member is one sig_atomic_t.
struct BreakState {
  volatile sig_atomic_t signal_number;  // the break remembered, or 0
  volatile sig_atomic_t waited_child;   // the program dos_spawn waits for, or 0
};
BreakState state = {0, 0};

// A break while a program runs ends that program too, so that the run
// does not wait for it to time out.
void remember_break(int signal_number) {
  state.signal_number = signal_number;
  if (state.waited_child > 0) kill(static_cast<pid_t>(state.waited_child), SIGTERM);
}

// The host file of a program: a name with a directory is mapped as a DOS
// path; a bare name is searched for as DOS does, ignoring letter case.
bool find_program(const char* name, char* host, size_t size) {
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
      (name[0] != '\0' && name[1] == ':')) {
    if (!map_path(name, host, size)) return fail_from_errno(errno), false;
    if (access(host, F_OK) != 0) return fail_from_errno(ENOENT), false;
    return true;
  }
  return dos_search_path(name, kDosSearchCurrentDirFirst | kDosSearchIgnoreCase, host, size) == 0;
}

}  // namespace

int pending_break() { return state.signal_number; }

int dos_spawn(const char* name, const char* argument) {
  char host[kHostPathSize];
  if (!find_program(name, host, sizeof host)) return -1;
  flush_console();
  char* argv[] = {const_cast<char*>(name), const_cast<char*>(argument), nullptr};
  pid_t pid;
  int error = posix_spawn(&pid, host, nullptr, nullptr, argv, environ);
  if (error != 0) return fail_from_errno(error);
  state.waited_child = pid;
  if (state.signal_number != 0) kill(pid, SIGTERM);
  int status;
  int waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  state.waited_child = 0;
  if (waited < 0) return fail_from_errno(errno);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ? 0x100 : 0x200;
}

int dos_exec(const char* name, const char* const argv[]) {
  char host[kHostPathSize];
  if (!find_program(name, host, sizeof host)) return -1;
  flush_console();
  execv(host, const_cast<char* const*>(argv));
  return fail_from_errno(errno);
}

void dos_exit(int status) {
  dos_close_all();
  flush_console();
  std::exit(status);
}

void dos_catch_break() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remember_break;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : kBreakSignals) sigaction(signal_number, &action, nullptr);
}

bool dos_break_requested() { return state.signal_number != 0; }

void dos_break_exit() {
  int signal_number = state.signal_number != 0 ? state.signal_number : SIGINT;
  dos_close_all();
  flush_console();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}
