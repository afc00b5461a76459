// The due pages of a check run in file order, read ahead of their turn
// with their fetches started, so that a run waits for the network once
// for many pages instead of once for each.
#include <cstdint>
#include <string_view>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"

PageQueue page_queue;

// Every queued page has a work slot of its own, and in a run that starts
// a fetcher for each page, may have a fetcher.
static_assert(kMaxPagesAhead <= kMaxWorkSlot && kMaxPagesAheadOfPrograms <= kDosMaxStarted);

namespace {

// More fetches than this to one server would only queue up there.
constexpr int kMaxFetchesPerHost = 4;

// A hash of the host, a-z as A-Z: pages whose hosts share it count as
// going to one server.
uint32_t host_hash(std::string_view host) {
  uint32_t hash = 2166136261u;
  for (char c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

QueuedPage* queued(int n) { return &page_queue.pages[(page_queue.first + n) % kMaxPagesAhead]; }

// The work slot of a queued page: no two pages in the queue share one.
int slot_of(const QueuedPage* page) { return page->slot; }

// The lowest work slot no queued page holds: the files of few slots are
// written over again and again, where new files for every page would
// cost the disk more.
int free_slot() {
  int slot = 1;
  while (slot < kMaxPagesAhead && page_queue.slot_taken[slot]) ++slot;
  return slot;
}

// Adds the block the reader returned as the queue's last page, in the
// slot; its record is the current one when it is the first, else on
// disk already.
QueuedPage* push(const PageEntry* reader, bool current, int slot) {
  QueuedPage* page = queued(page_queue.count++);
  page->slot = slot;
  page_queue.slot_taken[slot] = true;
  page->block_ordinal = page_queue.pages_seen - 1;  // read_next counted it
  page->resume_lines = reader->resume_lines;
  page->host_hash = host_hash(url_host(reader->url));
  page->fetching = false;
  page->started = false;
  ++page_queue.unstarted;
  page->in_memory = current;
  if (current) copy_page_entry(&page_queue.current, reader);
  return page;
}

// Reads the next block into the reader. Returns 1 when it is a due page,
// 0 when it is not due, the list's end (the name empty) among them, -1
// when the read failed, *failure then saying why.
int read_next(PageEntry* reader, bool check_all, ReadFailure* failure) {
  reset_page_entry(reader);
  if (read_page_block(reader, &page_queue.read_offset, failure) != 0) return -1;
  if (reader->name[0] == '\0') return 0;
  ++page_queue.pages_seen;
  if (reader->due || check_all) return 1;
  ++page_queue.pages_not_due;
  return 0;
}

// Starts the fetches of queued pages, in file order, while fewer than
// the run's limit run and fewer than kMaxFetchesPerHost go to the page's
// host. A fetch that cannot be started is done in turn, which says why.
void start_fetches(Fetcher& fetcher, int limit) {
  // A fetcher that ended waits for its page's turn without a connection.
  uint32_t hosts[kMaxFetchAhead];
  int running = 0;
  int first_unstarted = -1;
  for (int i = 0; i < page_queue.count; ++i) {
    const QueuedPage* page = queued(i);
    if (!page->started) {
      if (first_unstarted < 0) first_unstarted = i;
      continue;
    }
    if (running < kMaxFetchAhead && page->fetching && !fetcher.done(slot_of(page)))
      hosts[running++] = page->host_hash;
  }
  if (first_unstarted < 0) return;
  for (int i = first_unstarted; i < page_queue.count && running < limit; ++i) {
    QueuedPage* page = queued(i);
    if (page->started) continue;
    int to_host = 0;
    for (int j = 0; j < running; ++j)
      if (hosts[j] == page->host_hash) ++to_host;
    if (to_host >= kMaxFetchesPerHost) continue;
    page->started = true;
    --page_queue.unstarted;
    if (!fetcher.can_start()) continue;
    const PageEntry* entry = &page_queue.current;
    // A record that cannot be brought back, or a fetch that cannot be
    // started, is tried again in turn, which says why.
    if (!page->in_memory) {
      if (load_queued_entry(&page_queue.other, slot_of(page)) != 0) continue;
      entry = &page_queue.other;
    }
    page->fetching = start_fetch(fetcher, entry, slot_of(page)) == 0;
    if (page->fetching) hosts[running++] = page->host_hash;
  }
}

}  // namespace

std::string_view url_host(const char* url) {
  std::string_view text(url);
  size_t scheme = text.find("://");
  if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  size_t end = text.find_first_of("/?#");
  if (end != std::string_view::npos) text = text.substr(0, end);
  return text;
}

Fetcher* run_fetcher(int most) {
  Fetcher* orders = most > 1 ? order_fetcher(most) : nullptr;
  return orders != nullptr ? orders : program_fetcher();
}

void start_page_queue(Fetcher* (*fetcher_for)(int most)) {
  page_queue.fetcher_for = fetcher_for;
  page_queue.fetcher = nullptr;
  for (bool& taken : page_queue.slot_taken) taken = false;
  page_queue.first = 0;
  page_queue.count = 0;
  page_queue.unstarted = 0;
  page_queue.read_offset = 0;
  page_queue.reading_stopped = false;
  page_queue.failure.count = 0;
  page_queue.failed = false;
  page_queue.pages_seen = 0;
  page_queue.pages_not_due = 0;
}

int next_due_page(PageEntry* reader, bool check_all, QueuedPage** page) {
  *page = nullptr;
  if (page_queue.count > 0) {
    QueuedPage* first = queued(0);
    if (!first->in_memory) {
      int loaded = load_queued_entry(&page_queue.current, slot_of(first));
      if (loaded != 0) {
        report_queued_entry_failure(loaded, slot_of(first));
        return -1;
      }
      first->in_memory = true;
    }
    *page = first;
    return 0;
  }
  // A block that failed when it was read ahead fails now, in its turn.
  if (page_queue.failed) {
    print_read_failure(page_queue.failure);
    return -1;
  }
  page_queue.reading_stopped = false;
  while (!dos_break_requested()) {
    ReadFailure failure;
    int due = read_next(reader, check_all, &failure);
    if (due < 0) {
      print_read_failure(failure);
      return -1;
    }
    if (due == 1) {
      *page = push(reader, true, free_slot());
      return 0;
    }
    if (reader->name[0] == '\0') return 0;
  }
  return 0;
}

namespace {

// Reads due pages into the queue and starts their fetches. Four pages
// for each fetch at once, so that while one host's limit holds back its
// pages, those of the hosts after it are fetched. While a page is
// waited for, through a fetcher that takes many orders, as far as the
// queue reaches: pages slow to come, far apart in the list, are then
// waited for at once, the answers of those behind them waiting on disk.
// Where nothing holds the run up the queue stays short, and its slots'
// files are written over page after page instead of made anew.
void fill_queue(PageEntry* reader, bool check_all, bool waiting) {
  int limit = reader->fetch_ahead;
  if (page_queue.fetcher == nullptr) page_queue.fetcher = page_queue.fetcher_for(limit);
  if (limit <= 1) return;  // one page at a time, as it comes
  // Pages are read only while few wait for their fetch to start: the
  // queue grows as fetches end, not ahead of them.
  int most_unstarted = limit * kMaxFetchesPerHost;
  int capacity =
      page_queue.fetcher->takes_many_orders() ? kMaxPagesAhead : kMaxPagesAheadOfPrograms;
  int reach = waiting || most_unstarted > capacity ? capacity : most_unstarted;
  while (page_queue.count < reach && page_queue.unstarted < most_unstarted &&
         !page_queue.reading_stopped && !dos_break_requested()) {
    // A block read ahead says nothing until its turn: one that fails
    // keeps what it has to say in the queue, and reading ahead stops
    // there. One whose record cannot wait on disk is read again in its
    // turn.
    int32_t offset = page_queue.read_offset;
    int due = read_next(reader, check_all, &page_queue.failure);
    if (due < 0) {
      page_queue.failed = true;
      page_queue.reading_stopped = true;
      continue;
    }
    int slot = free_slot();
    bool saved = due == 1 && save_queued_entry(reader, slot) == 0;
    if ((due == 0 && reader->name[0] == '\0') || (due == 1 && !saved)) {
      if (due == 1) --page_queue.pages_seen;
      page_queue.read_offset = offset;
      page_queue.reading_stopped = true;
    } else if (due == 1) {
      push(reader, false, slot);
    }
  }
  start_fetches(*page_queue.fetcher, limit);
}

}  // namespace

bool wait_for_fetch(const QueuedPage* page, PageEntry* reader, bool check_all, int64_t deadline) {
  // Each fetch that ends while the page is waited for makes room for
  // the next one, and perhaps for a page not read yet.
  while (page->fetching && !queue_fetcher().done(slot_of(page)) && !dos_break_requested()) {
    if (deadline >= 0 && dos_ticks() >= deadline) return false;
    queue_fetcher().wait_any(deadline);
    fill_queue(reader, check_all, true);
  }
  return true;
}

void read_ahead(PageEntry* reader, bool check_all) { fill_queue(reader, check_all, false); }

Fetcher& queue_fetcher() {
  if (page_queue.fetcher == nullptr) page_queue.fetcher = page_queue.fetcher_for(1);
  return *page_queue.fetcher;
}

int queued_page_slot(const QueuedPage* page, const PageEntry* reader) {
  return reader->fetch_ahead > 1 ? slot_of(page) : 0;
}

void drop_first_page() {
  // Its files stay as they are until the next read_ahead takes the slot.
  if (!queued(0)->started) --page_queue.unstarted;
  page_queue.slot_taken[queued(0)->slot] = false;
  page_queue.first = (page_queue.first + 1) % kMaxPagesAhead;
  --page_queue.count;
}

void stop_queued_fetches() {
  if (page_queue.fetcher != nullptr) page_queue.fetcher->abort_all();
  for (int i = 0; i < page_queue.count; ++i) {
    QueuedPage* page = queued(i);
    page->fetching = false;
    page_queue.slot_taken[page->slot] = false;
  }
  page_queue.count = 0;
  page_queue.unstarted = 0;
}
