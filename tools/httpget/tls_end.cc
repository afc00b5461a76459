// An https body without a length ends where the connection ends; one
// that ends without the peer's close_notify may have been cut off by
// anyone on the way, and must fail rather than pass for the page. The
// TLS library tells each alert it reads, on the connection of a transfer
// under way; the transfers under way are kept here for it.
#include <openssl/ssl.h>

#include "httpget.h"

namespace {

Transfer* active[kMaxTransfers];
int active_count = 0;

void note_alert(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xFF) != SSL_AD_CLOSE_NOTIFY)
    return;
  for (int i = 0; i < active_count; ++i)
    if (active[i]->ssl == ssl) active[i]->close_notify_seen = true;
}

}  // namespace

const void* tls_connection(CURL* curl) {
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr ||
      tls->backend != CURLSSLBACKEND_OPENSSL)
    return nullptr;
  return tls->internals;
}

CURLcode watch_alerts(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_info_callback(static_cast<SSL_CTX*>(ssl_ctx), note_alert);
  return CURLE_OK;
}

bool watch_transfer(Transfer* t) {
  if (active_count == kMaxTransfers) return false;
  active[active_count++] = t;
  return true;
}

void unwatch_transfer(Transfer* t) {
  for (int i = 0; i < active_count; ++i) {
    if (active[i] != t) continue;
    active[i] = active[--active_count];
    break;
  }
}

bool body_ends_with_connection(CURL* curl, const Transfer& t) {
  long version = 0;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  bool http1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
  bool has_body = status >= 200 && status != 204 && status != 304;
  return http1 && has_body && t.content_length < 0 && !t.chunked;
}
