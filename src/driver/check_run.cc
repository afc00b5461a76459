// The check run of /c and /c+: every due page fetched, updates stored and
// listed, each fetched page's block rewritten, then the outcome.
#include <cstring>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/messages.h"

namespace {

const char* outcome_message(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Done:
      return nullptr;
    case RunOutcome::FetchFailed:
      return kMsgFetchFailed;
    case RunOutcome::SettingsReadFailed:
      return kMsgSettingsReadFailed;
    case RunOutcome::LinkListFailed:
      return kMsgLinkListFailed;
    case RunOutcome::SettingsUpdateFailed:
      return kMsgSettingsUpdateFailed;
  }
  return nullptr;
}

// Waits for W or Q, one character at a time; every other character,
// line ends included, is passed over. The end of the input counts as Q.
void ask_for_viewer(const PageEntry* entry) {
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

void run_check(PageEntry* entry, bool check_all) {
  int32_t resume_offset = 0;
  char new_last_modified[kLastModifiedSize];
  int16_t pages_seen = 0;
  int16_t pages_not_due = 0;
  int16_t pages_updated = 0;
  RunOutcome outcome = RunOutcome::Done;

  // A break ends the run between two pages, never inside a rewrite.
  dos_catch_break();
  prepare_work_paths(program_state.program_dir);
  reset_report_state();
  read_run_clock();

  while (!dos_break_requested()) {
    reset_page_entry(entry);
    if (read_page_block(entry, &resume_offset) != 0) {
      outcome = RunOutcome::SettingsReadFailed;
      break;
    }
    if (entry->name[0] == '\0') break;
    ++pages_seen;
    if (!entry->due && !check_all) {
      ++pages_not_due;
      continue;
    }
    new_last_modified[0] = '\0';
    if (fetch_page(entry, new_last_modified) != 0) {
      outcome = RunOutcome::FetchFailed;
      break;
    }
    bool updated =
        new_last_modified[0] != '\0' && std::strcmp(new_last_modified, entry->last_modified) != 0;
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
    if (update_settings_file(entry, new_last_modified, resume_offset, updated, &resume_offset) !=
        0) {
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

  if (const char* message = outcome_message(outcome)) dos_puts(dos_stderr(), message);

  DosFile* out = dos_stdout();
  if (pages_updated > 0) {
    close_link_lists();
    dos_printf(out, kMsgUpdatedCount, pages_updated);
    dos_puts(out, kMsgViewerChoice);
    dos_puts(out, kMsgPrompt);
    ask_for_viewer(entry);
    end_on_late_break();
    return;
  }
  if (outcome == RunOutcome::Done) {
    dos_puts(out, pages_seen == pages_not_due ? kMsgNothingDue : kMsgNothingUpdated);
  }
  dos_puts(out, kMsgBye);
  end_on_late_break();
}
