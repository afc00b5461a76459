// Programs on the host: launch and wait, replacement, the end of the
// program and the break.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_host.h"

extern char** environ;

namespace {

// Read by the signal handler, so each member is one sig_atomic_t.
struct BreakState {
  volatile sig_atomic_t signal_number;  // the break remembered, or 0
  volatile sig_atomic_t waited_child;   // the program dos_spawn waits for, or 0
  volatile sig_atomic_t talking_child;  // the program dos_start_talking started, or 0
  volatile sig_atomic_t command_group;  // the process group of dos_run_command's shell, or 0
  // The programs dos_start started and no one waited for yet, 0 where free.
  volatile sig_atomic_t started[kDosMaxStarted];
};
BreakState state = {0, 0, 0, 0, {}};

// Asks a program to end: a stopped one is woken, or the request would
// wait for it.
void ask_to_end(pid_t pid) {
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
}

// A break while programs run ends them too, so that the run does not
// wait for them to time out.
void remember_break(int signal_number) {
  state.signal_number = signal_number;
  if (state.waited_child > 0) ask_to_end(static_cast<pid_t>(state.waited_child));
  if (state.talking_child > 0) ask_to_end(static_cast<pid_t>(state.talking_child));
  if (state.command_group > 0) ask_to_end(-static_cast<pid_t>(state.command_group));
  for (int i = 0; i < kDosMaxStarted; ++i)
    if (state.started[i] > 0) ask_to_end(static_cast<pid_t>(state.started[i]));
}

// The DOS return code word of a program's end as waitpid tells it.
int return_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ? 0x100 : 0x200;
}

// How long a program asked to end may take before it is killed: one
// that is deaf to the request, or hung, must not hold up the end of a run.
constexpr int kEndGraceMs = 300;

// Waits for the program to end. With ending (the caller asked it to
// end), and after a break, it has kEndGraceMs to end before it is
// killed. Returns its DOS return code word, or -1.
int wait_for(pid_t pid, bool ending) {
  int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int grace_left = ending ? kEndGraceMs : -1;
  int status = 0;
  pid_t waited;
  for (;;) {
    waited = waitpid(pid, &status, WNOHANG);
    if (waited != 0 && !(waited < 0 && errno == EINTR)) break;
    if (grace_left < 0 && state.signal_number != 0) {
      ask_to_end(pid);
      grace_left = kEndGraceMs;
    }
    if (grace_left == 0) {
      kill(pid, SIGKILL);
      grace_left = -2;  // killed: only the wait is left
    }
    int step = grace_left > 0 ? (grace_left < 20 ? grace_left : 20) : 100;
    if (watch >= 0) {
      pollfd end = {watch, POLLIN, 0};
      poll(&end, 1, grace_left == -2 ? -1 : step);
    } else {
      timespec pause = {0, 10 * 1000 * 1000L};
      nanosleep(&pause, nullptr);
      step = 10;
    }
    if (grace_left > 0) grace_left = grace_left > step ? grace_left - step : 0;
  }
  int saved = errno;
  if (watch >= 0) close(watch);
  if (waited < 0) return fail_from_errno(saved);
  return return_code(status);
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
  unsigned flags = kDosSearchOwnDirFirst | kDosSearchCurrentDir | kDosSearchIgnoreCase;
  return dos_search_path(name, flags, host, size) == 0;
}

// The files a started program reads and writes in place of its standard
// streams: its input empty unless input_pipe (a descriptor, -1 without
// one) gives it, its output into output_pipe, else the file at output,
// its error stream into the file at error, else the caller's. With
// own_group it leads a process group of its own, so that whatever it
// starts can be ended with it.
struct ChildFiles {
  const char* output;
  const char* error;
  int input_pipe;
  int output_pipe;
  bool own_group;
};

// In the new process, which shares the caller's memory until it runs
// the program: the default break, the files, an end that comes with the
// caller's, the program. A failure's error goes into *error; never
// returns.
[[noreturn]] void become_program(const char* host, char* const argv[], char* const envp[],
                                 const ChildFiles* files, pid_t caller, const sigset_t* mask,
                                 volatile int* error) {
  close_locks_in_child();
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  for (int signal_number : kBreakSignals) sigaction(signal_number, &default_action, nullptr);
  sigprocmask(SIG_SETMASK, mask, nullptr);
  // The program ends with the caller, even when the caller is killed
  // and can end nothing; a caller that died before this was set up is
  // no longer the parent.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != caller) _exit(127);
  if (files != nullptr && files->own_group && setpgid(0, 0) != 0) {
    *error = errno;
    _exit(127);
  }
  if (files != nullptr) {
    // The outputs are made afresh and never through a link planted
    // there; the input is empty, so that no program running beside the
    // run takes the answer meant for it.
    constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    int in = files->input_pipe >= 0 ? files->input_pipe : open("/dev/null", O_RDONLY);
    int out =
        files->output_pipe >= 0 ? files->output_pipe : open(files->output, kOutputFlags, 0600);
    int err = files->error != nullptr ? open(files->error, kOutputFlags, 0600) : STDERR_FILENO;
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
      *error = errno;
      _exit(127);
    }
  }
  execve(host, argv, envp);
  *error = errno;
  _exit(127);
}

// Starts the program at host. The caller waits until it runs, as a
// spawn does, so that no copy of the caller's files lives on beside it.
// Returns its pid, or -1 with the reason of a failed start recorded.
pid_t start_program(const char* host, char* const argv[], const ChildFiles* files,
                    char* const envp[] = environ) {
  // No break handler may run in the new process while it shares memory.
  sigset_t all, mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &mask);
  volatile int error = 0;
  pid_t caller = getpid();
  pid_t pid = vfork();
  if (pid == 0) become_program(host, argv, envp, files, caller, &mask, &error);
  int saved = errno;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) return fail_from_errno(saved);
  if (error != 0) {
    int code = error;
    waitpid(pid, nullptr, 0);
    return fail_from_errno(code);
  }
  return pid;
}

}  // namespace

int pending_break() { return state.signal_number; }

int host_spawn(const char* name, const char* argument) {
  char host[kHostPathSize];
  if (!find_program(name, host, sizeof host)) return -1;
  flush_console();
  char* argv[] = {const_cast<char*>(name), const_cast<char*>(argument), nullptr};
  pid_t pid = start_program(host, argv, nullptr);
  if (pid < 0) return -1;
  state.waited_child = pid;
  int code = wait_for(pid, false);
  state.waited_child = 0;
  return code;
}

namespace {

// What the program loop knows of the programs dos_start started; the
// signal handler only reads their pids in the break state.
enum class StartedState { Free, Running, Ended };
struct StartedPrograms {
  StartedState state[kDosMaxStarted];
  int return_code[kDosMaxStarted];  // once ended
  int end_watch[kDosMaxStarted];    // while running: readable at its end, or -1
};
StartedPrograms started = {};

bool is_started(int handle) {
  return handle >= 0 && handle < kDosMaxStarted && started.state[handle] != StartedState::Free;
}

// The program of a running handle ended with the DOS return code word
// code: kept for dos_wait, its pid no longer one to signal.
void note_end(int handle, int code) {
  started.state[handle] = StartedState::Ended;
  started.return_code[handle] = code;
  state.started[handle] = 0;
  if (started.end_watch[handle] >= 0) close(started.end_watch[handle]);
  started.end_watch[handle] = -1;
}

}  // namespace

int host_start(const char* name, const char* argument, const char* output_path,
               const char* error_path) {
  char host[kHostPathSize], host_output[kHostPathSize], host_error[kHostPathSize];
  if (!find_program(name, host, sizeof host)) return -1;
  if (!map_path(output_path, host_output, sizeof host_output) ||
      !map_path(error_path, host_error, sizeof host_error))
    return fail_from_errno(errno);
  int handle = 0;
  while (handle < kDosMaxStarted && started.state[handle] != StartedState::Free) ++handle;
  if (handle == kDosMaxStarted) return fail_from_errno(EAGAIN);
  char* argv[] = {const_cast<char*>(name), const_cast<char*>(argument), nullptr};
  ChildFiles files = {host_output, host_error, -1, -1, false};
  pid_t pid = start_program(host, argv, &files);
  if (pid < 0) return -1;
  started.state[handle] = StartedState::Running;
  state.started[handle] = pid;
  // Without it a wait with a time limit looks again every millisecond.
  started.end_watch[handle] = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (state.signal_number != 0) kill(pid, SIGTERM);
  return handle;
}

bool dos_running(int handle) {
  if (!is_started(handle) || started.state[handle] != StartedState::Running) return false;
  int status;
  pid_t waited = waitpid(static_cast<pid_t>(state.started[handle]), &status, WNOHANG);
  if (waited == 0) return true;
  note_end(handle, waited > 0 ? return_code(status) : 0x200);  // gone without a status
  return false;
}

void host_wait_any_until(int64_t deadline) {
  pollfd watches[kDosMaxStarted];
  nfds_t count = 0;
  bool all_watched = true;
  for (int i = 0; i < kDosMaxStarted; ++i) {
    if (started.state[i] != StartedState::Running) continue;
    if (started.end_watch[i] < 0) all_watched = false;
    watches[count++] = {started.end_watch[i], POLLIN, 0};
  }
  // A break ends every wait: the programs it ended are taken in later.
  if (count == 0 || state.signal_number != 0) return;
  int64_t left = deadline < 0 ? -1 : deadline - dos_ticks();
  if (deadline >= 0 && left <= 0) return;
  if (all_watched) {
    // A program that ended is taken in by the next dos_running.
    poll(watches, count, left < 0 ? -1 : static_cast<int>((left + 999) / 1000));
  } else if (left < 0) {
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
    }
    for (int i = 0; i < kDosMaxStarted && pid > 0; ++i)
      if (started.state[i] == StartedState::Running && state.started[i] == pid)
        note_end(i, return_code(status));
  } else {
    timespec pause = {0, static_cast<long>(left < 1000 ? left : 1000) * 1000};
    nanosleep(&pause, nullptr);
  }
}

int host_wait(int handle) {
  if (!is_started(handle)) return fail_from_errno(EINVAL);
  if (started.state[handle] == StartedState::Running) {
    int code = wait_for(static_cast<pid_t>(state.started[handle]), false);
    note_end(handle, code >= 0 ? code : 0x200);  // gone without a status: not a clean end
  }
  started.state[handle] = StartedState::Free;
  return started.return_code[handle];
}

void host_stop(int handle) {
  if (!is_started(handle)) return;
  if (started.state[handle] == StartedState::Running) {
    pid_t pid = static_cast<pid_t>(state.started[handle]);
    ask_to_end(pid);
    int code = wait_for(pid, true);
    note_end(handle, code >= 0 ? code : 0x200);
  }
  host_wait(handle);
}

namespace {

// The program that talks with the caller in lines, and what of its
// output has come but was not taken yet.
struct Talking {
  pid_t pid;
  int to;    // its standard input
  int from;  // its standard output
  char buffer[65536];
  size_t length;
  bool ended;  // its output ended
};
Talking talking = {0, -1, -1, {}, 0, false};

}  // namespace

int host_start_talking(const char* name, const char* argument1, const char* argument2,
                       const char* error_path) {
  char host[kHostPathSize], host_error[kHostPathSize];
  if (talking.pid > 0) return fail_from_errno(EBUSY);
  if (!find_program(name, host, sizeof host)) return -1;
  if (!map_path(error_path, host_error, sizeof host_error)) return fail_from_errno(errno);
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) return fail_from_errno(errno);
  if (pipe2(output, O_CLOEXEC) != 0) {
    int saved = errno;
    close(input[0]);
    close(input[1]);
    return fail_from_errno(saved);
  }
  char* argv[] = {const_cast<char*>(name), const_cast<char*>(argument1),
                  const_cast<char*>(argument2), nullptr};
  ChildFiles files = {nullptr, host_error, input[0], output[1], false};
  pid_t pid = start_program(host, argv, &files);
  int saved = errno;
  close(input[0]);
  close(output[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    return fail_from_errno(saved);
  }
  talking = {pid, input[1], output[0], {}, 0, false};
  state.talking_child = pid;
  if (state.signal_number != 0) kill(pid, SIGTERM);
  return 0;
}

int dos_talk_send(const char* line) {
  if (talking.pid <= 0) return fail_from_errno(EPIPE);
  // A program that has ended takes no more lines; that must fail the
  // write, never pass for a break of the caller's own output.
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_signal, &saved);
  size_t length = std::strlen(line);
  bool written = true;
  for (const char* parts[] = {line, "\n"}; const char* part : parts) {
    size_t size = part == line ? length : 1;
    while (written && size > 0) {
      ssize_t n = write(talking.to, part, size);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) part += n, size -= static_cast<size_t>(n);
    }
  }
  int error = errno;
  timespec none = {0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return written ? 0 : fail_from_errno(error);
}

int dos_talk_receive(char* line, size_t size, int64_t deadline) {
  for (;;) {
    char* end = static_cast<char*>(std::memchr(talking.buffer, '\n', talking.length));
    if (end != nullptr || (talking.length == sizeof talking.buffer)) {
      size_t taken = end != nullptr ? static_cast<size_t>(end - talking.buffer) : talking.length;
      size_t kept = taken < size ? taken : size - 1;
      std::memcpy(line, talking.buffer, kept);
      line[kept] = '\0';
      size_t used = end != nullptr ? taken + 1 : taken;
      std::memmove(talking.buffer, talking.buffer + used, talking.length - used);
      talking.length -= used;
      return 1;
    }
    if (talking.ended || talking.from < 0) return -1;
    if (state.signal_number != 0) return 0;
    int64_t left = deadline < 0 ? -1 : deadline - dos_ticks();
    if (deadline >= 0 && left <= 0) return 0;
    pollfd watch = {talking.from, POLLIN, 0};
    int ready = poll(&watch, 1, left < 0 ? -1 : static_cast<int>((left + 999) / 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? 0 : fail_from_errno(errno);
    ssize_t n =
        read(talking.from, talking.buffer + talking.length, sizeof talking.buffer - talking.length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      talking.ended = true;
      continue;
    }
    talking.length += static_cast<size_t>(n);
  }
}

void host_end_talking() {
  if (talking.pid <= 0) return;
  close(talking.to);
  close(talking.from);
  ask_to_end(talking.pid);
  wait_for(talking.pid, true);
  state.talking_child = 0;
  talking = {0, -1, -1, {}, 0, false};
}

namespace {

// How long a command asked to end, with all it started, may take before
// it is killed: a shell command may have its own cleanup to do.
constexpr int64_t kCommandGraceMs = 2000;

int64_t monotonic_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The input of a command: text in a file of memory, read from its start.
// Returns the descriptor, or -1 with the reason recorded.
int input_file(const char* text, size_t size) {
  int file = memfd_create("zeb-input", MFD_CLOEXEC);
  if (file < 0) return fail_from_errno(errno);
  while (size > 0) {
    ssize_t n = write(file, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int saved = n < 0 ? errno : EIO;
      close(file);
      return fail_from_errno(saved);
    }
    text += n;
    size -= static_cast<size_t>(n);
  }
  if (lseek(file, 0, SEEK_SET) != 0) {
    int saved = errno;
    close(file);
    return fail_from_errno(saved);
  }
  return file;
}

// The caller's environment with additions (NAME=value texts, ended by a
// null) in place of the variables of the same names.
std::vector<char*> command_environment(const char* const* additions) {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* equals = std::strchr(*e, '=');
    size_t name_length = equals != nullptr ? static_cast<size_t>(equals - *e) : std::strlen(*e);
    bool replaced = false;
    for (const char* const* a = additions; a != nullptr && *a != nullptr && !replaced; ++a)
      replaced = std::strncmp(*a, *e, name_length) == 0 && (*a)[name_length] == '=';
    if (!replaced) env.push_back(*e);
  }
  for (const char* const* a = additions; a != nullptr && *a != nullptr; ++a)
    env.push_back(const_cast<char*>(*a));
  env.push_back(nullptr);
  return env;
}

// Waits for the shell of a command, the leader of its own process group.
// Past limit_ms (none when negative), or at a break, the whole group is
// asked to end and killed kCommandGraceMs later; what is left of it once
// the shell has ended is killed too, before the shell is taken in (its
// pid, the group's number, cannot be taken by another until then).
int wait_for_command(pid_t pid, int64_t limit_ms, DosCommandEnd* end) {
  int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int64_t start = monotonic_ms();
  int64_t kill_at = -1;  // once the group was asked to end
  bool killed = false;
  for (;;) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0 || info.si_pid != 0) break;
    int64_t now = monotonic_ms();
    bool over = limit_ms >= 0 && now - start >= limit_ms;
    if (kill_at < 0 && (over || state.signal_number != 0)) {
      end->timed_out = state.signal_number == 0;
      ask_to_end(-pid);
      kill_at = now + kCommandGraceMs;
    }
    if (kill_at >= 0 && !killed && now >= kill_at) {
      kill(-pid, SIGKILL);
      killed = true;
    }
    int64_t step = 100;
    if (kill_at < 0 && limit_ms >= 0 && start + limit_ms - now < step)
      step = start + limit_ms - now;
    if (kill_at >= 0 && !killed && kill_at - now < step) step = kill_at - now;
    if (step < 1) step = 1;
    if (watch >= 0) {
      pollfd ended = {watch, POLLIN, 0};
      poll(&ended, 1, static_cast<int>(step));
    } else {
      timespec pause = {0, 10 * 1000 * 1000L};
      nanosleep(&pause, nullptr);
    }
  }
  if (watch >= 0) close(watch);
  if (kill_at >= 0) kill(-pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped < 0) return fail_from_errno(errno);
  end->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  end->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return 0;
}

}  // namespace

int host_run_command(const char* command, const char* input, size_t size,
                     const char* const* additions, int64_t limit_ms, DosCommandEnd* end) {
  *end = {0, 0, false};
  int in = input_file(input, size);
  if (in < 0) return -1;
  std::vector<char*> env = command_environment(additions);
  flush_console();
  char shell[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {shell, dash_c, const_cast<char*>(command), nullptr};
  // Both its outputs go to the caller's error stream: the caller's
  // standard output may be a report that is to hold only what changed.
  ChildFiles files = {nullptr, nullptr, in, STDERR_FILENO, true};
  pid_t pid = start_program(shell, argv, &files, env.data());
  close(in);
  if (pid < 0) return -1;
  state.command_group = pid;
  if (state.signal_number != 0) ask_to_end(-pid);
  int result = wait_for_command(pid, limit_ms, end);
  state.command_group = 0;
  return result;
}

long dos_open_files_allowed() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  constexpr rlim_t kMany = 1 << 20;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMany
             ? static_cast<long>(kMany)
             : static_cast<long>(limit.rlim_cur);
}

bool dos_socket_has_input(int socket) {
  pollfd watch = {socket, POLLIN, 0};
  return poll(&watch, 1, 0) == 1 && (watch.revents & POLLIN) != 0;
}

void dos_socket_shut(int socket) { shutdown(socket, SHUT_RDWR); }

namespace {

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

}  // namespace

int dos_socket_ports(int socket, int* local_port, int* peer_port) {
  sockaddr_storage local, peer;
  socklen_t local_size = sizeof local, peer_size = sizeof peer;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
    return fail_from_errno(errno);
  *local_port = port_of(local);
  *peer_port = port_of(peer);
  return 0;
}

int dos_socket_close(int socket) { return close(socket) == 0 ? 0 : fail_from_errno(errno); }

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
