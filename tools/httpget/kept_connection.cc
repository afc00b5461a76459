// An HTTP/1 connection kept from an earlier answer on which bytes have
// come before anything was asked holds an answer to no one's request (a
// server that answered one request twice): taken as the next request's,
// it would be another page's. Such a connection is shut before the
// request goes out on it, so that the request fails to go out and
// libcurl makes it again on a new connection.
#include <openssl/ssl.h>

#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

// The sockets libcurl has open, for the request callback, which is told
// only the ports of the connection its request goes over.
constexpr int kMaxSockets = 1024;
curl_socket_t sockets[kMaxSockets];
int socket_count = 0;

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
  const SSL* ssl = static_cast<const SSL*>(tls_connection(curl));
  if (ssl == nullptr) return false;
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

}  // namespace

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

// Called before each request goes out, a redirect's included. What
// libcurl says of an answer that fails before its status line is known
// by this.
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
