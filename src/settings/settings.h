// The settings file: the page record, the block reader, the save
// directory check and the update that writes a check's result back into
// a page's block.
#ifndef ZEB_SETTINGS_SETTINGS_H_
#define ZEB_SETTINGS_SETTINGS_H_

#include <cstdint>
#include <string>

#include "support/clock.h"
#include "support/status.h"
#include "support/watch.h"
#include "zeb.h"

// How a change of a page is recognised (CHANGE): by the server's
// Last-modified value, or by the page's text against its stored copy.
enum class ChangeRule : int { LastModified = 0, Content = 1 };

// What a page that cannot be fetched does to the run (ON_ERROR).
enum class ErrorRule : int { Stop = 0, Continue = 1 };

// The header settings and one page block. One record lives for the run.
struct PageEntry {
  char save_dir[kPathSize];  // SAVE_DIR with a trailing backslash
  char* save_dir_end;        // just past the directory text; null until validated
  bool backup;               // false when BACKUP turns page backups off
  bool due;                  // true when the page is to be fetched in this run
  char name[kNameSize];
  char url[kUrlSize];
  char save_file[kSaveFileSize];
  char last_modified[kLastModifiedSize];
  char etag[kEtagSize];  // the server's ETag (!ETAG), empty without one
  // The new address the server last said the page moved to for good
  // (!MOVED), empty when it did not: a move is named once, not each run.
  char moved_url[kUrlSize];
  ChangeRule header_change;  // the header's CHANGE, for blocks without one
  ErrorRule on_error;        // the header's ON_ERROR
  int16_t fetch_ahead;       // the header's FETCH_AHEAD: fetches at once
  ChangeRule change;         // the block's rule
  // The block's IGNORE texts: lines holding one of them are left out
  // when the page is compared with its stored copy.
  int16_t ignore_count;
  char ignore[kMaxIgnoreTexts][kIgnoreTextSize];
  // The block's SELECT values, and the header's, which hold for a block
  // without any: the parts of the page whose text counts.
  int16_t select_count;
  char select[kMaxSelects][kSelectSize];
  int16_t header_select_count;
  char header_select[kMaxSelects][kSelectSize];
  bool any_order;  // ORDER = ANY: the page's lines are compared as a set
  // The block's lines with a key ZEB does not know, each ending with a
  // line end: passed over, and said in the page's turn.
  char passed_over[kPassedOverSize];
  // The block's INTERVAL in days and !LAST_CHECK in seconds since 1970
  // modulo 2^32, both 0 when it has none.
  int16_t interval;
  int32_t last_check;
  // The lines of the block up to its last URL, SAVE_FILE or INTERVAL
  // line, the start line included: where its results go.
  int32_t resume_lines;
  // Whether the settings file's text is UTF-8, as far as the reader knew
  // when it read the block: how its texts are shown and reported.
  bool text_utf8;
  // HISTORY: the copies kept of the page beside its .BAK (0: none), the
  // header's and the block's, which starts as the header's.
  int16_t header_history;
  int16_t history;
};

// Every text empty, save_dir_end unset, backup and due true, the rules
// as without their keys.
extern const PageEntry kDefaultPageEntry;

// The settings file a run works on and what the run knows of it: made
// once by the driver and handed to the reader, the update and the journal.
struct SettingsFile {
  char settings_path[kPathSize];
  // The update's temporary: the settings path with the extension ".$$$".
  char settings_temp_path[kPathSize];
  // The run's copy of the file as it was (".BAK"), the temporary it is
  // written through (".$BK"), and the lock of a check run (".LCK").
  char settings_backup_path[kPathSize];
  char settings_backup_temp_path[kPathSize];
  char settings_lock_path[kPathSize];
  // The journal of the run's stores whose results wait (".$JN"), and
  // whether the run wrote into it since it was last cleared.
  char settings_journal_path[kPathSize];
  bool journal_written;
  bool in_settings_header;       // until the first block start
  int32_t header_line;           // the number of the header line read last
  bool save_dir_unvalidated;     // until SAVE_DIR was found
  bool settings_backup_pending;  // until the run's first update
  // The header's SAVE_DIR value, checked once the whole header is read.
  char header_save_dir[kLineSize];
  // The header's ON_UPDATE and ON_FAILURE: shell commands run after a
  // check run that stored updates, or in which pages failed; empty
  // without them.
  char on_update[kLineSize];
  char on_failure[kLineSize];
  // Whether the reader has met a line beyond ASCII (or a byte order
  // mark), and whether the file is UTF-8: then its text is shown as
  // UTF-8 on a UTF-8 console and converted for Shift_JIS output.
  bool text_kind_known;
  bool text_utf8;
  // Whether settle_text_kind looked through the file once already.
  bool text_kind_looked_for;
};

// The settings file at path as a run starts on it, the paths beside it
// made from path (one that does not fit left empty, so that every file
// operation on it fails).
SettingsFile settings_file_at(const char* path);

// Copies a record, save_dir_end pointing into the copy's own save_dir.
void copy_page_entry(PageEntry* to, const PageEntry* from);

// How a settings file's text looks: -1 when it is ASCII alone, 1 when
// what lies beyond ASCII is well-formed UTF-8 (a character cut at its end
// aside), 0 when it is not (Shift_JIS).
int utf8_look(const char* text, size_t length);

// Finds the file's text kind, when the reader has not met it yet, from
// the first of the user's lines beyond ASCII in the whole file (the
// lines ZEB writes into the blocks never count): a rewrite keeps the
// kind the user wrote the file in. Looks through the file once a run.
void settle_text_kind(SettingsFile& file);

// Text from the settings file (a name, a URL, a line) as a console
// message shows it: marked as UTF-8 when the file is UTF-8 (utf8), else
// as it is.
std::string shown_setting(bool utf8, const char* text);

// Text from the settings file as the Shift_JIS reports take it: into
// out of size bytes, converted from UTF-8 when the file is UTF-8 (utf8;
// a character with no Shift_JIS form as '?').
void setting_as_sjis(bool utf8, const char* text, char* out, size_t size);

// The same for the UTF-8 report: converted from Shift_JIS unless the file
// is UTF-8 (utf8; a byte that is no character there as '?').
std::string setting_as_utf8(bool utf8, const char* text);

// The block's SELECT (else the header's), IGNORE and ORDER as rules on
// the page's text, their texts as UTF-8. Each was checked as the block
// was read.
WatchRules watch_rules(const PageEntry& entry);

// Whether the page's verdict is by its watched text: it has a SELECT, or
// it is compared by content with IGNORE or ORDER = ANY.
bool watches_text(const PageEntry& entry);

// Cuts save_dir back to the directory, sets due and empties the block
// fields; the block's rule is the header's until the block says otherwise.
void reset_page_entry(PageEntry* entry);

// Reads the header (first read of the file only) and the next block
// from *resume_offset on, a page due by the run's clock. Returns success
// with the block in the record (name empty when no block is left) and
// *resume_offset just past the block's last URL, SAVE_FILE or INTERVAL
// line, or what failed, for the caller to print in the block's turn (on
// standard output when on_stdout says so). What the header's end prints
// (the save directory made, hints) is printed as it happens: the header
// is read in turn, by the first read of a run.
Status read_page_block(SettingsFile& file, const RunClock& clock, PageEntry* entry,
                       int32_t* resume_offset);

// Writes the stored page's path, SAVE_FILE under SAVE_DIR, into out of
// size bytes. Returns 0, or -1 when it does not fit.
int page_file_path(const PageEntry* entry, char* out, size_t size);

// Writes the folder of the copies HISTORY keeps of the page into out of
// size bytes: SAVE_DIR, ZEB_HIST, then SAVE_FILE as folders (its file
// name the last), split at '/' below SAVE_DIR and ending with one.
// Returns 0, or -1 when it does not fit.
int history_dir_path(const PageEntry* entry, char* out, size_t size);

// A copy HISTORY keeps: its file, and the date of the run that stored it.
struct KeptCopy {
  std::string path;
  std::string date;
};

// Validates a SAVE_DIR value (a full path with drive, never empty),
// creates it when missing and stores it in entry->save_dir with one
// trailing backslash. Returns what went wrong, for the caller to print.
Status check_save_dir(PageEntry* entry, const char* value);

// Makes sure, before the run writes anything else, that the settings file
// can be replaced: the run's backup made when it is still pending, and
// the temporary created once. Returns what went wrong, naming the file
// that could not be made, for the caller to print.
Status prepare_settings_update(SettingsFile& file);

// The result of one page's check, to be written into its block: the
// block's ordinal (0 for the file's first block start line) and the
// number of its lines after which the new lines go, as the reader found
// them; the page's name, and whether the block records the answer's
// validators: the new !LAST_MODIFIED, and !ETAG when the server sent one.
// With records_move the block's !MOVED line becomes the answer's new
// address (none when it answered where it is); else it stays as it was.
struct BlockResult {
  int32_t block_ordinal;
  int32_t resume_lines;
  bool updated;
  char name[kNameSize];
  char new_last_modified[kLastModifiedSize];
  char new_etag[kEtagSize];
  bool records_move;
  char moved_url[kUrlSize];
};

// Writes the results of count pages, in file order, into their blocks in
// one rewrite, with every guarantee of update_settings_file. A block is
// found by its ordinal and its name, so that no rewrite before moves it.
// read_offset: where the reader stands in the file as it was;
// *next_offset is set to the same place in the new file. The new
// !LAST_CHECK is the run's start on clock. Returns what went wrong, for
// the caller to print, the settings file then unchanged.
Status update_settings_blocks(SettingsFile& file, const RunClock& clock, const BlockResult* results,
                              int count, int32_t read_offset, int32_t* next_offset);

// Rewrites the block that the last read returned (the one holding
// resume_offset) with a new !LAST_CHECK line and, when updated, a new
// !LAST_MODIFIED line with new_last_modified. The settings file is
// replaced in one step: at every instant it holds the old content or the
// new. On success *next_offset is set to where the next read continues
// in the new file (may be null); a failure says what went wrong, for the
// caller to print, the settings file then unchanged.
Status update_settings_file(SettingsFile& file, const RunClock& clock, const PageEntry* entry,
                            const char* new_last_modified, int32_t resume_offset, bool updated,
                            int32_t* next_offset);

#endif  // ZEB_SETTINGS_SETTINGS_H_
