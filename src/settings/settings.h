// The settings file: the page record, the block reader and the update
// that writes a check's result back into a page's block.
#ifndef ZEB_SETTINGS_SETTINGS_H_
#define ZEB_SETTINGS_SETTINGS_H_

#include <cstdint>

#include "zeb.h"

// The header settings and one page block. One record lives for the run.
struct PageEntry {
  char save_dir[kPathSize];  // SAVE_DIR with a trailing backslash
  char* save_dir_end;        // just past the directory text; null until validated
  int16_t backup;            // 0 when BACKUP turns page backups off
  int16_t due;               // 1 when the page is to be fetched in this run
  char name[kNameSize];
  char url[kUrlSize];
  char save_file[kSaveFileSize];
  char last_modified[kLastModifiedSize];
};

// Every text empty, save_dir_end unset, backup 1, due 1.
extern const PageEntry kDefaultPageEntry;

// One-shot flags, 1 at program start.
extern int16_t in_settings_header;       // cleared by the first block start
extern int16_t save_dir_unvalidated;     // cleared once SAVE_DIR was found
extern int16_t settings_backup_pending;  // cleared by the run's first update

// The update's temporary: the settings path with the extension ".$$$".
extern char settings_temp_path[kPathSize];

// Cuts save_dir back to the directory, sets due to 1 and empties the
// block fields.
void reset_page_entry(PageEntry* entry);

// Reads the header (first call only) and the next block from
// *resume_offset on. Returns 0 with the block in the record (name empty
// when no block is left) and *resume_offset just past the block's last
// URL, SAVE_FILE or INTERVAL line; -1 after printing a message.
int read_page_block(PageEntry* entry, int32_t* resume_offset);

void make_settings_temp_path();

// Rewrites the block that the last read returned (the one holding
// resume_offset) with a new !LAST_CHECK line and, when updated is 1, a
// new !LAST_MODIFIED line with new_last_modified. The settings file is
// replaced in one step: at every instant it holds the old content or the
// new. Returns 0 with *next_offset set to where the next read continues
// in the new file (may be null), or -1 after printing a message, the
// settings file then unchanged.
int update_settings_file(const PageEntry* entry, const char* new_last_modified,
                         int32_t resume_offset, int updated, int32_t* next_offset);

#endif  // ZEB_SETTINGS_SETTINGS_H_
