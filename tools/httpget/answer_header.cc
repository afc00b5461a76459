// The header lines of every answer of a transfer: the final answer's go
// to the header file, and what they say of the body is kept for it.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

// The status code of a status line ("HTTP/1.1 404 Not Found"), or 0.
long status_of(const char* status_line) {
  const char* code = std::strchr(status_line, ' ');
  return code != nullptr ? std::atol(code + 1) : 0;
}

bool is_interim(const char* status_line) {
  const char* code = std::strchr(status_line, ' ');
  return code != nullptr && code[1] == '1';
}

// Called with the status line of every answer: after a permanent
// redirect, or a chain of them, the address it led to is the page's new
// one, which the user may want in the settings file.
void note_redirect(Transfer* t) {
  long status = status_of(t->status_line);
  if (status >= 100 && status < 200) return;  // an interim answer
  if (t->answers > 0) {
    if (t->moved_for_good && (t->last_status == 301 || t->last_status == 308)) {
      char* url = nullptr;
      curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &url);
      if (url != nullptr && std::strlen(url) < sizeof t->moved_url)
        std::memcpy(t->moved_url, url, std::strlen(url) + 1);
    } else {
      t->moved_for_good = false;
    }
  }
  t->last_status = status;
  ++t->answers;
}

// Appends a coding, or a list of them, to a list ("gzip, deflate").
// False when it does not fit.
bool append_coding(char* list, size_t size, const char* coding, size_t length) {
  size_t used = std::strlen(list);
  int n = std::snprintf(list + used, size - used, "%s%.*s", used > 0 ? ", " : "",
                        static_cast<int>(length), coding);
  return n >= 0 && static_cast<size_t>(n) < size - used;
}

// The largest Content-Length of the answer whose header has just ended
// that can hold a page within the limit: a coded body is the page and
// the codings' frames, which grow a page that does not compress by a few
// bytes in every few KB. A status without a body has no limit: a 304
// may give the length of the page it stands for.
long long allowed_length(const Transfer* t) {
  long status = status_of(t->status_line);
  if (status < 200 || status > 299 || status == 204) return LLONG_MAX;
  bool coded = t->transfer_codings[0] != '\0' ||
               (t->codings[0] != '\0' && !starts_with_ignoring_case(t->codings, "identity"));
  return coded ? t->max_size + t->max_size / 1024 + 1024 : t->max_size;
}

// The blank line after a header. False to stop the transfer.
bool end_header(Transfer* t) {
  if (is_interim(t->status_line)) return true;
  t->header_complete = true;
  // A page that says it is larger than the limit is refused now, not
  // after the server has sent the limit's worth or stalled.
  if (t->content_length > allowed_length(t)) {
    t->too_large = true;
    return false;
  }
  return true;
}

// A status line, which starts the header file afresh so that only the
// final response's header stays. False to stop the transfer.
bool start_answer(Transfer* t, const char* data, size_t length) {
  if (t->header_started) {
    if (dos_close(t->header) != 0) {
      t->header = nullptr;
      note_write_failure(t, t->header_path);
      return false;
    }
    t->header = dos_open(t->header_path, "w!~");
    if (t->header == nullptr) {
      note_write_failure(t, t->header_path);
      return false;
    }
  }
  size_t kept = length < sizeof t->status_line ? length : sizeof t->status_line - 1;
  std::memcpy(t->status_line, data, kept);
  t->status_line[kept] = '\0';
  note_redirect(t);
  t->header_complete = false;
  t->codings[0] = '\0';
  t->codings_bad = false;
  t->content_length = -1;
  t->chunked = false;
  t->transfer_codings[0] = '\0';
  t->close_notify_seen = false;
  t->awaiting_status = false;
  t->answer_lines = 1;
  return true;
}

// chunked is libcurl's to undo; any other coding, such as gzip under the
// chunks, is the decoder's, as a content coding is.
void note_transfer_codings(Transfer* t, const char* data, size_t length) {
  for (const char* p = data + 18; p < data + length;) {
    p += std::strspn(p, ", \t");
    size_t n = std::strcspn(p, ", \t\r\n");
    if (p + n > data + length) n = static_cast<size_t>(data + length - p);
    if (n == 0) break;
    if (n == 7 && starts_with_ignoring_case(p, "chunked")) {
      t->chunked = true;
    } else if (!append_coding(t->transfer_codings, sizeof t->transfer_codings, p, n)) {
      t->codings_bad = true;
    }
    p += n;
  }
}

// Two fields of Content-Encoding are one list: each coding is undone.
void note_content_codings(Transfer* t, const char* data, size_t length) {
  const char* value = data + 17;
  size_t value_length = length - 17;
  while (value_length > 0 && (*value == ' ' || *value == '\t')) ++value, --value_length;
  if (!append_coding(t->codings, sizeof t->codings, value, value_length)) t->codings_bad = true;
}

// What a header line says of the body. False to stop the transfer.
bool note_field(Transfer* t, const char* data, size_t length) {
  if (length > 18 && starts_with_ignoring_case(data, "Transfer-Encoding:")) {
    note_transfer_codings(t, data, length);
  } else if (length > 15 && starts_with_ignoring_case(data, "Content-Length:")) {
    // A second length that differs leaves no way to know where the
    // body ends.
    long long value = std::atoll(data + 15);
    if (t->content_length >= 0 && value != t->content_length) {
      t->lengths_differ = true;
      return false;
    }
    t->content_length = value;
  } else if (length > 17 && starts_with_ignoring_case(data, "Content-Encoding:")) {
    note_content_codings(t, data, length);
  }
  return true;
}

}  // namespace

void note_write_failure(Transfer* transfer, const char* path) {
  if (transfer->write_failed) return;  // the first failure is the one to tell
  transfer->write_failed = true;
  transfer->failed_path = path;
  transfer->failed_error = errno;
}

size_t on_header(char* data, size_t size, size_t count, void* context) {
  Transfer* t = static_cast<Transfer*>(context);
  size_t total = size * count;
  t->header_bytes += static_cast<long long>(total);
  if (t->header_bytes > kMaxHeaderBytes) {
    t->header_too_large = true;
    return 0;
  }
  size_t length = total;
  while (length > 0 && (data[length - 1] == '\n' || data[length - 1] == '\r')) --length;
  if (length == 0) return end_header(t) ? total : 0;
  bool status_line = length >= 5 && std::memcmp(data, "HTTP/", 5) == 0;
  ++t->answer_lines;
  if (!status_line && t->header_complete) return total;  // a trailer: no part of the header
  if (status_line ? !start_answer(t, data, length) : !note_field(t, data, length)) return 0;
  // The names this program adds of its own are no server's to send.
  if (!status_line && starts_with_ignoring_case(data, kOwnFieldPrefix)) return total;
  t->header_started = true;
  if (dos_write(t->header, data, length) != 0 || dos_write(t->header, "\n", 1) != 0) {
    note_write_failure(t, t->header_path);
    return 0;
  }
  return total;
}
