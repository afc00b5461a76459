// Comparing a fetched page with its stored copy, for pages whose change
// is seen by their content: both read as DOS text and streamed, or, for
// a page watched by its text, the watched texts of both.
#include <cstring>

#include "copy/stored_copy.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/html_text.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr size_t kChunkSize = 4096;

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
  bool same = (binary || !answer->html || skip_added_lines(copy, body)) && same_text(body, copy);
  dos_close(body);
  dos_close(copy);
  return same ? 0 : 1;
}

namespace {

// The most bytes of a page read for its watched text: beyond it no page
// holds kMaxPageText of text worth comparing.
constexpr size_t kMaxWatchedBytes = 8 * kMaxPageText;

}  // namespace

Status page_watched_text(const std::string& bytes, const FetchAnswer& answer,
                         const char* server_charset, const WatchRules& rules, WatchedText* text) {
  char charset[kCharsetSize];
  choose_page_charset(bytes.data(), bytes.size(), server_charset, charset);
  return watch_page_text(bytes, charset, page_kind(answer.media_type, bytes), rules, text);
}

int compare_watched_text(const PageEntry* entry, const WorkSlot& slot, const FetchAnswer& answer,
                         const WatchRules& rules, Status* status) {
  *status = {};
  std::string body;
  int read = read_whole_file(slot.response_body, kMaxWatchedBytes, &body);
  if (read < 0) {
    *status = failure(kMsgCannotOpen, shown_name(slot.response_body, slot.shown_body));
    return -1;
  }
  WatchedText after;
  *status = page_watched_text(body, answer, answer.charset, rules, &after);
  if (!status->ok()) return -1;
  char target[kPathSize];
  std::string copy;
  if (page_file_path(entry, target, sizeof target) != 0 ||
      read_whole_file(target, kMaxWatchedBytes, &copy) < 0)
    return 1;
  WatchedText before;
  // The copy came from the same address: what the server says of its
  // charset holds for it too, where it declares none of its own.
  if (!page_watched_text(copy, answer, answer.charset, rules, &before).ok()) return 1;
  return same_watched_text(before, after, rules.any_order) ? 0 : 1;
}
