// Comparing a fetched page with its stored copy, for pages whose change
// is seen by their content: both read as DOS text, lines that hold one of
// the block's IGNORE texts left out, both files streamed.
#include <cstring>

#include "copy/stored_copy.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr size_t kChunkSize = 4096;

// The bytes of a line seen so far that a match may still begin in: the
// last ones, each with its Shift_JIS kind, so that a text is found across
// the parts of a long line and only where a character begins.
struct LineWindow {
  char bytes[kIgnoreTextSize + kLineSize];
  int16_t kinds[kIgnoreTextSize + kLineSize];
  size_t length;
  int16_t last_kind;
};

bool window_holds_text(const LineWindow& w, const PageEntry* entry) {
  for (int16_t t = 0; t < entry->ignore_count; ++t) {
    const char* text = entry->ignore[t];
    size_t text_length = std::strlen(text);
    for (size_t i = 0; i + text_length <= w.length; ++i) {
      if (w.kinds[i] != 2 && std::memcmp(w.bytes + i, text, text_length) == 0) return true;
    }
  }
  return false;
}

// Reads one line to its end. Returns false at the end of the text, with
// nothing read; else true with *ignored telling whether the line holds
// an IGNORE text.
bool read_line_checking(DosFile* file, const PageEntry* entry, bool* ignored) {
  char part[kLineSize];
  LineWindow w;
  w.length = 0;
  w.last_kind = 0;
  *ignored = false;
  bool any = false;
  int length;
  while ((length = read_line_part(file, part)) > 0) {
    any = true;
    for (int i = 0; i < length; ++i) {
      w.last_kind = static_cast<int16_t>(
          dos_sjis_next_kind(w.last_kind, static_cast<unsigned char>(part[i])));
      w.bytes[w.length] = part[i];
      w.kinds[w.length] = w.last_kind;
      ++w.length;
    }
    if (!*ignored && window_holds_text(w, entry)) *ignored = true;
    if (part_ends_line(part, length)) break;
    // Keep what a text could still begin in: fewer bytes than the longest.
    size_t keep = kIgnoreTextSize - 2;
    if (w.length > keep) {
      std::memmove(w.bytes, w.bytes + w.length - keep, keep);
      std::memmove(w.kinds, w.kinds + w.length - keep, keep * sizeof w.kinds[0]);
      w.length = keep;
    }
  }
  return any;
}

// Positions the file at the start of its next line that holds no IGNORE
// text. Returns false when no such line is left.
bool next_kept_line(DosFile* file, const PageEntry* entry) {
  for (;;) {
    int32_t start = dos_tell(file);
    bool ignored;
    if (!read_line_checking(file, entry, &ignored)) return false;
    if (!ignored) return dos_seek(file, start) == 0;
  }
}

// Reads the line at which both files stand. True when it is the same.
bool same_line(DosFile* a, DosFile* b) {
  char part_a[kLineSize];
  char part_b[kLineSize];
  for (;;) {
    int length_a = read_line_part(a, part_a);
    int length_b = read_line_part(b, part_b);
    if (length_a != length_b || std::memcmp(part_a, part_b, length_a) != 0) return false;
    if (length_a == 0 || part_ends_line(part_a, length_a)) return true;
  }
}

bool same_text(DosFile* a, DosFile* b) {
  char chunk_a[kChunkSize];
  char chunk_b[kChunkSize];
  for (;;) {
    size_t count_a = dos_read(a, chunk_a, sizeof chunk_a);
    size_t count_b = dos_read(b, chunk_b, sizeof chunk_b);
    if (count_a != count_b || std::memcmp(chunk_a, chunk_b, count_a) != 0) return false;
    if (count_a == 0) return true;
  }
}

bool same_kept_lines(DosFile* a, DosFile* b, const PageEntry* entry) {
  for (;;) {
    bool more_a = next_kept_line(a, entry);
    bool more_b = next_kept_line(b, entry);
    if (!more_a || !more_b) return more_a == more_b;
    if (!same_line(a, b)) return false;
  }
}

}  // namespace

bool stored_copy_is_body(const char* target, const WorkSlot& slot, FetchAnswer* answer) {
  bool binary = body_is_binary(slot, answer);
  DosFile* copy = dos_open(target, binary ? "rb" : "r");
  if (copy == nullptr) return false;
  DosFile* body = dos_open(slot.response_body, binary ? "rb" : "r");
  bool same = body != nullptr && (binary || !answer->html || skip_added_lines(copy, body)) &&
              same_text(body, copy);
  if (body != nullptr) dos_close(body);
  dos_close(copy);
  return same;
}

int compare_with_stored_copy(const PageEntry* entry, const WorkSlot& slot, FetchAnswer* answer,
                             Status* status) {
  *status = {};
  char target[kPathSize];
  if (page_file_path(entry, target, sizeof target) != 0)
    return 1;  // never stored; the store will say why
  // A binary page has no lines to leave out: its bytes are compared.
  bool binary = body_is_binary(slot, answer);
  DosFile* body = dos_open(slot.response_body, binary ? "rb" : "r");
  if (body == nullptr) {
    *status = failure(kMsgCannotOpen, shown_name(slot.response_body, slot.shown_body));
    return -1;
  }
  DosFile* copy = dos_open(target, binary ? "rb" : "r");
  if (copy == nullptr) {
    dos_close(body);
    return 1;
  }
  bool same = (binary || !answer->html || skip_added_lines(copy, body)) &&
              (entry->ignore_count == 0 || binary ? same_text(body, copy)
                                                  : same_kept_lines(body, copy, entry));
  dos_close(body);
  dos_close(copy);
  return same ? 0 : 1;
}
