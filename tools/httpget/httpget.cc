// httpget.exe: fetches one URL as an order file says.
//
//   httpget.exe @ORDER-FILE
//
// The order file (DOS text) holds four lines:
//   URI: <http or https URL>
//   Request-Header: <file whose every line is sent as a request header>
//   Response-Header: <file that receives the status line and header lines>
//   Response-Entity-Body: <file that receives the body>
// The paths are DOS paths, mapped to the host as ZEB maps them. Redirects
// are followed; the header file gets the final response's header (DOS
// text), after a redirect followed by "Httpget-Final-URL: <URL>" and,
// when the redirects were permanent (301, 308), "Httpget-Moved-To:
// <URL>" (a server's own fields of these names are dropped); the body
// file its body, its gzip or deflate content and transfer codings
// undone but otherwise byte for byte. Exit status 0 for a final status
// of 2xx or 304; 1 when the fetch failed; 2 for a usage error or a local
// file that could not be read or written. Every failure prints one line
// on the error stream.
//
// Time limits: connecting 30 s, the whole transfer 300 s, and a transfer
// that receives less than a byte a second for 30 s is cut short. The
// environment variables HTTPGET_CONNECT_TIMEOUT, HTTPGET_TIMEOUT and
// HTTPGET_STALL_TIMEOUT change them (whole seconds). A page larger than
// 64 MiB once decoded (HTTPGET_MAX_SIZE, in bytes) fails the fetch, and
// what was written of it is removed, at once when its Content-Length
// says so; so does a header of more than 300 KB. Control bytes in a
// message are shown as \xNN.
//
// The transfer is libcurl's; the content codings are undone here, with
// zlib, so that a compressed stream that does not reach its end is
// refused rather than stored cut short.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace {

constexpr char kUserAgent[] = "httpget/1.0";
constexpr char kFetcherVersion[] = "2.0";
constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kTotalTimeoutSeconds = 300;
// A transfer that receives less than kStallBytesPerSecond for this long
// is cut short: a server that accepted and then sends nothing would
// otherwise hold the run for the whole total time.
constexpr long kStallSeconds = 30;
constexpr long kStallBytesPerSecond = 1;
constexpr long kMaxTimeoutSeconds = 86400;
// The largest page, decoded, that is stored: what a server sends beyond
// it would only fill the disk. HTTPGET_MAX_SIZE changes it.
constexpr long long kDefaultMaxSize = 64LL * 1024 * 1024;
constexpr long long kLargestMaxSize = 1LL << 40;
// The most header bytes of all the answers of one fetch, redirects and
// trailers included: real headers are a few KB, and a server that sends
// header lines without end would otherwise fill the disk.
constexpr long long kMaxHeaderBytes = 300 * 1024;
// The header fields this program adds after a redirected answer's.
constexpr char kOwnFieldPrefix[] = "Httpget-";
constexpr char kFinalUrlField[] = "Httpget-Final-URL: ";
constexpr char kMovedUrlField[] = "Httpget-Moved-To: ";
// Where OpenSSL finds trusted certificates one by one, by their hashes,
// when no bundle is named: reading a whole bundle costs more than the
// rest of a start.
constexpr char kSystemCertDir[] = "/etc/ssl/certs";

// The time limits of one transfer, in seconds.
struct Limits {
  long connect;
  long total;
  long stall;
};

constexpr int kExitFetchFailed = 1;
constexpr int kExitLocalError = 2;

constexpr size_t kValueSize = 2048;
constexpr size_t kLineSize = kValueSize + 64;

struct Order {
  char uri[kValueSize];
  char request_header[kValueSize];
  char response_header[kValueSize];
  char response_body[kValueSize];
};

// The body's content codings, gzip and deflate, undone by zlib in the
// reverse of the order the server applied them.
constexpr int kMaxCodings = 4;
struct Stage {
  bool raw_tried;  // deflate without its zlib wrapper, as some servers send it
  bool produced;
  bool ended;
  z_stream z;
};
struct Decoder {
  int count;
  Stage stages[kMaxCodings];
};

// The state of the transfer, shared with libcurl's callbacks, which stop
// it by returning 0 and leave the reason here.
struct Transfer {
  const char* uri;  // as ordered, for the messages
  const char* header_path;
  const char* body_path;
  DosFile* header;
  DosFile* body;
  bool header_started;   // a line of the current response was written
  bool header_complete;  // the current response's header reached its blank line
  long long header_bytes;
  bool header_too_large;
  long long content_length;    // the current response's, -1 without one
  bool chunked;                // its body comes in chunks
  char transfer_codings[256];  // its Transfer-Encoding codings other than chunked, joined
  bool awaiting_status;        // a request went out and no status line has come back
  // The sockets opened for it since its last request: a request on any
  // other goes over a connection kept from before.
  curl_socket_t opened[4];
  int opened_count;
  int answer_lines;     // the lines of the current answer's header so far
  bool lengths_differ;  // it has two Content-Length fields that differ
  bool write_failed;
  const char* failed_path;
  int failed_error;
  char status_line[256];  // the current response's, for messages
  char codings[256];      // its Content-Encoding fields, joined
  bool codings_bad;       // they, or its transfer codings, are too long to keep
  long long max_size;     // of the decoded body
  long long body_size;    // so far
  bool too_large;
  bool body_started;
  Decoder decoder;
  char decode_error[300];  // why the content could not be decoded
  CURL* curl;
  // The redirects: the status of the last answer, whether every one so
  // far was permanent (301, 308), and the address those led to.
  int answers;
  long last_status;
  bool moved_for_good;
  char moved_url[kValueSize];
  const void* ssl;         // the TLS connection the body came over, once known
  bool close_notify_seen;  // its peer said it closes, as it must before a body without length ends
};

// How an order ended: its exit status, and its one line of message
// (empty when it went well), as the program says them for one order.
constexpr size_t kMessageSize = kLineSize * 8;
struct Outcome {
  int status;
  char message[kMessageSize];
};

// Sets the outcome's status and message. A server's words (a reason
// phrase, a redirect's URL, the detail of what it sent) reach the
// terminal: a control byte among them is shown, never obeyed. Returns
// false, for the caller to return.
bool settle(Outcome* outcome, int status, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool settle(Outcome* outcome, int status, const char* format, ...) {
  char text[kLineSize * 2];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  size_t length =
      static_cast<size_t>(std::snprintf(outcome->message, sizeof outcome->message, "httpget: "));
  // C1 controls too, as ZEB shows a server's words: in UTF-8 (C2 80 to
  // C2 9F), and a byte 0x80 to 0x9F that begins no character. Other
  // characters, UTF-8 or Shift_JIS, go whole.
  auto trail = [](unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; };
  auto utf8_length = [](const unsigned char* c) -> size_t {
    size_t size = c[0] >= 0xC2 && c[0] <= 0xDF   ? 2
                  : c[0] >= 0xE0 && c[0] <= 0xEF ? 3
                  : c[0] >= 0xF0 && c[0] <= 0xF4 ? 4
                                                 : 0;
    for (size_t i = 1; i < size; ++i)
      if ((c[i] & 0xC0) != 0x80) return 0;
    return size;
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != '\0' && length + 9 < sizeof outcome->message) {
    size_t control = *p < 0x20 || *p == 0x7F                                    ? 1
                     : *p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F               ? 2
                     : *p >= 0x80 && *p <= 0x9F && (*p == 0x80 || !trail(p[1])) ? 1
                                                                                : 0;
    if (control > 0) {
      for (; control > 0; --control, ++p)
        length += std::snprintf(outcome->message + length, sizeof outcome->message - length,
                                "\\x%02x", *p);
      continue;
    }
    size_t size = *p < 0x80 ? 1 : utf8_length(p);
    if (size == 0)
      size = ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) && trail(p[1]) ? 2 : 1;
    if (length + size + 1 >= sizeof outcome->message) break;
    std::memcpy(outcome->message + length, p, size);
    length += size;
    p += size;
  }
  outcome->message[length] = '\0';
  outcome->status = status;
  return false;
}

[[noreturn]] void end_with(const Outcome& outcome) {
  if (outcome.message[0] != '\0') dos_printf(dos_stderr(), "%s\n", outcome.message);
  dos_exit(outcome.status);
}

// For what ends the whole program: its usage and its environment.
[[noreturn]] void fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fail(int status, const char* format, ...) {
  char text[kLineSize * 2];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static Outcome outcome;
  settle(&outcome, status, "%s", text);
  end_with(outcome);
}

bool starts_with_ignoring_case(const char* text, const char* key) {
  for (; *key != '\0'; ++text, ++key) {
    char a = *text, b = *key;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Reads one line without its line end. Returns 1, 0 at the end of the
// file, -1 after settling the outcome for a line too long for the buffer.
int read_line(DosFile* file, const char* path, char* line, size_t size, Outcome* outcome) {
  if (dos_gets(line, static_cast<int>(size), file) == nullptr) return 0;
  size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') {
    line[length - 1] = '\0';
  } else if (length == size - 1) {
    return settle(outcome, kExitLocalError, "%s: line too long", path) ? 1 : -1;
  }
  return 1;
}

bool read_order(const char* path, Order* order, Outcome* outcome) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    return settle(outcome, kExitLocalError, "cannot read order file %s: %s", path,
                  std::strerror(errno));
  struct Field {
    const char* key;
    char* value;
  } fields[] = {{"URI:", order->uri},
                {"Request-Header:", order->request_header},
                {"Response-Header:", order->response_header},
                {"Response-Entity-Body:", order->response_body}};
  for (Field& field : fields) field.value[0] = '\0';
  char line[kLineSize];
  int read;
  bool fits = true;
  while (fits && (read = read_line(file, path, line, sizeof line, outcome)) > 0) {
    for (Field& field : fields) {
      if (!starts_with_ignoring_case(line, field.key)) continue;
      const char* value = line + std::strlen(field.key);
      while (*value == ' ' || *value == '\t') ++value;
      if (std::strlen(value) >= kValueSize) {
        fits = settle(outcome, kExitLocalError, "%s: %s value too long", path, field.key);
        break;
      }
      std::strcpy(field.value, value);
      break;
    }
  }
  dos_close(file);
  if (!fits || read < 0) return false;
  for (const Field& field : fields) {
    if (field.value[0] == '\0')
      return settle(outcome, kExitLocalError, "order file %s has no %s line", path, field.key);
  }
  return true;
}

// Every non-empty line of the request header file, as it stands, into
// *headers, with the codings undone here asked for unless a line asks
// for its own. Returns false after settling the outcome.
bool read_request_headers(const char* path, curl_slist** headers, Outcome* outcome) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    return settle(outcome, kExitLocalError, "cannot read request header file %s: %s", path,
                  std::strerror(errno));
  bool names_encoding = false;
  char line[kLineSize];
  int read;
  while ((read = read_line(file, path, line, sizeof line, outcome)) > 0) {
    if (line[0] == '\0') continue;
    if (starts_with_ignoring_case(line, "Accept-Encoding:")) names_encoding = true;
    curl_slist* grown = curl_slist_append(*headers, line);
    if (grown == nullptr) {
      read = settle(outcome, kExitLocalError, "out of memory") ? 0 : -1;
      break;
    }
    *headers = grown;
  }
  dos_close(file);
  if (read < 0) return false;
  if (!names_encoding) {
    curl_slist* grown = curl_slist_append(*headers, "Accept-Encoding: deflate, gzip");
    if (grown == nullptr) return settle(outcome, kExitLocalError, "out of memory");
    *headers = grown;
  }
  return true;
}

DosFile* open_output(const char* path, const char* mode, Outcome* outcome) {
  DosFile* file = dos_open(path, mode);  // never through a symbolic link
  if (file == nullptr)
    settle(outcome, kExitLocalError, "cannot write %s: %s", path, std::strerror(errno));
  return file;
}

void note_write_failure(Transfer* transfer, const char* path) {
  if (transfer->write_failed) return;  // the first failure is the one to tell
  transfer->write_failed = true;
  transfer->failed_path = path;
  transfer->failed_error = errno;
}

// A limit from the environment variable name, or fallback when it is not
// set; a value that is no whole number of seconds from 1 to a day ends the
// program.
long limit_from_environment(const char* name, long fallback) {
  const char* value = dos_getenv(name);
  if (value == nullptr || value[0] == '\0') return fallback;
  long seconds = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || seconds > kMaxTimeoutSeconds)
      fail(kExitLocalError, "%s=%s: not a number of seconds from 1 to %ld", name, value,
           kMaxTimeoutSeconds);
    seconds = seconds * 10 + (*p - '0');
  }
  if (seconds < 1 || seconds > kMaxTimeoutSeconds)
    fail(kExitLocalError, "%s=%s: not a number of seconds from 1 to %ld", name, value,
         kMaxTimeoutSeconds);
  return seconds;
}

// The page size limit from HTTPGET_MAX_SIZE (bytes), or the default; a
// value that is no whole number from 1 on ends the program.
long long max_size_from_environment() {
  const char* value = dos_getenv("HTTPGET_MAX_SIZE");
  if (value == nullptr || value[0] == '\0') return kDefaultMaxSize;
  long long bytes = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || bytes > kLargestMaxSize)
      fail(kExitLocalError, "HTTPGET_MAX_SIZE=%s: not a number of bytes from 1 to %lld", value,
           kLargestMaxSize);
    bytes = bytes * 10 + (*p - '0');
  }
  if (bytes < 1 || bytes > kLargestMaxSize)
    fail(kExitLocalError, "HTTPGET_MAX_SIZE=%s: not a number of bytes from 1 to %lld", value,
         kLargestMaxSize);
  return bytes;
}

// Which limit ended a transfer that timed out: connecting, the total
// time, or the stall.
bool report_timeout(Outcome* outcome, const char* uri, double connected, double total,
                    const Limits& limits) {
  if (connected <= 0)
    return settle(outcome, kExitFetchFailed,
                  "%s: no connection within %ld s (HTTPGET_CONNECT_TIMEOUT)", uri, limits.connect);
  if (total + 1 < static_cast<double>(limits.total))
    return settle(outcome, kExitFetchFailed,
                  "%s: the server stalled: less than %ld byte a second for %ld s", uri,
                  kStallBytesPerSecond, limits.stall);
  return settle(outcome, kExitFetchFailed, "%s: not done within %ld s (HTTPGET_TIMEOUT)", uri,
                limits.total);
}

// The reason phrase of a status line ("HTTP/1.1 404 Not Found"), or "".
const char* reason_phrase(const char* status_line) {
  const char* p = std::strchr(status_line, ' ');
  if (p == nullptr) return "";
  p = std::strchr(p + 1, ' ');
  return p != nullptr ? p + 1 : "";
}

bool is_interim(const char* status_line) {
  const char* code = std::strchr(status_line, ' ');
  return code != nullptr && code[1] == '1';
}

// The stages of a list of codings ("gzip, deflate"), in the order
// applied, added after those of the decoder; false for one not known.
bool add_codings(Decoder* d, const char* list) {
  for (const char* p = list; *p != '\0';) {
    p += std::strspn(p, ", \t");
    size_t length = std::strcspn(p, ", \t");
    if (length == 0) break;
    bool identity = length == 8 && starts_with_ignoring_case(p, "identity");
    bool known = (length == 4 && starts_with_ignoring_case(p, "gzip")) ||
                 (length == 6 && starts_with_ignoring_case(p, "x-gzip")) ||
                 (length == 7 && starts_with_ignoring_case(p, "deflate"));
    p += length;
    if (identity) continue;
    if (!known || d->count == kMaxCodings) return false;
    Stage& st = d->stages[d->count++];
    st = {};
    inflateInit2(&st.z, MAX_WBITS + 32);  // a gzip or a zlib wrapper
  }
  return true;
}

// The body's codings: the content codings, then the transfer codings the
// server applied over them. Every stage tells gzip from zlib by the
// stream's own wrapper, so the order in which they stand does not
// matter, only how many there are. Fills why with
// the field whose coding is not known, and returns false, for that.
bool start_decoder(Transfer* t, char* why, size_t size) {
  Decoder* d = &t->decoder;
  d->count = 0;
  if (!add_codings(d, t->codings)) {
    std::snprintf(why, size, "Content-Encoding: %s", t->codings);
    return false;
  }
  if (!add_codings(d, t->transfer_codings)) {
    std::snprintf(why, size, "Transfer-Encoding: %s", t->transfer_codings);
    return false;
  }
  return true;
}

void end_decoder(Decoder* d) {
  for (int i = 0; i < d->count; ++i) inflateEnd(&d->stages[i].z);
  d->count = 0;
}

// Decoded bytes of the body, into the body file. False when the transfer
// must stop (the size limit, or a write that failed).
bool write_body(Transfer* t, const char* data, size_t size) {
  // Counted as decoded: a small compressed answer can unfold without end.
  t->body_size += static_cast<long long>(size);
  if (t->body_size > t->max_size) {
    t->too_large = true;
    return false;
  }
  if (dos_write(t->body, data, size) != 0) {
    note_write_failure(t, t->body_path);
    return false;
  }
  return true;
}

// Passes data through the stages from index on, then into the body file.
// A stage that ends with input left takes it as the next member of the
// same coding, as gzip allows. False when the transfer must stop.
bool decode(Transfer* t, int index, const char* data, size_t size) {
  Decoder* d = &t->decoder;
  if (index == d->count) return write_body(t, data, size);
  Stage& st = d->stages[index];
  st.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  st.z.avail_in = static_cast<uInt>(size);
  while (st.z.avail_in > 0) {
    if (st.ended) {
      // Another member follows the one that ended.
      inflateReset(&st.z);
      st.ended = false;
    }
    char out[16384];
    st.z.next_out = reinterpret_cast<Bytef*>(out);
    st.z.avail_out = sizeof out;
    int status = inflate(&st.z, Z_NO_FLUSH);
    if (status == Z_DATA_ERROR && !st.produced && !st.raw_tried) {
      st.raw_tried = true;
      inflateEnd(&st.z);
      st.z = {};
      inflateInit2(&st.z, -MAX_WBITS);
      st.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
      st.z.avail_in = static_cast<uInt>(size);
      continue;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      std::snprintf(t->decode_error, sizeof t->decode_error, "%s",
                    st.z.msg != nullptr ? st.z.msg : "bad data");
      return false;
    }
    size_t produced = sizeof out - st.z.avail_out;
    if (produced > 0) st.produced = true;
    if (produced > 0 && !decode(t, index + 1, out, produced)) return false;
    if (status == Z_STREAM_END) st.ended = true;
    if (status == Z_BUF_ERROR && produced == 0) break;
  }
  return true;
}

// True when every coding's stream reached its end: one cut short is not
// the page.
bool decoder_done(const Decoder* d) {
  for (int i = 0; i < d->count; ++i)
    if (!d->stages[i].ended) return false;
  return true;
}

// Called with the status line of every answer: after a permanent
// redirect, or a chain of them, the address it led to is the page's new
// one, which the user may want in the settings file.
void note_redirect(Transfer* t) {
  const char* code = std::strchr(t->status_line, ' ');
  long status = code != nullptr ? std::atol(code + 1) : 0;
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
  const char* code = std::strchr(t->status_line, ' ');
  long status = code != nullptr ? std::atol(code + 1) : 0;
  if (status < 200 || status > 299 || status == 204) return LLONG_MAX;
  bool coded = t->transfer_codings[0] != '\0' ||
               (t->codings[0] != '\0' && !starts_with_ignoring_case(t->codings, "identity"));
  return coded ? t->max_size + t->max_size / 1024 + 1024 : t->max_size;
}

// Called with each header line of every response, redirects, interim
// responses and trailers included; a status line starts the header file
// afresh so that only the final response's header stays.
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
  if (length == 0) {  // the blank line after a header
    if (is_interim(t->status_line)) return total;
    t->header_complete = true;
    // A page that says it is larger than the limit is refused now, not
    // after the server has sent the limit's worth or stalled.
    if (t->content_length > allowed_length(t)) {
      t->too_large = true;
      return 0;
    }
    return total;
  }
  bool status_line = length >= 5 && std::memcmp(data, "HTTP/", 5) == 0;
  ++t->answer_lines;
  if (!status_line && t->header_complete) return total;  // a trailer: no part of the header
  if (status_line) {
    if (t->header_started) {
      if (dos_close(t->header) != 0) {
        t->header = nullptr;
        note_write_failure(t, t->header_path);
        return 0;
      }
      t->header = dos_open(t->header_path, "w!~");
      if (t->header == nullptr) {
        note_write_failure(t, t->header_path);
        return 0;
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
  } else if (length > 18 && starts_with_ignoring_case(data, "Transfer-Encoding:")) {
    // chunked is libcurl's to undo; any other coding, such as gzip under
    // the chunks, is the decoder's, as a content coding is.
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
  } else if (length > 15 && starts_with_ignoring_case(data, "Content-Length:")) {
    // A second length that differs leaves no way to know where the
    // body ends.
    long long value = std::atoll(data + 15);
    if (t->content_length >= 0 && value != t->content_length) {
      t->lengths_differ = true;
      return 0;
    }
    t->content_length = value;
  } else if (length > 17 && starts_with_ignoring_case(data, "Content-Encoding:")) {
    // Two fields of it are one list: each coding is undone.
    const char* value = data + 17;
    size_t value_length = length - 17;
    while (value_length > 0 && (*value == ' ' || *value == '\t')) ++value, --value_length;
    if (!append_coding(t->codings, sizeof t->codings, value, value_length)) t->codings_bad = true;
  }
  // The names this program adds of its own are no server's to send.
  if (!status_line && starts_with_ignoring_case(data, kOwnFieldPrefix)) return total;
  t->header_started = true;
  if (dos_write(t->header, data, length) != 0 || dos_write(t->header, "\n", 1) != 0) {
    note_write_failure(t, t->header_path);
    return 0;
  }
  return total;
}

// The sockets libcurl has open, for the request callback, which is told
// only the ports of the connection its request goes over.
constexpr int kMaxSockets = 1024;
curl_socket_t sockets[kMaxSockets];
int socket_count = 0;

int on_socket(void* context, curl_socket_t socket, curlsocktype) {
  Transfer* t = static_cast<Transfer*>(context);
  if (t->opened_count == static_cast<int>(sizeof t->opened / sizeof t->opened[0]))
    t->opened_count = 0;
  t->opened[t->opened_count++] = socket;
  if (socket_count < kMaxSockets) sockets[socket_count++] = socket;
  return CURL_SOCKOPT_OK;
}

int on_close_socket(void*, curl_socket_t socket) {
  for (int i = 0; i < socket_count; ++i) {
    if (sockets[i] != socket) continue;
    sockets[i] = sockets[--socket_count];
    break;
  }
  return dos_socket_close(static_cast<int>(socket));
}

curl_socket_t socket_with_ports(int local_port, int peer_port) {
  for (int i = 0; i < socket_count; ++i) {
    int local = -1, peer = -1;
    if (dos_socket_ports(static_cast<int>(sockets[i]), &local, &peer) == 0 && local == local_port &&
        peer == peer_port)
      return sockets[i];
  }
  return CURL_SOCKET_BAD;
}

// True for a TLS connection on which HTTP/2 was agreed: its frames of
// other streams and its pings come at any time.
bool carries_http2(CURL* curl) {
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr ||
      tls->backend != CURLSSLBACKEND_OPENSSL || tls->internals == nullptr)
    return false;
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<const SSL*>(tls->internals), &protocol, &length);
  return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

// Called before each request goes out, a redirect's included. What
// libcurl says of an answer that fails before its status line is known
// by this. An HTTP/1 connection kept from an earlier answer on which
// bytes have come before anything was asked holds an answer to no one's
// request (a server that answered one request twice): taken as this
// request's, it would be another page's. Both ways of it are shut, so
// that the request fails to go out and libcurl makes it again on a new
// connection.
int on_request(void* context, char*, char*, int peer_port, int local_port) {
  Transfer* t = static_cast<Transfer*>(context);
  t->awaiting_status = true;
  curl_socket_t socket = socket_with_ports(local_port, peer_port);
  bool fresh = false;
  for (int i = 0; i < t->opened_count; ++i) fresh = fresh || t->opened[i] == socket;
  t->opened_count = 0;
  if (socket != CURL_SOCKET_BAD && !fresh && dos_socket_has_input(static_cast<int>(socket)) &&
      !carries_http2(t->curl))
    dos_socket_shut(static_cast<int>(socket));
  return CURL_PREREQFUNC_OK;
}

size_t on_body(char* data, size_t size, size_t count, void* context) {
  Transfer* t = static_cast<Transfer*>(context);
  size_t total = size * count;
  if (!t->body_started) {
    t->body_started = true;
    curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(t->curl, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls != nullptr &&
        tls->backend == CURLSSLBACKEND_OPENSSL)
      t->ssl = tls->internals;
    if (t->codings_bad) {
      std::snprintf(t->decode_error, sizeof t->decode_error, "Content-Encoding: %s", t->codings);
      return 0;
    }
    if (!start_decoder(t, t->decode_error, sizeof t->decode_error)) return 0;
  }
  return decode(t, 0, data, total) ? total : 0;
}

// A few words naming the cause, before libcurl's own detail.
const char* cause_of(CURLcode code, long os_error) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host name not found (DNS)";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxy host name not found (DNS)";
    case CURLE_COULDNT_CONNECT:
      return os_error == ECONNREFUSED ? "connection refused" : "cannot connect";
    case CURLE_OPERATION_TIMEDOUT:
      return "timed out";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "TLS error";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "not an http or https URL";
    case CURLE_URL_MALFORMAT:
      return "malformed URL";
    default:
      return "connection broken";
  }
}

// An https body without a length ends where the connection ends; one
// that ends without the peer's close_notify may have been cut off by
// anyone on the way, and must fail rather than pass for the page. The
// TLS library tells each alert it reads, on the connection of a transfer
// under way; the transfers under way are kept here for it.
constexpr int kMaxTransfers = 256;
Transfer* active[kMaxTransfers];
int active_count = 0;

void note_alert(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xFF) != SSL_AD_CLOSE_NOTIFY)
    return;
  for (int i = 0; i < active_count; ++i)
    if (active[i]->ssl == ssl) active[i]->close_notify_seen = true;
}

CURLcode watch_alerts(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(ssl_ctx), note_alert);
  return CURLE_OK;
}

// True when the final answer's body ran to the end of its connection:
// HTTP/1 without a length, not chunked, with a body.
bool body_ends_with_connection(CURL* curl, const Transfer& t) {
  long version = 0;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  bool http1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
  bool has_body = status >= 200 && status != 204 && status != 304;
  return http1 && has_body && t.content_length < 0 && !t.chunked;
}

// The certificates trusted for https: CURL_CA_BUNDLE, else SSL_CERT_FILE
// and SSL_CERT_DIR, else the system's, looked up one by one. The words
// for a TLS failure name the one used.
const char* set_trust(CURL* curl) {
  const char* bundle = dos_getenv("CURL_CA_BUNDLE");
  if (bundle != nullptr && bundle[0] != '\0') {
    curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    return "CURL_CA_BUNDLE";
  }
  const char* file = dos_getenv("SSL_CERT_FILE");
  const char* dir = dos_getenv("SSL_CERT_DIR");
  bool named_file = file != nullptr && file[0] != '\0';
  bool named_dir = dir != nullptr && dir[0] != '\0';
  curl_easy_setopt(curl, CURLOPT_CAINFO, named_file ? file : nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, named_dir ? dir : named_file ? nullptr : kSystemCertDir);
  if (named_file) return "SSL_CERT_FILE";
  if (named_dir) return "SSL_CERT_DIR";
  return "the system's certificates";
}

// libcurl's detail without the milliseconds it names ("... after 3 ms:"),
// so that the same failure reads the same each time.
void drop_timing(char* detail) {
  for (char* p = std::strstr(detail, " after "); p != nullptr; p = std::strstr(p + 1, " after ")) {
    char* digits = p + 7;
    char* end = digits + std::strspn(digits, "0123456789");
    if (end == digits || std::strncmp(end, " ms", 3) != 0) continue;
    std::memmove(p, end + 3, std::strlen(end + 3) + 1);
  }
}

// What the program keeps for every order: the limits from the
// environment, read once.
struct Settings {
  Limits limits;
  long long max_size;
  bool watch_tls;  // the TLS library is OpenSSL, whose alerts can be watched
};

// One order under way.
struct Fetch {
  Order order;
  Transfer transfer;
  curl_slist* headers;
  CURL* curl;
  char detail[CURL_ERROR_SIZE];
  const char* trust;
  bool active;  // in the list of transfers under way
};

// Reads the order at order_path and prepares its transfer. Returns false
// after settling the outcome; what was made is then given back.
bool begin_fetch(Fetch* f, const char* order_path, const Settings& settings, Outcome* outcome) {
  f->headers = nullptr;
  f->curl = nullptr;
  f->active = false;
  f->detail[0] = '\0';
  Transfer& t = f->transfer;
  t = {};
  if (!read_order(order_path, &f->order, outcome) ||
      !read_request_headers(f->order.request_header, &f->headers, outcome)) {
    curl_slist_free_all(f->headers);
    return false;
  }
  t.uri = f->order.uri;
  t.content_length = -1;
  t.header_path = f->order.response_header;
  t.body_path = f->order.response_body;
  t.max_size = settings.max_size;
  t.moved_for_good = true;
  // Written over in place and cut where the answer ends when closed: the
  // caller hands the same files over page after page.
  t.header = open_output(f->order.response_header, "w!~", outcome);
  t.body = t.header != nullptr ? open_output(f->order.response_body, "wb!~", outcome) : nullptr;
  f->curl = t.body != nullptr ? curl_easy_init() : nullptr;
  if (f->curl == nullptr) {
    if (t.body != nullptr) settle(outcome, kExitLocalError, "cannot start libcurl");
    if (t.header != nullptr) dos_close(t.header);
    if (t.body != nullptr) dos_close(t.body);
    curl_slist_free_all(f->headers);
    return false;
  }
  CURL* curl = f->curl;
  t.curl = curl;
  curl_easy_setopt(curl, CURLOPT_URL, f->order.uri);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // undone here, its end checked
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.limits.connect);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.limits.total);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.limits.stall);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, f->headers);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's own answer
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, f->detail);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_PRIVATE, f);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  f->trust = set_trust(curl);
  if (settings.watch_tls) curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, watch_alerts);
  if (active_count < kMaxTransfers) {
    active[active_count++] = &t;
    f->active = true;
  }
  return true;
}

// What the ended transfer comes to, its files closed and its handle
// given back; the outcome's status 0 when the fetch went well.
void end_fetch(Fetch* f, CURLcode result, const Settings& settings, Outcome* outcome) {
  Transfer& t = f->transfer;
  const Order& order = f->order;
  CURL* curl = f->curl;
  long status = 0;
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  double connect_time = 0;
  double total_time = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &total_time);
  char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  bool cut_off = settings.watch_tls && result == CURLE_OK && effective_url != nullptr &&
                 starts_with_ignoring_case(effective_url, "https:") &&
                 body_ends_with_connection(curl, t) && !t.close_notify_seen;
  if (f->active) {
    for (int i = 0; i < active_count; ++i) {
      if (active[i] != &t) continue;
      active[i] = active[--active_count];
      break;
    }
    f->active = false;
  }
  bool decoded = decoder_done(&t.decoder);
  end_decoder(&t.decoder);

  outcome->status = 0;
  outcome->message[0] = '\0';
  // After the header of an answer that came through redirects: where it
  // came from in the end, and where a permanent redirect led.
  long redirects = 0;
  curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (result == CURLE_OK && t.header != nullptr && redirects > 0 && effective_url != nullptr &&
      (dos_printf(t.header, "%s%s\n", kFinalUrlField, effective_url) != 0 ||
       (t.moved_url[0] != '\0' &&
        dos_printf(t.header, "%s%s\n", kMovedUrlField, t.moved_url) != 0)))
    note_write_failure(&t, order.response_header);
  if (t.header != nullptr && dos_close(t.header) != 0)
    note_write_failure(&t, order.response_header);
  if (dos_close(t.body) != 0) note_write_failure(&t, order.response_body);
  if (t.write_failed) {
    settle(outcome, kExitLocalError, "cannot write %s: %s", t.failed_path,
           std::strerror(t.failed_error));
  } else if (t.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    // What was written is no page; nothing of it stays.
    dos_unlink(order.response_body);
    dos_unlink(order.response_header);
    settle(outcome, kExitFetchFailed, "%s: the page is larger than %lld bytes (HTTPGET_MAX_SIZE)",
           order.uri, t.max_size);
  } else if (t.header_too_large) {
    dos_unlink(order.response_body);
    dos_unlink(order.response_header);
    settle(outcome, kExitFetchFailed, "%s: connection broken (a header of more than %lld bytes)",
           order.uri, kMaxHeaderBytes);
  } else if (t.lengths_differ) {
    settle(outcome, kExitFetchFailed,
           "%s: connection broken (two Content-Length fields that differ)", order.uri);
  } else if (t.decode_error[0] != '\0') {
    settle(outcome, kExitFetchFailed, "%s: cannot decode the content (%s)", order.uri,
           t.decode_error);
  } else if (result == CURLE_OPERATION_TIMEDOUT) {
    report_timeout(outcome, order.uri, connect_time, total_time, settings.limits);
  } else if (result == CURLE_UNSUPPORTED_PROTOCOL && t.awaiting_status) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (a bad status line)", order.uri);
  } else if (result == CURLE_BAD_FUNCTION_ARGUMENT && t.answer_lines == 1 && !t.header_complete) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (a folded first header line)",
           order.uri);
  } else if (result == CURLE_OUT_OF_MEMORY && (t.awaiting_status || !t.header_complete)) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (a header line of more than %d bytes)",
           order.uri, CURL_MAX_HTTP_HEADER);
  } else if (result == CURLE_TOO_MANY_REDIRECTS) {
    settle(outcome, kExitFetchFailed, "%s: too many redirects (more than %ld)", order.uri,
           kMaxRedirects);
  } else if (result != CURLE_OK) {
    drop_timing(f->detail);
    const char* cause = cause_of(result, os_error);
    const char* detail = f->detail[0] != '\0' ? f->detail : curl_easy_strerror(result);
    if (std::strcmp(cause, "TLS error") == 0) {
      settle(outcome, kExitFetchFailed, "%s: TLS error (%s; trusting %s)", order.uri, detail,
             f->trust);
    } else {
      settle(outcome, kExitFetchFailed, "%s: %s (%s)", order.uri, cause, detail);
    }
  } else if (cut_off) {
    settle(outcome, kExitFetchFailed,
           "%s: connection broken (the body ended without TLS close_notify)", order.uri);
  } else if (!t.header_complete) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (the header did not end)", order.uri);
  } else if (!decoded) {
    settle(outcome, kExitFetchFailed, "%s: cannot decode the content (the stream ended early)",
           order.uri);
  } else if (!((status >= 200 && status <= 299) || status == 304)) {
    const char* reason = reason_phrase(t.status_line);
    settle(outcome, kExitFetchFailed, "%s: HTTP %ld%s%s", order.uri, status,
           reason[0] != '\0' ? " " : "", reason);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(f->headers);
  f->curl = nullptr;
  f->headers = nullptr;
}

Settings read_settings() {
  Settings settings;
  settings.limits = {
      limit_from_environment("HTTPGET_CONNECT_TIMEOUT", kConnectTimeoutSeconds),
      limit_from_environment("HTTPGET_TIMEOUT", kTotalTimeoutSeconds),
      limit_from_environment("HTTPGET_STALL_TIMEOUT", kStallSeconds),
  };
  settings.max_size = max_size_from_environment();
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    fail(kExitLocalError, "cannot start libcurl");
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  settings.watch_tls =
      version->ssl_version != nullptr && std::strncmp(version->ssl_version, "OpenSSL", 7) == 0;
  return settings;
}

// ---- Many orders through one process ----------------------------------------

// The most transfers at once, and to one host: more to one server would
// only queue up there.
constexpr long kMaxTotalConnections = 64;
constexpr long kMaxHostConnections = 4;
// The open files a transfer may need at once: its header and body files,
// a socket for each address tried while connecting, the resolver's pair
// and the connection it leaves in the cache; and those of the process
// itself: its standard streams, libcurl's wake-up pair, an order and a
// certificate being read.
constexpr long kFilesPerTransfer = 7;
constexpr long kFilesOfOwn = 12;

// The most transfers at once that the open files the process may have
// allow, at most most_at_once.
long transfers_the_files_allow(long most_at_once) {
  long allowed = (dos_open_files_allowed() - kFilesOfOwn) / kFilesPerTransfer;
  if (allowed < 1) allowed = 1;
  return allowed < most_at_once ? allowed : most_at_once;
}

// The orders that have come and wait for a transfer to end before they
// are begun, first come first begun.
struct Waiting {
  char arguments[kMaxTransfers][kValueSize + 2];
  int first;
  int count;
};

// Says how an order ended: its status, a tab, its argument, a tab and
// its message.
void answer_order(int status, const char* argument, const char* message) {
  dos_printf(dos_stdout(), "%d\t%s\t%s\n", status, argument, message);
  dos_flush(dos_stdout());
}

// Takes order arguments ("@path") from standard input, one a line, and
// fetches them at once, each as the one-order mode fetches it; for each
// one that ends, writes a line to standard output: its exit status, a
// tab, its argument, a tab, and its message (empty when it went well).
// Ends when standard input ends and every order has ended. Orders beyond
// the transfers at once wait, their files not yet opened.
int run_orders(long most_at_once) {
  Settings settings = read_settings();
  long at_once = transfers_the_files_allow(most_at_once);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) fail(kExitLocalError, "cannot start libcurl");
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, at_once);
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, at_once);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  static Fetch fetches[kMaxTransfers];
  static char arguments[kMaxTransfers][kValueSize + 2];
  static Waiting waiting;
  bool used[kMaxTransfers] = {};
  int running_count = 0;
  bool input_open = true;
  char pending[kValueSize + 2];
  size_t pending_length = 0;
  static Outcome outcome;
  for (;;) {
    // What has ended is said before the wait: an order whose transfer
    // ended in this perform must not wait out the poll's time.
    int still = 0;
    curl_multi_perform(multi, &still);
    CURLMsg* message;
    int left;
    while ((message = curl_multi_info_read(multi, &left)) != nullptr) {
      if (message->msg != CURLMSG_DONE) continue;
      Fetch* f = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &f);
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      end_fetch(f, result, settings, &outcome);
      int slot = static_cast<int>(f - fetches);
      answer_order(outcome.status, arguments[slot], outcome.message);
      used[slot] = false;
      --running_count;
    }
    // Waiting orders begun, as many as may run.
    bool begun = false;
    while (waiting.count > 0 && running_count < at_once) {
      const char* argument = waiting.arguments[waiting.first];
      waiting.first = (waiting.first + 1) % kMaxTransfers;
      --waiting.count;
      int slot = 0;
      while (used[slot]) ++slot;  // fewer run than there are slots
      std::snprintf(arguments[slot], sizeof arguments[slot], "%s", argument);
      if (!begin_fetch(&fetches[slot], arguments[slot] + 1, settings, &outcome)) {
        answer_order(outcome.status, arguments[slot], outcome.message);
        continue;
      }
      used[slot] = true;
      ++running_count;
      curl_multi_add_handle(multi, fetches[slot].curl);
      begun = true;
    }
    if (begun) continue;  // performed at once, not after the wait
    if (!input_open && running_count == 0 && waiting.count == 0) break;
    // New orders, as many lines as have come.
    curl_waitfd input = {0, CURL_WAIT_POLLIN, 0};
    int ready = 0;
    curl_multi_poll(multi, input_open ? &input : nullptr, input_open ? 1 : 0, 1000, &ready);
    if (input_open && (input.revents & (CURL_WAIT_POLLIN | CURL_WAIT_POLLPRI)) != 0) {
      char chunk[4096];
      long got = dos_read_input(chunk, sizeof chunk);
      if (got <= 0) input_open = false;
      for (long i = 0; i < got; ++i) {
        if (chunk[i] != '\n') {
          if (pending_length + 1 < sizeof pending) pending[pending_length++] = chunk[i];
          continue;
        }
        pending[pending_length] = '\0';
        pending_length = 0;
        const char* argument = pending;
        if (running_count + waiting.count == kMaxTransfers || argument[0] != '@' ||
            argument[1] == '\0') {
          dos_printf(dos_stdout(), "%d\t%s\thttpget: not an order: %s\n", kExitLocalError, argument,
                     argument);
          dos_flush(dos_stdout());
          continue;
        }
        int last = (waiting.first + waiting.count) % kMaxTransfers;
        std::snprintf(waiting.arguments[last], sizeof waiting.arguments[last], "%s", argument);
        ++waiting.count;
      }
    }
  }
  curl_multi_cleanup(multi);
  curl_global_cleanup();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes while a request is written must fail the write,
  // never end the program without a word.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    // The first word after the version says that one process takes many
    // orders: the caller asks before it uses that mode.
    dos_printf(dos_stdout(), "httpget.exe %s orders\n", kFetcherVersion);
    dos_exit(0);
  }
  if (argc == 3 && std::strcmp(argv[1], "--orders") == 0) {
    long most = std::atol(argv[2]);
    if (most < 1 || most > kMaxTotalConnections)
      fail(kExitLocalError, "--orders: the transfers at once, 1 to %ld", kMaxTotalConnections);
    dos_exit(run_orders(most));
  }
  if (argc != 2 || argv[1][0] != '@' || argv[1][1] == '\0')
    fail(kExitLocalError, "usage: httpget.exe @ORDER-FILE | --orders N | --version");
  Settings settings = read_settings();
  static Fetch fetch;
  static Outcome outcome;
  if (!begin_fetch(&fetch, argv[1] + 1, settings, &outcome)) end_with(outcome);
  CURLcode result = curl_easy_perform(fetch.curl);
  end_fetch(&fetch, result, settings, &outcome);
  curl_global_cleanup();
  end_with(outcome);
}
