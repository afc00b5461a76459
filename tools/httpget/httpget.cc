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
#include <curl/curl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// The state of the transfer, shared with libcurl's callbacks.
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
  // A server's words (a reason phrase, a redirect's URL, libcurl's detail
  // of what it sent) reach the terminal: a control byte among them is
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

// Every non-empty line of the request header file, as it stands.
curl_slist* read_request_headers(const char* path) {
  DosFile* file = dos_open(path, "r");
  if (file == nullptr)
    fail(kExitLocalError, "cannot read request header file %s: %s", path, std::strerror(errno));
  curl_slist* headers = nullptr;
  char line[kLineSize];
  while (read_line(file, path, line, sizeof line)) {
    if (line[0] == '\0') continue;
    curl_slist* grown = curl_slist_append(headers, line);
    if (grown == nullptr) fail(kExitLocalError, "out of memory");
    headers = grown;
  }
  dos_close(file);
  return headers;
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

// Called with each header line of every response, redirects and interim
// responses included; a status line starts the header file afresh so that
// only the final response's header stays.
size_t on_header(char* data, size_t size, size_t count, void* context) {
  Transfer* transfer = static_cast<Transfer*>(context);
  size_t total = size * count;
  size_t length = total;
  while (length > 0 && (data[length - 1] == '\n' || data[length - 1] == '\r')) --length;
  if (length == 0) return total;  // the blank line after a header
  if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    if (transfer->header_started) {
      if (dos_close(transfer->header) != 0) {
        transfer->header = nullptr;
        note_write_failure(transfer, transfer->header_path);
        return 0;
      }
      transfer->header = dos_open(transfer->header_path, "w!");
      if (transfer->header == nullptr) {
        note_write_failure(transfer, transfer->header_path);
        return 0;
      }
    }
    size_t kept = length < sizeof transfer->status_line ? length : sizeof transfer->status_line - 1;
    std::memcpy(transfer->status_line, data, kept);
    transfer->status_line[kept] = '\0';
  }
  transfer->header_started = true;
  if (dos_write(transfer->header, data, length) != 0 || dos_write(transfer->header, "\n", 1) != 0) {
    note_write_failure(transfer, transfer->header_path);
    return 0;
  }
  return total;
}

size_t on_body(char* data, size_t size, size_t count, void* context) {
  Transfer* transfer = static_cast<Transfer*>(context);
  size_t total = size * count;
  // Counted as decoded: a small compressed answer can unfold without end.
  transfer->body_size += static_cast<long long>(total);
  if (transfer->body_size > transfer->max_size) {
    transfer->too_large = true;
    return 0;
  }
  if (dos_write(transfer->body, data, total) != 0) {
    note_write_failure(transfer, transfer->body_path);
    return 0;
  }
  return total;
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
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "not an http or https URL";
    case CURLE_URL_MALFORMAT:
      return "malformed URL";
    case CURLE_BAD_CONTENT_ENCODING:
      return "cannot decode the content";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return "connection broken";
    default:
      return "transfer failed";
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '@' || argv[1][1] == '\0')
    fail(kExitLocalError, "usage: httpget.exe @ORDER-FILE");
  const char* order_path = argv[1] + 1;
  const Limits limits = {
      limit_from_environment("HTTPGET_CONNECT_TIMEOUT", kConnectTimeoutSeconds),
      limit_from_environment("HTTPGET_TIMEOUT", kTotalTimeoutSeconds),
      limit_from_environment("HTTPGET_STALL_TIMEOUT", kStallSeconds),
  };

  static Order order;
  read_order(order_path, &order);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    fail(kExitLocalError, "cannot start libcurl");
  curl_slist* headers = read_request_headers(order.request_header);

  Transfer transfer = {};
  transfer.header_path = order.response_header;
  transfer.body_path = order.response_body;
  transfer.header = open_output(order.response_header, "w!");
  transfer.body = open_output(order.response_body, "wb!");
  transfer.max_size = max_size_from_environment();

  CURL* curl = curl_easy_init();
  if (curl == nullptr) fail(kExitLocalError, "cannot start libcurl");
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, order.uri);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can decode
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.total);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(transfer.max_size));  // a declared size, at once
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's own answer
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  double connect_time = 0;
  double total_time = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &total_time);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);

  if (transfer.header != nullptr && dos_close(transfer.header) != 0)
    note_write_failure(&transfer, order.response_header);
  if (dos_close(transfer.body) != 0) note_write_failure(&transfer, order.response_body);
  if (transfer.write_failed) {
    fail(kExitLocalError, "cannot write %s: %s", transfer.failed_path,
         std::strerror(transfer.failed_error));
  }
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    // What was written is no page; nothing of it stays.
    dos_unlink(order.response_body);
    dos_unlink(order.response_header);
    fail(kExitFetchFailed, "%s: the page is larger than %lld bytes (HTTPGET_MAX_SIZE)", order.uri,
         transfer.max_size);
  }
  if (result == CURLE_OPERATION_TIMEDOUT)
    report_timeout(order.uri, connect_time, total_time, limits);
  if (result != CURLE_OK) {
    fail(kExitFetchFailed, "%s: %s (%s)", order.uri, cause_of(result, os_error),
         detail[0] != '\0' ? detail : curl_easy_strerror(result));
  }
  if (!((status >= 200 && status <= 299) || status == 304)) {
    const char* reason = reason_phrase(transfer.status_line);
    fail(kExitFetchFailed, "%s: HTTP %ld%s%s", order.uri, status, reason[0] != '\0' ? " " : "",
         reason);
  }
  curl_global_cleanup();
  dos_exit(0);
}
