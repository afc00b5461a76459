// Page fetching: the work files, the order handed to httpget.exe and
// the fetcher that carries it out, and what the response says.
#ifndef ZEB_FETCH_FETCH_H_
#define ZEB_FETCH_FETCH_H_

#include <cstdint>
#include <memory>

#include "support/status.h"
#include "zeb.h"

struct DosFile;

struct PageEntry;

// The work files of one fetch: those of its slot, in the run's private
// work directory.
struct WorkSlot {
  int number;
  // '@' followed by the order file's path: the fetcher's one argument.
  char order_argument[kWorkPathSize];
  char request_header[kWorkPathSize];
  char response_header[kWorkPathSize];
  char response_body[kWorkPathSize];
  // Where a fetcher started ahead of its turn says what it says.
  char output[kWorkPathSize];
  char error[kWorkPathSize];
  // The record of the page read ahead into the slot.
  char entry[kWorkPathSize];
  // The header and body paths as messages name them: those of slot 0,
  // so that a run that fetches ahead says what one page at a time says.
  char shown_header[kWorkPathSize];
  char shown_body[kWorkPathSize];
};

// The order file's path: the order argument after its '@'.
inline const char* order_path(const WorkSlot& slot) { return slot.order_argument + 1; }

// What a page's answer says besides its Last-modified, read from the
// response header and handed on to the verdict, the compare and the
// store of the page.
struct FetchAnswer {
  // The status code of its status line (0 without one) and its Date
  // value (empty without one).
  int status;
  char date[kLastModifiedSize];
  // Its ETag, control bytes escaped; empty without one or when it does
  // not fit.
  char etag[kEtagSize];
  // The page's address after the redirects the fetcher followed, and the
  // one a permanent redirect gave it; empty when there were none.
  char final_url[kUrlSize];
  char moved_url[kUrlSize];
  // The charset a text/html answer's Content-Type names, empty without one.
  char charset[kCharsetSize];
  // The media type of its Content-Type, lower case ("application/json"),
  // empty without one.
  char media_type[kCharsetSize + 24];
  // A text/html answer: its stored copy gets ZEB's lines at its top.
  bool html;
  // A Content-Type that is not text/*: the body is no text.
  bool not_text;
  // The header file held no text: read_last_modified read nothing.
  bool header_empty;
  // Whether the body is stored and compared as the bytes it is: unknown
  // (-1) until body_is_binary looked.
  int body_binary;
};

// An answer that says nothing yet.
FetchAnswer no_answer();

// The run's own directory inside the work directory, where the work
// files of its fetches lie: one that only the user can enter, new for
// every run, so no one can plant a link where the fetcher writes, and two
// runs at once keep apart. A WorkDirectory{} is one not made yet: it is
// made by the first fetch, so a run that fetches nothing writes nothing.
// The work directory is TEMP, else TMP (an empty value counting as
// unset), else the host's own.
struct WorkDirectory {
  char path[kPathSize];  // empty until made
  int highest_slot;      // the highest slot whose files the run may have written
};

// Makes the run's private work directory and the work paths in it, unless
// an earlier fetch did. Fails saying why; a marker file that could not be
// written fails with its reason unsaid.
Status make_work_directory(WorkDirectory& work);

// Has httpget.exe fetch the page with an If-Modified-Since header, the
// page's lines shown first. Succeeds when it ran and its response header
// was read, new_last_modified then holding the response's Last-modified
// value or empty and *answer the rest of what it said; else fails saying
// why, for the caller to print after what the fetcher said itself.
Status fetch_page(WorkDirectory& work, const PageEntry* entry, char* new_last_modified,
                  FetchAnswer* answer);

// The fetches of a run that fetches ahead each have a slot, 1 to
// kMaxWorkSlot, with work files of its own; slot 0 is the one fetch of a
// run that fetches one page at a time.
inline constexpr int kMaxWorkSlot = 1024;

// Fills *slot with the work paths of the slot numbered number, the
// run's private directory (work) made first unless an earlier fetch made
// it. Fails saying why, as make_work_directory; a number out of range
// fails with its reason unsaid.
Status work_slot(WorkDirectory& work, int number, WorkSlot* slot);

// The record of a page read ahead, kept in the slot's work files until
// its turn, and brought back; neither says anything of a failure, which
// may come while a page's turn is far off, but hands it back. A record
// that could not be saved is no failure of its page, which is then read
// again in its turn; one that cannot be loaded fails its page with what
// the caller prints in the page's turn.
Status save_queued_entry(WorkDirectory& work, const PageEntry* entry, int slot);
Status load_queued_entry(WorkDirectory& work, PageEntry* entry, int slot);

// The status of an order that the fetcher taking it can no longer be
// believed about: above every DOS return code word.
inline constexpr int kFetcherUntrusted = 0x1000;

// What carries out the orders of a run, each written into its work
// slot's files first: a program for each page, or one program that
// takes them all.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // Hands the order of the slot over without waiting for it. Returns 0,
  // or -1 when it could not be (the page is then fetched in its turn).
  virtual int start(const WorkSlot& slot) = 0;
  // False once no more orders can be handed over.
  virtual bool can_start() const = 0;
  // True for one fetcher that takes the run's orders, which holds no
  // program for each page waiting: pages may be read further ahead.
  virtual bool takes_many_orders() const = 0;
  // Waits until an order under way ends, or dos_ticks() reaches
  // deadline (no limit when negative), or a break.
  virtual void wait_any(int64_t deadline) = 0;
  // True when the slot's order ended, or none is under way.
  virtual bool done(int slot) = 0;
  // Waits for the slot's order, shows what was said of it, and returns
  // its DOS return code word: 0x100 after a break, kFetcherUntrusted
  // when what was said of it cannot be believed.
  virtual int finish(const WorkSlot& slot) = 0;
  // Carries out the slot's order now, the page's turn come: its return
  // code word, -1 when no fetcher could be started.
  virtual int run(const WorkSlot& slot) = 0;
  // Ends every order under way, as far as it can be ended.
  virtual void abort_all() = 0;
};

// httpget.exe started for each order.
std::unique_ptr<Fetcher> program_fetcher();

// httpget.exe started once, for the run, taking orders over a pipe for
// up to most transfers at once, their work files in work, which it must
// not outlive (the directory is made first); null when it takes no
// orders or cannot be started. Asked at most once a run: one such
// fetcher runs at a time.
std::unique_ptr<Fetcher> order_fetcher(WorkDirectory& work, int most);

// Writes the page's order into the slot and hands it to the fetcher.
// Fails saying why it could not; the page is then fetched in its turn by
// finish_fetch, whose failure says it then, so that this one need not be
// printed.
Status start_fetch(WorkDirectory& work, Fetcher& fetcher, const PageEntry* entry, int number);

// Shows the lines that start a page's turn ("now checking"), as
// fetch_page does.
void announce_page(const PageEntry* entry);

// The page's fetch in its turn, as fetch_page: waits for the order
// started in the slot (one not started is fetched now) and shows what
// was said, the page's own lines first unless announced by announce_page
// already; the slot's files then hold its answer. Returns as fetch_page
// does.
Status finish_fetch(Fetcher& fetcher, const PageEntry* entry, const WorkSlot& slot, bool started,
                    bool announced, char* new_last_modified, FetchAnswer* answer);

// The name by which messages call the work file at path: shown, unless
// that is empty.
const char* shown_name(const char* path, const char* shown);

// Fills new_last_modified from the first Last-modified line of the
// response header file, if there is one, and *answer from the rest of
// the header: its status line, its first Date, ETag and Content-Type,
// and the fetcher's redirect lines. Fails when the header cannot be
// opened or the Last-modified value does not fit; a Date that does not
// fit is left out.
Status read_last_modified(const WorkSlot& slot, char* new_last_modified, FetchAnswer* answer);

// True for an answer whose body is the whole page: 200 and 203, and an
// answer without a status line, which only a fetcher that wrote no header
// gives.
bool answer_has_whole_body(int status);

// Deletes the work files and the run's private work directory, work then
// one not made. Fails saying which paths could not be had; the others
// are deleted all the same.
Status remove_work_files(WorkDirectory& work);

#endif  // ZEB_FETCH_FETCH_H_
