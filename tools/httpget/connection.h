// httpget.exe's connections: TCP to a host and port, TLS over it for
// https (the peer's certificate checked against the machine's trust
// store and the host name), each read and write bounded by deadlines.
#ifndef ZEB_TOOLS_HTTPGET_CONNECTION_H_
#define ZEB_TOOLS_HTTPGET_CONNECTION_H_

#include <cstddef>
#include <cstdint>

// Why a connection step failed.
enum class NetError {
  None,
  HostNotFound,
  Refused,
  CannotConnect,
  TimedOut,
  Tls,
  Broken,  // the peer closed or reset the connection, or a read failed
};

struct Connection;

// Milliseconds of a clock that only goes forward.
int64_t now_ms();

// Connects to host:port by the first of its addresses that answers,
// within deadline (now_ms() time). Returns the connection, or null with
// *error and detail (a text of detail_size bytes) set.
Connection* net_connect(const char* host, const char* port, int64_t deadline, NetError* error,
                        char* detail, size_t detail_size);

// Starts TLS on the connection for host, within deadline. Returns true,
// or false with *error (NetError::Tls or TimedOut) and detail set.
bool net_start_tls(Connection* connection, const char* host, int64_t deadline, NetError* error,
                   char* detail, size_t detail_size);

// Writes all of data within deadline. False with *error set.
bool net_write(Connection* connection, const char* data, size_t size, int64_t deadline,
               NetError* error);

// Reads what has come, at most size bytes, waiting until deadline.
// Returns the count, 0 at the end of the data, -1 with *error set
// (NetError::TimedOut when the deadline passed).
long net_read(Connection* connection, char* buffer, size_t size, int64_t deadline, NetError* error);

void net_close(Connection* connection);

#endif  // ZEB_TOOLS_HTTPGET_CONNECTION_H_
