/*
 * Opens TCP connections that can be turned into TLS ones, and moves bytes over either kind without
 * blocking past a deadline. A caller connects first, starts TLS on the same Connection if wanted,
 * then reads and writes, and closes at the end. Sockets are non-blocking: an operation is tried,
 * and when it cannot go on, wait_for polls until the socket is ready or time is up. OpenSSL is
 * reached through a table of pointers filled at run time, and one TLS context is shared by the
 * connections of the process.
 */
#include "connection.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Owns both the socket and the TLS object. Whether ssl is null decides which path net_read and
// net_write take.
struct Connection {
  int fd;
  SSL* ssl;  // null for plain TCP
};

namespace {

// OpenSSL, loaded on the first https connection: a fetch of plain http
// never pays for loading it.
#define ZEB_STRING(x) #x
// Two macro levels are needed so that the version macro is expanded before # turns it into text: a
// version of 3 gives "libssl.so.3", not the macro's name.
#define ZEB_SHLIB_NAME(v) "libssl.so." ZEB_STRING(v)
// The types are taken from OpenSSL's own declarations without linking to the functions. A function
// added here also needs its line in load_tls, or its pointer stays null.
struct TlsLibrary {
  decltype(&::TLS_client_method) TLS_client_method;
  decltype(&::SSL_CTX_new) SSL_CTX_new;
  decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
  decltype(&::SSL_CTX_load_verify_locations) SSL_CTX_load_verify_locations;
  decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths;
  decltype(&::SSL_CTX_set_alpn_protos) SSL_CTX_set_alpn_protos;
  decltype(&::SSL_get_verify_result) SSL_get_verify_result;
  decltype(&::ERR_get_error) ERR_get_error;
  decltype(&::ERR_peek_error) ERR_peek_error;
  decltype(&::ERR_error_string_n) ERR_error_string_n;
  decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string;
  decltype(&::SSL_new) SSL_new;
  decltype(&::SSL_free) SSL_free;
  decltype(&::SSL_set_fd) SSL_set_fd;
  decltype(&::SSL_ctrl) SSL_ctrl;
  decltype(&::SSL_set1_host) SSL_set1_host;
  decltype(&::SSL_get0_param) SSL_get0_param;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc;
  decltype(&::SSL_connect) SSL_connect;
  decltype(&::SSL_get_error) SSL_get_error;
  decltype(&::SSL_read) SSL_read;
  decltype(&::SSL_write) SSL_write;
};
TlsLibrary tls;
// True only once every pointer in tls is set; until then none of them may be called.
bool tls_loaded = false;

// Looks name up in the library and stores it in *pointer; false, with *pointer null, when there is
// no such symbol.
template <typename Function>
bool load(void* library, Function* pointer, const char* name) {
  *pointer = reinterpret_cast<Function>(dlsym(library, name));
  return *pointer != nullptr;
}

bool load_tls() {
  if (tls_loaded) return true;
  void* library = dlopen(ZEB_SHLIB_NAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
// One name serves as both the field and the symbol text, so the two cannot drift apart.
#define ZEB_LOAD(name) load(library, &tls.name, #name)
  // The ERR_ and X509_ functions live in libcrypto; dlsym finds them through this handle because
  // it also searches the library's dependencies.
  tls_loaded = ZEB_LOAD(TLS_client_method) && ZEB_LOAD(SSL_CTX_new) && ZEB_LOAD(SSL_CTX_ctrl) &&
               ZEB_LOAD(SSL_CTX_set_verify) && ZEB_LOAD(SSL_CTX_load_verify_locations) &&
               ZEB_LOAD(SSL_CTX_set_default_verify_paths) && ZEB_LOAD(SSL_CTX_set_alpn_protos) &&
               ZEB_LOAD(SSL_get_verify_result) && ZEB_LOAD(ERR_get_error) &&
               ZEB_LOAD(ERR_peek_error) && ZEB_LOAD(ERR_error_string_n) &&
               ZEB_LOAD(X509_verify_cert_error_string) && ZEB_LOAD(SSL_new) && ZEB_LOAD(SSL_free) &&
               ZEB_LOAD(SSL_set_fd) && ZEB_LOAD(SSL_ctrl) && ZEB_LOAD(SSL_set1_host) &&
               ZEB_LOAD(SSL_get0_param) && ZEB_LOAD(X509_VERIFY_PARAM_set1_ip_asc) &&
               ZEB_LOAD(SSL_connect) && ZEB_LOAD(SSL_get_error) && ZEB_LOAD(SSL_read) &&
               ZEB_LOAD(SSL_write);
#undef ZEB_LOAD
  return tls_loaded;
}

SSL_CTX* tls_context = nullptr;

// Cuts the text to fit size. Going through "%s" keeps a percent sign in the text from being read
// as a format.
void set_detail(char* detail, size_t size, const char* text) {
  std::snprintf(detail, size, "%s", text);
}

// Waits until fd is ready for events or the deadline passed. Returns
// true when ready.
bool wait_for(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p = {fd, events, 0};
    // The cap keeps the wait within an int, and the loop covers the rest: 2500000 ms left becomes
    // polls of 1000000, 1000000 and 500000. A poll cut short by a signal also comes back here with
    // the time left worked out anew.
    int n = poll(&p, 1, left > 1000000 ? 1000000 : static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the call that follows tells what is wrong
  }
}

// Connects one address without blocking. Returns the socket, or -1 with
// errno set (ETIMEDOUT when the deadline passed).
int connect_address(const addrinfo* a, int64_t deadline) {
  int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
    // close may change errno, which the caller reads for the reason.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (!wait_for(fd, POLLOUT, deadline)) {
    close(fd);
    errno = ETIMEDOUT;
    return -1;
  }
  // A socket becomes writable when a pending connect fails as well as when it succeeds; only
  // SO_ERROR tells which.
  int failure = 0;
  socklen_t length = sizeof failure;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
  if (failure != 0) {
    close(fd);
    errno = failure;
    return -1;
  }
  // Sends small writes at once instead of holding them back to be merged.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The TLS settings, made on the first https connection only: a fetch of
// plain http never pays for them. The trust store is the machine's, or
// the one SSL_CERT_FILE, SSL_CERT_DIR or CURL_CA_BUNDLE names.
SSL_CTX* context() {
  if (tls_context != nullptr) return tls_context;
  if (!load_tls()) return nullptr;
  SSL_CTX* ctx = tls.SSL_CTX_new(tls.TLS_client_method());
  if (ctx == nullptr) return nullptr;
  tls.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  // With no callback, OpenSSL's own verdict stands, and a certificate that fails the check ends
  // the handshake.
  tls.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const char* bundle = std::getenv("CURL_CA_BUNDLE");
  if (bundle != nullptr && bundle[0] != '\0') {
    tls.SSL_CTX_load_verify_locations(ctx, bundle, nullptr);
  } else {
    tls.SSL_CTX_set_default_verify_paths(ctx);
  }
  // The list is in wire form, each name after its length: 8 for the eight letters of http/1.1.
  static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  tls.SSL_CTX_set_alpn_protos(ctx, kAlpn, sizeof kAlpn);
  tls_context = ctx;
  return ctx;
}

// Picks the most telling reason: the library not loaded, then the certificate verdict, then
// OpenSSL's queued error, else a general phrase. A null ssl means no connection object was made,
// so there is no verdict to ask for.
void tls_detail(SSL* ssl, char* detail, size_t size) {
  if (!tls_loaded) {
    set_detail(detail, size, "cannot load " ZEB_SHLIB_NAME(OPENSSL_SHLIB_VERSION));
    return;
  }
  long verify = ssl != nullptr ? tls.SSL_get_verify_result(ssl) : X509_V_OK;
  unsigned long code = tls.ERR_get_error();
  if (verify != X509_V_OK) {
    std::snprintf(detail, size, "certificate: %s", tls.X509_verify_cert_error_string(verify));
  } else if (code != 0) {
    tls.ERR_error_string_n(code, detail, size);
  } else {
    set_detail(detail, size, "handshake failed");
  }
}

}  // namespace

// 12 s and 345678901 ns give 12345. Deadlines are sums on this clock, so a change of the wall
// clock does not move them.
int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

Connection* net_connect(const char* host, const char* port, int64_t deadline, NetError* error,
                        char* detail, size_t detail_size) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An address given as such needs no look at the machine's interfaces
  // and name services.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  int status = getaddrinfo(host, port, &hints, &found);
  // EAI_NONAME here means that host is not a numeric address, so it is looked up as a name, with
  // the numeric-only flag replaced.
  if (status == EAI_NONAME) {
    hints.ai_flags = AI_ADDRCONFIG;
    status = getaddrinfo(host, port, &hints, &found);
  }
  if (status != 0) {
    *error = NetError::HostNotFound;
    set_detail(detail, detail_size,
               status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status));
    return nullptr;
  }
  int fd = -1;
  int last_error = ECONNREFUSED;
  bool all_refused = true;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connect_address(a, deadline);
    if (fd >= 0) break;
    last_error = errno;
    if (errno != ECONNREFUSED) all_refused = false;
    // The system can give up on one address before the deadline; then the next address still gets
    // its turn.
    if (errno == ETIMEDOUT && now_ms() >= deadline) break;
  }
  freeaddrinfo(found);
  // Refused is reported only if every address refused: one refusal and one unreachable address
  // give CannotConnect. A timeout counts only when it was the last error.
  if (fd < 0) {
    *error = last_error == ETIMEDOUT ? NetError::TimedOut
             : all_refused           ? NetError::Refused
                                     : NetError::CannotConnect;
    std::snprintf(detail, detail_size, "%s port %s: %s", host, port, std::strerror(last_error));
    return nullptr;
  }
  Connection* connection = static_cast<Connection*>(std::malloc(sizeof(Connection)));
  if (connection == nullptr) {
    close(fd);
    *error = NetError::CannotConnect;
    set_detail(detail, detail_size, "out of memory");
    return nullptr;
  }
  *connection = {fd, nullptr};
  return connection;
}

bool net_start_tls(Connection* connection, const char* host, int64_t deadline, NetError* error,
                   char* detail, size_t detail_size) {
  SSL_CTX* ctx = context();
  SSL* ssl = ctx != nullptr ? tls.SSL_new(ctx) : nullptr;
  if (ssl == nullptr) {
    *error = NetError::Tls;
    tls_detail(nullptr, detail, detail_size);
    return false;
  }
  // Stored before the handshake, so that net_close frees it even when the handshake fails.
  connection->ssl = ssl;
  tls.SSL_set_fd(ssl, connection->fd);
  // The name the certificate must carry: the host's name, or its address.
  unsigned char address[16];
  // A literal address is matched against the certificate's address entries. A name is matched as a
  // host name and also sent to the server, so that it can choose its certificate.
  bool literal = inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
  if (literal) {
    tls.X509_VERIFY_PARAM_set1_ip_asc(tls.SSL_get0_param(ssl), host);
  } else {
    tls.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host));
    tls.SSL_set1_host(ssl, host);
  }
  for (;;) {
    int result = tls.SSL_connect(ssl);
    if (result == 1) return true;
    int reason = tls.SSL_get_error(ssl, result);
    // Any reason other than waiting for the socket leaves 0 and ends the handshake as failed.
    short events = reason == SSL_ERROR_WANT_READ    ? POLLIN
                   : reason == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                    : 0;
    if (events == 0) {
      *error = NetError::Tls;
      tls_detail(ssl, detail, detail_size);
      return false;
    }
    if (!wait_for(connection->fd, events, deadline)) {
      *error = NetError::TimedOut;
      set_detail(detail, detail_size, "TLS handshake");
      return false;
    }
  }
}

bool net_write(Connection* connection, const char* data, size_t size, int64_t deadline,
               NetError* error) {
  while (size > 0) {
    long n;
    short events = POLLOUT;
    if (connection->ssl != nullptr) {
      n = tls.SSL_write(connection->ssl, data, static_cast<int>(size));
      if (n <= 0) {
        int reason = tls.SSL_get_error(connection->ssl, static_cast<int>(n));
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
          *error = NetError::Broken;
          return false;
        }
        // TLS may have to read before it can write, so the wait follows what OpenSSL asks for.
        events = reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        // With n at 0, data and size stay as they are: OpenSSL expects a write that must be
        // retried to be repeated with the same arguments.
        n = 0;
      }
    } else {
      // Without MSG_NOSIGNAL, a peer that has closed could end the program by SIGPIPE instead of
      // failing the call.
      n = send(connection->fd, data, size, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) {
          *error = NetError::Broken;
          return false;
        }
        n = 0;
      }
    }
    data += n;
    size -= static_cast<size_t>(n);
    // Waits only after a try that moved nothing. If 600 of 1000 bytes went out, the remaining 400
    // are tried at once.
    if (size > 0 && n == 0 && !wait_for(connection->fd, events, deadline)) {
      *error = NetError::TimedOut;
      return false;
    }
  }
  return true;
}

long net_read(Connection* connection, char* buffer, size_t size, int64_t deadline,
              NetError* error) {
  for (;;) {
    short events = POLLIN;
    if (connection->ssl != nullptr) {
      // Read before any wait: OpenSSL may already hold decrypted bytes, which poll on the socket
      // would not show.
      int n = tls.SSL_read(connection->ssl, buffer, static_cast<int>(size));
      if (n > 0) return n;
      int reason = tls.SSL_get_error(connection->ssl, n);
      // The peer's orderly TLS close is the end of the data.
      if (reason == SSL_ERROR_ZERO_RETURN) return 0;
      if (reason == SSL_ERROR_WANT_WRITE) {
        events = POLLOUT;
      } else if (reason != SSL_ERROR_WANT_READ) {
        // A peer that closes without TLS's own close still ended its data;
        // whether it is all there, the framing of the answer tells.
        if (reason == SSL_ERROR_SYSCALL && tls.ERR_peek_error() == 0) return 0;
        *error = NetError::Broken;
        return -1;
      }
    } else {
      long n = recv(connection->fd, buffer, size, 0);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EINTR) {
        *error = NetError::Broken;
        return -1;
      }
    }
    if (!wait_for(connection->fd, events, deadline)) {
      *error = NetError::TimedOut;
      return -1;
    }
  }
}

// Accepts null. The TLS object does not own the socket, so both are released here; the shared
// context stays for later connections.
void net_close(Connection* connection) {
  if (connection == nullptr) return;
  if (connection->ssl != nullptr) tls.SSL_free(connection->ssl);
  close(connection->fd);
  std::free(connection);
}
