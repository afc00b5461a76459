// Helpers for the unit tests: a throw-away DOS drive, host files, the
// stand-in programs, and console bytes left as the system writes them.
#ifndef ZEB_TESTS_UNIT_TEMP_DRIVE_H_
#define ZEB_TESTS_UNIT_TEMP_DRIVE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The console converts Shift_JIS to UTF-8 in a UTF-8 locale; the tests
// compare the bytes as written, so the whole test program runs in "C".
// Set before main, ahead of the platform's first look at the locale.
inline const bool kConsoleBytesUnconverted = [] {
  setenv("LC_ALL", "C", 1);
  return true;
}();

// Standard input from /dev/null for as long as it lives, for a whole
// check run in a test: the prompt after updated pages then reads the end
// of the input at once.
struct NullStdin {
  NullStdin() : saved(dup(STDIN_FILENO)) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  ~NullStdin() {
    dup2(saved, STDIN_FILENO);
    close(saved);
  }
  NullStdin(const NullStdin&) = delete;
  NullStdin& operator=(const NullStdin&) = delete;
  int saved;
};

// The bytes of a host file, and a host file made of given bytes.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// The bytes of a text as stored in DOS text mode.
inline std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Copies a stand-in program of tests/stand_ins (httpget.exe, browser) to
// the host path target, ready to run.
inline void install_stand_in(const std::string& stand_in, const std::string& target) {
  spit(target, slurp(std::string(ZEB_STAND_INS) + "/" + stand_in));
  chmod(target.c_str(), 0755);
}

// A fresh host directory serving as drive C: (or another letter) while
// the object lives.
class TempDrive {
 public:
  explicit TempDrive(char letter = 'C') : variable_(std::string("ZEB_DRIVE_") + letter) {
    char pattern[] = "/tmp/zeb-drive-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    setenv(variable_.c_str(), root_.c_str(), 1);
  }
  ~TempDrive() {
    unsetenv(variable_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The host path of a path below the drive's root, given with '/'.
  std::string host(const std::string& relative) const { return root_ + "/" + relative; }
  bool is_directory(const std::string& relative) const {
    struct stat st;
    return stat(host(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool exists(const std::string& relative) const {
    struct stat st;
    return lstat(host(relative).c_str(), &st) == 0;
  }
  // Every entry below the root, nested ones included, as sorted relative
  // paths with '/'.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
      out.push_back(std::filesystem::relative(e.path(), root_).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void make_directory(const std::string& relative) const {
    std::filesystem::create_directories(host(relative));
  }
  void make_file(const std::string& relative) const {
    FILE* f = fopen(host(relative).c_str(), "wb");
    ASSERT_NE(f, nullptr) << relative;
    fclose(f);
  }

 private:
  std::string variable_;
  std::string root_;
};

#endif  // ZEB_TESTS_UNIT_TEMP_DRIVE_H_
