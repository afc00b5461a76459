// Many orders through one process: order arguments ("@path") come on
// standard input, one a line, and are fetched at once over libcurl's
// multi interface, each as the one-order mode fetches it; for each one
// that ends, a line goes to standard output: its exit status, a tab, its
// argument, a tab, and its message (empty when it went well). The loop
// ends when standard input ends and every order has ended. Orders beyond
// the transfers at once wait, their files not yet opened.
#include <cstdio>

#include "httpget.h"
#include "platform/dos.h"

namespace {

// The most transfers to one host: more to one server would only queue
// up there.
constexpr long kMaxHostConnections = 4;
// The open files a transfer may need at once: its header and body files,
// a socket for each address tried while connecting, the resolver's pair
// and the connection it leaves in the cache; and those of the process
// itself: its standard streams, libcurl's wake-up pair, an order and a
// certificate being read.
constexpr long kFilesPerTransfer = 7;
constexpr long kFilesOfOwn = 12;

constexpr size_t kArgumentSize = kValueSize + 2;

// The orders that have come and wait for a transfer to end before they
// are begun, first come first begun.
struct Waiting {
  char arguments[kMaxTransfers][kArgumentSize];
  int first;
  int count;
};

// The loop's state: the transfers under way, a slot each, the orders
// waiting, and the line of input not yet ended.
struct Orders {
  Settings settings;
  long at_once;
  CURLM* multi;
  Fetch fetches[kMaxTransfers];
  char arguments[kMaxTransfers][kArgumentSize];
  bool used[kMaxTransfers];
  int running_count;
  Waiting* waiting;  // apart: the slots' arguments are copied from it
  bool input_open;
  char pending[kArgumentSize];
  size_t pending_length;
  Outcome outcome;
};

// The most transfers at once that the open files the process may have
// allow, at most most_at_once.
long transfers_the_files_allow(long most_at_once) {
  long allowed = (dos_open_files_allowed() - kFilesOfOwn) / kFilesPerTransfer;
  if (allowed < 1) allowed = 1;
  return allowed < most_at_once ? allowed : most_at_once;
}

// Says how an order ended: its status, a tab, its argument, a tab and
// its message.
void answer_order(int status, const char* argument, const char* message) {
  dos_printf(dos_stdout(), "%d\t%s\t%s\n", status, argument, message);
  dos_flush(dos_stdout());
}

// Answers every order whose transfer has ended and frees its slot.
void end_done(Orders* o) {
  CURLMsg* message;
  int left;
  while ((message = curl_multi_info_read(o->multi, &left)) != nullptr) {
    if (message->msg != CURLMSG_DONE) continue;
    Fetch* f = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &f);
    CURLcode result = message->data.result;
    curl_multi_remove_handle(o->multi, message->easy_handle);
    end_fetch(f, result, o->settings, &o->outcome);
    int slot = static_cast<int>(f - o->fetches);
    answer_order(o->outcome.status, o->arguments[slot], o->outcome.message);
    o->used[slot] = false;
    --o->running_count;
  }
}

// Begins waiting orders, as many as may run. True when one was begun.
bool begin_waiting(Orders* o) {
  bool begun = false;
  Waiting& waiting = *o->waiting;
  while (waiting.count > 0 && o->running_count < o->at_once) {
    const char* argument = waiting.arguments[waiting.first];
    waiting.first = (waiting.first + 1) % kMaxTransfers;
    --waiting.count;
    int slot = 0;
    while (o->used[slot]) ++slot;  // fewer run than there are slots
    std::snprintf(o->arguments[slot], sizeof o->arguments[slot], "%s", argument);
    if (!begin_fetch(&o->fetches[slot], o->arguments[slot] + 1, o->settings, &o->outcome)) {
      answer_order(o->outcome.status, o->arguments[slot], o->outcome.message);
      continue;
    }
    o->used[slot] = true;
    ++o->running_count;
    curl_multi_add_handle(o->multi, o->fetches[slot].curl);
    begun = true;
  }
  return begun;
}

// Puts a line that came on standard input among the waiting orders, or
// answers it at once when it is none or there is no room for it.
void take_order(Orders* o, const char* argument) {
  Waiting& waiting = *o->waiting;
  if (o->running_count + waiting.count == kMaxTransfers || argument[0] != '@' ||
      argument[1] == '\0') {
    dos_printf(dos_stdout(), "%d\t%s\thttpget: not an order: %s\n", kExitLocalError, argument,
               argument);
    dos_flush(dos_stdout());
    return;
  }
  int last = (waiting.first + waiting.count) % kMaxTransfers;
  std::snprintf(waiting.arguments[last], sizeof waiting.arguments[last], "%s", argument);
  ++waiting.count;
}

// Waits for input or a transfer, and takes the orders of as many lines
// as have come.
void wait_and_read(Orders* o) {
  curl_waitfd input = {0, CURL_WAIT_POLLIN, 0};
  int ready = 0;
  curl_multi_poll(o->multi, o->input_open ? &input : nullptr, o->input_open ? 1 : 0, 1000, &ready);
  if (!o->input_open || (input.revents & (CURL_WAIT_POLLIN | CURL_WAIT_POLLPRI)) == 0) return;
  char chunk[4096];
  long got = dos_read_input(chunk, sizeof chunk);
  if (got <= 0) o->input_open = false;
  for (long i = 0; i < got; ++i) {
    if (chunk[i] != '\n') {
      if (o->pending_length + 1 < sizeof o->pending) o->pending[o->pending_length++] = chunk[i];
      continue;
    }
    o->pending[o->pending_length] = '\0';
    o->pending_length = 0;
    take_order(o, o->pending);
  }
}

}  // namespace

int run_orders(long most_at_once) {
  static Orders orders;
  static Waiting waiting;
  Orders* o = &orders;
  o->waiting = &waiting;
  o->settings = read_settings();
  o->at_once = transfers_the_files_allow(most_at_once);
  o->multi = curl_multi_init();
  if (o->multi == nullptr) fail(kExitLocalError, "cannot start libcurl");
  curl_multi_setopt(o->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, o->at_once);
  curl_multi_setopt(o->multi, CURLMOPT_MAXCONNECTS, o->at_once);
  curl_multi_setopt(o->multi, CURLMOPT_MAX_HOST_CONNECTIONS, kMaxHostConnections);
  curl_multi_setopt(o->multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  o->input_open = true;
  for (;;) {
    // What has ended is said before the wait: an order whose transfer
    // ended in this perform must not wait out the poll's time.
    int still = 0;
    curl_multi_perform(o->multi, &still);
    end_done(o);
    if (begin_waiting(o)) continue;  // performed at once, not after the wait
    if (!o->input_open && o->running_count == 0 && o->waiting->count == 0) break;
    wait_and_read(o);
  }
  curl_multi_cleanup(o->multi);
  curl_global_cleanup();
  return 0;
}
