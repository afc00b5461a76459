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
//   httpget.exe --orders N
//
// takes many orders through one process, N transfers at once.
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
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "httpget.h"
#include "platform/dos.h"

namespace {

constexpr char kFetcherVersion[] = "2.0";

// One order, its outcome said on the error stream and in the exit status.
[[noreturn]] void run_order(const char* order_path) {
  Settings settings = read_settings();
  static Fetch fetch;
  static Outcome outcome;
  if (!begin_fetch(&fetch, order_path, settings, &outcome)) end_with(outcome);
  CURLcode result = curl_easy_perform(fetch.curl);
  end_fetch(&fetch, result, settings, &outcome);
  curl_global_cleanup();
  end_with(outcome);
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
  run_order(argv[1] + 1);
}
