// The journal of a check run's stores: a page's result goes into it once
// its new copy is written whole, before the copy takes the page's name,
// and the journal goes once the results are in the settings file. A run
// that was stopped between the two leaves it behind; the next run
// finishes each store it names (or takes back one that had not taken
// place) and writes its result, instead of fetching the page as if it
// had never been stored: storing the same version again would push the
// copy before it out of the .BAK.
#include <cstdio>
#include <cstring>
#include <vector>

#include "copy/stored_copy.h"
#include "driver/driver.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

// A record: "S ordinal resume_lines had_copy", then the page's name, its
// path, the new !LAST_MODIFIED and !ETAG, a line each (none of them can
// hold a line end). "X written had_copy made_backup kept_old_backup"
// takes back the record before it: a store that failed, or was taken
// back, after it was recorded, with what the store had done.
Status append_to_journal(SettingsFile& settings, const char* text) {
  const char* path = settings.settings_journal_path;
  DosFile* journal = dos_open(path, "ab");
  if (journal == nullptr) return failure(kMsgCannotOpen, path);
  settings.journal_written = true;
  int written = dos_write_bytes(journal, text, std::strlen(text));
  if (dos_close(journal) != 0 || written != 0) return failure(kMsgWriteFailed, path);
  return {};
}

// Reads one line of a record into line (kLineSize bytes), its LF
// removed. False when the journal ends first, or the line is no whole
// one: a record cut short by a stop was written before its store began.
bool read_record_line(DosFile* journal, char* line) {
  if (dos_gets(line, static_cast<int>(kLineSize), journal) == nullptr) return false;
  size_t length = std::strlen(line);
  if (length == 0 || line[length - 1] != '\n') return false;
  line[length - 1] = '\0';
  return true;
}

// A record read back: the result, the page's path and whether it had a
// copy before; whether the store is taken back, and what it had done.
struct JournalRecord {
  BlockResult result;
  char target[kPathSize];
  bool had_copy;
  bool taken_back;
  StoredPage stored;
};

// Reads the next record. Returns 1 with it, 0 at the journal's end, -1
// for an "X", with what the store did in record->stored (for the caller
// to apply to the record before).
int read_record(DosFile* journal, JournalRecord* record) {
  char line[kLineSize];
  if (!read_record_line(journal, line)) return 0;
  int done[4];
  if (std::sscanf(line, "X %d %d %d %d", &done[0], &done[1], &done[2], &done[3]) == 4) {
    record->stored = {done[0] != 0, done[1] != 0, done[2] != 0, done[3] != 0};
    return -1;
  }
  long ordinal = 0;
  long resume_lines = 0;
  int had_copy = 0;
  if (std::sscanf(line, "S %ld %ld %d", &ordinal, &resume_lines, &had_copy) != 3) return 0;
  BlockResult& r = record->result;
  r.block_ordinal = static_cast<int32_t>(ordinal);
  r.resume_lines = static_cast<int32_t>(resume_lines);
  r.updated = true;
  // The journal keeps no move: the block's !MOVED line stays as it was.
  r.records_move = false;
  r.moved_url[0] = '\0';
  record->had_copy = had_copy != 0;
  record->taken_back = false;
  char* fields[] = {r.name, record->target, r.new_last_modified, r.new_etag};
  const size_t sizes[] = {sizeof r.name, sizeof record->target, sizeof r.new_last_modified,
                          sizeof r.new_etag};
  for (int i = 0; i < 4; ++i) {
    if (!read_record_line(journal, line) || copy_text(fields[i], sizes[i], line) != 0) return 0;
  }
  return 1;
}

}  // namespace

Status journal_store(SettingsFile& settings, const BlockResult& result, const char* target,
                     bool had_copy) {
  // A name, a path and the validators fit a line each, with room over.
  char text[5 * kLineSize];
  int length = std::snprintf(text, sizeof text, "S %ld %ld %d\n%s\n%s\n%s\n%s\n",
                             static_cast<long>(result.block_ordinal),
                             static_cast<long>(result.resume_lines), had_copy ? 1 : 0, result.name,
                             target, result.new_last_modified, result.new_etag);
  if (length < 0 || static_cast<size_t>(length) >= sizeof text)
    return unsaid_failure(kMsgJournalRecordTooLong, settings.settings_journal_path);
  return append_to_journal(settings, text);
}

Status journal_store_taken_back(SettingsFile& settings, const StoredPage& stored) {
  char text[32];
  std::snprintf(text, sizeof text, "X %d %d %d %d\n", stored.written ? 1 : 0,
                stored.had_copy ? 1 : 0, stored.made_backup ? 1 : 0,
                stored.kept_old_backup ? 1 : 0);
  return append_to_journal(settings, text);
}

void clear_store_journal(SettingsFile& settings) {
  if (!settings.journal_written) return;
  dos_unlink(settings.settings_journal_path);
  settings.journal_written = false;
}

Status finish_stopped_stores(SettingsFile& settings, const RunClock& clock) {
  settings.journal_written = false;
  const char* path = settings.settings_journal_path;
  DosFile* journal = dos_open(path, "rb");
  if (journal == nullptr) return {};
  // As many records as one rewrite takes: the journal is cleared by each.
  std::vector<JournalRecord> records(kMaxPendingResults + 1);
  int count = 0;
  int read;
  while ((read = read_record(journal, &records[count])) != 0) {
    if (read < 0) {
      if (count > 0) {
        records[count - 1].taken_back = true;
        records[count - 1].stored = records[count].stored;
      }
    } else if (count < kMaxPendingResults) {
      ++count;
    }
  }
  dos_close(journal);  // read only
  std::vector<BlockResult> results(kMaxPendingResults);
  int finished = 0;
  for (int i = 0; i < count; ++i) {
    if (records[i].taken_back)
      take_back_stopped_store(records[i].target, records[i].stored);
    else if (settle_stopped_store(records[i].target, records[i].had_copy))
      results[finished++] = records[i].result;
  }
  if (finished > 0) {
    int32_t next_offset;
    Status status = prepare_settings_update(settings);
    if (status.ok())
      status = update_settings_blocks(settings, clock, results.data(), finished, 0, &next_offset);
    if (!status.ok()) return status;
  }
  dos_unlink(path);
  return {};
}
