// The words for how a transfer ended: its one line of message and its
// exit status, the first cause found of those that can end one.
#include <cerrno>
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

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

// Which limit ended a transfer that timed out: connecting, the total
// time, or the stall.
void settle_timeout(Outcome* outcome, const char* uri, const Ending& e, const Limits& limits) {
  if (e.connect_time <= 0) {
    settle(outcome, kExitFetchFailed, "%s: no connection within %ld s (HTTPGET_CONNECT_TIMEOUT)",
           uri, limits.connect);
  } else if (e.total_time + 1 < static_cast<double>(limits.total)) {
    settle(outcome, kExitFetchFailed,
           "%s: the server stalled: less than %ld byte a second for %ld s", uri,
           kStallBytesPerSecond, limits.stall);
  } else {
    settle(outcome, kExitFetchFailed, "%s: not done within %ld s (HTTPGET_TIMEOUT)", uri,
           limits.total);
  }
}

// A failure libcurl reports, with a few words of its cause and its own
// detail.
void settle_curl_failure(Fetch* f, CURLcode result, long os_error, Outcome* outcome) {
  drop_timing(f->detail);
  const char* cause = cause_of(result, os_error);
  const char* detail = f->detail[0] != '\0' ? f->detail : curl_easy_strerror(result);
  if (std::strcmp(cause, "TLS error") == 0) {
    settle(outcome, kExitFetchFailed, "%s: TLS error (%s; trusting %s)", f->order.uri, detail,
           f->trust);
  } else {
    settle(outcome, kExitFetchFailed, "%s: %s (%s)", f->order.uri, cause, detail);
  }
}

// The reason phrase of a status line ("HTTP/1.1 404 Not Found"), or "".
const char* reason_phrase(const char* status_line) {
  const char* p = std::strchr(status_line, ' ');
  if (p == nullptr) return "";
  p = std::strchr(p + 1, ' ');
  return p != nullptr ? p + 1 : "";
}

// What was written is no page; nothing of it stays.
void remove_answer(const Order& order) {
  dos_unlink(order.response_body);
  dos_unlink(order.response_header);
}

// The causes the transfer's own checks find, which come before
// libcurl's. False when there is none.
bool settle_own_cause(const Fetch& f, CURLcode result, Outcome* outcome) {
  const Transfer& t = f.transfer;
  const Order& order = f.order;
  if (t.write_failed) {
    settle(outcome, kExitLocalError, "cannot write %s: %s", t.failed_path,
           std::strerror(t.failed_error));
  } else if (t.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    remove_answer(order);
    settle(outcome, kExitFetchFailed, "%s: the page is larger than %lld bytes (HTTPGET_MAX_SIZE)",
           order.uri, t.max_size);
  } else if (t.header_too_large) {
    remove_answer(order);
    settle(outcome, kExitFetchFailed, "%s: connection broken (a header of more than %lld bytes)",
           order.uri, kMaxHeaderBytes);
  } else if (t.lengths_differ) {
    settle(outcome, kExitFetchFailed,
           "%s: connection broken (two Content-Length fields that differ)", order.uri);
  } else if (t.decoder.error[0] != '\0') {
    settle(outcome, kExitFetchFailed, "%s: cannot decode the content (%s)", order.uri,
           t.decoder.error);
  } else {
    return false;
  }
  return true;
}

// The failures libcurl reports that the transfer's state names more
// exactly than libcurl's words. False when it is none of them.
bool settle_header_failure(const Fetch& f, CURLcode result, Outcome* outcome) {
  const Transfer& t = f.transfer;
  const char* uri = f.order.uri;
  if (result == CURLE_UNSUPPORTED_PROTOCOL && t.awaiting_status) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (a bad status line)", uri);
  } else if (result == CURLE_BAD_FUNCTION_ARGUMENT && t.answer_lines == 1 && !t.header_complete) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (a folded first header line)", uri);
  } else if (result == CURLE_OUT_OF_MEMORY && (t.awaiting_status || !t.header_complete)) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (a header line of more than %d bytes)",
           uri, CURL_MAX_HTTP_HEADER);
  } else if (result == CURLE_TOO_MANY_REDIRECTS) {
    settle(outcome, kExitFetchFailed, "%s: too many redirects (more than %ld)", uri, kMaxRedirects);
  } else {
    return false;
  }
  return true;
}

// The failures of a transfer that libcurl says went well.
void settle_answer(const Fetch& f, const Ending& e, Outcome* outcome) {
  const Transfer& t = f.transfer;
  const char* uri = f.order.uri;
  if (e.cut_off) {
    settle(outcome, kExitFetchFailed,
           "%s: connection broken (the body ended without TLS close_notify)", uri);
  } else if (!t.header_complete) {
    settle(outcome, kExitFetchFailed, "%s: connection broken (the header did not end)", uri);
  } else if (!e.decoded) {
    settle(outcome, kExitFetchFailed, "%s: cannot decode the content (the stream ended early)",
           uri);
  } else if (!((e.status >= 200 && e.status <= 299) || e.status == 304)) {
    const char* reason = reason_phrase(t.status_line);
    settle(outcome, kExitFetchFailed, "%s: HTTP %ld%s%s", uri, e.status,
           reason[0] != '\0' ? " " : "", reason);
  }
}

}  // namespace

void settle_ending(Fetch* f, const Ending& ending, const Limits& limits, Outcome* outcome) {
  if (settle_own_cause(*f, ending.result, outcome)) return;
  if (ending.result == CURLE_OPERATION_TIMEDOUT) {
    settle_timeout(outcome, f->order.uri, ending, limits);
  } else if (settle_header_failure(*f, ending.result, outcome)) {
    return;
  } else if (ending.result != CURLE_OK) {
    settle_curl_failure(f, ending.result, ending.os_error, outcome);
  } else {
    settle_answer(*f, ending, outcome);
  }
}
