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
// text), the body file its body, decoded from gzip or deflate but
// otherwise byte for byte. Exit status 0 for a final status of 2xx or
// 304; 1 when the fetch failed; 2 for a usage error or a local file that
// could not be read or written. Every failure prints one line on the
// error stream.
//
// Time limits: connecting 30 s, the whole transfer 300 s, and a transfer
// that receives less than a byte a second for 30 s is cut short. The
// environment variables HTTPGET_CONNECT_TIMEOUT, HTTPGET_TIMEOUT and
// HTTPGET_STALL_TIMEOUT change them (whole seconds). A page larger than
// 64 MiB once decoded (HTTPGET_MAX_SIZE, in bytes) fails the fetch, and
// what was written of it is removed. Control bytes in a message are shown
// as \xNN.
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connection.h"
#include "platform/dos.h"

namespace {

constexpr char kUserAgent[] = "httpget/1.0";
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

// The state of the transfer: the output files and what was written.
struct Transfer {
  const char* header_path;
  const char* body_path;
  DosFile* header;
  DosFile* body;
  bool header_started;  // a line of the current response was written
  bool write_failed;
  const char* failed_path;
  int failed_error;
  char status_line[256];  // the current response's, for messages
  long long max_size;     // of the decoded body
  long long body_size;    // so far
  bool too_large;
};

[[noreturn]] void fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fail(int status, const char* format, ...) {
  char text[kLineSize * 2];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A server's words (a reason phrase, a redirect's URL, the detail of
  // what it sent) reach the terminal: a control byte among them is
  // shown, never obeyed.
  char shown[sizeof text * 4];
  size_t length = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p < 0x20 || *p == 0x7F)
      length += std::snprintf(shown + length, sizeof shown - length, "\\x%02x", *p);
    else
      shown[length++] = static_cast<char>(*p);
  }
  shown[length] = '\0';
  dos_printf(dos_stderr(), "httpget: %s\n", shown);
  dos_exit(status);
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

// Reads one line without its line end. Returns false at the end of the
// file; a line too long for the buffer ends the program.
bool read_line(DosFile* file, const char* path, char* line, size_t size) {
  if (dos_gets(line, static_cast<int>(size), file) == nullptr) return false;
  size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') {
    line[length - 1] = '\0';
  } else if (length == size - 1) {
    fail(kExitLocalError, "%s: line too long", path);
  }
  return true;
}

void read_order(const char* path, Order* order) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    fail(kExitLocalError, "cannot read order file %s: %s", path, std::strerror(errno));
  struct Field {
    const char* key;
    char* value;
  } fields[] = {{"URI:", order->uri},
                {"Request-Header:", order->request_header},
                {"Response-Header:", order->response_header},
                {"Response-Entity-Body:", order->response_body}};
  for (Field& field : fields) field.value[0] = '\0';
  char line[kLineSize];
  while (read_line(file, path, line, sizeof line)) {
    for (Field& field : fields) {
      if (!starts_with_ignoring_case(line, field.key)) continue;
      const char* value = line + std::strlen(field.key);
      while (*value == ' ' || *value == '\t') ++value;
      if (std::strlen(value) >= kValueSize)
        fail(kExitLocalError, "%s: %s value too long", path, field.key);
      std::strcpy(field.value, value);
      break;
    }
  }
  dos_close(file);
  for (const Field& field : fields) {
    if (field.value[0] == '\0')
      fail(kExitLocalError, "order file %s has no %s line", path, field.key);
  }
}

// Every non-empty line of the request header file, as it stands, each
// ended by CR LF, into headers (size bytes).
void read_request_headers(const char* path, char* headers, size_t size) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    fail(kExitLocalError, "cannot read request header file %s: %s", path, std::strerror(errno));
  headers[0] = '\0';
  size_t length = 0;
  char line[kLineSize];
  while (read_line(file, path, line, sizeof line)) {
    if (line[0] == '\0') continue;
    int n = std::snprintf(headers + length, size - length, "%s\r\n", line);
    if (n < 0 || static_cast<size_t>(n) >= size - length)
      fail(kExitLocalError, "%s: too many request header lines", path);
    length += static_cast<size_t>(n);
  }
  dos_close(file);
}

DosFile* open_output(const char* path, const char* mode) {
  DosFile* file = dos_open(path, mode);  // never through a symbolic link
  if (file == nullptr) fail(kExitLocalError, "cannot write %s: %s", path, std::strerror(errno));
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
[[noreturn]] void report_timeout(const char* uri, double connected, double total,
                                 const Limits& limits) {
  if (connected <= 0)
    fail(kExitFetchFailed, "%s: no connection within %ld s (HTTPGET_CONNECT_TIMEOUT)", uri,
         limits.connect);
  if (total + 1 < static_cast<double>(limits.total))
    fail(kExitFetchFailed, "%s: the server stalled: less than %ld byte a second for %ld s", uri,
         kStallBytesPerSecond, limits.stall);
  fail(kExitFetchFailed, "%s: not done within %ld s (HTTPGET_TIMEOUT)", uri, limits.total);
}

// The reason phrase of a status line ("HTTP/1.1 404 Not Found"), or "".
const char* reason_phrase(const char* status_line) {
  const char* p = std::strchr(status_line, ' ');
  if (p == nullptr) return "";
  p = std::strchr(p + 1, ' ');
  return p != nullptr ? p + 1 : "";
}

// ---- URLs and proxies --------------------------------------------------------

struct Url {
  bool https;
  char host[256];  // without the brackets of an IPv6 address
  char port[8];
  char authority[300];      // for the Host line: host and port as the URL has them
  char target[kValueSize];  // path and query, never empty
};

enum class UrlProblem { None, Scheme, Malformed };

// Copies text[0, length) into out, bytes that cannot stand in a request
// line percent-encoded. False when it does not fit.
bool copy_encoded(char* out, size_t size, const char* text, size_t length) {
  size_t used = std::strlen(out);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (used + 4 > size) return false;
    if (c <= 0x20 || c >= 0x7F) {
      std::snprintf(out + used, size - used, "%%%02X", c);
      used += 3;
    } else {
      out[used++] = static_cast<char>(c);
      out[used] = '\0';
    }
  }
  return true;
}

UrlProblem parse_url(const char* text, Url* url) {
  const char* rest;
  if (starts_with_ignoring_case(text, "http://")) {
    url->https = false;
    rest = text + 7;
  } else if (starts_with_ignoring_case(text, "https://")) {
    url->https = true;
    rest = text + 8;
  } else {
    return UrlProblem::Scheme;
  }
  size_t authority_length = std::strcspn(rest, "/?#");
  const char* authority = rest;
  const char* at = static_cast<const char*>(std::memchr(rest, '@', authority_length));
  while (at != nullptr) {  // user information is not sent
    authority_length -= static_cast<size_t>(at + 1 - authority);
    authority = at + 1;
    at = static_cast<const char*>(std::memchr(authority, '@', authority_length));
  }
  if (authority_length == 0 || authority_length >= sizeof url->authority)
    return UrlProblem::Malformed;
  std::memcpy(url->authority, authority, authority_length);
  url->authority[authority_length] = '\0';
  const char* host = url->authority;
  size_t host_length;
  const char* after_host;
  if (host[0] == '[') {
    const char* close = std::strchr(host, ']');
    if (close == nullptr) return UrlProblem::Malformed;
    ++host;
    host_length = static_cast<size_t>(close - host);
    after_host = close + 1;
  } else {
    host_length = std::strcspn(host, ":");
    after_host = host + host_length;
  }
  if (host_length == 0 || host_length >= sizeof url->host) return UrlProblem::Malformed;
  std::memcpy(url->host, host, host_length);
  url->host[host_length] = '\0';
  const char* port = url->https ? "443" : "80";
  if (*after_host == ':') {
    port = after_host + 1;
    size_t digits = std::strspn(port, "0123456789");
    if (port[digits] != '\0' || digits > 5 || (digits > 0 && std::atoi(port) > 65535))
      return UrlProblem::Malformed;
    if (digits == 0) port = url->https ? "443" : "80";
  } else if (*after_host != '\0') {
    return UrlProblem::Malformed;
  }
  std::snprintf(url->port, sizeof url->port, "%s", port);
  const char* path = authority + authority_length;
  size_t path_length = std::strcspn(path, "#");
  url->target[0] = '\0';
  if (path[0] != '/') std::strcpy(url->target, "/");
  if (!copy_encoded(url->target, sizeof url->target, path, path_length))
    return UrlProblem::Malformed;
  return UrlProblem::None;
}

// The URL a redirect's Location names, from the URL that answered.
// False when it does not fit.
bool resolve_location(const Url& base, const char* location, char* out, size_t size) {
  const char* scheme = base.https ? "https" : "http";
  const char* scheme_end = std::strchr(location, ':');
  const char* first_slash = std::strchr(location, '/');
  int n;
  if (scheme_end != nullptr && (first_slash == nullptr || scheme_end < first_slash)) {
    n = std::snprintf(out, size, "%s", location);
  } else if (location[0] == '/' && location[1] == '/') {
    n = std::snprintf(out, size, "%s:%s", scheme, location);
  } else if (location[0] == '/') {
    n = std::snprintf(out, size, "%s://%s%s", scheme, base.authority, location);
  } else {
    // Relative to the directory of the base's path, or to the path for a
    // bare query.
    const char* target = base.target;
    size_t keep = location[0] == '?' ? std::strcspn(target, "?")
                                     : static_cast<size_t>(std::strrchr(target, '/') - target) + 1;
    n = std::snprintf(out, size, "%s://%s%.*s%s", scheme, base.authority, static_cast<int>(keep),
                      target, location);
  }
  return n >= 0 && static_cast<size_t>(n) < size;
}

// True when NO_PROXY (or no_proxy) names the host: "*", the host itself
// or a domain it lies in, in a list split by commas or blanks.
bool proxy_skipped(const char* host) {
  const char* list = dos_getenv("no_proxy");
  if (list == nullptr || list[0] == '\0') list = dos_getenv("NO_PROXY");
  if (list == nullptr) return false;
  size_t host_length = std::strlen(host);
  for (const char* p = list; *p != '\0';) {
    p += std::strspn(p, ", \t");
    size_t length = std::strcspn(p, ", \t");
    if (length == 0) break;
    const char* entry = p;
    p += length;
    if (length == 1 && entry[0] == '*') return true;
    if (entry[0] == '.') ++entry, --length;
    if (length == 0) continue;
    char name[256];
    if (length >= sizeof name) continue;
    std::memcpy(name, entry, length);
    name[length] = '\0';
    if (host_length == length && starts_with_ignoring_case(host, name)) return true;
    if (host_length > length && host[host_length - length - 1] == '.' &&
        starts_with_ignoring_case(host + host_length - length, name))
      return true;
  }
  return false;
}

// The proxy the environment names for the URL, or null: http_proxy for
// http (never HTTP_PROXY, which a web server's CGI environment could
// set), https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY.
const char* proxy_for(const Url& url) {
  if (proxy_skipped(url.host)) return nullptr;
  const char* const names[] = {url.https ? "https_proxy" : "http_proxy",
                               url.https ? "HTTPS_PROXY" : nullptr, "all_proxy", "ALL_PROXY"};
  for (const char* name : names) {
    if (name == nullptr) continue;
    const char* value = dos_getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "Basic " and the base64 of the proxy URL's user information, decoded
// from its percent escapes, into out; empty when it has none.
void proxy_authorization(const char* proxy, char* out, size_t size) {
  out[0] = '\0';
  const char* start = std::strstr(proxy, "://");
  start = start != nullptr ? start + 3 : proxy;
  size_t authority_length = std::strcspn(start, "/?#");
  const char* at = nullptr;
  for (const char* p = start; p < start + authority_length; ++p)
    if (*p == '@') at = p;
  if (at == nullptr) return;
  char plain[512];
  size_t n = 0;
  for (const char* p = start; p < at && n + 1 < sizeof plain; ++p) {
    if (*p == '%' && p + 2 < at && hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
      plain[n++] = static_cast<char>(hex_value(p[1]) * 16 + hex_value(p[2]));
      p += 2;
    } else {
      plain[n++] = *p;
    }
  }
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t used = static_cast<size_t>(std::snprintf(out, size, "Basic "));
  for (size_t i = 0; i < n && used + 5 < size; i += 3) {
    unsigned v = static_cast<unsigned char>(plain[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned char>(plain[i + 1]) << 8;
    if (i + 2 < n) v |= static_cast<unsigned char>(plain[i + 2]);
    out[used++] = kDigits[(v >> 18) & 63];
    out[used++] = kDigits[(v >> 12) & 63];
    out[used++] = i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out[used++] = i + 2 < n ? kDigits[v & 63] : '=';
  }
  out[used] = '\0';
}

// ---- The transfer ------------------------------------------------------------

// One connection's received bytes, read through a buffer with the time
// limits of the transfer.
struct Reader {
  Connection* connection;
  char buffer[16384];
  size_t start;
  size_t end;
};

struct Run {
  const char* uri;  // as ordered, for the messages
  Limits limits;
  int64_t started;
  int64_t total_deadline;
  bool connected;  // the current connection is up
  // Received bytes of the current stall window.
  int64_t window_start;
  long long window_bytes;
  Transfer transfer;
};

[[noreturn]] void fail_net(Run* run, NetError error, const char* detail) {
  if (error == NetError::TimedOut) {
    double elapsed = static_cast<double>(now_ms() - run->started) / 1000.0;
    if (now_ms() >= run->total_deadline) elapsed = static_cast<double>(run->limits.total);
    report_timeout(run->uri, run->connected ? 1.0 : 0.0, elapsed, run->limits);
  }
  const char* cause = "transfer failed";
  switch (error) {
    case NetError::HostNotFound:
      cause = "host name not found (DNS)";
      break;
    case NetError::Refused:
      cause = "connection refused";
      break;
    case NetError::CannotConnect:
      cause = "cannot connect";
      break;
    case NetError::Tls:
      cause = "TLS error";
      break;
    case NetError::Broken:
      cause = "connection broken";
      break;
    default:
      break;
  }
  fail(kExitFetchFailed, "%s: %s (%s)", run->uri, cause, detail);
}

// Fills the reader's buffer with what comes next. Returns false at the
// end of the data; a failure or a time limit ends the program.
bool fill(Run* run, Reader* reader) {
  const int64_t stall_ms = run->limits.stall * 1000;
  for (;;) {
    int64_t window_end = run->window_start + stall_ms;
    int64_t deadline = window_end < run->total_deadline ? window_end : run->total_deadline;
    NetError error = NetError::None;
    long n = net_read(reader->connection, reader->buffer, sizeof reader->buffer, deadline, &error);
    if (n > 0) {
      reader->start = 0;
      reader->end = static_cast<size_t>(n);
      run->window_bytes += n;
      return true;
    }
    if (n == 0) return false;
    if (error != NetError::TimedOut || now_ms() >= run->total_deadline)
      fail_net(run, error, error == NetError::Broken ? std::strerror(errno) : "");
    // A stall window ended: too few bytes in it end the transfer.
    if (run->window_bytes < run->limits.stall * kStallBytesPerSecond)
      fail_net(run, NetError::TimedOut, "");
    run->window_start = now_ms();
    run->window_bytes = 0;
  }
}

// Reads one line without its line end into line. False at the end of the
// data before any byte of a line.
bool read_response_line(Run* run, Reader* reader, char* line, size_t size) {
  size_t length = 0;
  bool any = false;
  for (;;) {
    if (reader->start == reader->end && !fill(run, reader)) {
      if (!any) return false;
      break;
    }
    any = true;
    char c = reader->buffer[reader->start++];
    if (c == '\n') break;
    if (length + 1 >= size)
      fail(kExitFetchFailed, "%s: connection broken (header line too long)", run->uri);
    line[length++] = c;
  }
  while (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  return true;
}

// A status line starts the header file afresh, so that only the final
// response's header stays; every line goes in as DOS text.
void write_header_line(Run* run, const char* line) {
  Transfer* t = &run->transfer;
  if (t->write_failed) return;
  if (std::strncmp(line, "HTTP/", 5) == 0) {
    if (t->header_started) {
      if (dos_close(t->header) != 0) note_write_failure(t, t->header_path);
      t->header = dos_open(t->header_path, "w!~");
      if (t->header == nullptr) {
        note_write_failure(t, t->header_path);
        return;
      }
    }
    std::snprintf(t->status_line, sizeof t->status_line, "%s", line);
  }
  t->header_started = true;
  if (dos_write(t->header, line, std::strlen(line)) != 0 || dos_write(t->header, "\n", 1) != 0)
    note_write_failure(t, t->header_path);
}

// Decoded bytes of the body, into the body file. False when the transfer
// must stop (the size limit, or a write that failed).
bool write_body(Run* run, const char* data, size_t size) {
  Transfer* t = &run->transfer;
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

// Passes data through the stages from index on, then into the body file.
// False when the transfer must stop.
bool decode(Run* run, Decoder* d, int index, const char* data, size_t size) {
  if (index == d->count) return write_body(run, data, size);
  Stage& st = d->stages[index];
  st.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  st.z.avail_in = static_cast<uInt>(size);
  while (st.z.avail_in > 0 && !st.ended) {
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
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
      fail(kExitFetchFailed, "%s: cannot decode the content (%s)", run->uri,
           st.z.msg != nullptr ? st.z.msg : "bad data");
    size_t produced = sizeof out - st.z.avail_out;
    if (produced > 0) st.produced = true;
    if (produced > 0 && !decode(run, d, index + 1, out, produced)) return false;
    if (status == Z_STREAM_END) st.ended = true;
    if (status == Z_BUF_ERROR && produced == 0) break;
  }
  return true;
}

// Sets up the stages for a Content-Encoding value ("gzip, deflate").
void start_decoder(Run* run, Decoder* d, const char* codings) {
  char names[kMaxCodings][16];
  int count = 0;
  for (const char* p = codings; *p != '\0';) {
    p += std::strspn(p, ", \t");
    size_t length = std::strcspn(p, ", \t");
    if (length == 0) break;
    char name[16];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length), p);
    p += length;
    if (starts_with_ignoring_case(name, "identity") && length == 8) continue;
    bool known = (length == 4 && starts_with_ignoring_case(name, "gzip")) ||
                 (length == 6 && starts_with_ignoring_case(name, "x-gzip")) ||
                 (length == 7 && starts_with_ignoring_case(name, "deflate"));
    if (!known || count == kMaxCodings)
      fail(kExitFetchFailed, "%s: cannot decode the content (Content-Encoding: %s)", run->uri,
           codings);
    std::memcpy(names[count++], name, sizeof name);
  }
  d->count = count;
  for (int i = 0; i < count; ++i) {
    d->stages[i] = {};
    inflateInit2(&d->stages[i].z, MAX_WBITS + 32);  // a gzip or a zlib wrapper
  }
}

void end_decoder(Decoder* d) {
  for (int i = 0; i < d->count; ++i) inflateEnd(&d->stages[i].z);
  d->count = 0;
}

// Bytes of the body as they arrive: count of them, or all up to the end
// of the data when count is -1. False when the transfer must stop.
bool pass_body(Run* run, Reader* reader, Decoder* d, long long count) {
  while (count != 0) {
    if (reader->start == reader->end && !fill(run, reader)) {
      if (count > 0) fail_net(run, NetError::Broken, "the body ended early");
      return true;
    }
    size_t available = reader->end - reader->start;
    size_t take = count > 0 && static_cast<long long>(available) > count
                      ? static_cast<size_t>(count)
                      : available;
    if (!decode(run, d, 0, reader->buffer + reader->start, take)) return false;
    reader->start += take;
    if (count > 0) count -= static_cast<long long>(take);
  }
  return true;
}

bool pass_chunked_body(Run* run, Reader* reader, Decoder* d) {
  char line[kLineSize];
  for (;;) {
    if (!read_response_line(run, reader, line, sizeof line))
      fail_net(run, NetError::Broken, "a chunk is missing");
    long long size = 0;
    int digits = 0;
    for (const char* p = line; hex_value(*p) >= 0 && size < (1LL << 40); ++p, ++digits)
      size = size * 16 + hex_value(*p);
    if (digits == 0) fail_net(run, NetError::Broken, "a chunk's size is not readable");
    if (size == 0) break;
    if (!pass_body(run, reader, d, size)) return false;
    if (!read_response_line(run, reader, line, sizeof line))
      fail_net(run, NetError::Broken, "a chunk is missing");
  }
  while (read_response_line(run, reader, line, sizeof line) && line[0] != '\0') {
  }
  return true;
}

// What a response's header said that the transfer needs.
struct Response {
  int status;
  long long content_length;  // -1 without one
  bool chunked;
  char codings[256];  // Content-Encoding
  char location[kValueSize];
};

// Reads a response's header, writing its lines to the header file;
// interim (1xx) responses are passed over.
void read_response_header(Run* run, Reader* reader, Response* r) {
  char line[kLineSize];
  for (;;) {
    *r = {0, -1, false, "", ""};
    if (!read_response_line(run, reader, line, sizeof line))
      fail_net(run, NetError::Broken, "no answer");
    if (std::strncmp(line, "HTTP/", 5) != 0) fail_net(run, NetError::Broken, "no HTTP answer");
    const char* code = std::strchr(line, ' ');
    r->status = code != nullptr ? std::atoi(code + 1) : 0;
    if (r->status < 100 || r->status > 999) fail_net(run, NetError::Broken, "no HTTP status");
    write_header_line(run, line);
    while (read_response_line(run, reader, line, sizeof line) && line[0] != '\0') {
      write_header_line(run, line);
      const char* value = std::strchr(line, ':');
      if (value == nullptr) continue;
      ++value;
      while (*value == ' ' || *value == '\t') ++value;
      if (starts_with_ignoring_case(line, "Content-Length:")) {
        r->content_length = std::atoll(value);
      } else if (starts_with_ignoring_case(line, "Transfer-Encoding:")) {
        r->chunked = std::strstr(value, "chunked") != nullptr || std::strstr(value, "CHUNKED");
      } else if (starts_with_ignoring_case(line, "Content-Encoding:")) {
        std::snprintf(r->codings, sizeof r->codings, "%s", value);
      } else if (starts_with_ignoring_case(line, "Location:")) {
        std::snprintf(r->location, sizeof r->location, "%s", value);
      }
    }
    if (r->status >= 200 || r->status == 101) return;
  }
}

bool is_redirect(const Response& r) {
  return (r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 ||
          r.status == 308) &&
         r.location[0] != '\0';
}

// Opens the connection for url: to its host, or through the proxy the
// environment names; TLS for https. Returns the connection; whether the
// request goes to a proxy in the clear is set in *via_proxy.
Connection* open_connection(Run* run, const Url& url, bool* via_proxy, char* proxy_auth,
                            size_t auth_size) {
  int64_t deadline = now_ms() + run->limits.connect * 1000;
  if (deadline > run->total_deadline) deadline = run->total_deadline;
  run->connected = false;
  run->window_start = now_ms();
  run->window_bytes = 0;
  const char* proxy = proxy_for(url);
  *via_proxy = false;
  proxy_auth[0] = '\0';
  NetError error = NetError::None;
  char detail[512] = "";
  Connection* c;
  if (proxy != nullptr) {
    char with_scheme[kValueSize];
    if (std::strstr(proxy, "://") == nullptr) {
      std::snprintf(with_scheme, sizeof with_scheme, "http://%s", proxy);
      proxy = with_scheme;
    }
    Url proxy_url;
    if (!starts_with_ignoring_case(proxy, "http://") ||
        parse_url(proxy, &proxy_url) != UrlProblem::None)
      fail(kExitFetchFailed, "%s: transfer failed (proxy %s not usable)", run->uri, proxy);
    if (std::strchr(proxy_url.authority, ':') == nullptr || proxy_url.host[0] == '\0')
      std::snprintf(proxy_url.port, sizeof proxy_url.port, "1080");
    proxy_authorization(proxy, proxy_auth, auth_size);
    c = net_connect(proxy_url.host, proxy_url.port, deadline, &error, detail, sizeof detail);
    if (c == nullptr) {
      if (error == NetError::HostNotFound)
        fail(kExitFetchFailed, "%s: proxy host name not found (DNS) (%s)", run->uri, detail);
      fail_net(run, error, detail);
    }
    if (url.https) {
      // A tunnel through the proxy; its own answer is no part of the page's.
      char request[kValueSize + 512];
      std::snprintf(request, sizeof request, "CONNECT %s:%s HTTP/1.1\r\nHost: %s:%s\r\n%s%s%s\r\n",
                    url.host, url.port, url.host, url.port,
                    proxy_auth[0] ? "Proxy-Authorization: " : "", proxy_auth,
                    proxy_auth[0] ? "\r\n" : "");
      if (!net_write(c, request, std::strlen(request), deadline, &error))
        fail_net(run, error, "proxy");
      static Reader reader;
      reader = {c, {}, 0, 0};
      char line[kLineSize];
      if (!read_response_line(run, &reader, line, sizeof line))
        fail_net(run, NetError::Broken, "proxy");
      const char* code = std::strchr(line, ' ');
      if (code == nullptr || std::atoi(code + 1) != 200)
        fail(kExitFetchFailed, "%s: cannot connect (proxy answered %s)", run->uri, line);
      while (read_response_line(run, &reader, line, sizeof line) && line[0] != '\0') {
      }
    } else {
      *via_proxy = true;
    }
  } else {
    c = net_connect(url.host, url.port, deadline, &error, detail, sizeof detail);
    if (c == nullptr) fail_net(run, error, detail);
  }
  if (url.https && !net_start_tls(c, url.host, deadline, &error, detail, sizeof detail))
    fail_net(run, error, detail);
  run->connected = true;
  return c;
}

// True when the request header lines hold a line with the field name.
bool has_field(const char* headers, const char* name) {
  for (const char* line = headers; *line != '\0';) {
    if (starts_with_ignoring_case(line, name) && line[std::strlen(name)] == ':') return true;
    const char* end = std::strstr(line, "\r\n");
    if (end == nullptr) break;
    line = end + 2;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '@' || argv[1][1] == '\0')
    fail(kExitLocalError, "usage: httpget.exe @ORDER-FILE");
  const char* order_path = argv[1] + 1;
  static Run run;
  run.limits = {
      limit_from_environment("HTTPGET_CONNECT_TIMEOUT", kConnectTimeoutSeconds),
      limit_from_environment("HTTPGET_TIMEOUT", kTotalTimeoutSeconds),
      limit_from_environment("HTTPGET_STALL_TIMEOUT", kStallSeconds),
  };

  static Order order;
  read_order(order_path, &order);
  static char headers[16384];
  read_request_headers(order.request_header, headers, sizeof headers);
  run.uri = order.uri;

  Transfer& transfer = run.transfer;
  transfer = {};
  transfer.header_path = order.response_header;
  transfer.body_path = order.response_body;
  // Written over in place and cut where the answer ends when closed: the
  // caller hands the same files over page after page, and emptying them
  // at the open would give their space back each time.
  transfer.header = open_output(order.response_header, "w!~");
  transfer.body = open_output(order.response_body, "wb!~");
  transfer.max_size = max_size_from_environment();

  run.started = now_ms();
  run.total_deadline = run.started + run.limits.total * 1000;
  static char current[kValueSize];
  std::snprintf(current, sizeof current, "%s", order.uri);
  Response response;
  for (long redirects = 0;; ++redirects) {
    static Url url;
    UrlProblem problem = parse_url(current, &url);
    if (problem == UrlProblem::Scheme)
      fail(kExitFetchFailed, "%s: not an http or https URL (%s)", order.uri, current);
    if (problem == UrlProblem::Malformed)
      fail(kExitFetchFailed, "%s: malformed URL (%s)", order.uri, current);
    bool via_proxy;
    char proxy_auth[768];
    Connection* connection = open_connection(&run, url, &via_proxy, proxy_auth, sizeof proxy_auth);
    run.window_start = now_ms();
    run.window_bytes = 0;

    // The defaults give way to a line of the request header file that
    // names the same field.
    static char request[kValueSize * 2 + sizeof headers];
    const char* scheme_and_host_for_proxy = via_proxy ? "http://" : "";
    std::snprintf(request, sizeof request, "GET %s%s%s HTTP/1.1\r\nHost: %s\r\n",
                  scheme_and_host_for_proxy, via_proxy ? url.authority : "", url.target,
                  url.authority);
    auto append = [](const char* text) {
      size_t used = std::strlen(request);
      std::snprintf(request + used, sizeof request - used, "%s", text);
    };
    if (!has_field(headers, "User-Agent")) {
      append("User-Agent: ");
      append(kUserAgent);
      append("\r\n");
    }
    if (!has_field(headers, "Accept")) append("Accept: */*\r\n");
    if (!has_field(headers, "Accept-Encoding")) append("Accept-Encoding: deflate, gzip\r\n");
    append("Connection: close\r\n");
    if (via_proxy && proxy_auth[0] != '\0') {
      append("Proxy-Authorization: ");
      append(proxy_auth);
      append("\r\n");
    }
    append(headers);
    append("\r\n");
    NetError error = NetError::None;
    if (!net_write(connection, request, std::strlen(request), run.total_deadline, &error))
      fail_net(&run, error, "sending the request");

    static Reader reader;
    reader = {connection, {}, 0, 0};
    read_response_header(&run, &reader, &response);
    if (is_redirect(response)) {
      net_close(connection);
      if (redirects >= kMaxRedirects)
        fail(kExitFetchFailed, "%s: too many redirects (more than %ld)", order.uri, kMaxRedirects);
      static char next[kValueSize];
      if (!resolve_location(url, response.location, next, sizeof next))
        fail(kExitFetchFailed, "%s: malformed URL (a redirect too long)", order.uri);
      std::snprintf(current, sizeof current, "%s", next);
      continue;
    }
    // A declared size past the limit fails at once.
    if (response.content_length > transfer.max_size) transfer.too_large = true;
    bool no_body = response.status == 204 || response.status == 304 || response.status < 200;
    static Decoder decoder;
    decoder = {};
    if (!no_body) start_decoder(&run, &decoder, response.codings);
    if (!no_body && !transfer.too_large && !transfer.write_failed) {
      if (response.chunked) {
        pass_chunked_body(&run, &reader, &decoder);
      } else {
        pass_body(&run, &reader, &decoder, response.content_length);
      }
    }
    end_decoder(&decoder);
    net_close(connection);
    break;
  }

  if (transfer.header != nullptr && dos_close(transfer.header) != 0)
    note_write_failure(&transfer, order.response_header);
  if (dos_close(transfer.body) != 0) note_write_failure(&transfer, order.response_body);
  if (transfer.write_failed) {
    fail(kExitLocalError, "cannot write %s: %s", transfer.failed_path,
         std::strerror(transfer.failed_error));
  }
  if (transfer.too_large) {
    // What was written is no page; nothing of it stays.
    dos_unlink(order.response_body);
    dos_unlink(order.response_header);
    fail(kExitFetchFailed, "%s: the page is larger than %lld bytes (HTTPGET_MAX_SIZE)", order.uri,
         transfer.max_size);
  }
  long status = response.status;
  if (!((status >= 200 && status <= 299) || status == 304)) {
    const char* reason = reason_phrase(transfer.status_line);
    fail(kExitFetchFailed, "%s: HTTP %ld%s%s", order.uri, status, reason[0] != '\0' ? " " : "",
         reason);
  }
  dos_exit(0);
}
