// The record of a page read ahead, kept in its slot's work file until
// the page's turn: a version byte, then each field in turn, a number as
// four bytes (low first), a text as its length in two bytes and its
// bytes, so that a record written by one build is never read as another
// layout.
#include <cstdint>
#include <cstring>

#include "fetch/fetch.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/messages.h"

namespace {

// Writes a PageEntry into its slot's entry file and reads it back. save_queued_entry passes the
// fields through the put helpers and load_queued_entry takes them through the get helpers in the
// same order, as nothing in the record names a field. Each side carries a failed flag that, once
// set, turns later transfers into no-ops, so the field lists need no checks between them and the
// flag is judged at the end. A change to a field's order, width or meaning belongs in both
// functions, with the version raised.
constexpr unsigned char kRecordVersion = 5;

struct RecordOut {
  DosFile* file;
  bool failed;
};

void put_bytes(RecordOut* out, const void* data, size_t size) {
  if (!out->failed && dos_write(out->file, data, size) != 0) out->failed = true;
}

void put_number(RecordOut* out, int32_t value) {
  // Unsigned, so that the shifts work on the plain bit pattern: -1 goes out as FF FF FF FF, 300 as
  // 2C 01 00 00.
  uint32_t v = static_cast<uint32_t>(value);
  unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                            static_cast<unsigned char>(v >> 16),
                            static_cast<unsigned char>(v >> 24)};
  put_bytes(out, bytes, sizeof bytes);
}

void put_text(RecordOut* out, const char* text) {
  // Two bytes count at most 65535, so a text must be no longer than that.
  size_t length = std::strlen(text);
  unsigned char bytes[2] = {static_cast<unsigned char>(length),
                            static_cast<unsigned char>(length >> 8)};
  put_bytes(out, bytes, sizeof bytes);
  put_bytes(out, text, length);
}

struct RecordIn {
  DosFile* file;
  bool failed;
};

// A short read is a failure too, so a truncated record fails at the field where it was cut. data
// may then be partly filled and must not be used.
bool get_bytes(RecordIn* in, void* data, size_t size) {
  if (!in->failed && dos_read(in->file, data, size) != size) in->failed = true;
  return !in->failed;
}

int32_t get_number(RecordIn* in) {
  unsigned char bytes[4] = {};
  if (!get_bytes(in, bytes, sizeof bytes)) return 0;
  // Each byte is widened before its shift: as a plain int, a top byte of 128 or more would be
  // shifted into the sign bit.
  uint32_t v =
      bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
  return static_cast<int32_t>(v);
}

// A number that must lie between low and high.
int32_t get_bounded(RecordIn* in, int32_t low, int32_t high) {
  int32_t value = get_number(in);
  if (value < low || value > high) in->failed = true;
  // A failed read yields 0, which may lie within the range, so the flag decides and not the value.
  // Counts have low 0, so after a failure their loops do not run.
  return in->failed ? low : value;
}

// A text into text of size bytes: one that does not fit fails the read.
void get_text(RecordIn* in, char* text, size_t size) {
  text[0] = '\0';
  unsigned char bytes[2] = {};
  if (!get_bytes(in, bytes, sizeof bytes)) return;
  size_t length = bytes[0] | size_t{bytes[1]} << 8;
  // The terminator needs a byte as well: a 16-byte buffer takes 15 bytes of text at most.
  if (length >= size) {
    in->failed = true;
    return;
  }
  if (get_bytes(in, text, length)) text[length] = '\0';
  // put_text writes no NUL, so one inside the text means a damaged record. The flag is tested
  // first because after a failed read the buffer may not hold length bytes.
  if (in->failed || std::memchr(text, '\0', length) != nullptr) {
    in->failed = true;
    text[0] = '\0';
  }
}

}  // namespace

Status save_queued_entry(WorkDirectory& work, const PageEntry* entry, int number) {
  WorkSlot slot;
  Status status = work_slot(work, number, &slot);
  if (!status.ok()) return status;
  // Binary mode, since a byte of a number or length may equal LF or Ctrl-Z, which text mode would
  // alter or take as the end.
  RecordOut out = {dos_open(slot.entry, "wb!~"), false};
  if (out.file == nullptr) return failure(kMsgCannotOpen, slot.entry);
  put_bytes(&out, &kRecordVersion, 1);
  put_text(&out, entry->save_dir);
  // The pointer is stored as an offset into save_dir, as an address would mean nothing in the
  // entry it is loaded into; -1 stands for null.
  put_number(&out, entry->save_dir_end != nullptr
                       ? static_cast<int32_t>(entry->save_dir_end - entry->save_dir)
                       : -1);
  put_number(&out, entry->backup);
  put_number(&out, entry->due);
  put_text(&out, entry->name);
  put_text(&out, entry->url);
  put_text(&out, entry->save_file);
  put_text(&out, entry->last_modified);
  put_text(&out, entry->etag);
  put_text(&out, entry->moved_url);
  put_number(&out, static_cast<int32_t>(entry->header_change));
  put_number(&out, static_cast<int32_t>(entry->on_error));
  put_number(&out, entry->fetch_ahead);
  put_number(&out, static_cast<int32_t>(entry->change));
  put_number(&out, entry->ignore_count);
  for (int16_t i = 0; i < entry->ignore_count; ++i) put_text(&out, entry->ignore[i]);
  put_number(&out, entry->select_count);
  for (int16_t i = 0; i < entry->select_count; ++i) put_text(&out, entry->select[i]);
  put_number(&out, entry->header_select_count);
  for (int16_t i = 0; i < entry->header_select_count; ++i) put_text(&out, entry->header_select[i]);
  put_number(&out, entry->any_order);
  put_text(&out, entry->passed_over);
  put_number(&out, entry->interval);
  put_number(&out, entry->last_check);
  put_number(&out, entry->resume_lines);
  put_number(&out, entry->text_utf8);
  put_number(&out, entry->header_history);
  put_number(&out, entry->history);
  // Closed even after a failed write, and checked, as buffered bytes may fail to reach the disk
  // only here.
  bool closed = dos_close(out.file) == 0;
  return !out.failed && closed ? Status{} : failure(kMsgWriteFailed, slot.entry);
}

// The entry is filled as the reading goes, so after a failed read it holds a mix of read values
// and defaults and must not be used.
Status load_queued_entry(WorkDirectory& work, PageEntry* entry, int number) {
  WorkSlot slot;
  Status status = work_slot(work, number, &slot);
  if (!status.ok()) return status;
  RecordIn in = {dos_open(slot.entry, "rb"), false};
  if (in.file == nullptr) return failure(kMsgCannotOpen, slot.entry);
  unsigned char version = 0;
  if (get_bytes(&in, &version, 1) && version != kRecordVersion) in.failed = true;
  get_text(&in, entry->save_dir, sizeof entry->save_dir);
  // save_dir must be read first, as its length is the upper bound. With 7 bytes of text, -1 to 7
  // pass, 7 pointing at the terminator.
  int32_t end = get_bounded(&in, -1, static_cast<int32_t>(std::strlen(entry->save_dir)));
  entry->save_dir_end = end >= 0 ? entry->save_dir + end : nullptr;
  entry->backup = get_bounded(&in, 0, 1) != 0;
  entry->due = get_bounded(&in, 0, 1) != 0;
  get_text(&in, entry->name, sizeof entry->name);
  get_text(&in, entry->url, sizeof entry->url);
  get_text(&in, entry->save_file, sizeof entry->save_file);
  get_text(&in, entry->last_modified, sizeof entry->last_modified);
  get_text(&in, entry->etag, sizeof entry->etag);
  get_text(&in, entry->moved_url, sizeof entry->moved_url);
  entry->header_change = static_cast<ChangeRule>(get_bounded(&in, 0, 1));
  entry->on_error = static_cast<ErrorRule>(get_bounded(&in, 0, 1));
  // The range is checked before the narrowing cast: 40000 fails the read instead of wrapping to
  // -25536.
  entry->fetch_ahead = static_cast<int16_t>(get_bounded(&in, 0, INT16_MAX));
  entry->change = static_cast<ChangeRule>(get_bounded(&in, 0, 1));
  entry->ignore_count =
      static_cast<int16_t>(get_bounded(&in, 0, static_cast<int32_t>(kMaxIgnoreTexts)));
  for (int16_t i = 0; i < entry->ignore_count; ++i)
    get_text(&in, entry->ignore[i], sizeof entry->ignore[i]);
  entry->select_count =
      static_cast<int16_t>(get_bounded(&in, 0, static_cast<int32_t>(kMaxSelects)));
  for (int16_t i = 0; i < entry->select_count; ++i)
    get_text(&in, entry->select[i], sizeof entry->select[i]);
  entry->header_select_count =
      static_cast<int16_t>(get_bounded(&in, 0, static_cast<int32_t>(kMaxSelects)));
  for (int16_t i = 0; i < entry->header_select_count; ++i)
    get_text(&in, entry->header_select[i], sizeof entry->header_select[i]);
  entry->any_order = get_bounded(&in, 0, 1) != 0;
  get_text(&in, entry->passed_over, sizeof entry->passed_over);
  entry->interval = static_cast<int16_t>(get_bounded(&in, 0, INT16_MAX));
  entry->last_check = get_number(&in);
  entry->resume_lines = get_bounded(&in, 0, INT32_MAX);
  entry->text_utf8 = get_bounded(&in, 0, 1) != 0;
  entry->header_history = static_cast<int16_t>(get_bounded(&in, 0, kMaxHistory));
  entry->history = static_cast<int16_t>(get_bounded(&in, 0, kMaxHistory));
  // Nothing may follow the record's last field.
  unsigned char extra;
  // A spare byte fails the record even when every field was read well.
  bool whole = !in.failed && dos_read(in.file, &extra, 1) == 0;
  dos_close(in.file);  // read only
  return whole ? Status{} : failure(kMsgReadFailed, slot.entry);
}
