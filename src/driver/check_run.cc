// The check run of /c and /c+: every due page fetched, updates stored and
// listed, each fetched page's block rewritten, then the outcome.
#include <cstring>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/clock.h"

namespace {

const char* outcome_message(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Done:
      return nullptr;
    case RunOutcome::FetchFailed:
      return "WEB \x83y\x81[\x83W\x8e\xe6\x93\xbe\x82\xc5\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82"
             "\xb5\x82\xdc\x82\xb5\x82\xbd"; /* WEB ページ取得でエラーが発生しました */
    case RunOutcome::SettingsReadFailed:
      return "\x90\xdd\x92\xe8\x83t\x83@\x83\x43\x83\x8b\x89\xf0\x90\xcd\x82\xc5\x83G\x83\x89\x81[\x82"
             "\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd"; /* 設定ファイル解析でエラーが発生しました */
    case RunOutcome::LinkListFailed:
      return "\x83\x8a\x83\x93\x83N\x8fW\x82\xcc\x8dX\x90V\x82\xc5\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90"
             "\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd"; /* リンク集の更新でエラーが発生しました */
    case RunOutcome::SettingsUpdateFailed:
      return "\x90\xdd\x92\xe8\x83t\x83@\x83\x43\x83\x8b\x8dX\x90V\x82\xc5\x83G\x83\x89\x81[\x82\xaa\x94"
             "\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd"; /* 設定ファイル更新でエラーが発生しました */
  }
  return nullptr;
}

// Waits for W or Q, one character at a time; every other character,
// line ends included, is passed over. The end of the input counts as Q.
void ask_for_viewer(PageEntry* entry) {
  for (;;) {
    int c = dos_getchar();
    if (c < 0) return;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == 'Q') return;
    if (c == 'W') {
      launch_viewer(entry, kReportLink);
      return;
    }
  }
}

// A break that came after the loop's last look, while the closing lines
// were written, still ends the program as a break does; there is
// nothing left to clean up by then.
void end_on_late_break() {
  if (dos_break_requested()) dos_break_exit();
}

}  // namespace

void run_check(PageEntry* entry, int check_all) {
  int32_t resume_offset = 0;
  char new_last_modified[kLastModifiedSize];
  int16_t pages_seen = 0;
  int16_t pages_not_due = 0;
  int16_t pages_updated = 0;
  RunOutcome outcome = RunOutcome::Done;

  // A break ends the run between two pages, never inside a rewrite.
  dos_catch_break();
  make_settings_temp_path();
  prepare_work_paths();
  read_run_clock();

  while (!dos_break_requested()) {
    reset_page_entry(entry);
    if (read_page_block(entry, &resume_offset) != 0) {
      outcome = RunOutcome::SettingsReadFailed;
      break;
    }
    if (entry->name[0] == '\0') break;
    ++pages_seen;
    if (entry->due == 0 && check_all == 0) {
      ++pages_not_due;
      continue;
    }
    new_last_modified[0] = '\0';
    if (fetch_page(entry, new_last_modified) != 0) {
      outcome = RunOutcome::FetchFailed;
      break;
    }
    int updated = new_last_modified[0] != '\0' &&
                  std::strcmp(new_last_modified, entry->last_modified) != 0;
    if (updated) {
      save_page(entry);  // a failed store has said so; the page is still listed
      if (add_link_entry(entry, kReportLink, new_last_modified) != 0 ||
          add_link_entry(entry, kReportNew, new_last_modified) != 0) {
        outcome = RunOutcome::LinkListFailed;
        break;
      }
      ++pages_updated;
    }
    // The update tells where the next read continues in the new file.
    if (update_settings_file(entry, new_last_modified, resume_offset, updated, &resume_offset) != 0) {
      outcome = RunOutcome::SettingsUpdateFailed;
      break;
    }
  }

  dos_close_all();
  remove_work_files();
  if (dos_break_requested()) {
    if (pages_updated > 0) close_link_lists();
    dos_break_exit();
  }

  if (const char* message = outcome_message(outcome)) dos_printf(dos_stderr(), "%s\n", message);

  DosFile* out = dos_stdout();
  if (pages_updated > 0) {
    close_link_lists();
    dos_printf(out, "%d \x8c\x8f\x82\xcc\x8dX\x90V\x83y\x81[\x83W\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb5"
                    "\x82\xbd\x81\x42\n" /* %d 件の更新ページがありました。\n */,
               pages_updated);
    dos_puts(out,
             "[\x8f\x88\x97\x9d\x91I\x91\xf0] W: ESEWWW \x82\xf0\x8bN\x93\xae\x82\xb5\x82\xc4 "
             "ZEB_LINK.HTM \x82\xf0\x89{\x97\x97   Q: ZEB \x8fI\x97\xb9\n"
             /* [処理選択] W: ESEWWW を起動して ZEB_LINK.HTM を閲覧   Q: ZEB 終了\n */);
    dos_puts(out, "ZEB >");
    ask_for_viewer(entry);
    end_on_late_break();
    return;
  }
  if (outcome == RunOutcome::Done) {
    if (pages_seen == pages_not_due)
      dos_puts(out, "ZEB: \x83`\x83\x46\x83\x62\x83N\x91\xce\x8f\xdb\x83y\x81[\x83W\x82\xaa\x82\xa0\x82"
                    "\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n"
                    /* ZEB: チェック対象ページがありませんでした\n */);
    else
      dos_puts(out, "ZEB: \x8dX\x90V\x82\xb3\x82\xea\x82\xbd\x83y\x81[\x83W\x82\xcd\x82\xa0\x82\xe8\x82"
                    "\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42\n"
                    /* ZEB: 更新されたページはありませんでした。\n */);
  }
  dos_puts(out, "Bye !\n");
  end_on_late_break();
}
