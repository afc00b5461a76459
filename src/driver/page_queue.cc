// The due pages of a check run in file order, read ahead of their turn
// with their fetches started, so that a run waits for the network once
// for many pages instead of once for each.
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"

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

QueuedPage* queued(PageQueue* q, int n) { return &q->pages[(q->first + n) % kMaxPagesAhead]; }

// The work slot of a queued page: no two pages in the queue share one.
int slot_of(const QueuedPage* page) { return page->slot; }

// The lowest work slot no queued page holds: the files of few slots are
// written over again and again, where new files for every page would
// cost the disk more.
int free_slot(const PageQueue* q) {
  int slot = 1;
  while (slot < kMaxPagesAhead && q->slot_taken[slot]) ++slot;
  return slot;
}

// Adds the block the reader returned as the queue's last page, in the
// slot; its record is the current one when it is the first, else on
// disk already.
QueuedPage* push(PageQueue* q, const PageEntry* reader, bool current, int slot) {
  QueuedPage* page = queued(q, q->count++);
  page->slot = slot;
  q->slot_taken[slot] = true;
  page->block_ordinal = q->pages_seen - 1;  // read_next counted it
  page->resume_lines = reader->resume_lines;
  page->host_hash = host_hash(url_host(reader->url));
  page->fetching = false;
  page->started = false;
  ++q->unstarted;
  page->in_memory = current;
  if (current) copy_page_entry(&q->current, reader);
  return page;
}

// Reads the next block into the reader. Returns 1 when it is a due page,
// 0 when it is not due, the list's end (the name empty) among them, -1
// when the read failed, *failure then saying why.
int read_next(PageQueue* q, PageEntry* reader, bool check_all, Status* failure) {
  reset_page_entry(reader);
  *failure = read_page_block(*q->settings, *q->clock, reader, &q->read_offset);
  if (!failure->ok()) return -1;
  if (reader->name[0] == '\0') return 0;
  ++q->pages_seen;
  if (reader->due || check_all) return 1;
  ++q->pages_not_due;
  return 0;
}

// Starts the fetches of queued pages, in file order, while fewer than
// the run's limit run and fewer than kMaxFetchesPerHost go to the page's
// host. A fetch that cannot be started is done in turn, which says why.
void start_fetches(PageQueue* q, Fetcher& fetcher, int limit) {
  // A fetcher that ended waits for its page's turn without a connection.
  uint32_t hosts[kMaxFetchAhead];
  int running = 0;
  int first_unstarted = -1;
  for (int i = 0; i < q->count; ++i) {
    const QueuedPage* page = queued(q, i);
    if (!page->started) {
      if (first_unstarted < 0) first_unstarted = i;
      continue;
    }
    if (running < kMaxFetchAhead && page->fetching && !fetcher.done(slot_of(page)))
      hosts[running++] = page->host_hash;
  }
  if (first_unstarted < 0) return;
  for (int i = first_unstarted; i < q->count && running < limit; ++i) {
    QueuedPage* page = queued(q, i);
    if (page->started) continue;
    int to_host = 0;
    for (int j = 0; j < running; ++j)
      if (hosts[j] == page->host_hash) ++to_host;
    if (to_host >= kMaxFetchesPerHost) continue;
    page->started = true;
    --q->unstarted;
    if (!fetcher.can_start()) continue;
    const PageEntry* entry = &q->current;
    // A record that cannot be brought back, or a fetch that cannot be
    // started, is tried again in turn, which says why.
    if (!page->in_memory) {
      if (!load_queued_entry(*q->work, &q->other, slot_of(page)).ok()) continue;
      entry = &q->other;
    }
    page->fetching = start_fetch(*q->work, fetcher, entry, slot_of(page)).ok();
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

std::unique_ptr<Fetcher> run_fetcher(WorkDirectory& work, int most) {
  std::unique_ptr<Fetcher> orders = most > 1 ? order_fetcher(work, most) : nullptr;
  return orders != nullptr ? std::move(orders) : program_fetcher();
}

void start_page_queue(PageQueue* q, SettingsFile* settings, const RunClock* clock,
                      WorkDirectory* work) {
  q->settings = settings;
  q->clock = clock;
  q->work = work;
  q->fetcher = nullptr;
  for (bool& taken : q->slot_taken) taken = false;
  q->first = 0;
  q->count = 0;
  q->unstarted = 0;
  q->read_offset = 0;
  q->reading_stopped = false;
  q->failure = Status{};
  q->failed = false;
  q->pages_seen = 0;
  q->pages_not_due = 0;
}

int next_due_page(PageQueue* q, PageEntry* reader, bool check_all, QueuedPage** page) {
  *page = nullptr;
  if (q->count > 0) {
    QueuedPage* first = queued(q, 0);
    if (!first->in_memory) {
      Status loaded = load_queued_entry(*q->work, &q->current, slot_of(first));
      if (!loaded.ok()) return print_status(loaded);
      first->in_memory = true;
    }
    *page = first;
    return 0;
  }
  // A block that failed when it was read ahead fails now, in its turn.
  if (q->failed) return print_status(q->failure);
  q->reading_stopped = false;
  while (!dos_break_requested()) {
    Status failure;
    int due = read_next(q, reader, check_all, &failure);
    if (due < 0) return print_status(failure);
    if (due == 1) {
      *page = push(q, reader, true, free_slot(q));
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
void fill_queue(PageQueue* q, PageEntry* reader, bool check_all, bool waiting) {
  int limit = reader->fetch_ahead;
  if (limit <= 1) return;  // one page at a time, as it comes
  // Pages are read only while few wait for their fetch to start: the
  // queue grows as fetches end, not ahead of them.
  int most_unstarted = limit * kMaxFetchesPerHost;
  int capacity = q->fetcher->takes_many_orders() ? kMaxPagesAhead : kMaxPagesAheadOfPrograms;
  int reach = waiting || most_unstarted > capacity ? capacity : most_unstarted;
  while (q->count < reach && q->unstarted < most_unstarted && !q->reading_stopped &&
         !dos_break_requested()) {
    // A block read ahead says nothing until its turn: one that fails
    // keeps what it has to say in the queue, and reading ahead stops
    // there. One whose record cannot wait on disk is read again in its
    // turn.
    int32_t offset = q->read_offset;
    int due = read_next(q, reader, check_all, &q->failure);
    if (due < 0) {
      q->failed = true;
      q->reading_stopped = true;
      continue;
    }
    int slot = free_slot(q);
    bool saved = due == 1 && save_queued_entry(*q->work, reader, slot).ok();
    if ((due == 0 && reader->name[0] == '\0') || (due == 1 && !saved)) {
      if (due == 1) --q->pages_seen;
      q->read_offset = offset;
      q->reading_stopped = true;
    } else if (due == 1) {
      push(q, reader, false, slot);
    }
  }
  start_fetches(q, *q->fetcher, limit);
}

}  // namespace

bool wait_for_fetch(PageQueue* q, const QueuedPage* page, PageEntry* reader, bool check_all,
                    int64_t deadline) {
  // Each fetch that ends while the page is waited for makes room for
  // the next one, and perhaps for a page not read yet.
  while (page->fetching && !queue_fetcher(q).done(slot_of(page)) && !dos_break_requested()) {
    if (deadline >= 0 && dos_ticks() >= deadline) return false;
    queue_fetcher(q).wait_any(deadline);
    fill_queue(q, reader, check_all, true);
  }
  return true;
}

void read_ahead(PageQueue* q, PageEntry* reader, bool check_all) {
  fill_queue(q, reader, check_all, false);
}

Fetcher& queue_fetcher(PageQueue* q) { return *q->fetcher; }

int queued_page_slot(const QueuedPage* page, const PageEntry* reader) {
  return reader->fetch_ahead > 1 ? slot_of(page) : 0;
}

void drop_first_page(PageQueue* q) {
  // Its files stay as they are until the next read_ahead takes the slot.
  if (!queued(q, 0)->started) --q->unstarted;
  q->slot_taken[queued(q, 0)->slot] = false;
  q->first = (q->first + 1) % kMaxPagesAhead;
  --q->count;
}

void stop_queued_fetches(PageQueue* q) {
  if (q->fetcher != nullptr) q->fetcher->abort_all();
  for (int i = 0; i < q->count; ++i) {
    QueuedPage* page = queued(q, i);
    page->fetching = false;
    q->slot_taken[page->slot] = false;
  }
  q->count = 0;
  q->unstarted = 0;
}
