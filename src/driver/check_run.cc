// The check run of /c and /c+: every due page fetched, updates stored and
// listed, each fetched page's block rewritten, then the outcome.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "copy/stored_copy.h"
#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/lines.h"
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

// Waits for W or Q (or D, for the page of what changed), one character
// at a time; every other character, line ends included, is passed over.
// The end of the input counts as Q.
void ask_for_viewer(const PageEntry* entry) {
  for (;;) {
    int c = dos_getchar();
    if (c < 0) return;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == 'Q') return;
    // At a terminal, where a key counts as it is pressed, Ctrl-D and Esc
    // are how a person says no.
    if ((c == 0x04 || c == 0x1B) && dos_input_is_terminal()) return;
    if (c == 'W' || c == 'D') {
      print_status(launch_viewer(entry, c == 'W' ? kReportLink : kReportDiff));
      return;
    }
  }
}

// Pages a run names in its closing lines: those under ON_ERROR =
// CONTINUE that could not be fetched, those that moved for good. Two
// texts a page, each ended by a NUL. When memory runs out only the count
// goes on.
struct FailedPages {
  int count;
  char* text;
  size_t length;
  size_t capacity;
};

void note_page(FailedPages* failed, const char* first, const char* second) {
  ++failed->count;
  size_t needed = std::strlen(first) + std::strlen(second) + 2;
  if (failed->length + needed > failed->capacity) {
    size_t capacity = (failed->capacity + needed) * 2;
    char* grown = static_cast<char*>(std::realloc(failed->text, capacity));
    if (grown == nullptr) return;
    failed->text = grown;
    failed->capacity = capacity;
  }
  char* end = failed->text + failed->length;
  std::memcpy(end, first, std::strlen(first) + 1);
  end += std::strlen(first) + 1;
  std::memcpy(end, second, std::strlen(second) + 1);
  failed->length += needed;
}

void note_failed_page(FailedPages* failed, const PageEntry* entry) {
  note_page(failed, entry->name, entry->url);
}

void forget_pages(FailedPages* pages) {
  std::free(pages->text);
  *pages = {0, nullptr, 0, 0};
}

// Writes each page's two texts with format, as a file of UTF-8 text
// (utf8) shows them, then forgets them.
void report_pages(FailedPages* pages, DosFile* out, const char* format, bool utf8) {
  for (size_t at = 0; at < pages->length;) {
    const char* first = pages->text + at;
    const char* second = first + std::strlen(first) + 1;
    dos_printf(out, format, shown_setting(utf8, first).c_str(),
               shown_setting(utf8, second).c_str());
    at = static_cast<size_t>(second + std::strlen(second) + 1 - pages->text);
  }
  forget_pages(pages);
}

void report_failed_pages(FailedPages* failed, bool utf8) {
  if (failed->count == 0) return;
  dos_printf(dos_stderr(), localized_count(kMsgPagesNotFetched, failed->count), failed->count);
  report_pages(failed, dos_stderr(), kMsgPageNotFetched, utf8);
}

// The pages whose server said they moved for good, to an address their
// blocks do not record yet, with it: in the report of /r, and as a hint (on the error stream,
// as the other hints) after a check a person watches, so that their
// blocks can be brought up to date.
void report_moved_pages(FailedPages* moved, bool report_run, bool utf8) {
  if (moved->count == 0) return;
  if (report_run || newcomer_hints()) {
    report_pages(moved, report_run ? dos_stdout() : dos_stderr(), kMsgPageMoved, utf8);
    return;
  }
  forget_pages(moved);
}

// Writes an updated page's name, URL and change to standard output in a
// report run, whose standard output is quiet but for what changed; the
// change is UTF-8, marked so for the console.
void report_change(const PageEntry* page, const PageChange& change) {
  DosFile* out = dos_stdout();
  dos_quiet_stdout(false);
  dos_printf(out, kMsgReportPage, shown_setting(page->text_utf8, page->name).c_str(),
             shown_setting(page->text_utf8, page->url).c_str());
  dos_write(out, &kDosUtf8Start, 1);
  dos_write(out, change.text.data(), change.text.size());
  dos_write(out, &kDosUtf8End, 1);
  dos_quiet_stdout(true);
}

// What the page's change comes to, against the copy save_page is about
// to replace.
void describe_change(const PageEntry* page, const WorkSlot& slot, const char* new_last_modified,
                     FetchAnswer* answer, PageChange* change) {
  char target[kPathSize];
  unsigned attributes;
  bool had_copy = page_file_path(page, target, sizeof target) == 0 &&
                  dos_get_attributes(target, &attributes) == 0;
  char backup_name[kSaveFileSize + 4];
  backup_name[0] = '\0';
  if (had_copy && page->backup)
    replace_extension(backup_name, sizeof backup_name, page->save_file, ".BAK");
  WatchRules rules;
  bool watched = watches_text(*page);
  if (watched) rules = watch_rules(*page);
  ChangeSources sources = {slot.response_body, had_copy ? target : nullptr,
                           answer->charset,    body_is_binary(slot, answer),
                           new_last_modified,  backup_name,
                           answer->media_type, watched ? &rules : nullptr};
  describe_page_change(page, sources, change);
}

// What a fetched page comes to.
enum class Verdict {
  Failed,         // the answer could not be compared (after a message)
  Same,           // nothing to record but the check
  NewValidators,  // not updated, but the block records the new validators
  Updated,        // a new version: stored, listed, counted
};

// Whether the answer brought a Last-modified, or an ETag, other than the
// block's.
bool new_date(const PageEntry* entry, const char* new_last_modified) {
  return new_last_modified[0] != '\0' && std::strcmp(new_last_modified, entry->last_modified) != 0;
}

bool new_etag(const PageEntry* entry, const FetchAnswer& answer) {
  return answer.etag[0] != '\0' && std::strcmp(answer.etag, entry->etag) != 0;
}

// True when the fetched body is the stored copy to the byte (the lines
// ZEB added to the copy aside): the server only touched the file.
bool body_is_stored_copy(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer) {
  char target[kPathSize];
  return page_file_path(entry, target, sizeof target) == 0 &&
         stored_copy_is_body(target, slot, answer);
}

// The date a block records with a new ETag when the server sent none:
// the one it has.
Verdict new_validators(const PageEntry* entry, char* new_last_modified) {
  if (new_last_modified[0] == '\0')
    copy_text(new_last_modified, kLastModifiedSize, entry->last_modified);
  return Verdict::NewValidators;
}

// A new version: the lists show a date, and the next request carries
// one: the server's Last-modified, else its Date, else the run's own time.
Verdict updated(const FetchAnswer& answer, const RunClock& clock, char* new_last_modified) {
  if (new_last_modified[0] == '\0' && answer.date[0] != '\0')
    copy_text(new_last_modified, kLastModifiedSize, answer.date);
  if (new_last_modified[0] == '\0') format_http_date(clock.run_seconds, new_last_modified);
  return Verdict::Updated;
}

// Whether the page changed, by its block's rule, once it was fetched;
// new_last_modified then holds what its block is to record.
Verdict page_verdict(const PageEntry* entry, const WorkSlot& slot, const RunClock& clock,
                     FetchAnswer* answer, char* new_last_modified) {
  // Only an answer with the whole page can be a new version: a 304, a
  // 204 or a partial 206 would replace the stored page with what it is
  // not, whatever its Last-modified says.
  if (!answer_has_whole_body(answer->status)) return Verdict::Same;
  bool differ = new_date(entry, new_last_modified) || new_etag(entry, *answer);
  bool by_text = watches_text(*entry);
  if (entry->change == ChangeRule::LastModified && !by_text) {
    // A new date, or an ETag other than the one the block has (a first
    // ETag alone is only recorded).
    bool changed =
        new_date(entry, new_last_modified) || (entry->etag[0] != '\0' && new_etag(entry, *answer));
    if (!changed) return differ ? new_validators(entry, new_last_modified) : Verdict::Same;
    // ...on the very bytes stored is no new version; the block takes
    // them, so that the next request gets a 304.
    if (body_is_stored_copy(entry, slot, answer)) return new_validators(entry, new_last_modified);
    return updated(*answer, clock, new_last_modified);
  }
  // By content: a page whose text is that of its stored copy did not
  // change, whatever its Last-modified says; its validators are kept so
  // that the next request can be answered with a 304.
  // A page watched by its text: by what its rules pick and leave in.
  Status unread;
  int differs = by_text ? compare_watched_text(entry, slot, *answer, watch_rules(*entry), &unread)
                        : compare_with_stored_copy(entry, slot, answer, &unread);
  if (differs < 0) {
    print_status(unread);
    return Verdict::Failed;
  }
  if (differs == 0) return differ ? new_validators(entry, new_last_modified) : Verdict::Same;
  return updated(*answer, clock, new_last_modified);
}

// Results of pages that wait to be written into the settings file: one
// rewrite takes all that finished close together, so that the work of a
// run grows with its list, not with the square of it. A rewrite waits
// until the run has done sixteen times as long other work as the last
// one took, so that rewriting is a small part of a run (each rewrite
// also gives the old file's space back, which some disks make slow), and
// no result waits longer than kMaxResultWait.
constexpr int64_t kMaxResultWait = 200000;  // microseconds
constexpr int64_t kWorkPerRewrite = 16;

struct PendingResults {
  // Where they go, and the run's clock, whose start is their check.
  SettingsFile* settings;
  const RunClock* clock;
  BlockResult results[kMaxPendingResults];
  int count;
  int64_t oldest;      // dos_ticks() when the oldest came
  int64_t last_end;    // when the last rewrite ended
  int64_t last_taken;  // how long it took
};

// Writes the pending results. The queued pages know their blocks by
// ordinal, which no rewrite changes; the reader's place, *read_offset,
// is told anew. Returns 0 or -1 after a message.
int write_results(PendingResults* pending, int32_t* read_offset) {
  if (pending->count == 0) return 0;
  int64_t start = dos_ticks();
  int result =
      print_status(update_settings_blocks(*pending->settings, *pending->clock, pending->results,
                                          pending->count, *read_offset, read_offset));
  if (result == 0) clear_store_journal(*pending->settings);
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

// The result of the page in turn, named name, with the new address its
// answer said it moved to (empty when it did not).
BlockResult page_result(const QueuedPage* page, const char* name, bool updated,
                        const char* new_last_modified, const char* etag, const char* moved_url) {
  BlockResult r;
  r.block_ordinal = page->block_ordinal;
  r.resume_lines = page->resume_lines;
  r.updated = updated;
  copy_text(r.name, sizeof r.name, name);
  copy_text(r.new_last_modified, sizeof r.new_last_modified, new_last_modified);
  copy_text(r.new_etag, sizeof r.new_etag, etag);
  r.records_move = true;
  copy_text(r.moved_url, sizeof r.moved_url, moved_url);
  return r;
}

// Adds a page's result; writes them all when they are many, or when the
// oldest has waited long enough. Returns 0 or -1 after a message.
int add_result(PendingResults* pending, int32_t* read_offset, const BlockResult& result) {
  pending->results[pending->count] = result;
  int64_t now = dos_ticks();
  if (pending->count++ == 0) pending->oldest = now;
  bool due = pending->count == kMaxPendingResults || now - pending->oldest >= kMaxResultWait ||
             now - pending->last_end >= kWorkPerRewrite * pending->last_taken;
  return due ? write_results(pending, read_offset) : 0;
}

// Stores an updated page, its result recorded in the journal between
// the new copy written and the copy taking the page's name, so that a
// stop at any instant after leaves the next run to finish the store, not
// to make it again. Fails saying why, nothing stored (and after it,
// when the take-back could not be recorded, why not).
Status store_page(SettingsFile& settings, const PageEntry* page, const QueuedPage* queued,
                  const WorkSlot& slot, const char* new_last_modified, FetchAnswer* answer,
                  StoredPage* stored) {
  Status status;
  if (write_page_copy(page, slot, answer, stored, &status) != 0) return status;
  char target[kPathSize];
  unsigned attributes;
  if (page_file_path(page, target, sizeof target) != 0) {
    // write_page_copy found that the path fits.
    drop_page_copy(page);
    return unsaid_failure(kMsgSavePathTooLong, page->save_dir, page->save_file);
  }
  status = journal_store(
      settings,
      page_result(queued, page->name, true, new_last_modified, answer->etag, answer->moved_url),
      target, dos_get_attributes(target, &attributes) == 0);
  if (!status.ok()) {
    add_to(&status, kMsgPageNotSaved, target);
    drop_page_copy(page);
    return status;
  }
  Status placed = place_page_copy(page, slot, stored);
  if (!placed.ok()) {
    // Taken back already; the new copy goes once that is recorded: until
    // then the next run takes the store back itself.
    add_to(&placed, "%s", journal_store_taken_back(settings, *stored).text.c_str());
    drop_page_copy(page);
    return placed;
  }
  return {};
}

// The exit status of a check run: 3 when it stopped at a failure, 2
// when it went on past pages that failed, else 0, so that a script or
// cron can tell a run that did its work from one that did not.
int run_status(RunOutcome outcome, int pages_failed) {
  if (outcome != RunOutcome::Done) return 3;
  return pages_failed > 0 ? 2 : 0;
}

// A wait for the page in turn shown at a terminal, once it has lasted
// kWaitShownAfter: one line that says for whom and how long, written
// over each second and wiped when the wait ends. Shift_JIS text is as
// wide on the screen as it has bytes, so spaces wipe it.
constexpr int64_t kWaitShownAfter = 2000000;  // microseconds
constexpr int64_t kWaitShownEvery = 1000000;

struct WaitLine {
  int64_t start;
  int64_t next;  // when the line is written next
  int width;     // of the line on the screen, 0 while none is shown
};

void show_wait(WaitLine* line, const PageEntry* page) {
  char host[kUrlSize];
  std::string_view host_text = url_host(page->url);
  copy_text_prefix(host, host_text.data(),
                   host_text.size() < sizeof host ? host_text.size() : sizeof host - 1);
  char text[kUrlSize + 64];
  int64_t seconds = (dos_ticks() - line->start) / 1000000;
  int width =
      std::snprintf(text, sizeof text, localized_count(kMsgWaitingFor, static_cast<long>(seconds)),
                    shown_setting(page->text_utf8, host).c_str(), static_cast<int>(seconds));
  if (width < 0) return;
  if (width >= static_cast<int>(sizeof text)) width = static_cast<int>(sizeof text) - 1;
  dos_printf(dos_stdout(), "\r%s%*s", text, line->width > width ? line->width - width : 0, "");
  if (width > line->width) line->width = width;
  dos_flush(dos_stdout());
  line->next += kWaitShownEvery;
}

void wipe_wait(const WaitLine& line) {
  if (line.width == 0) return;
  // Two more for the "^C" a terminal echoes after the line at a break.
  dos_printf(dos_stdout(), "\r%*s\r", line.width + 2, "");
  dos_flush(dos_stdout());  // before what the error stream says next
}

// One check run: what it reads and fetches, and what waits for its end.
struct CheckRun {
  SettingsFile* settings;  // the file read and rewritten
  RunClock clock;          // the run's start
  PageEntry* reader;       // the header values, and the block read last
  bool check_all;
  bool report;         // the run of /r, which goes on past every failure
  WorkDirectory work;  // the run's private work directory, made by its first fetch
  // What fetches the pages: the one the options named, else the run's
  // own, made once FETCH_AHEAD is known.
  Fetcher* given_fetcher;
  std::unique_ptr<Fetcher> own_fetcher;
  PageQueue queue;
  PendingResults pending;
  FailedPages failed;
  FailedPages moved;
  FailedPages stopped;  // the page that stopped the run
  RunNotice notice;     // for the commands run after it
  PageChange change;    // of the page being stored
  ReportState lists;
  RunOutcome outcome;
  int32_t pages_updated;
  bool save_dir_locked;
};

bool continues_past_failure(const CheckRun& run, const PageEntry* page) {
  return run.report || page->on_error == ErrorRule::Continue;
}

// The fetcher of the run's pages, asked for by the first page's turn,
// the work directory made and FETCH_AHEAD known.
Fetcher* run_fetcher_of(CheckRun* run) {
  if (run->given_fetcher != nullptr) return run->given_fetcher;
  run->own_fetcher = run_fetcher(run->work, run->reader->fetch_ahead);
  return run->own_fetcher.get();
}

// Waits for the fetch of the page in turn, or a break, writing the
// pending results whenever they have waited long enough; with shown, a
// long wait is shown. Returns 0, or -1 after a message when results
// could not be written.
int wait_for_turn(CheckRun* run, const QueuedPage* queued, bool shown) {
  int64_t start = dos_ticks();
  WaitLine line = {start, start + kWaitShownAfter, 0};
  int result = 0;
  for (;;) {
    int64_t results_due = result_deadline(&run->pending);
    int64_t deadline = results_due;
    if (shown && (deadline < 0 || line.next < deadline)) deadline = line.next;
    if (wait_for_fetch(&run->queue, queued, run->reader, run->check_all, deadline)) break;
    int64_t now = dos_ticks();
    if (results_due >= 0 && now >= results_due &&
        write_results(&run->pending, &run->queue.read_offset) != 0) {
      result = -1;
      break;
    }
    if (shown && now >= line.next) show_wait(&line, &run->queue.current);
  }
  wipe_wait(line);
  return result;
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

// The page whose turn has come, fetched.
struct Turn {
  QueuedPage* queued;
  const PageEntry* page;
  WorkSlot slot;
  bool fetched;  // its answer was read; else its failure was printed
  FetchAnswer answer;
  char new_last_modified[kLastModifiedSize];
};

// What the steps of a page's turn leave the run to do.
enum class Step {
  Next,   // on to the next page
  End,    // the list has ended, or a break came: the run closes
  Stop,   // the run stops, run->outcome saying why
  Leave,  // the run leaves at once, with status 1 (said already)
};

// The fetch of the page in turn, finished: what it fails with is printed
// after what the fetcher said of it; a slot whose paths cannot be had is
// said before the page's lines. True when its answer was read.
bool fetch_in_turn(CheckRun* run, Turn* turn, bool announced) {
  Status status = work_slot(run->work, queued_page_slot(turn->queued, run->reader), &turn->slot);
  if (!status.ok()) {
    print_status(status);
    if (!announced) announce_page(turn->page);
    turn->answer = no_answer();
    return false;
  }
  return print_status(finish_fetch(queue_fetcher(&run->queue), turn->page, turn->slot,
                                   turn->queued->fetching, announced, turn->new_last_modified,
                                   &turn->answer)) == 0;
}

}  // namespace

void say_passed_over(const PageEntry& page) {
  const char* line = page.passed_over;
  while (*line != '\0') {
    const char* end = std::strchr(line, '\n');
    std::string text(line, end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line));
    size_t start = text.find_first_not_of(" \t");
    std::string key = start == std::string::npos
                          ? ""
                          : text.substr(start, text.find_first_of(" \t=", start) - start);
    dos_printf(dos_stderr(), kMsgUnknownBlockKey,
               shown_setting(page.text_utf8, key.c_str()).c_str(),
               shown_setting(page.text_utf8, text.c_str()).c_str());
    if (end == nullptr) break;
    line = end + 1;
  }
}

namespace {

// Takes the next due page and waits for its fetch: the pages after it
// are fetched meanwhile, and the results of those before it written
// when they have waited long enough. A person at a terminal sees which
// page is waited for.
Step take_turn(CheckRun* run, Turn* turn) {
  int read = next_due_page(&run->queue, run->reader, run->check_all, &turn->queued);
  if (read != 0) {
    run->outcome = RunOutcome::SettingsReadFailed;
    return Step::Stop;
  }
  if (turn->queued == nullptr) return Step::End;
  // Its texts are shown as the file's text is known by now.
  run->queue.current.text_utf8 = run->settings->text_utf8;
  if (lock_save_dir(run->reader, &run->save_dir_locked) != 0) return Step::Leave;
  turn->new_last_modified[0] = '\0';
  // A work directory that cannot be made fails every page: that stops
  // the run whatever ON_ERROR says.
  if (print_status(make_work_directory(run->work)) != 0) {
    run->outcome = RunOutcome::FetchFailed;
    return Step::Stop;
  }
  if (run->queue.fetcher == nullptr) run->queue.fetcher = run_fetcher_of(run);
  read_ahead(&run->queue, run->reader, run->check_all);
  bool announced = !run->report && turn->queued->started && dos_is_terminal(dos_stdout());
  if (announced) announce_page(&run->queue.current);
  if (wait_for_turn(run, turn->queued, announced) != 0) {
    run->outcome = RunOutcome::SettingsUpdateFailed;
    return Step::Stop;
  }
  // After a break the page in turn still has its turn, which ends at
  // once: what its fetch came to is said, and the loop ends after it.
  drop_first_page(&run->queue);
  turn->page = &run->queue.current;
  turn->fetched = fetch_in_turn(run, turn, announced);
  turn->queued->fetching = false;
  say_passed_over(*turn->page);
  // A move the block records was named by the run that first saw it; a
  // daily run says it once, not every day.
  const char* moved_url = turn->answer.moved_url;
  if (moved_url[0] != '\0' && std::strcmp(moved_url, turn->page->moved_url) != 0)
    note_page(&run->moved, turn->page->name, moved_url);
  return Step::Next;
}

// Stores and lists an updated page; *updated is false when it could not
// be stored. The settings file must be able to take the result before a
// page is stored: a page stored without its block rewritten would be
// stored again next run, and its previous copy rotated away.
Step store_and_list(CheckRun* run, Turn* turn, bool* updated) {
  const PageEntry* page = turn->page;
  if (print_status(prepare_settings_update(*run->settings)) != 0) {
    run->outcome = RunOutcome::SettingsUpdateFailed;
    return Step::Stop;
  }
  describe_change(page, turn->slot, turn->new_last_modified, &turn->answer, &run->change);
  StoredPage stored;
  if (print_status(store_page(*run->settings, page, turn->queued, turn->slot,
                              turn->new_last_modified, &turn->answer, &stored)) != 0) {
    // Not stored, so not updated: no list entry leads to a copy that
    // is not there, and the block keeps its old !LAST_MODIFIED, so
    // that the next run fetches and stores the page again.
    *updated = false;
    if (continues_past_failure(*run, page)) note_failed_page(&run->failed, page);
    return Step::Next;
  }
  Status listed = add_link_entry(&run->lists, page, kReportLink, turn->new_last_modified);
  if (listed.ok()) listed = add_link_entry(&run->lists, page, kReportNew, turn->new_last_modified);
  if (listed.ok()) listed = add_diff_section(&run->lists, page, &run->change);
  if (!listed.ok()) {
    print_status(listed);
    // The block is not rewritten; the copy before is put back, so
    // that the next run sees the change again.
    print_status(journal_store_taken_back(*run->settings, stored));
    unstore_page(page, &stored);
    run->outcome = RunOutcome::LinkListFailed;
    return Step::Stop;
  }
  settle_page(page, &stored);
  add_feed_entry(&run->lists, *run->settings, page, run->change);
  print_status(keep_history_copy(page, run->clock.run_time_text));
  ++run->pages_updated;
  *updated = true;
  if (run->report) report_change(page, run->change);
  if (run->settings->on_update[0] != '\0') note_change(&run->notice, page, run->change);
  return Step::Next;
}

// Judges the page in turn and does what its verdict asks: a page that
// failed is noted or stops the run, an updated one is stored and
// listed, and the result of every other goes into its block.
Step judge_and_record(CheckRun* run, Turn* turn) {
  const PageEntry* page = turn->page;
  Verdict verdict = turn->fetched ? page_verdict(page, turn->slot, run->clock, &turn->answer,
                                                 turn->new_last_modified)
                                  : Verdict::Failed;
  if (verdict == Verdict::Failed) {
    if (continues_past_failure(*run, page)) {
      // The block stays as it was, to be tried again next run.
      note_failed_page(&run->failed, page);
      return Step::Next;
    }
    note_failed_page(&run->stopped, page);
    run->outcome = RunOutcome::FetchFailed;
    return Step::Stop;
  }
  bool updated = false;
  if (verdict == Verdict::Updated) {
    Step stored = store_and_list(run, turn, &updated);
    if (stored != Step::Next) return stored;
  }
  bool record = updated || verdict == Verdict::NewValidators;
  if (add_result(&run->pending, &run->queue.read_offset,
                 page_result(turn->queued, page->name, record, turn->new_last_modified,
                             turn->answer.etag, turn->answer.moved_url)) != 0) {
    run->outcome = RunOutcome::SettingsUpdateFailed;
    return Step::Stop;
  }
  return Step::Next;
}

// What the commands after the run are told of the pages that failed
// and those updated.
void note_run_for_commands(CheckRun* run) {
  run->notice.updated = run->pages_updated;
  run->notice.failed = run->failed.count + run->stopped.count;
  for (const FailedPages* pages : {&run->failed, &run->stopped}) {
    for (size_t at = 0; at < pages->length;) {
      const char* name = pages->text + at;
      const char* url = name + std::strlen(name) + 1;
      note_failed_line(&run->notice, run->settings->text_utf8, name, url);
      at = static_cast<size_t>(url + std::strlen(url) + 1 - pages->text);
    }
  }
}

// The closing of a run: the fetches ahead ended, the results written,
// the work files removed, then the closing lines and, after /c, the
// prompt. Returns the exit status.
int close_run(CheckRun* run) {
  // The pages fetched ahead of a stop are no part of the run.
  stop_queued_fetches(&run->queue);
  // However the loop ended, the pages it finished are recorded.
  if (write_results(&run->pending, &run->queue.read_offset) != 0 &&
      run->outcome == RunOutcome::Done)
    run->outcome = RunOutcome::SettingsUpdateFailed;

  dos_close_all();
  print_status(remove_work_files(run->work));
  if (dos_break_requested()) {
    if (run->pages_updated > 0) print_status(close_link_lists(&run->lists));
    report_failed_pages(&run->failed, run->settings->text_utf8);
    dos_break_exit();
  }

  if (const char* message = outcome_message(run->outcome)) dos_puts(dos_stderr(), message);
  int status = run_status(run->outcome, run->failed.count);
  note_run_for_commands(run);
  report_failed_pages(&run->failed, run->settings->text_utf8);

  DosFile* out = dos_stdout();
  if (run->pages_updated > 0) print_status(close_link_lists(&run->lists));
  // The lists are closed and the results written: a run that waits at
  // its prompt holds up no other.
  dos_unlock_files();
  status = run_notice_commands(*run->settings, run->reader, run->notice, status);
  if (run->report) {
    dos_quiet_stdout(false);
    report_moved_pages(&run->moved, true, run->settings->text_utf8);
    if (run->pages_updated > 0)
      dos_printf(out, localized_count(kMsgUpdatedCount, static_cast<long>(run->pages_updated)),
                 static_cast<int>(run->pages_updated));
    end_on_late_break();
    return status;
  }
  report_moved_pages(&run->moved, false, run->settings->text_utf8);
  if (run->pages_updated > 0) {
    dos_printf(out, localized_count(kMsgUpdatedCount, static_cast<long>(run->pages_updated)),
               static_cast<int>(run->pages_updated));
    // A person at the keyboard who cannot see the prompt (its output goes
    // to a pipe or a file) would wait on a run that looks hung.
    if (dos_input_is_terminal() && !dos_is_terminal(out)) {
      end_on_late_break();
      return status;
    }
    dos_puts(out, kMsgViewerChoice);
    dos_puts(out, kMsgPrompt);
    ask_for_viewer(run->reader);
    // The key typed ends the prompt's line, so that what comes after it
    // (the shell's prompt) starts a line of its own.
    if (dos_is_terminal(out)) dos_puts(out, "\n");
    end_on_late_break();
    return status;
  }
  if (run->outcome == RunOutcome::Done) {
    bool nothing_due = run->queue.pages_seen == run->queue.pages_not_due;
    dos_puts(out, nothing_due ? kMsgNothingDue : kMsgNothingUpdated);
  }
  dos_puts(out, kMsgBye);
  end_on_late_break();
  return status;
}

// The run: each due page's turn taken, judged, stored and listed, and
// recorded, until the list ends, a break comes or a failure stops it.
int check_pages(CheckRun* run) {
  while (!dos_break_requested()) {
    Turn turn;
    Step step = take_turn(run, &turn);
    if (step == Step::Next) step = judge_and_record(run, &turn);
    if (step == Step::Leave) {
      stop_queued_fetches(&run->queue);
      dos_close_all();
      return 1;
    }
    if (step != Step::Next) break;
  }
  return close_run(run);
}

}  // namespace

int run_check(SettingsFile& settings, PageEntry* entry, const CheckOptions& options) {
  if (options.report) dos_quiet_stdout(true);
  // A break ends the run between two pages, never inside a rewrite.
  dos_catch_break();
  const RunClock clock = options.now >= 0 ? run_clock_at(options.now) : read_run_clock();
  // What a stopped run stored is recorded before anything is read.
  if (print_status(finish_stopped_stores(settings, clock)) != 0) {
    dos_puts(dos_stderr(), kMsgSettingsUpdateFailed);
    dos_close_all();
    return run_status(RunOutcome::SettingsUpdateFailed, 0);
  }
  CheckRun run = {};
  run.settings = &settings;
  run.clock = clock;
  run.lists.clock = clock;
  run.pending.settings = &settings;
  run.pending.clock = &run.clock;
  run.reader = entry;
  run.check_all = options.check_all;
  run.report = options.report;
  run.given_fetcher = options.fetcher;
  run.outcome = RunOutcome::Done;
  start_page_queue(&run.queue, &settings, &run.clock, &run.work);
  int status = check_pages(&run);
  forget_pages(&run.failed);
  forget_pages(&run.moved);
  forget_pages(&run.stopped);
  return status;
}

int run_check(SettingsFile& settings, PageEntry* entry, bool check_all, bool report) {
  return run_check(settings, entry, {check_all, report, nullptr, -1});
}
