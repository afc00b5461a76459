// Writing a check's result back into the page's block: the whole file is
// rewritten into a temporary, which then replaces it.
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

enum class BlockState { BeforeBlock, InBlock, AfterBlock };

// What the rewrite does with a line of the page's block.
enum class LineAction { Keep, Comment, Drop };

// How a block's !MOVED line begins, its value after it.
constexpr char kMovedKey[] = "!MOVED = ";

// The backup streams the file through a buffer of this size.
constexpr size_t kCopyBufferSize = 4096;

// One rewrite of the settings file into the temporary.
struct Rewrite {
  DosFile* in;
  DosFile* out;
  const BlockResult* results;  // in file order
  int count;
  int current;       // the result whose block comes next or is being copied
  BlockState state;  // of the current result's block
  bool inserted;     // the current result's new lines are written
  int32_t read_offset;
  bool out_at_line_start;
  int32_t next_offset;  // read_offset in the new file, -1 until known
  int32_t ordinal;      // of the last block start line met, -1 before the first
  int32_t block_lines;  // lines of the current result's block so far
  SettingsFile* file;
  const RunClock* clock;  // the run's, whose start is the new !LAST_CHECK
};

// What a failed rewrite adds after its message.
Status settings_unchanged(Status status) {
  add_to(&status, "%s", localized(kMsgSettingsUnchanged));
  return status;
}

// Opens the file, or says it cannot be opened.
DosFile* open_or_fail(const char* path, const char* mode, Status* status) {
  DosFile* file = dos_open(path, mode);
  if (file == nullptr) *status = failure(kMsgCannotOpen, path);
  return file;
}

// Copies the bytes of the file in from offset on to the end into out,
// both binary. size: where the copy must reach.
Status copy_bytes(DosFile* in, DosFile* out, const char* in_path, const char* out_path,
                  int64_t offset, int64_t size) {
  char buffer[kCopyBufferSize];
  int64_t copied = offset;
  if (offset > 0 && dos_seek(in, static_cast<int32_t>(offset)) != 0) return failed_read(in_path);
  size_t count;
  while ((count = dos_read(in, buffer, sizeof buffer)) > 0) {
    if (dos_write(out, buffer, count) != 0) return failed_write(out_path);
    copied += static_cast<int64_t>(count);
  }
  if (copied != size) return failed_read(in_path);
  return Status{};
}

// The one-time byte copy of the settings file to ".BAK", streamed so that
// a file of any size fits, written through a temporary that is complete
// on the disk before it takes the .BAK's name: the previous backup stays
// until the new one is whole.
Status backup_settings_file(const SettingsFile& s, int64_t size) {
  Status result;
  DosFile* in = open_or_fail(s.settings_path, "rb", &result);
  if (in == nullptr) return result;
  DosFile* out = open_afresh(s.settings_backup_temp_path, "wb!");
  if (out == nullptr) {
    dos_close(in);
    return failure(kMsgCannotOpen, s.settings_backup_path);
  }
  dos_copy_permissions(s.settings_path, s.settings_backup_temp_path);
  result = copy_bytes(in, out, s.settings_path, s.settings_backup_temp_path, 0, size);
  dos_close(in);
  if (result.ok() && dos_commit(out) != 0) result = failed_write(s.settings_backup_temp_path);
  if (dos_close(out) != 0 && result.ok()) result = failed_write(s.settings_backup_temp_path);
  if (result.ok() && dos_rename(s.settings_backup_temp_path, s.settings_backup_path) != 0)
    result = failure(kMsgCannotOpen, s.settings_backup_path);
  if (!result.ok()) dos_unlink(s.settings_backup_temp_path);
  return result;
}

// Makes the run's backup when it is still pending.
Status backup_once(SettingsFile& s) {
  if (!s.settings_backup_pending) return Status{};
  DosFileStatus status;
  if (dos_file_status(s.settings_path, &status) == 0) {
    Status made = backup_settings_file(s, status.size);
    if (!made.ok()) return made;  // tried again by the next update
  }
  s.settings_backup_pending = false;
  return Status{};
}

// True when the settings file is UTF-8 text whose lines end in LF alone,
// as a Linux editor writes it: its rewrite keeps them so, every byte ZEB
// does not change staying as it was. Every other file is written as DOS
// text, each line ending in CR LF, as ZEB always wrote it. The user's
// lines tell: the first line's end, and a byte order mark or the first
// of the user's lines beyond ASCII (which the reader may not have met
// yet).
bool keeps_lf_line_ends(SettingsFile& s) {
  DosFile* in = dos_open(s.settings_path, "rb");
  if (in == nullptr) return false;
  std::vector<char> buffer(64 * 1024);
  const char* start = buffer.data();
  size_t count = dos_read(in, buffer.data(), buffer.size());
  dos_close(in);  // read only
  const char* line_end = static_cast<const char*>(std::memchr(start, '\n', count));
  if (line_end == nullptr || (line_end > start && line_end[-1] == '\r')) return false;
  settle_text_kind(s);
  return s.text_utf8;
}

// Opens the update's temporary afresh: a leftover of an interrupted
// update is only a partial copy, and the new one is made by this run
// alone (never shared with another program that made it in between, nor
// written through a link planted under its name). It gets the settings
// file's access rights, which the rename then keeps.
DosFile* open_temporary(SettingsFile& s, Status* status) {
  DosFile* out = open_afresh(s.settings_temp_path, keeps_lf_line_ends(s) ? "wbx!" : "wx!");
  if (out == nullptr) {
    *status = failure(kMsgCannotOpen, s.settings_temp_path);
    return nullptr;
  }
  dos_copy_permissions(s.settings_path, s.settings_temp_path);
  return out;
}

// Appends what follows the Ctrl-Z that ends the text, byte for byte,
// through the temporary's own stream: the reader never sees it, but it
// is the user's and stays. end_of_text: where the text read stopped.
// Returns 0, or -1 with *said holding what to say (empty when the failed
// write is the caller's to name).
int keep_bytes_after_text(const SettingsFile& s, DosFile* out, int32_t end_of_text, Status* said) {
  DosFileStatus status;
  if (dos_file_status(s.settings_path, &status) != 0) {
    *said = failed_read(s.settings_path);
    return -1;
  }
  if (status.size <= end_of_text) return 0;
  DosFile* in = open_or_fail(s.settings_path, "rb", said);
  if (in == nullptr) return -1;
  char buffer[kCopyBufferSize];
  int result = 0;
  if (dos_seek(in, end_of_text) != 0) {
    *said = failed_read(s.settings_path);
    result = -1;
  }
  int64_t copied = end_of_text;
  size_t count;
  while (result == 0 && (count = dos_read(in, buffer, sizeof buffer)) > 0) {
    if (dos_write_bytes(out, buffer, count) != 0) result = -1;
    copied += static_cast<int64_t>(count);
  }
  if (result == 0 && copied != status.size) {
    *said = failed_read(s.settings_path);
    result = -1;
  }
  dos_close(in);
  return result;
}

// Where the file as read stands at resume_offset: the ordinal of the
// last block start line before it, -1 when there is none, and the lines
// from that line up to resume_offset.
void locate_block(DosFile* in, int32_t resume_offset, int32_t* ordinal, int32_t* lines) {
  char line[kLineSize];
  int32_t offset = 0;
  bool line_start = true;
  *ordinal = -1;
  *lines = 0;
  int length;
  while (offset < resume_offset && (length = read_line_part(in, line)) > 0) {
    if (line_start && line[0] == '@') {
      ++*ordinal;
      *lines = 0;
    }
    line_start = part_ends_line(line, length);
    if (line_start) ++*lines;
    offset = dos_tell(in);
  }
}

// True when a block start line (as read, after its '@') names the page:
// byte for byte, a-z matching A-Z, the line end aside.
bool names_page(const char* text, const char* name) {
  if (!starts_with_key(text, name)) return false;
  const char* rest = text + std::strlen(name);
  return rest[0] == '\0' || (rest[0] == '\n' && rest[1] == '\0');
}

// Inside the page's block each rewrite comments out the active values it
// replaces and drops the ones the previous rewrite had commented out; a
// page whose validators are not recorded keeps its !LAST_MODIFIED and
// !ETAG lines. A !MOVED line is the server's word of now, not a value
// to look back at: one that records the move anew is dropped with the
// ones commented out, and written again when the page still moved.
LineAction block_line_action(const char* line, const BlockResult& result) {
  bool updated = result.updated;
  if (starts_with_key(line, "!MOVED") || starts_with_key(line, ";!MOVED"))
    return result.records_move ? LineAction::Drop : LineAction::Keep;
  if (starts_with_key(line, "!LAST_MODIFIED") || starts_with_key(line, "!ETAG"))
    return updated ? LineAction::Comment : LineAction::Keep;
  if (starts_with_key(line, "!LAST_CHECK")) return LineAction::Comment;
  if (starts_with_key(line, ";!LAST_MODIFIED") || starts_with_key(line, ";!ETAG"))
    return updated ? LineAction::Drop : LineAction::Keep;
  if (starts_with_key(line, ";!LAST_CHECK")) return LineAction::Drop;
  return LineAction::Keep;
}

int put(Rewrite* r, const char* data, size_t size) {
  if (size == 0) return 0;
  if (dos_write(r->out, data, size) != 0) return -1;
  r->out_at_line_start = data[size - 1] == '\n';
  return 0;
}

// Whether a server's value can be written into the file as it came:
// beyond ASCII only as whole characters of the file's kind, UTF-8 or
// Shift_JIS, and in a file of ASCII alone not at all. A value that
// cannot is not recorded (and so not sent back): written, it would read
// as no text of the file, and show so wherever the file is read.
bool fits_file_text(SettingsFile& s, const char* value) {
  if (utf8_look(value, std::strlen(value)) < 0) return true;
  settle_text_kind(s);
  if (!s.text_kind_known) return false;
  int due = 0;  // second bytes still to come
  for (const char* p = value; *p != '\0'; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (s.text_utf8) {
      if (due > 0) {
        if ((b & 0xC0) != 0x80) return false;
        --due;
      } else if (b >= 0x80) {
        due = b >= 0xC2 && b <= 0xDF   ? 1
              : b >= 0xE0 && b <= 0xEF ? 2
              : b >= 0xF0 && b <= 0xF4 ? 3
                                       : -1;
        if (due < 0) return false;
      }
    } else {
      int next = dos_sjis_next_kind(due, b);
      // A lead byte not followed by a second byte, or a byte beyond
      // ASCII that is no character on its own.
      if (due == 1 && next != 2) return false;
      if (next == 0 && b >= 0x80 && (b < 0xA1 || b > 0xDF)) return false;
      due = next == 1 ? 1 : 0;
    }
  }
  return due == 0;
}

// The new lines, each on a line of its own.
int insert_new_lines(Rewrite* r) {
  const BlockResult& result = r->results[r->current];
  if (!r->out_at_line_start && put(r, "\n", 1) != 0) return -1;
  if (dos_printf(r->out, "!LAST_CHECK = %lx\n",
                 static_cast<unsigned long>(static_cast<uint32_t>(r->clock->run_time))) != 0)
    return -1;
  if (result.updated && fits_file_text(*r->file, result.new_last_modified) &&
      dos_printf(r->out, "!LAST_MODIFIED = %s\n", result.new_last_modified) != 0)
    return -1;
  if (result.updated && result.new_etag[0] != '\0' && fits_file_text(*r->file, result.new_etag) &&
      dos_printf(r->out, "!ETAG = %s\n", result.new_etag) != 0)
    return -1;
  // An address too long for a line of the file is not recorded: the move
  // is then named again each run, as before the line was written.
  if (result.records_move && result.moved_url[0] != '\0' &&
      std::strlen(kMovedKey) + std::strlen(result.moved_url) <= kMaxLineLength &&
      fits_file_text(*r->file, result.moved_url) &&
      dos_printf(r->out, "%s%s\n", kMovedKey, result.moved_url) != 0)
    return -1;
  r->out_at_line_start = true;
  return 0;
}

// True when the block start line met, the ordinal-th, opens the block of
// result index of the rewrite.
bool opens(const Rewrite* r, int index, const char* line) {
  return index < r->count && r->ordinal == r->results[index].block_ordinal &&
         names_page(line + 1, r->results[index].name);
}

// Passes over the results whose blocks lie before the block start line
// just met: a block whose name is not the one its result was read with
// (the file was edited since) takes no result.
void skip_missed_results(Rewrite* r) {
  while (r->current < r->count && r->results[r->current].block_ordinal < r->ordinal) ++r->current;
  if (r->current == r->count) r->state = BlockState::AfterBlock;
}

// Copies on without looking at lines, from a line's start, as far as it
// can: up to the next result's block start line, or after the last one
// to the end; never past the reader's place before its place in the new
// file is known. Returns 0, or -1 when a read or a write failed.
int copy_between_blocks(Rewrite* r, bool* line_start) {
  int32_t until = -1;
  int32_t offset = dos_tell(r->in);
  if (r->next_offset < 0 && r->read_offset > offset) until = r->read_offset;
  int32_t marks = 0;
  int32_t* counted = nullptr;
  if (r->state == BlockState::BeforeBlock) {
    marks = r->results[r->current].block_ordinal - r->ordinal - 1;
    if (marks < 0) return 0;
    counted = &marks;
  }
  int32_t before = marks;
  int last;
  if (dos_copy_text(r->in, r->out, until, '@', counted, &last) != 0) return -1;
  r->ordinal += before - marks;
  if (last >= 0) *line_start = r->out_at_line_start = last == '\n';
  if (r->next_offset < 0 && dos_tell(r->in) >= r->read_offset) r->next_offset = dos_tell(r->out);
  return 0;
}

// Copies the settings file into the temporary, rewriting the blocks of
// the results. Returns 0, or -1 when a read or a write failed.
int copy_settings(Rewrite* r) {
  char line[kLineSize];
  bool line_start = true;
  LineAction action = LineAction::Keep;
  bool ensure_line_end = false;  // block start lines before a result's block get one
  bool opens_block = false;
  bool closes_block = false;
  if (r->read_offset <= 0) r->next_offset = 0;
  int length;
  for (;;) {
    if (line_start && r->state != BlockState::InBlock && copy_between_blocks(r, &line_start) != 0)
      return -1;
    if ((length = read_line_part(r->in, line)) <= 0) break;
    bool ends = part_ends_line(line, length);
    if (line_start) {
      action = LineAction::Keep;
      ensure_line_end = opens_block = closes_block = false;
      if (line[0] == '@') {
        ++r->ordinal;
        if (r->state == BlockState::InBlock) {
          // The start of the next block may be the next result's.
          closes_block = true;
          opens_block = opens(r, r->current + 1, line);
        } else if (r->state == BlockState::BeforeBlock) {
          ensure_line_end = true;
          skip_missed_results(r);
          opens_block = opens(r, r->current, line);
        }
      } else if (r->state == BlockState::InBlock) {
        action = block_line_action(line, r->results[r->current]);
      }
      if (action == LineAction::Comment && put(r, ";", 1) != 0) return -1;
    }
    if (action != LineAction::Drop && put(r, line, static_cast<size_t>(length)) != 0) return -1;
    line_start = ends;
    if (!ends) continue;
    if (ensure_line_end && !r->out_at_line_start && put(r, "\n", 1) != 0) return -1;

    int32_t offset = dos_tell(r->in);
    if (closes_block) {
      ++r->current;
      r->inserted = false;
      r->state = r->current < r->count ? BlockState::BeforeBlock : BlockState::AfterBlock;
    }
    if (opens_block) {
      r->state = BlockState::InBlock;
      r->block_lines = 0;
    }
    if (r->state == BlockState::InBlock) {
      ++r->block_lines;
      if (!r->inserted && r->block_lines == r->results[r->current].resume_lines) {
        if (insert_new_lines(r) != 0) return -1;
        r->inserted = true;
      }
    }
    // Lines commented or dropped above this point change its offset in
    // the new file, so the next read is told where it now lies.
    if (r->next_offset < 0 && offset >= r->read_offset) r->next_offset = dos_tell(r->out);
  }
  if (r->next_offset < 0) r->next_offset = dos_tell(r->out);
  return 0;
}

}  // namespace

Status prepare_settings_update(SettingsFile& file) {
  if (!file.settings_backup_pending) return Status{};  // an update went through
  Status status = backup_once(file);
  if (!status.ok()) return status;
  DosFile* out = open_temporary(file, &status);
  if (out == nullptr) return status;
  dos_close(out);
  dos_unlink(file.settings_temp_path);
  return Status{};
}

Status update_settings_blocks(SettingsFile& file, const RunClock& clock, const BlockResult* results,
                              int count, int32_t read_offset, int32_t* next_offset) {
  const char* settings_path = file.settings_path;
  const char* settings_temp_path = file.settings_temp_path;
  Status status = backup_once(file);
  if (!status.ok()) return status;

  DosFile* in = open_or_fail(settings_path, "r", &status);
  if (in == nullptr) return status;
  Rewrite rewrite = {in,    nullptr,     results, count, 0,  BlockState::BeforeBlock,
                     false, read_offset, true,    -1,    -1, 0,
                     &file, &clock};
  if (count == 0) rewrite.state = BlockState::AfterBlock;
  rewrite.out = open_temporary(file, &status);
  if (rewrite.out == nullptr) {
    dos_close(in);
    return status;
  }

  // The new content must be complete on the disk before it takes the
  // settings file's name; until the rename the old file stays as it was.
  int result = copy_settings(&rewrite);
  int32_t end_of_text = dos_tell(in);
  // A read that broke off looks like the end of the text: the blocks after
  // it would go unrewritten, their pages' results lost without a word.
  bool read_broke = dos_read_failed(in);
  if (read_broke) result = -1;
  dos_close(in);
  // What keeping the bytes after the text has to say comes before the
  // failed write it leads to.
  if (result == 0) result = keep_bytes_after_text(file, rewrite.out, end_of_text, &status);
  if (dos_commit(rewrite.out) != 0) result = -1;
  if (dos_close(rewrite.out) != 0) result = -1;
  if (result != 0) {
    dos_unlink(settings_temp_path);
    add_to(
        &status, "%s",
        (read_broke ? failed_read(settings_path) : failed_write(settings_temp_path)).text.c_str());
    return settings_unchanged(status);
  }
  if (dos_rename(settings_temp_path, settings_path) != 0) {
    dos_unlink(settings_temp_path);
    return settings_unchanged(failure(kMsgSettingsNotReplaced, settings_path, settings_temp_path));
  }
  if (next_offset != nullptr) *next_offset = rewrite.next_offset;
  return Status{};
}

Status update_settings_file(SettingsFile& file, const RunClock& clock, const PageEntry* entry,
                            const char* new_last_modified, int32_t resume_offset, bool updated,
                            int32_t* next_offset) {
  BlockResult result;
  result.updated = updated;
  copy_text(result.name, sizeof result.name, entry->name);
  copy_text(result.new_last_modified, sizeof result.new_last_modified, new_last_modified);
  result.new_etag[0] = '\0';
  result.records_move = false;
  result.moved_url[0] = '\0';
  Status status;
  DosFile* in = open_or_fail(file.settings_path, "r", &status);
  if (in == nullptr) return status;
  locate_block(in, resume_offset, &result.block_ordinal, &result.resume_lines);
  dos_close(in);
  return update_settings_blocks(file, clock, &result, 1, resume_offset, next_offset);
}
