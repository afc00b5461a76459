// The stored copy of a page: SAVE_FILE under SAVE_DIR with its .BAK,
// written from a fetched body, compared with the next one, and put in
// place, taken back or settled. Its files call down, never round: the
// compare (page_compare.cc) and the store (page_store.cc) each use what
// a copy is made of (copy_form.cc), and neither uses the other.
#ifndef ZEB_COPY_STORED_COPY_H_
#define ZEB_COPY_STORED_COPY_H_

#include <string>
#include <vector>

#include "fetch/fetch.h"
#include "settings/settings.h"
#include "support/status.h"
#include "support/watch.h"

struct DosFile;

struct PageEntry;

// True when the fetched body is stored and compared as the bytes it is,
// not as text: its Content-Type is not text/*, or it holds a NUL, which
// no text does (a text read would end a binary page at its first 0x1A).
bool body_is_binary(const WorkSlot& slot, FetchAnswer* answer);

// Writes ZEB's lines at the top of the new copy of an HTML page (after its
// DOCTYPE line, when it starts with one), body standing at its start and
// left where the copy goes on: the charset the server named, or else the
// one ZEB reads the page in, when the page declares none; and the page's
// address (its final one) when the page has no BASE of its own. Writes
// nothing for another page. Returns 0, or -1 when a write or a seek
// failed.
int write_added_lines(const PageEntry* entry, const FetchAnswer& answer, DosFile* body,
                      DosFile* copy);

// Moves a stored copy at its start past the lines save_page adds to an
// HTML page, those of them it holds, and body, at its start, to the same
// place in the page: past its DOCTYPE line when the copy has ZEB's lines
// after one. Returns false when the two DOCTYPE lines differ. Only an
// HTML page's copy has them: a text page's own first lines stay its own.
bool skip_added_lines(DosFile* copy, DosFile* body);

// Compares the fetched body with the page's stored copy (SAVE_FILE under
// SAVE_DIR), both read as DOS text (a binary page as its bytes), ZEB's
// lines in the copy passed over. Returns 1 when they differ or there is
// no stored copy, 0 when they are the same, -1 with *status saying why
// when the body cannot be read.
int compare_with_stored_copy(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer,
                             Status* status);

// Compares the watched text of the fetched body (what rules pick of it
// and leave in) with that of the stored copy. Returns 1 when they differ
// or there is no stored copy (or none the rules find anything in), 0
// when they are the same, -1 with *status saying why when the body
// cannot be read or the rules find nothing in it.
int compare_watched_text(const PageEntry* entry, const WorkSlot& slot, const FetchAnswer& answer,
                         const WatchRules& rules, Status* status);

// The watched text of a page's bytes (a fetched body or a stored copy),
// read as what the answer says it is, in server_charset (may be empty)
// where the page declares no charset of its own.
Status page_watched_text(const std::string& bytes, const FetchAnswer& answer,
                         const char* server_charset, const WatchRules& rules, WatchedText* text);

// True when the fetched body, read as DOS text (as bytes when binary),
// is the stored copy at target to the byte.
bool stored_copy_is_body(const char* target, const WorkSlot& slot, FetchAnswer* answer);

// What a store did, so that it can be taken back.
struct StoredPage {
  bool written;          // a new copy took the page's name
  bool had_copy;         // there was a copy before
  bool made_backup;      // that copy became the .BAK
  bool kept_old_backup;  // the .BAK before has a second name until settled
};

// Stores the fetched body as SAVE_FILE under SAVE_DIR, the previous copy
// becoming its .BAK; at no instant is the page's name without a copy.
// Returns 0 when stored and the body work file deleted, -1 on failure
// (the previous copy then still there).
int save_page(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer,
              StoredPage* stored);

// The two steps of save_page, for a caller that records the store in
// between: the new copy written beside the page (its temporary), then put
// in the page's place, the previous copy becoming the .BAK. A new copy
// that is not put in place (the second step failed, or never came) is
// removed by drop_page_copy. write_page_copy returns 0, or -1 with
// *status saying why. place_page_copy fails with what its caller
// prints, the store then taken back already.
int write_page_copy(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer,
                    StoredPage* stored, Status* status);
Status place_page_copy(const PageEntry* entry, const WorkSlot& slot, StoredPage* stored);
void drop_page_copy(const PageEntry* entry);

// For a store of the page at target that a stopped run had begun once
// its new copy was written whole: finished when the new copy took the
// page's name (no temporary left beside it), the .BAK before then
// removed; else taken back, the temporary removed and the .BAK before
// (and, on a disk without links, the page's copy when it had_copy) put
// back. Returns true when the store had finished.
bool settle_stopped_store(const char* target, bool had_copy);

// Takes back, for a stopped run, the store of the page at target that
// it had begun taking back, as unstore_page does; a take-back that was
// done already is left as it is.
void take_back_stopped_store(const char* target, const StoredPage& stored);

// Takes a store back: the previous copy is the page again (from the
// .BAK the store made) and the .BAK before is the .BAK again, or the
// page is gone when there was none, so that the next run sees the
// change again. Under BACKUP = 0 the copy before is gone already, and
// the new one stays.
void unstore_page(const PageEntry* entry, const StoredPage* stored);

// Ends a store for good, once the page is listed: the .BAK before goes.
void settle_page(const PageEntry* entry, const StoredPage* stored);

// Keeps, under HISTORY = N, a copy of the page as it is now stored, with
// date (the run's), among its last N: the oldest beyond them go. Done
// once the store is settled; one that fails costs neither the page, its
// .BAK nor the copies kept before. Returns what failed.
Status keep_history_copy(const PageEntry* entry, const char* date);

// The copies kept of the page, oldest first; none without any.
std::vector<KeptCopy> kept_copies(const PageEntry* entry);

#endif  // ZEB_COPY_STORED_COPY_H_
