// One transfer: its order read, its libcurl handle and options, the
// body written as it comes, and the answer's files finished.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

constexpr char kUserAgent[] = "httpget/1.0";
// Where OpenSSL finds trusted certificates one by one, by their hashes,
// when no bundle is named: reading a whole bundle costs more than the
// rest of a start.
constexpr char kSystemCertDir[] = "/etc/ssl/certs";

DosFile* open_output(const char* path, const char* mode, Outcome* outcome) {
  DosFile* file = dos_open(path, mode);  // never through a symbolic link
  if (file == nullptr)
    settle(outcome, kExitLocalError, "cannot write %s: %s", path, std::strerror(errno));
  return file;
}

// Decoded bytes of the body, into the body file. False when the transfer
// must stop (the size limit, or a write that failed).
bool write_body(void* context, const char* data, size_t size) {
  Transfer* t = static_cast<Transfer*>(context);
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

size_t on_body(char* data, size_t size, size_t count, void* context) {
  Transfer* t = static_cast<Transfer*>(context);
  size_t total = size * count;
  if (!t->body_started) {
    t->body_started = true;
    t->ssl = tls_connection(t->curl);
    if (t->codings_bad) {
      std::snprintf(t->decoder.error, sizeof t->decoder.error, "Content-Encoding: %s", t->codings);
      return 0;
    }
    if (!start_decoder(&t->decoder, t->codings, t->transfer_codings)) return 0;
  }
  return decode(&t->decoder, data, total, write_body, t) ? total : 0;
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

void set_options(Fetch* f, const Limits& limits) {
  CURL* curl = f->curl;
  Transfer* t = &f->transfer;
  curl_easy_setopt(curl, CURLOPT_URL, f->order.uri);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);  // undone here, its end checked
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connect);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.total);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, f->headers);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's own answer
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, f->detail);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(curl, CURLOPT_PRIVATE, f);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, t);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, t);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
}

// Opens the answer's files and the handle. False after settling the
// outcome, what was opened closed.
bool open_transfer(Fetch* f, Outcome* outcome) {
  Transfer& t = f->transfer;
  // Written over in place and cut where the answer ends when closed: the
  // caller hands the same files over page after page.
  t.header = open_output(f->order.response_header, "w!~", outcome);
  t.body = t.header != nullptr ? open_output(f->order.response_body, "wb!~", outcome) : nullptr;
  f->curl = t.body != nullptr ? curl_easy_init() : nullptr;
  if (f->curl != nullptr) return true;
  if (t.body != nullptr) settle(outcome, kExitLocalError, "cannot start libcurl");
  if (t.header != nullptr) dos_close(t.header);
  if (t.body != nullptr) dos_close(t.body);
  return false;
}

// After the header of an answer that came through redirects: where it
// came from in the end, and where a permanent redirect led. Then both
// files closed.
void finish_files(Fetch* f, CURLcode result, const char* effective_url) {
  Transfer& t = f->transfer;
  const Order& order = f->order;
  long redirects = 0;
  curl_easy_getinfo(f->curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (result == CURLE_OK && t.header != nullptr && redirects > 0 && effective_url != nullptr &&
      (dos_printf(t.header, "%s%s\n", kFinalUrlField, effective_url) != 0 ||
       (t.moved_url[0] != '\0' &&
        dos_printf(t.header, "%s%s\n", kMovedUrlField, t.moved_url) != 0)))
    note_write_failure(&t, order.response_header);
  if (t.header != nullptr && dos_close(t.header) != 0)
    note_write_failure(&t, order.response_header);
  if (dos_close(t.body) != 0) note_write_failure(&t, order.response_body);
}

}  // namespace

bool begin_fetch(Fetch* f, const char* order_path, const Settings& settings, Outcome* outcome) {
  f->headers = nullptr;
  f->curl = nullptr;
  f->active = false;
  f->detail[0] = '\0';
  Transfer& t = f->transfer;
  t = {};
  if (!read_order(order_path, &f->order, outcome) ||
      !read_request_headers(f->order.request_header, &f->headers, outcome) ||
      !open_transfer(f, outcome)) {
    curl_slist_free_all(f->headers);
    return false;
  }
  t.uri = f->order.uri;
  t.content_length = -1;
  t.header_path = f->order.response_header;
  t.body_path = f->order.response_body;
  t.max_size = settings.max_size;
  t.moved_for_good = true;
  t.curl = f->curl;
  set_options(f, settings.limits);
  f->trust = set_trust(f->curl);
  if (settings.watch_tls) curl_easy_setopt(f->curl, CURLOPT_SSL_CTX_FUNCTION, watch_alerts);
  f->active = watch_transfer(&t);
  return true;
}

void end_fetch(Fetch* f, CURLcode result, const Settings& settings, Outcome* outcome) {
  Transfer& t = f->transfer;
  CURL* curl = f->curl;
  Ending ending = {};
  ending.result = result;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &ending.status);
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &ending.os_error);
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &ending.connect_time);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &ending.total_time);
  char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  ending.cut_off = settings.watch_tls && result == CURLE_OK && effective_url != nullptr &&
                   starts_with_ignoring_case(effective_url, "https:") &&
                   body_ends_with_connection(curl, t) && !t.close_notify_seen;
  if (f->active) unwatch_transfer(&t);
  f->active = false;
  ending.decoded = decoder_done(&t.decoder);
  end_decoder(&t.decoder);
  outcome->status = 0;
  outcome->message[0] = '\0';
  finish_files(f, result, effective_url);
  settle_ending(f, ending, settings.limits, outcome);
  curl_easy_cleanup(curl);
  curl_slist_free_all(f->headers);
  f->curl = nullptr;
  f->headers = nullptr;
}
