// ESEWWW.EXE on a host without one: takes the single file:/// URL that ZEB
// passes, maps its DOS path to the host file and replaces itself with a
// text-mode browser on that file, so the exit status is the browser's.
// The browser is the command in ZEB_BROWSER (split on blanks, the URL
// appended), else the first of w3m, lynx and elinks found on PATH.
// The reports declare their Shift_JIS themselves, which w3m honours.
// A host program, not part of ZEB itself: it uses POSIX directly.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace {

constexpr char kName[] = "ESEWWW.EXE";
constexpr char kScheme[] = "file:///";
constexpr size_t kHostPathSize = 4096;
constexpr int kMaxCommandWords = 32;

// "file://" and the host path, every byte that could end or alter a URL
// percent-encoded. Returns 0, or -1 when it does not fit.
int host_file_url(const char* host, char* url, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = static_cast<size_t>(std::snprintf(url, size, "file://"));
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(host); *p; ++p) {
    bool plain = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
                 std::strchr("/-_.~", *p) != nullptr;
    if (used + (plain ? 1 : 3) >= size) return -1;
    if (plain) {
      url[used++] = static_cast<char>(*p);
    } else {
      url[used++] = '%';
      url[used++] = kHex[*p >> 4];
      url[used++] = kHex[*p & 15];
    }
  }
  url[used] = '\0';
  return 0;
}

[[noreturn]] void run_command(char* command, char* url) {
  char* words[kMaxCommandWords + 2];
  int count = 0;
  for (char* word = std::strtok(command, " \t"); word != nullptr;
       word = std::strtok(nullptr, " \t")) {
    if (count == kMaxCommandWords) {
      std::fprintf(stderr, "%s: ZEB_BROWSER has more than %d words\n", kName, kMaxCommandWords);
      std::exit(2);
    }
    words[count++] = word;
  }
  words[count++] = url;
  words[count] = nullptr;
  execvp(words[0], words);
  std::fprintf(stderr, "%s: cannot start %s (ZEB_BROWSER): %s\n", kName, words[0],
               std::strerror(errno));
  std::exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || strncasecmp(argv[1], kScheme, sizeof kScheme - 1) != 0) {
    std::fprintf(stderr, "usage: %s file:///C:/DIR/FILE.HTM\n", kName);
    return 2;
  }
  char host[kHostPathSize];
  if (dos_host_path(argv[1] + sizeof kScheme - 1, host, sizeof host) != 0) {
    std::fprintf(stderr, "%s: %s names no drive of this system\n", kName, argv[1]);
    return 2;
  }
  char url[3 * kHostPathSize + 8];
  if (host_file_url(host, url, sizeof url) != 0) {
    std::fprintf(stderr, "%s: path too long: %s\n", kName, host);
    return 2;
  }

  const char* chosen = std::getenv("ZEB_BROWSER");
  if (chosen != nullptr && chosen[std::strspn(chosen, " \t")] != '\0') {
    static char command[4096];
    if (std::snprintf(command, sizeof command, "%s", chosen) >= static_cast<int>(sizeof command)) {
      std::fprintf(stderr, "%s: ZEB_BROWSER is too long\n", kName);
      return 2;
    }
    run_command(command, url);
  }

  // Stored pages keep their Shift_JIS names on the host, and w3m would
  // otherwise turn such a name in a relative link into UTF-8.
  static const struct {
    const char* name;
    const char* option;  // null, or an option with its value
    const char* value;
  } kBrowsers[] = {
      {"w3m", "-o", "system_charset=SJIS"},
      {"lynx", nullptr, nullptr},
      {"elinks", nullptr, nullptr},
  };
  for (const auto& browser : kBrowsers) {
    char program[kHostPathSize];
    if (dos_search_path(browser.name, 0, program, sizeof program) != 0) continue;
    char* args[] = {const_cast<char*>(browser.name), const_cast<char*>(browser.option),
                    const_cast<char*>(browser.value), nullptr, nullptr};
    args[browser.option != nullptr ? 3 : 1] = url;
    execv(program, args);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", kName, program, std::strerror(errno));
    return 127;
  }
  std::fprintf(stderr,
               "%s: no text browser found: install w3m, lynx or elinks, or name one in "
               "ZEB_BROWSER\n",
               kName);
  return 127;
}
