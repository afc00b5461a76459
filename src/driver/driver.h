// The program driver: start-up, the command line and the check run.
#ifndef ZEB_DRIVER_DRIVER_H_
#define ZEB_DRIVER_DRIVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "support/status.h"
#include "zeb.h"

class Fetcher;
struct PageChange;
struct StoredPage;
struct WorkDirectory;

// The whole program; returns the exit status.
int zeb_main(int argc, char** argv);

// The banner and the usage, naming the program as it was started.
void print_banner(const char* program_name);
void print_usage(const char* program_name);

// Fills buffer (kPathSize bytes) with the settings file's path: the
// program path with extension, as a bare name when it exists in the
// current directory. Returns 0, or -1 when no such file exists.
int locate_settings_file(char* buffer, const char* extension, const char* program_path);

// Copies the first count bytes of text into buffer and ends it with NUL.
void copy_text_prefix(char* buffer, const char* text, size_t count);

// Takes the lock at lock_path (a directory's own with directory) for the
// check run, or says why it cannot: busy_message with shown when another
// run holds it, else that the lock cannot be made. A disk that takes no
// writing needs no lock. Returns 0, or -1 after the message.
int take_run_lock(const char* lock_path, bool directory, const char* busy_message,
                  const char* shown);

// The check run of /c and, with check_all, /c+. Returns its exit status:
// 3 when the run stopped on a failure, 2 when it went on past pages that
// could not be fetched (ON_ERROR = CONTINUE), else 0. With report (/r)
// the run goes on past a page that fails whatever ON_ERROR says, and
// writes to standard output only what changed, asking nothing. The run
// works on settings, whose lock the caller holds.
int run_check(SettingsFile& settings, PageEntry* entry, bool check_all, bool report);

// How a check run is to go: check_all and report as above, what
// fetches its pages (the run's own when null, made for FETCH_AHEAD
// fetches at once), and the time the run takes as its start (seconds
// since 1970, UTC; the host's clock when negative).
struct CheckOptions {
  bool check_all;
  bool report;
  Fetcher* fetcher;
  int64_t now;
};

// The check run, as run_check, its pages fetched by what the options name.
int run_check(SettingsFile& settings, PageEntry* entry, const CheckOptions& options);

// Says each line of the page's block that has a key ZEB does not know,
// passed over, on the error stream: at a terminal and in a report run's
// mail alike.
void say_passed_over(const PageEntry& page);

// /t: fetches the page whose block name or SAVE_FILE is name (null when
// none was given) whole, and shows the text it is compared by, each line
// marked with what IGNORE did to it; changes nothing on disk. Returns
// the exit status: 0 when shown, 1 when no such page or no name, 3 when
// the page could not be fetched or its rules find nothing in it.
int show_page_text(SettingsFile& settings, PageEntry* entry, const char* name);

// /d NAME: writes ZEB_HIST.HTM from the copies HISTORY kept of the page
// whose block name or SAVE_FILE is name, and starts the browser on it in
// place of the program. Returns 1 when it was not started.
int view_page_history(SettingsFile& settings, PageEntry* entry, const char* name);

// Results of pages that wait to be written into the settings file, at
// most this many.
inline constexpr int kMaxPendingResults = 256;

// ---- The commands after a check run ----------------------------------------

// What a check run tells the commands of ON_UPDATE and ON_FAILURE: the
// text of each updated page in the console's charset, the lines of the
// pages failed as console text, and the counts of pages updated and
// failed.
struct RunNotice {
  std::string changes;        // each updated page's lines, as /r writes them
  std::string failure_lines;  // each failed page's line, as the run says it
  int updated;
  int failed;
};

// Adds an updated page's name, URL and change to notice->changes.
void note_change(RunNotice* notice, const PageEntry* page, const PageChange& change);

// Adds the line of a page that failed, with its name and URL from a
// settings file of UTF-8 text (utf8) or not.
void note_failed_line(RunNotice* notice, bool utf8, const char* name, const char* url);

// Runs ON_UPDATE when the notice counts pages updated, then ON_FAILURE
// when it counts pages failed, each with its reports in the save
// directory of entry (the reader's record), after the run is complete;
// what ends badly is said on the error stream. A break during either
// ends the program. Returns the run's status, 2 in place of 0 when a
// command failed.
int run_notice_commands(const SettingsFile& settings, const PageEntry* entry,
                        const RunNotice& notice, int status);

// ---- The journal of a check run's stores -----------------------------------

// The journal lies beside the settings file and is handed with it.

// Records the store of an updated page, its new copy written whole and
// about to take the page's name (target), which had_copy tells had one:
// its result, until the results are written. Fails saying why; a record
// that does not fit fails with its reason unsaid (the page is then not
// to be stored, which its caller says).
Status journal_store(SettingsFile& settings, const BlockResult& result, const char* target,
                     bool had_copy);

// Records that the last store recorded is taken back, before it is
// (after, when the store itself did it): what the store did, so that the
// next run can finish taking it back.
Status journal_store_taken_back(SettingsFile& settings, const StoredPage& stored);

// Forgets the stores recorded, once their results are written.
void clear_store_journal(SettingsFile& settings);

// At a run's start: finishes the stores a stopped run recorded, writing
// their results into the settings file, and takes back those whose copy
// had not taken the page's name; their blocks get the check of clock.
// Fails saying why.
Status finish_stopped_stores(SettingsFile& settings, const RunClock& clock);

// ---- The pages of a check run, read and fetched ahead ----------------------

// A due page read ahead of its turn. Its record waits on disk, in its
// work slot, but for the page whose turn has come.
struct QueuedPage {
  // Its block: the how-manyth of the file, and the lines of it after
  // which its results go. No rewrite moves them.
  int32_t block_ordinal;
  int32_t resume_lines;
  uint32_t host_hash;  // of its URL's host, for the limit of fetches to one host
  int slot;            // its work slot, 1 to kMaxPagesAhead
  bool fetching;       // its order was handed to the fetcher, and not finished
  bool started;        // its fetch was started, or tried
  bool in_memory;      // its record is the queue's current one, not on disk
};

// The most pages read ahead. Through a fetcher that takes many orders
// the queue reaches this far while a page is waited for, so that pages
// that are slow to come, far apart in the list, are waited for at once;
// the answers of those behind one wait on disk in their slots, at most
// this many pages' worth. A fetcher for each page holds back more.
inline constexpr int kMaxPagesAhead = 1024;
inline constexpr int kMaxPagesAheadOfPrograms = 128;

// The queue of a run, in file order, a ring of kMaxPagesAhead pages.
struct PageQueue {
  QueuedPage pages[kMaxPagesAhead];
  // The record of the page whose turn has come (the first), and of one
  // read ahead that is brought back from disk to start its fetch.
  PageEntry current;
  PageEntry other;
  // The work slots the queued pages hold: a page takes the lowest free
  // one, so that the same few files are written over page after page.
  bool slot_taken[kMaxPagesAhead + 1];
  int first;
  int count;
  int unstarted;         // queued pages whose fetch was not started or tried yet
  int32_t read_offset;   // where the reader stands, in the file as it now is
  bool reading_stopped;  // at the list's end, at a failed block, or at one to read in turn
  // A block that failed when it was read ahead, and what it says in its turn.
  bool failed;
  Status failure;
  int32_t pages_seen;  // blocks read
  int32_t pages_not_due;
  // What fetches the pages, set by the run before the first read ahead.
  Fetcher* fetcher;
  // The file the blocks are read from, the run's clock they are due by,
  // and the work directory whose slots the pages take.
  SettingsFile* settings;
  const RunClock* clock;
  WorkDirectory* work;
};

// The host part of a URL: what follows "scheme://" up to the path, the
// query or the fragment; the whole text when it has no scheme.
std::string_view url_host(const char* url);

// The fetcher of a run whose work files lie in work, which it must not
// outlive: for more than one fetch at once, the one that takes many
// orders when it can be had, else a program for each page.
std::unique_ptr<Fetcher> run_fetcher(WorkDirectory& work, int most);

// Empties the queue, the reader at the start of settings; its pages are
// due by clock, their work files in work. All three must outlive the
// queue, and its fetcher must be set before the first read ahead.
void start_page_queue(PageQueue* queue, SettingsFile* settings, const RunClock* clock,
                      WorkDirectory* work);

// The fetcher of the queue's pages.
Fetcher& queue_fetcher(PageQueue* queue);

// The next due page in file order: the first queued one, else the next
// due block read now; its record is then queue->current. *page is
// null at the list's end or on a break. Returns 0, or -1 after the
// reader's message or when a record could not be brought back.
int next_due_page(PageQueue* queue, PageEntry* reader, bool check_all, QueuedPage** page);

// Under FETCH_AHEAD above 1, reads due pages ahead into the queue and
// starts their fetches, up to FETCH_AHEAD at once.
void read_ahead(PageQueue* queue, PageEntry* reader, bool check_all);

// Waits until the page's fetch ended, reading pages after it and
// starting their fetches as others end. Returns true then or on a
// break, false when dos_ticks() reached deadline first (no limit when it
// is negative).
bool wait_for_fetch(PageQueue* queue, const QueuedPage* page, PageEntry* reader, bool check_all,
                    int64_t deadline);

// The work slot in which the page is fetched.
int queued_page_slot(const QueuedPage* page, const PageEntry* reader);

// Takes the first page out of the queue; it stays readable until the
// next read_ahead.
void drop_first_page(PageQueue* queue);

// Ends the queued pages' fetches and empties the queue.
void stop_queued_fetches(PageQueue* queue);

#endif  // ZEB_DRIVER_DRIVER_H_
