// Reading the whole settings file block after block, as the check run
// does, with what must hold after every read.
#ifndef ZEB_TESTS_FUZZ_SETTINGS_WALK_H_
#define ZEB_TESTS_FUZZ_SETTINGS_WALK_H_

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/dos.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "support/clock.h"

namespace walk {

constexpr char kSettingsFile[] = "NET/ZEB.INI";

// The run's start: 1999-02-01 00:00 UTC.
constexpr int32_t kRunTime = 0x36b4ee80;

// What a program that has just started works on.
struct Program {
  SettingsFile settings;
  RunClock clock;
};

// The state of a program that has just started, its settings file at
// C:\NET\ZEB.INI.
inline Program start_program(PageEntry* entry) {
  *entry = kDefaultPageEntry;
  Program program = {settings_file_at("C:\\NET\\ZEB.INI"), {}};
  program.clock.run_time = kRunTime;
  return program;
}

inline bool terminated(const char* text, size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

// A save directory, once set, lies on a drive of the sandbox or on none
// that exists, whatever SAVE_DIR said: a path that left the sandbox
// would have been created on the host.
inline void check_on_drive(const PageEntry& entry) {
  if (entry.save_dir[0] == '\0') return;
  char host[4096];
  if (dos_host_path(entry.save_dir, host, sizeof host) != 0) return;
  FUZZ_CHECK(std::string(host).rfind(sandbox::root() + "/", 0) == 0);
}

// What a successful read with a block leaves in the record.
inline void check_block(const PageEntry& entry) {
  FUZZ_CHECK(terminated(entry.save_dir, sizeof entry.save_dir));
  FUZZ_CHECK(terminated(entry.name, sizeof entry.name));
  FUZZ_CHECK(terminated(entry.url, sizeof entry.url));
  FUZZ_CHECK(terminated(entry.save_file, sizeof entry.save_file));
  FUZZ_CHECK(terminated(entry.last_modified, sizeof entry.last_modified));
  FUZZ_CHECK(entry.save_dir_end != nullptr);
  FUZZ_CHECK(entry.save_dir_end == entry.save_dir + std::strlen(entry.save_dir));
  FUZZ_CHECK(entry.save_dir_end > entry.save_dir && entry.save_dir_end[-1] == '\\');
  FUZZ_CHECK(entry.url[0] != '\0' && entry.save_file[0] != '\0');
  FUZZ_CHECK(std::strstr(entry.save_file, ":\\") == nullptr);
  FUZZ_CHECK(entry.due == 0 || entry.due == 1);
}

// Reads every block from the start. Each read that returns a block must
// have moved the offset on, within the file, so the walk ends. Returns 0
// when it reached the end, -1 when a read failed; names receives the
// names read.
inline int read_all(size_t file_size, std::vector<std::string>* names) {
  PageEntry entry;
  Program program = start_program(&entry);
  int32_t resume_offset = 0;
  for (size_t reads = 0;; ++reads) {
    FUZZ_CHECK(reads <= file_size + 1);
    reset_page_entry(&entry);
    int32_t before = resume_offset;
    int result =
        print_status(read_page_block(program.settings, program.clock, &entry, &resume_offset));
    check_on_drive(entry);
    if (result != 0) return -1;
    if (entry.name[0] == '\0') {
      FUZZ_CHECK(resume_offset == before);
      return 0;
    }
    check_block(entry);
    FUZZ_CHECK(resume_offset > before);
    FUZZ_CHECK(static_cast<size_t>(resume_offset) <= file_size);
    names->push_back(entry.name);
  }
}

}  // namespace walk

#endif  // ZEB_TESTS_FUZZ_SETTINGS_WALK_H_
