#include <cstdint>
#include <cstring>

#include "driver/driver.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/sjis.h"

char program_path[kPathSize];
const char* program_name = program_path;
char program_dir[kPathSize];
char settings_path[kPathSize];

namespace {

// Letters that select a mode after the one prefix character.
struct ModeLetter {
  char letter;
  RunMode mode;
};
constexpr ModeLetter kModeLetters[] = {
    {'A', RunMode::ViewAllList},
    {'C', RunMode::Check},
    {'N', RunMode::ViewNewList},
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
int view_link_list(PageEntry* entry, RunMode mode) {
  int32_t resume_offset = 0;
  // A block that fails validation does not stop the view; the reader has
  // printed why. Without a save directory there is nothing to show.
  read_page_block(entry, &resume_offset);
  if (entry->save_dir_end == nullptr) return 1;
  launch_viewer(entry, static_cast<ReportKind>(mode));
  return 1;  // the browser was not started
}

int view_all_pages(PageEntry* entry) {
  if (build_all_pages_list(entry) != 0) return 1;
  launch_viewer(entry, kReportAll);
  return 1;
}

// Everything from the start to the end of the mode; returns the exit status.
int run(int argc, char** argv) {
  PageEntry entry = kDefaultPageEntry;
  RunMode mode = RunMode::Unset;
  int check_all = 0;

  const char* argument0 = argc > 0 ? argv[0] : "";
  if (dos_program_path(argument0, program_path, sizeof program_path) != 0) {
    dos_printf(dos_stderr(),
               "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcc\x83\x70\x83\x58\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7 (80 \x95\xb6\x8e\x9a\x82\xdc\x82\xc5): %s\n" /* プログラムのパス名が長すぎます (80 文字まで): */,
               argument0);
    return 1;
  }
  const char* last_backslash = sjis_find_last(program_path, '\\');
  if (last_backslash != nullptr) {
    program_name = last_backslash + 1;
    copy_text_prefix(program_dir, program_path, static_cast<size_t>(program_name - program_path));
  } else {
    program_name = program_path;
    program_dir[0] = '\0';
  }

  print_banner();
  if (argc < 2 || sjis_find_first("-/", argv[1][0]) == nullptr) {
    print_usage();
    return 0;
  }
  const char* option = argv[1] + 1;
  if (sjis_find_first("hH?", option[0]) != nullptr) {
    print_usage();
    return 0;
  }
  mode = mode_of_letter(option[0]);
  if (mode == RunMode::Unset) {
    dos_printf(dos_stderr(),
               "\x96\xb3\x8c\xf8\x82\xc8\x83\x49\x83\x76\x83\x56\x83\x87\x83\x93\x82\xc5\x82\xb7: %s\n" /* 無効なオプションです: */,
               option);
    print_usage();
    return 1;
  }
  if (mode == RunMode::Check && option[1] == '+') check_all = 1;

  if (locate_settings_file(settings_path, ".INI", program_path) != 0) {
    dos_puts(dos_stderr(),
             "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n" /* 設定ファイルが見つかりません */);
    return 1;
  }

  switch (mode) {
    case RunMode::Check:
      // The run has reported its own failures; it always ends with 0.
      run_check(&entry, check_all);
      return 0;
    case RunMode::ViewLinkList:
    case RunMode::ViewNewList:
      return view_link_list(&entry, mode);
    case RunMode::ViewAllList:
      return view_all_pages(&entry);
    case RunMode::Unset:
      break;
  }
  return 1;
}

}  // namespace

int zeb_main(int argc, char** argv) {
  // Every stream is flushed and closed on the way out, whatever the mode.
  dos_exit(run(argc, argv));
}

void print_banner() {
  dos_printf(dos_stderr(),
             "TEEN \x90\xea\x97\x70 WEB \x83\x79\x81\x5b\x83\x57\x8d\x58\x90\x56\x83\x60\x83\x46\x83\x62\x83\x4e\x83\x63\x81\x5b\x83\x8b %s v%s\n" /* TEEN 専用 WEB ページ更新チェックツール */,
             program_name, kVersionText);
}

void print_usage() {
  DosFile* out = dos_stdout();
  dos_printf(out, "[Usage] %s /opt\n", program_name);
  dos_puts(out, "        /c  chechk WEB page(s) update\n");
  dos_puts(out, "        /w  view zeb_link.htm by ESEWWW.EXE\n");
  dos_puts(out, "        /n  view zeb_new.htm  by ESEWWW.EXE\n");
  dos_puts(out, "        /a  view zeb_all.htm  by ESEWWW.EXE\n");
}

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
  char* name = sjis_find_last(path, '\\');
  name = name != nullptr ? name + 1 : path;

  unsigned attributes = 0;
  if (name != path && dos_get_attributes(name, &attributes) == 0 &&
      copy_text(buffer, kPathSize, name) == 0)
    return 0;
  if (dos_get_attributes(path, &attributes) != 0) return -1;
  if (copy_text(buffer, kPathSize, path) != 0) {
    dos_printf(dos_stderr(),
               "\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7 (80 \x95\xb6\x8e\x9a\x82\xdc\x82\xc5): %s\n" /* 設定ファイルのパス名が長すぎます (80 文字まで): */,
               path);
    return -1;
  }
  return 0;
}
