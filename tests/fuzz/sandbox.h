// A sandbox for the fuzz targets: drives C: and Z: both lie in one fresh
// host directory and no other drive exists, so nothing an input names (a
// SAVE_DIR is created when missing) reaches beyond it.
#ifndef ZEB_TESTS_FUZZ_SANDBOX_H_
#define ZEB_TESTS_FUZZ_SANDBOX_H_

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace sandbox {

inline std::string& root() {
  static std::string path;
  return path;
}

inline void remove_root() {
  std::error_code ignored;
  std::filesystem::remove_all(root(), ignored);
}

// Makes the sandbox and the directory NET in it, where the settings file
// lies. Called once, from the target's initialisation.
inline void make() {
  // In memory where there is such a file system: every input rewrites
  // files, and a disk makes the fuzzer wait for it.
  char pattern[] = "/dev/shm/zeb-fuzz-XXXXXX";
  char fallback[] = "/tmp/zeb-fuzz-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) made = mkdtemp(fallback);
  if (made == nullptr) abort();
  root() = made;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string variable = std::string("ZEB_DRIVE_") + letter;
    unsetenv(variable.c_str());
  }
  setenv("ZEB_DRIVE_C", made, 1);
  setenv("ZEB_DRIVE_Z", made, 1);
  std::filesystem::create_directory(root() + "/NET");
  atexit(remove_root);
}

inline std::string host(const std::string& relative) { return root() + "/" + relative; }

inline void write(const std::string& relative, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(host(relative).c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) abort();
}

inline std::string read(const std::string& relative) {
  std::ifstream in(host(relative), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool exists(const std::string& relative) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(host(relative), ignored));
}

// Removes everything an earlier input left, but the directory NET and
// the files in it named by keep.
inline void clean(std::initializer_list<const char*> keep = {}) {
  std::error_code ignored;
  for (const auto& e : std::filesystem::directory_iterator(root(), ignored)) {
    if (e.path().filename() != "NET") std::filesystem::remove_all(e.path(), ignored);
  }
  for (const auto& e : std::filesystem::directory_iterator(root() + "/NET", ignored)) {
    bool kept = false;
    for (const char* name : keep) kept = kept || e.path().filename() == name;
    if (!kept) std::filesystem::remove_all(e.path(), ignored);
  }
}

}  // namespace sandbox

// A violated invariant: say which, and abort so that the fuzzer keeps
// the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                           \
    }                                                                                    \
  } while (0)

#endif  // ZEB_TESTS_FUZZ_SANDBOX_H_
