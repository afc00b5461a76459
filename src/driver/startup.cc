// The start of the program: its own path, the banner, the one option,
// the settings file and the mode.
#include <cstdint>
#include <cstring>

#include "driver/driver.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

// Letters that select a mode after the one prefix character.
struct ModeLetter {
  char letter;
  RunMode mode;
};
constexpr ModeLetter kModeLetters[] = {
    {'A', RunMode::ViewAllList},  {'C', RunMode::Check},  {'D', RunMode::ViewDiffList},
    {'N', RunMode::ViewNewList},  {'R', RunMode::Report}, {'T', RunMode::ShowText},
    {'W', RunMode::ViewLinkList},
};

RunMode mode_of_letter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const ModeLetter& m : kModeLetters) {
    if (m.letter == c) return m.mode;
  }
  return RunMode::Unset;
}

// The two view modes of the link lists read the settings header once to
// learn SAVE_DIR, then hand over to the browser.
int view_link_list(SettingsFile& settings, PageEntry* entry, RunMode mode) {
  int32_t resume_offset = 0;
  // A block that fails validation does not stop the view, once it is
  // said. Without a save directory there is nothing to show.
  print_status(read_page_block(settings, RunClock{}, entry, &resume_offset));
  if (entry->save_dir_end == nullptr) return 1;
  print_status(launch_viewer(entry, static_cast<ReportKind>(static_cast<int>(mode))));
  return 1;  // the browser was not started
}

int view_all_pages(SettingsFile& settings, PageEntry* entry) {
  Status status;
  if (build_all_pages_list(settings, entry, &status) != 0) {
    print_status(status);
    return 1;
  }
  print_status(launch_viewer(entry, kReportAll));
  return 1;
}

// The two places locate_settings_file looks at: the file's name in the
// current directory and its path beside the program.
void report_places_looked(const char* program_path) {
  char path[2 * kPathSize];
  if (replace_extension(path, sizeof path, program_path, ".INI") != 0) return;
  dos_printf(dos_stderr(), kMsgSettingsLookedFor, sjis_file_name(path), path);
}

// The settings file a check run works on: the file itself where path is
// a symbolic link, so that its lock and its rewrite are those of the
// file whatever name it is reached by. A file with a second name in
// another directory would get a second lock there: refused. Returns 0
// with path made the file's own, or -1 after a message.
int take_settings_file(char* path, const DosFileStatus& status) {
  char real[kPathSize];
  if (dos_resolve_link(path, real, sizeof real) != 0) {
    dos_printf(dos_stderr(), kMsgSettingsPathTooLong, static_cast<int>(kPathSize - 1), path);
    return -1;
  }
  copy_text(path, kPathSize, real);
  if (status.links > 1) {
    dos_printf(dos_stderr(), kMsgSettingsHardLinked, path);
    return -1;
  }
  return 0;
}

// Without ZEB_DRIVE_C, drive C: is the directory the settings file was
// found in: a first run needs no variable, and a settings file stores
// its pages in the same place whichever way it was reached (from its
// own directory, or beside the program from anywhere).
void map_drive_c_to_settings(const char* settings_path) {
  const char* variable = dos_getenv("ZEB_DRIVE_C");
  if (variable != nullptr && variable[0] != '\0') return;
  char dir[kPathSize] = ".";
  const char* name = sjis_file_name(settings_path);
  if (name != settings_path)
    copy_text_prefix(dir, settings_path, static_cast<size_t>(name - settings_path));
  // A directory that cannot be mapped leaves the drive unmapped, which
  // the first path on it then says.
  dos_map_drive('C', dir);
}

// What the start-up learns of the program.
struct ProgramState {
  // The program's own DOS path (argument 0), its file name within it, and
  // its directory with the trailing backslash.
  char program_path[kPathSize];
  const char* program_name;
  char program_dir[kPathSize];
  // The settings file, found by locate_settings_file.
  char settings_path[kPathSize];
};

// Everything from the start to the end of the mode; returns the exit status.
int run(int argc, char** argv) {
  PageEntry entry = kDefaultPageEntry;
  RunMode mode = RunMode::Unset;
  bool check_all = false;
  ProgramState p = {"", nullptr, "", ""};
  p.program_name = p.program_path;

  // The spellings a Linux user tries first; every other argument keeps
  // its meaning.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    dos_printf(dos_stdout(), kMsgVersion, kVersionText);
    return 0;
  }
  bool help_asked = argc >= 2 && std::strcmp(argv[1], "--help") == 0;

  const char* argument0 = argc > 0 ? argv[0] : "";
  if (dos_program_path(argument0, p.program_path, sizeof p.program_path) != 0) {
    dos_printf(dos_stderr(), kMsgProgramPathTooLong, static_cast<int>(kPathSize - 1), argument0);
    return 1;
  }
  const char* last_backslash = sjis_find_last(p.program_path, '\\');
  if (last_backslash != nullptr) {
    p.program_name = last_backslash + 1;
    copy_text_prefix(p.program_dir, p.program_path,
                     static_cast<size_t>(p.program_name - p.program_path));
  } else {
    p.program_name = p.program_path;
    p.program_dir[0] = '\0';
  }

  // httpget.exe and ESEWWW.EXE installed beside the program are its own,
  // whatever PATH holds.
  if (p.program_dir[0] != '\0') dos_use_companions_in(p.program_dir);

  // The report of /r says nothing at all when nothing changed: a cron
  // job then sends no mail.
  bool report = argc >= 2 && sjis_find_first("-/", argv[1][0]) != nullptr &&
                mode_of_letter(argv[1][1]) == RunMode::Report && argv[1][2] == '\0';
  if (!report) print_banner(p.program_name);
  if (argc < 2 || help_asked || sjis_find_first("-/", argv[1][0]) == nullptr) {
    print_usage(p.program_name);
    if (help_asked) dos_puts(dos_stdout(), kMsgUsageMore);
    return 0;
  }
  const char* option = argv[1] + 1;
  if (sjis_find_first("hH?", option[0]) != nullptr) {
    print_usage(p.program_name);
    return 0;
  }
  mode = mode_of_letter(option[0]);
  if (mode == RunMode::Unset) {
    dos_printf(dos_stderr(), kMsgInvalidOption, option);
    print_usage(p.program_name);
    return 1;
  }
  if (mode == RunMode::Check && option[1] == '+') check_all = true;

  if (locate_settings_file(p.settings_path, ".INI", p.program_path) != 0) {
    dos_puts(dos_stderr(), kMsgSettingsNotFound);
    if (newcomer_hints()) report_places_looked(p.program_path);
    return 1;
  }
  map_drive_c_to_settings(p.settings_path);
  // Offsets in the file are 32-bit: past them a read would start again
  // at the top. Nothing else is read before this is known.
  DosFileStatus status;
  if (dos_file_status(p.settings_path, &status) == 0 && status.size >= kMaxSettingsSize) {
    dos_printf(dos_stderr(), kMsgSettingsTooLarge, static_cast<int>(kMaxSettingsSize),
               p.settings_path);
    return 1;
  }
  bool checks = mode == RunMode::Check || mode == RunMode::Report;
  if (checks && take_settings_file(p.settings_path, status) != 0) return 1;
  SettingsFile settings = settings_file_at(p.settings_path);

  switch (mode) {
    case RunMode::Check:
    case RunMode::Report:
      // Two check runs at once would interleave their stores and
      // rewrites. The run has reported its own failures.
      if (take_run_lock(settings.settings_lock_path, false, kMsgCheckRunning, p.settings_path) != 0)
        return 1;
      return run_check(settings, &entry, check_all, mode == RunMode::Report);
    case RunMode::ViewDiffList:
      if (argc >= 3) return view_page_history(settings, &entry, argv[2]);
      return view_link_list(settings, &entry, mode);
    case RunMode::ViewLinkList:
    case RunMode::ViewNewList:
      return view_link_list(settings, &entry, mode);
    case RunMode::ViewAllList:
      return view_all_pages(settings, &entry);
    case RunMode::ShowText:
      return show_page_text(settings, &entry, argc >= 3 ? argv[2] : nullptr);
    case RunMode::Unset:
      break;
  }
  return 1;
}

}  // namespace

int take_run_lock(const char* lock_path, bool directory, const char* busy_message,
                  const char* shown) {
  if ((directory ? dos_lock_directory(lock_path) : dos_lock_file(lock_path)) == 0) return 0;
  // A disk that takes no writing leaves nothing to interleave; the run
  // finds for itself that it can store nothing.
  if (dos_error() == kDosErrWriteProtected) return 0;
  if (dos_error() == kDosErrLockViolation) {
    dos_printf(dos_stderr(), busy_message, shown);
  } else {
    dos_printf(dos_stderr(), kMsgLockFailed, lock_path);
  }
  return -1;
}

int zeb_main(int argc, char** argv) {
  // Every message from here on is in the user's language.
  dos_set_text_filter(localized);
  dos_choose_language();
  // Every stream is flushed and closed on the way out, whatever the mode.
  dos_exit(run(argc, argv));
}

void print_banner(const char* program_name) {
  dos_printf(dos_stderr(), kMsgBanner, program_name, kVersionText);
}

void print_usage(const char* program_name) { dos_printf(dos_stdout(), kMsgUsage, program_name); }

void copy_text_prefix(char* buffer, const char* text, size_t count) {
  // The buffers it fills are paths of kPathSize bytes.
  size_t length = 0;
  while (length < count && length < kPathSize - 1 && text[length] != '\0') ++length;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

int locate_settings_file(char* buffer, const char* extension, const char* program_path) {
  // Built at full length first: the bare name may fit and be found in the
  // current directory even when the full path is too long to keep.
  // Only a dot in the file name starts an extension; one in a directory
  // name (a host directory such as zeb-1.0) does not.
  char path[2 * kPathSize];
  if (replace_extension(path, sizeof path, program_path, extension) != 0) return -1;
  char* name = sjis_file_name(path);

  unsigned attributes = 0;
  if (name != path && dos_get_attributes(name, &attributes) == 0 &&
      copy_text(buffer, kPathSize, name) == 0)
    return 0;
  if (dos_get_attributes(path, &attributes) != 0) return -1;
  if (copy_text(buffer, kPathSize, path) != 0) {
    dos_printf(dos_stderr(), kMsgSettingsPathTooLong, static_cast<int>(kPathSize - 1), path);
    return -1;
  }
  return 0;
}
