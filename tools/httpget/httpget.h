// The fetcher's own header: what one of its files calls in another.
#ifndef ZEB_TOOLS_HTTPGET_HTTPGET_H_
#define ZEB_TOOLS_HTTPGET_HTTPGET_H_

#include <curl/curl.h>
#include <zlib.h>

#include <cstddef>

struct DosFile;

constexpr int kExitFetchFailed = 1;
constexpr int kExitLocalError = 2;

constexpr size_t kValueSize = 2048;
constexpr size_t kLineSize = kValueSize + 64;

constexpr long kMaxRedirects = 10;
// A transfer that receives less than this many bytes a second for the
// stall time is cut short.
constexpr long kStallBytesPerSecond = 1;
// The most header bytes of all the answers of one fetch, redirects and
// trailers included: real headers are a few KB, and a server that sends
// header lines without end would otherwise fill the disk.
constexpr long long kMaxHeaderBytes = 300 * 1024;
// The header fields this program adds after a redirected answer's; a
// server's own fields of these names are dropped.
constexpr char kOwnFieldPrefix[] = "Httpget-";
constexpr char kFinalUrlField[] = "Httpget-Final-URL: ";
constexpr char kMovedUrlField[] = "Httpget-Moved-To: ";
// The most orders under way or waiting in one process.
constexpr int kMaxTransfers = 256;
// The most transfers at once in the many-orders mode.
constexpr long kMaxTotalConnections = 64;

inline bool starts_with_ignoring_case(const char* text, const char* key) {
  for (; *key != '\0'; ++text, ++key) {
    char a = *text, b = *key;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// ---- outcome.cc: how an order ended, and the one line that says it ----

// Its exit status, and its one line of message (empty when it went
// well), as the program says them for one order.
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
// Prints the outcome's message, if any, and exits with its status.
[[noreturn]] void end_with(const Outcome& outcome);
// For what ends the whole program: its usage and its environment.
[[noreturn]] void fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- order_file.cc: the order and its request header ----

struct Order {
  char uri[kValueSize];
  char request_header[kValueSize];
  char response_header[kValueSize];
  char response_body[kValueSize];
};

// Both return false after settling the outcome. The request header's
// every non-empty line goes into *headers as it stands, with the codings
// undone here asked for unless a line asks for its own; an
// If-Modified-Since that holds no date is left out.
bool read_order(const char* path, Order* order, Outcome* outcome);
bool read_request_headers(const char* path, curl_slist** headers, Outcome* outcome);

// ---- settings.cc: the limits from the environment ----

// The time limits of one transfer, in seconds.
struct Limits {
  long connect;
  long total;
  long stall;
};

// What the program keeps for every order, read once.
struct Settings {
  Limits limits;
  long long max_size;
  bool watch_tls;  // the TLS library is OpenSSL, whose alerts can be watched
};

// Reads the environment and starts libcurl; a bad value ends the program.
Settings read_settings();

// ---- answer_decode.cc: the body's content and transfer codings ----

// The codings, gzip and deflate, undone by zlib in the reverse of the
// order the server applied them.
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
  char error[300];  // why the content could not be decoded
};

// Where decoded bytes go; false when the transfer must stop.
using BodySink = bool (*)(void* context, const char* data, size_t size);

// The stages for the content codings, then the transfer codings the
// server applied over them (lists such as "gzip, deflate"). False, with
// the error naming the field, for a coding not known.
bool start_decoder(Decoder* d, const char* content_codings, const char* transfer_codings);
// Passes data through the stages into sink. False when the transfer must
// stop: the sink said so, or the error says why the data is bad.
bool decode(Decoder* d, const char* data, size_t size, BodySink sink, void* context);
// True when every coding's stream reached its end: one cut short is not
// the page.
bool decoder_done(const Decoder* d);
void end_decoder(Decoder* d);

// ---- transfer.cc: one transfer, from its order to its answer's files ----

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
bool begin_fetch(Fetch* f, const char* order_path, const Settings& settings, Outcome* outcome);
// What the ended transfer comes to, its files closed and its handle
// given back; the outcome's status 0 when the fetch went well.
void end_fetch(Fetch* f, CURLcode result, const Settings& settings, Outcome* outcome);

// ---- answer_header.cc: the header lines of every answer ----

// libcurl's header callback: each header line of every response,
// redirects, interim responses and trailers included.
size_t on_header(char* data, size_t size, size_t count, void* context);
// Keeps the first failure to write, with its errno.
void note_write_failure(Transfer* transfer, const char* path);

// ---- kept_connection.cc: an answer on a kept connection that no one asked for ----

// libcurl's socket, close-socket and request callbacks.
int on_socket(void* context, curl_socket_t socket, curlsocktype);
int on_close_socket(void*, curl_socket_t socket);
int on_request(void* context, char*, char*, int peer_port, int local_port);

// ---- tls_end.cc: the end of a body that runs to the end of its TLS connection ----

// The OpenSSL connection of the transfer's handle, or null.
const void* tls_connection(CURL* curl);
// libcurl's TLS context callback, which has the alerts of every
// connection watched.
CURLcode watch_alerts(CURL*, void* ssl_ctx, void*);
// Puts the transfer in the list of those whose alerts are noted, and
// takes it out; false when the list is full.
bool watch_transfer(Transfer* t);
void unwatch_transfer(Transfer* t);
// True when the final answer's body ran to the end of its connection:
// HTTP/1 without a length, not chunked, with a body.
bool body_ends_with_connection(CURL* curl, const Transfer& t);

// ---- fetch_result.cc: the words for how a transfer ended ----

// What libcurl and the transfer's own checks say of an ended transfer.
struct Ending {
  CURLcode result;
  long status;    // of the final answer
  long os_error;  // of a failed connect
  double connect_time;
  double total_time;
  bool cut_off;  // an https body without length that ended without close_notify
  bool decoded;  // every coding's stream reached its end
};

// Settles the outcome of the fetch whose files are closed; a page too
// large, or a header, is removed.
void settle_ending(Fetch* f, const Ending& ending, const Limits& limits, Outcome* outcome);

// ---- many_orders.cc: the --orders loop ----

// Takes orders from standard input and answers each on standard output.
// Returns the exit status.
int run_orders(long most_at_once);

#endif  // ZEB_TOOLS_HTTPGET_HTTPGET_H_
