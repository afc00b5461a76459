// The check run of /c and /c+: every due page fetched, updates stored and
// listed, each fetched page's block rewritten, then the outcome.
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/messages.h"
#include "support/sjis.h"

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

// The pages of a run under ON_ERROR = CONTINUE that could not be
// fetched: their names and URLs, each ended by a NUL, for the closing
// lines. When memory runs out only the count goes on.
struct FailedPages {
  int count;
  char* text;
  size_t length;
  size_t capacity;
};

void note_failed_page(FailedPages* failed, const PageEntry* entry) {
  ++failed->count;
  size_t needed = std::strlen(entry->name) + std::strlen(entry->url) + 2;
  if (failed->length + needed > failed->capacity) {
    size_t capacity = (failed->capacity + needed) * 2;
    char* grown = static_cast<char*>(std::realloc(failed->text, capacity));
    if (grown == nullptr) return;
    failed->text = grown;
    failed->capacity = capacity;
  }
  char* end = failed->text + failed->length;
  std::memcpy(end, entry->name, std::strlen(entry->name) + 1);
  end += std::strlen(entry->name) + 1;
  std::memcpy(end, entry->url, std::strlen(entry->url) + 1);
  failed->length += needed;
}

void report_failed_pages(FailedPages* failed) {
  if (failed->count == 0) return;
  DosFile* err = dos_stderr();
  dos_printf(err, kMsgPagesNotFetched, failed->count);
  for (size_t at = 0; at < failed->length;) {
    const char* name = failed->text + at;
    const char* url = name + std::strlen(name) + 1;
    dos_printf(err, kMsgPageNotFetched, name, url);
    at = static_cast<size_t>(url + std::strlen(url) + 1 - failed->text);
  }
  std::free(failed->text);
  *failed = {0, nullptr, 0, 0};
}

// Whether the page changed, by its block's rule, once it was fetched;
// new_last_modified then holds what its block is to record. Returns 1 or
// 0, or -1 after a message when the answer could not be compared.
int page_changed(const PageEntry* entry, char* new_last_modified) {
  // Only an answer with the whole page can be a new version: a 304, a
  // 204 or a partial 206 would replace the stored page with what it is
  // not, whatever its Last-modified says.
  if (!answer_has_whole_body(fetch_state.response_status)) return 0;
  if (entry->change == ChangeRule::LastModified)
    return new_last_modified[0] != '\0' &&
           std::strcmp(new_last_modified, entry->last_modified) != 0;
  // By content: a page whose text is that of its stored copy did not
  // change, whatever its Last-modified says.
  int differs = compare_with_stored_copy(entry);
  if (differs != 1) return differs;
  // The lists show a date, and the next request carries one: the
  // server's Last-modified, else its Date, else the run's own time.
  if (new_last_modified[0] == '\0' && fetch_state.response_date[0] != '\0')
    copy_text(new_last_modified, kLastModifiedSize, fetch_state.response_date);
  if (new_last_modified[0] == '\0') format_http_date(run_clock.run_seconds, new_last_modified);
  return 1;
}

// Results of pages that wait to be written into the settings file: one
// rewrite takes all that finished close together, so that the work of a
// run grows with its list, not with the square of it. A rewrite waits
// until the run has done sixteen times as long other work as the last
// one took, so that rewriting is a small part of a run (each rewrite
// also gives the old file's space back, which some disks make slow), and
// no result waits longer than kMaxResultWait.
constexpr int kMaxPendingResults = 256;
constexpr int64_t kMaxResultWait = 200000;  // microseconds
constexpr int64_t kWorkPerRewrite = 16;

struct PendingResults {
  BlockResult results[kMaxPendingResults];
  int count;
  int64_t oldest;      // dos_ticks() when the oldest came
  int64_t last_end;    // when the last rewrite ended
  int64_t last_taken;  // how long it took
};

// Writes the pending results. The queued pages know their blocks by
// ordinal, which no rewrite changes; the reader's place is told anew.
// Returns 0 or -1 after a message.
int write_results(PendingResults* pending) {
  if (pending->count == 0) return 0;
  int64_t start = dos_ticks();
  int result = update_settings_blocks(pending->results, pending->count, page_queue.read_offset,
                                      &page_queue.read_offset);
  pending->count = 0;
  pending->last_end = dos_ticks();
  pending->last_taken = pending->last_end - start;
  return result;
}

// When the pending results are to be written at the latest: -1 when
// there are none.
int64_t result_deadline(const PendingResults* pending) {
  return pending->count > 0 ? pending->oldest + kMaxResultWait : -1;
}

// Adds a page's result; writes them all when they are many, or when the
// oldest has waited long enough. Returns 0 or -1 after a message.
int add_result(PendingResults* pending, const QueuedPage* page, bool updated,
               const char* new_last_modified) {
  BlockResult& r = pending->results[pending->count];
  r.block_ordinal = page->block_ordinal;
  r.resume_lines = page->resume_lines;
  r.updated = updated;
  copy_text(r.name, sizeof r.name, page_queue.current.name);
  copy_text(r.new_last_modified, sizeof r.new_last_modified, new_last_modified);
  int64_t now = dos_ticks();
  if (pending->count++ == 0) pending->oldest = now;
  bool due = pending->count == kMaxPendingResults || now - pending->oldest >= kMaxResultWait ||
             now - pending->last_end >= kWorkPerRewrite * pending->last_taken;
  return due ? write_results(pending) : 0;
}

// The exit status of a check run: under ON_ERROR = CONTINUE it tells
// what happened, else it is 0 whatever did.
int run_status(const PageEntry* entry, RunOutcome outcome, int pages_failed) {
  if (entry->on_error != ErrorRule::Continue) return 0;
  if (outcome != RunOutcome::Done) return 3;
  return pages_failed > 0 ? 2 : 0;
}

// A break that came after the loop's last look, while the closing lines
// were written, still ends the program as a break does; there is
// nothing left to clean up by then.
void end_on_late_break() {
  if (dos_break_requested()) dos_break_exit();
}

// Takes the lock of the save directory once the reader validated it,
// before the run writes anything there. Returns 0, or -1 after a message.
int lock_save_dir(const PageEntry* entry, bool* locked) {
  if (*locked || entry->save_dir_end == nullptr) return 0;
  if (take_run_lock(entry->save_dir, true, kMsgSaveDirCheckRunning, entry->save_dir) != 0)
    return -1;
  *locked = true;
  return 0;
}

}  // namespace

int run_check(PageEntry* entry, bool check_all) {
  static PendingResults pending;
  pending = {{}, 0, 0, 0, 0};
  char new_last_modified[kLastModifiedSize];
  int32_t pages_updated = 0;
  bool save_dir_locked = false;
  FailedPages failed = {0, nullptr, 0, 0};
  RunOutcome outcome = RunOutcome::Done;

  // A break ends the run between two pages, never inside a rewrite.
  dos_catch_break();
  prepare_work_paths();
  reset_report_state();
  read_run_clock();
  start_page_queue();

  while (!dos_break_requested()) {
    QueuedPage* queued;
    int read = next_due_page(entry, check_all, &queued);
    report_settings_look();
    if (read != 0) {
      outcome = RunOutcome::SettingsReadFailed;
      break;
    }
    if (queued == nullptr) break;
    if (lock_save_dir(entry, &save_dir_locked) != 0) {
      stop_queued_fetches();
      dos_close_all();
      return 1;
    }
    new_last_modified[0] = '\0';
    // A work directory that cannot be made fails every page: that stops
    // the run whatever ON_ERROR says.
    if (make_work_directory() != 0) {
      outcome = RunOutcome::FetchFailed;
      break;
    }
    // The pages after this one are fetched while it is waited for, and
    // the results of those before it are written when they have waited
    // long enough.
    read_ahead(entry, check_all);
    bool written = true;
    while (written && !wait_for_fetch(queued, entry, result_deadline(&pending)))
      written = write_results(&pending) == 0;
    if (!written) {
      outcome = RunOutcome::SettingsUpdateFailed;
      break;
    }
    drop_first_page();
    const PageEntry* page = &page_queue.current;
    int slot = queued_page_slot(queued, entry);
    int changed = finish_fetch(page, slot, queued->fetcher, new_last_modified) == 0 ? 0 : -1;
    queued->fetcher = -1;
    if (changed == 0) changed = page_changed(page, new_last_modified);
    if (changed < 0) {
      if (page->on_error == ErrorRule::Continue) {
        // The block stays as it was, to be tried again next run.
        note_failed_page(&failed, page);
        continue;
      }
      outcome = RunOutcome::FetchFailed;
      break;
    }
    bool updated = changed == 1;
    if (updated) {
      // The settings file must be able to take the result before a page
      // is stored: a page stored without its block rewritten would be
      // stored again next run, and its previous copy rotated away.
      if (prepare_settings_update() != 0) {
        outcome = RunOutcome::SettingsUpdateFailed;
        break;
      }
      StoredPage stored;
      if (save_page(page, &stored) != 0) {
        // Not stored, so not updated: no list entry leads to a copy that
        // is not there, and the block keeps its old !LAST_MODIFIED, so
        // that the next run fetches and stores the page again.
        updated = false;
        if (page->on_error == ErrorRule::Continue) note_failed_page(&failed, page);
      } else if (add_link_entry(page, kReportLink, new_last_modified) != 0 ||
                 add_link_entry(page, kReportNew, new_last_modified) != 0) {
        // The block is not rewritten; the copy before is put back, so
        // that the next run sees the change again.
        unstore_page(page, &stored);
        outcome = RunOutcome::LinkListFailed;
        break;
      } else {
        settle_page(page, &stored);
        ++pages_updated;
      }
    }
    if (add_result(&pending, queued, updated, new_last_modified) != 0) {
      outcome = RunOutcome::SettingsUpdateFailed;
      break;
    }
  }
  // The pages fetched ahead of a stop are no part of the run.
  stop_queued_fetches();
  // However the loop ended, the pages it finished are recorded.
  if (write_results(&pending) != 0 && outcome == RunOutcome::Done)
    outcome = RunOutcome::SettingsUpdateFailed;

  dos_close_all();
  remove_work_files();
  if (dos_break_requested()) {
    if (pages_updated > 0) close_link_lists();
    report_failed_pages(&failed);
    dos_break_exit();
  }

  if (const char* message = outcome_message(outcome)) dos_puts(dos_stderr(), message);
  int status = run_status(entry, outcome, failed.count);
  report_failed_pages(&failed);

  DosFile* out = dos_stdout();
  if (pages_updated > 0) close_link_lists();
  // The lists are closed and the results written: a run that waits at
  // its prompt holds up no other.
  dos_unlock_files();
  if (pages_updated > 0) {
    dos_printf(out, kMsgUpdatedCount, static_cast<int>(pages_updated));
    dos_puts(out, kMsgViewerChoice);
    dos_puts(out, kMsgPrompt);
    ask_for_viewer(entry);
    end_on_late_break();
    return status;
  }
  if (outcome == RunOutcome::Done) {
    bool nothing_due = page_queue.pages_seen == page_queue.pages_not_due;
    dos_puts(out, nothing_due ? kMsgNothingDue : kMsgNothingUpdated);
  }
  dos_puts(out, kMsgBye);
  end_on_late_break();
  return status;
}
