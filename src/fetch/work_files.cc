// The work files of a check run, the order handed to httpget.exe and the
// Last-modified value read back from its response header.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fetch/fetch.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/dirs.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr char kOrderName[] = "_ORDER_.$$$";
constexpr char kRequestHeaderName[] = "_REQHED_.$$$";
constexpr char kResponseHeaderName[] = "_RESHED_.$$$";
constexpr char kResponseBodyName[] = "_RESBOD_.$$$";
// What the fetcher of a page fetched ahead says, kept for its turn.
constexpr char kOutputName[] = "_OUTPUT_.$$$";
constexpr char kErrorName[] = "_ERRORS_.$$$";
constexpr char kEntryName[] = "_ENTRY_.$$$";
// What a fetcher that takes many orders says on its error stream.
constexpr char kTalkErrorName[] = "_TALKER_.$$$";
constexpr char kPrivateDirPrefix[] = "ZEB";
// Written into each private directory, so that a cleanup of stale ones
// takes only directories that a run made.
constexpr char kMarkerName[] = "_ZEBRUN_.$$$";
constexpr char kFetcherName[] = "httpget.exe";

// TEMP, else TMP, else the host's own directory for temporary files. A
// variable set but empty counts as unset: it names no directory, and
// taken as one it would be the root.
const char* work_directory() {
  static const char* const kNames[] = {"TEMP", "TMP"};
  for (const char* name : kNames) {
    const char* value = dos_getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return dos_temp_dir();
}

// The seven files of a slot: slot 0, the one fetch of a run that fetches
// one page at a time, has names of its own; slot n of a run that fetches
// ahead has a short name and n.
struct SlotFile {
  char* (*path)(WorkSlot& slot);
  size_t size;
  const char* name;
  const char* slot_name;
};
constexpr SlotFile kSlotFiles[] = {
    {[](WorkSlot& s) { return s.order_argument + 1; }, kWorkPathSize - 1, kOrderName, "_ORD"},
    {[](WorkSlot& s) { return s.request_header; }, kWorkPathSize, kRequestHeaderName, "_REQ"},
    {[](WorkSlot& s) { return s.response_header; }, kWorkPathSize, kResponseHeaderName, "_RSH"},
    {[](WorkSlot& s) { return s.response_body; }, kWorkPathSize, kResponseBodyName, "_RSB"},
    {[](WorkSlot& s) { return s.output; }, kWorkPathSize, kOutputName, "_OUT"},
    {[](WorkSlot& s) { return s.error; }, kWorkPathSize, kErrorName, "_ERR"},
    {[](WorkSlot& s) { return s.entry; }, kWorkPathSize, kEntryName, "_ENT"},
};

// True for the names a run gives the files of its private directory:
// those of slot 0, and of the slots "_XXXnnn.$$$".
bool is_work_file_name(const char* name) {
  if (std::strcmp(name, kMarkerName) == 0 || std::strcmp(name, kTalkErrorName) == 0) return true;
  for (const SlotFile& file : kSlotFiles) {
    if (std::strcmp(name, file.name) == 0) return true;
    const char* own = file.slot_name;
    if (std::strncmp(name, own, 4) != 0) continue;
    const char* n = name + 4;
    size_t digits = std::strspn(n, "0123456789");
    if ((digits == 3 || digits == 4) && std::strcmp(n + digits, ".$$$") == 0) return true;
  }
  return false;
}

bool ends_with_backslash(const char* text) {
  size_t length = std::strlen(text);
  return length > 0 && sjis_find_last(text, '\\') == text + length - 1;
}

Status work_path_too_long(const char* directory, const char* name) {
  return failure(kMsgWorkPathTooLong, directory, name[0] != '\0' ? "\\" : "", name);
}

// Writes the private directory, a backslash and the file name into the
// buffer. Fails when it does not fit.
Status work_file_path(const WorkDirectory& work, char* buffer, size_t size, const char* name) {
  if (copy_text(buffer, size, work.path) != 0 || append_text(buffer, size, "\\") != 0 ||
      append_text(buffer, size, name) != 0) {
    buffer[0] = '\0';
    return work_path_too_long(work.path, name);
  }
  return {};
}

// Sets the work paths of the slot. Fails when one does not fit.
Status set_slot_paths(const WorkDirectory& work, int number, WorkSlot* slot) {
  slot->number = number;
  slot->order_argument[0] = '@';
  for (const SlotFile& file : kSlotFiles) {
    char name[16];
    if (number == 0) {
      copy_text(name, sizeof name, file.name);
    } else {
      std::snprintf(name, sizeof name, "%s%03d.$$$", file.slot_name, number);
    }
    Status status = work_file_path(work, file.path(*slot), file.size, name);
    if (!status.ok()) return status;
  }
  // Messages name the answer's files by slot 0's names, whatever slot
  // is in use. No name of another slot is longer than slot 0's.
  Status status =
      work_file_path(work, slot->shown_header, sizeof slot->shown_header, kResponseHeaderName);
  if (!status.ok()) return status;
  return work_file_path(work, slot->shown_body, sizeof slot->shown_body, kResponseBodyName);
}

// Makes the run's private directory and the paths of slot 0 in it.
// Fails saying why, nothing then left behind; a marker that could not be
// written says nothing (the run tells only that its fetch failed).
Status make_work_paths(WorkDirectory& work) {
  char parent[kPathSize];
  const char* directory = work_directory();
  if (copy_text(parent, sizeof parent, directory) != 0 ||
      (!ends_with_backslash(parent) && append_text(parent, sizeof parent, "\\") != 0))
    return work_path_too_long(directory, "");
  // The order file holds the paths as lines, and so does what is handed
  // to a fetcher that takes many orders: a path with a line end would be
  // read as two.
  if (std::strpbrk(parent, "\r\n") != nullptr) {
    for (char* p = parent; (p = std::strpbrk(p, "\r\n")) != nullptr;) *p = '?';
    return failure(kMsgWorkDirLineEnd, parent);
  }
  // Runs that were killed left their directories behind; none of them
  // is of use to anyone, and the work directory may be shared. Only what
  // a run made goes: anything else keeps its directory.
  dos_remove_stale_private_dirs(parent, kPrivateDirPrefix, kMarkerName, is_work_file_name);
  if (dos_make_private_dir(parent, kPrivateDirPrefix, work.path, sizeof work.path) != 0) {
    work.path[0] = '\0';
    Status status = failure(kMsgWorkDirFailed, parent);
    add_drive_hint(&status, parent);
    return status;
  }
  // No name of another slot is longer than slot 0's, nor the marker's.
  WorkSlot slot;
  char marker[kWorkPathSize] = "";
  Status status = set_slot_paths(work, 0, &slot);
  if (status.ok()) status = work_file_path(work, marker, sizeof marker, kMarkerName);
  if (status.ok() && dos_empty_file(marker, false) != 0)
    status = unsaid_failure(kMsgWriteFailed, marker);
  if (!status.ok()) {
    if (marker[0] != '\0') dos_unlink(marker);
    dos_remove_private_dir(work.path);
    work.path[0] = '\0';
  }
  return status;
}

// No caller asks for another slot: one out of range is a slip, said by
// nothing but the failed fetch.
Status check_slot_number(int number) {
  if (number < 0 || number > kMaxWorkSlot)
    return unsaid_failure(kMsgWorkSlotOutOfRange, number, kMaxWorkSlot);
  return {};
}

}  // namespace

Status make_work_directory(WorkDirectory& work) {
  if (work.path[0] != '\0') return {};
  return make_work_paths(work);
}

Status work_slot(WorkDirectory& work, int number, WorkSlot* slot) {
  Status status = check_slot_number(number);
  if (status.ok()) status = make_work_directory(work);
  if (status.ok()) status = set_slot_paths(work, number, slot);
  if (status.ok() && number > work.highest_slot) work.highest_slot = number;
  return status;
}

namespace {

// A work file that could not be written fails with the message naming
// it, which the caller prints in the page's turn (a fetch started ahead
// of it says nothing; its page is fetched again in turn, which says why).

// Writes the order and the request header of the page into the work
// files of the slot.
Status write_order(const PageEntry* entry, const WorkSlot& slot) {
  // Both files are closed with a check: on a full disk the fetcher would
  // otherwise be handed an order that is not all there.
  // Written over in place: the files of a slot are written once a page.
  DosFile* order = dos_open(order_path(slot), "w!~");
  if (order == nullptr) return failure(kMsgCannotOpen, order_path(slot));
  dos_printf(order, "URI: %s\n", entry->url);
  dos_printf(order, "Request-Header: %s\n", slot.request_header);
  dos_printf(order, "Response-Header: %s\n", slot.response_header);
  dos_printf(order, "Response-Entity-Body: %s\n", slot.response_body);
  if (dos_close(order) != 0) return failure(kMsgWriteFailed, order_path(slot));

  DosFile* request = dos_open(slot.request_header, "w!~");
  if (request == nullptr) return failure(kMsgCannotOpen, slot.request_header);
  dos_printf(request, "If-Modified-Since: %s\n",
             entry->last_modified[0] != '\0' ? entry->last_modified : "dmy");
  // A server that keeps an ETag answers by it: an edit whose file came
  // back with an older date is still seen.
  if (entry->etag[0] != '\0') {
    // A server that compresses on the fly marks the tag of what it sent
    // ("abc-gzip") and matches only the page's own ("abc") when it comes
    // back: both are asked for, or an unchanged page is sent whole each
    // time.
    static const char kCompressedMark[] = "-gzip\"";
    size_t length = std::strlen(entry->etag);
    size_t mark = sizeof kCompressedMark - 1;
    if (length > mark + 1 && std::strcmp(entry->etag + length - mark, kCompressedMark) == 0) {
      dos_printf(request, "If-None-Match: %s, %.*s\"\n", entry->etag,
                 static_cast<int>(length - mark), entry->etag);
    } else {
      dos_printf(request, "If-None-Match: %s\n", entry->etag);
    }
  }
  if (dos_close(request) != 0) return failure(kMsgWriteFailed, slot.request_header);
  return {};
}

// True when the fetcher left words of its own for the slot's order.
bool said_something(const WorkSlot& slot) {
  DosFileStatus error;
  return dos_file_status(slot.error, &error) == 0 && error.size > 0;
}

// What the fetcher left: return_code is its DOS return code word, -1
// when it could not be started. Fails saying why there is no answer.
Status take_answer(const WorkSlot& slot, int return_code, char* new_last_modified,
                   FetchAnswer* answer) {
  if (return_code == kFetcherUntrusted) return failure("%s", localized(kMsgFetcherUntrusted));
  // A fetcher that ran and failed has said why (the status, the host that
  // did not answer): the page is what failed, not the fetcher. So has one
  // of many orders that ended before it answered, with words of its own.
  bool ended_with_words = return_code == 0x200 && said_something(slot);
  if ((return_code > 0 && (return_code & 0xFF00) == 0) || ended_with_words)
    return failure("%s", localized(kMsgFetcherFailedPage));
  if (return_code != 0) {
    bool missing = return_code == -1 && dos_error() == kDosErrFileNotFound && newcomer_hints();
    Status status = failure("%s", localized(kMsgHttpgetFailed));
    if (missing) add_to(&status, kMsgProgramNotFound, kFetcherName);
    return status;
  }
  const char* shown = shown_name(slot.response_header, slot.shown_header);
  DosFileStatus header;
  if (dos_file_status(slot.response_header, &header) != 0)
    return failure(kMsgResponseHeaderMissing, shown);
  // A header still voided, its text ending at its first byte, or cut
  // to nothing: the fetcher ended well but wrote no answer, and neither
  // an earlier page's answer nor an empty one may pass for this one's.
  if (header.size == 0) return failure(kMsgFetcherWroteNoHeader, shown);
  Status status = read_last_modified(slot, new_last_modified, answer);
  if (status.ok() && answer->header_empty) status = failure(kMsgFetcherWroteNoHeader, shown);
  return status;
}

// Voids the answer files before a fetcher starts: the header holds only
// the void mark, which a fetcher that answers writes over, and the body
// is empty, so that nothing an earlier page left, nor the tail of a
// longer one, can pass for this page's answer.
Status void_answer_files(const WorkSlot& slot) {
  if (dos_empty_file(slot.response_header, true) != 0)
    return failure(kMsgWriteFailed, slot.response_header);
  if (dos_empty_file(slot.response_body, false) != 0)
    return failure(kMsgWriteFailed, slot.response_body);
  return {};
}

// The order and the emptied answer files of the page, in the slot.
Status prepare_fetch(const PageEntry* entry, const WorkSlot& slot) {
  Status status = write_order(entry, slot);
  return status.ok() ? void_answer_files(slot) : status;
}

// Colour is for a person at a terminal that shows it: not for a file, a
// pipe or cron's mail. NO_COLOR, set and not empty, asks every program
// for none; CLICOLOR_FORCE asks for it anywhere.
bool colour_wanted() {
  const char* no_colour = dos_getenv("NO_COLOR");
  if (no_colour != nullptr && no_colour[0] != '\0') return false;
  const char* force = dos_getenv("CLICOLOR_FORCE");
  if (force != nullptr && force[0] != '\0' && std::strcmp(force, "0") != 0) return true;
  const char* term = dos_getenv("TERM");
  return dos_is_terminal(dos_stdout()) && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

// The answer starts empty; the page's lines are shown unless announced
// by the caller already.
void start_page(const PageEntry* entry, FetchAnswer* answer, bool announced) {
  if (!announced) announce_page(entry);
  *answer = no_answer();
}

// fetch_page through the fetcher, its lines shown already when announced.
Status fetch_page_now(Fetcher& fetcher, const PageEntry* entry, const WorkSlot& slot,
                      char* new_last_modified, FetchAnswer* answer, bool announced) {
  start_page(entry, answer, announced);
  Status status = prepare_fetch(entry, slot);
  if (!status.ok()) return status;
  return take_answer(slot, fetcher.run(slot), new_last_modified, answer);
}

}  // namespace

void announce_page(const PageEntry* entry) {
  dos_printf(dos_stdout(), colour_wanted() ? kMsgNowChecking : kMsgNowCheckingPlain,
             shown_setting(entry->text_utf8, entry->name).c_str(),
             shown_setting(entry->text_utf8, entry->url).c_str());
}

const char* shown_name(const char* path, const char* shown) {
  return shown[0] != '\0' ? shown : path;
}

namespace {

// The fetcher of an order carried out now, in the page's turn.
int run_program(const WorkSlot& slot) { return dos_spawn(kFetcherName, slot.order_argument); }

// A fetcher of each page's own: a program started for the order, whose
// console output waits in the slot's files for the page's turn.
class ProgramFetcher final : public Fetcher {
 public:
  ProgramFetcher() {
    for (int& handle : handles_) handle = -1;
  }
  int start(const WorkSlot& slot) override {
    int handle = dos_start(kFetcherName, slot.order_argument, slot.output, slot.error);
    handles_[slot.number] = handle;
    return handle >= 0 ? 0 : -1;
  }
  bool can_start() const override { return true; }
  bool takes_many_orders() const override { return false; }
  void wait_any(int64_t deadline) override { dos_wait_any_until(deadline); }
  bool done(int slot) override { return handles_[slot] < 0 || !dos_running(handles_[slot]); }
  int finish(const WorkSlot& slot) override {
    int return_code = dos_wait(handles_[slot.number]);
    handles_[slot.number] = -1;
    // Its own words, where a fetch in turn would have put them.
    dos_show_output(slot.output, dos_stdout());
    dos_show_output(slot.error, dos_stderr());
    return return_code;
  }
  int run(const WorkSlot& slot) override { return run_program(slot); }
  void abort_all() override {
    for (int& handle : handles_) {
      if (handle >= 0) dos_stop(handle);
      handle = -1;
    }
  }

 private:
  int handles_[kMaxWorkSlot + 1];
};

// The one fetcher of a run that takes many orders through a pipe. Its
// orders are known by the slots they were sent for.
class OrderFetcher final : public Fetcher {
 public:
  // The work files of its orders lie in work, made already.
  explicit OrderFetcher(const WorkDirectory& work) : work_(work) {}

  // Starts the fetcher for up to most transfers at once, no order
  // known. False when it could not be started.
  bool open(int most);

  int start(const WorkSlot& slot) override {
    int n = slot.number;
    copy_text(argument_[n], sizeof argument_[n], slot.order_argument);
    sent_[n] = true;
    done_[n] = false;
    said_[n] = false;
    if (dos_talk_send(slot.order_argument) != 0) {
      sent_[n] = false;
      return -1;
    }
    return 0;
  }
  bool can_start() const override { return !distrusted_; }
  bool takes_many_orders() const override { return true; }
  void wait_any(int64_t deadline) override {
    // One line waited for, then those already there.
    if (take_completion(deadline)) {
      while (take_completion(dos_ticks())) {
      }
    }
  }
  bool done(int slot) override { return !sent_[slot] || done_[slot]; }
  int finish(const WorkSlot& slot) override {
    int n = slot.number;
    while (!done_[n] && !dos_break_requested()) take_completion(-1);
    sent_[n] = false;
    // What it said comes in its completion line, kept in the error file.
    if (said_[n]) dos_show_output(slot.error, dos_stderr());
    return done_[n] ? status_[n] : 0x100;
  }
  // A page fetched in turn has a fetcher of its own.
  int run(const WorkSlot& slot) override { return run_program(slot); }
  // An order under way cannot be called back alone: the fetcher that
  // took them all is ended.
  void abort_all() override { dos_end_talking(); }

 private:
  void distrust();
  void keep_said(int slot, const char* text, size_t length);
  void fail_unanswered();
  bool take_completion(int64_t deadline);

  const WorkDirectory& work_;
  bool distrusted_ = false;
  bool sent_[kMaxWorkSlot + 1] = {};
  bool done_[kMaxWorkSlot + 1] = {};
  bool said_[kMaxWorkSlot + 1] = {};   // a message of the order waits in the slot's error file
  int status_[kMaxWorkSlot + 1] = {};  // the order's exit status, once done
  char argument_[kMaxWorkSlot + 1][kWorkPathSize] = {};
};

// A fetcher that said it did what it did not (an answer for an order it
// was not given, or one whose files it never wrote) may have said so of
// any order: every order it has not answered fails, and it is ended.
// The pages after them go to fetchers of their own.
void OrderFetcher::distrust() {
  dos_end_talking();
  distrusted_ = true;
  for (int slot = 0; slot <= kMaxWorkSlot; ++slot) {
    if (!sent_[slot] || done_[slot]) continue;
    done_[slot] = true;
    status_[slot] = kFetcherUntrusted;
  }
}

// The fetcher's own steps below say nothing where they fail: they run
// while other pages have their turns. The paths of a slot that was
// started can be had again; the work directory was made before the
// fetcher was asked for. A fetcher that cannot be had leaves each page
// to a program of its own, which says in its turn what fails.

// The paths of a slot in the work directory made already: false when
// they cannot be had, or the directory is gone with the run's end.
bool known_slot(const WorkDirectory& work, int number, WorkSlot* slot) {
  return work.path[0] != '\0' && check_slot_number(number).ok() &&
         set_slot_paths(work, number, slot).ok();
}

// True when the slot's answer files are there as a fetcher that answered
// leaves them: a header with more than the void mark, and a body.
bool answer_files_written(const WorkDirectory& work, int number) {
  WorkSlot slot;
  if (!known_slot(work, number, &slot)) return false;
  DosFileStatus header, body;
  return dos_file_status(slot.response_header, &header) == 0 && header.size > 1 &&
         dos_file_status(slot.response_body, &body) == 0;
}

// True when the fetcher says, asked for its version, that it takes many
// orders. Asked through slot 0's output files.
bool fetcher_takes_orders(const WorkDirectory& work) {
  WorkSlot slot;
  if (!known_slot(work, 0, &slot)) return false;
  int asked = dos_start(kFetcherName, "--version", slot.output, slot.error);
  if (asked < 0 || dos_wait(asked) != 0) return false;
  DosFile* said = dos_open(slot.output, "r");
  if (said == nullptr) return false;
  char line[kLineSize];
  bool takes =
      dos_gets(line, sizeof line, said) != nullptr && std::strstr(line, " orders") != nullptr;
  dos_close(said);  // read only
  return takes;
}

// Writes what an order's fetcher said into the slot's error file, where
// a fetcher of its own would have written it, to be shown in the page's
// turn.
void OrderFetcher::keep_said(int number, const char* text, size_t length) {
  WorkSlot slot;
  if (!known_slot(work_, number, &slot)) return;
  DosFile* err = dos_open(slot.error, "wb!");
  if (err != nullptr) {
    dos_write(err, text, length);
    dos_close(err);  // what it says is shown, never stored
    said_[number] = true;
  }
}

// The fetcher that took the orders is gone: every order it did not
// answer failed, with what it said on its error stream (a setting it
// refused, say) as the words of each, as a fetcher of each page's own
// would have said them.
void OrderFetcher::fail_unanswered() {
  char said[kLineSize * 8];
  size_t length = 0;
  char talk_errors[kWorkPathSize];
  if (work_file_path(work_, talk_errors, sizeof talk_errors, kTalkErrorName).ok()) {
    DosFile* file = dos_open(talk_errors, "rb");
    if (file != nullptr) {
      length = dos_read(file, said, sizeof said);
      dos_close(file);  // read only
    }
  }
  for (int slot = 0; slot <= kMaxWorkSlot; ++slot) {
    if (!sent_[slot] || done_[slot]) continue;
    done_[slot] = true;
    status_[slot] = 0x200;
    if (length > 0) keep_said(slot, said, length);
  }
}

// Takes one completion line of the fetcher that takes orders: "STATUS
// TAB ARGUMENT TAB MESSAGE". Its message goes where a fetcher of its own
// would have written it, the slot's error file. Waits until deadline.
// Returns false when none came.
bool OrderFetcher::take_completion(int64_t deadline) {
  char line[kLineSize * 8];
  int got = dos_talk_receive(line, sizeof line, deadline);
  if (got < 0) {
    fail_unanswered();
    return false;
  }
  if (got == 0) return false;
  // The message's control bytes come shown, never as they are, but the
  // argument is a path, which may hold a tab: it is what lies between
  // the first tab and the last.
  char* argument = std::strchr(line, '\t');
  char* message = std::strrchr(line, '\t');
  if (argument == nullptr || message == argument) {
    distrust();
    return true;
  }
  *argument++ = '\0';
  *message++ = '\0';
  int slot = 0;
  while (slot <= kMaxWorkSlot &&
         !(sent_[slot] && !done_[slot] && std::strcmp(argument_[slot], argument) == 0))
    ++slot;
  int status = std::atoi(line);
  // An answer for no order under way, or one that says done of files it
  // did not write, is a lie.
  if (slot > kMaxWorkSlot || (status == 0 && !answer_files_written(work_, slot))) {
    distrust();
    return true;
  }
  // Most orders end without a word: only a message makes a file.
  if (message[0] != '\0') {
    size_t length = std::strlen(message);
    message[length] = '\n';  // its terminator was the line's end
    keep_said(slot, message, length + 1);
  }
  status_[slot] = status;
  done_[slot] = true;
  return true;
}

bool OrderFetcher::open(int most) {
  distrusted_ = false;
  std::memset(sent_, 0, sizeof sent_);
  std::memset(done_, 0, sizeof done_);
  std::memset(said_, 0, sizeof said_);
  char talk_errors[kWorkPathSize];
  char count[16];
  std::snprintf(count, sizeof count, "%d", most);
  return work_file_path(work_, talk_errors, sizeof talk_errors, kTalkErrorName).ok() &&
         dos_start_talking(kFetcherName, "--orders", count, talk_errors) == 0;
}

}  // namespace

Status fetch_page(WorkDirectory& work, const PageEntry* entry, char* new_last_modified,
                  FetchAnswer* answer) {
  WorkSlot slot;
  Status status = work_slot(work, 0, &slot);
  if (!status.ok()) {
    start_page(entry, answer, false);
    return status;
  }
  ProgramFetcher programs;
  return fetch_page_now(programs, entry, slot, new_last_modified, answer, false);
}

std::unique_ptr<Fetcher> program_fetcher() { return std::make_unique<ProgramFetcher>(); }

std::unique_ptr<Fetcher> order_fetcher(WorkDirectory& work, int most) {
  if (!make_work_directory(work).ok() || !fetcher_takes_orders(work)) return nullptr;
  auto orders = std::make_unique<OrderFetcher>(work);
  if (!orders->open(most)) return nullptr;
  return orders;
}

Status start_fetch(WorkDirectory& work, Fetcher& fetcher, const PageEntry* entry, int number) {
  WorkSlot slot;
  Status status = work_slot(work, number, &slot);
  if (status.ok()) status = prepare_fetch(entry, slot);
  if (status.ok() && fetcher.start(slot) != 0) status = failure("%s", localized(kMsgHttpgetFailed));
  return status;
}

Status finish_fetch(Fetcher& fetcher, const PageEntry* entry, const WorkSlot& slot, bool started,
                    bool announced, char* new_last_modified, FetchAnswer* answer) {
  if (!started) return fetch_page_now(fetcher, entry, slot, new_last_modified, answer, announced);
  start_page(entry, answer, announced);
  return take_answer(slot, fetcher.finish(slot), new_last_modified, answer);
}

Status remove_work_files(WorkDirectory& work) {
  // The fetcher that takes orders writes into the work files until it ends.
  dos_end_talking();
  Status failed;  // every path that could not be had, in turn
  auto keep = [&failed](const Status& status) {
    failed.text += status.text;
    return status.ok();
  };
  if (work.path[0] != '\0') {
    for (int number = work.highest_slot; number >= 0; --number) {
      WorkSlot slot;
      if (!keep(set_slot_paths(work, number, &slot))) continue;
      for (const SlotFile& file : kSlotFiles) dos_unlink(file.path(slot));
    }
    char marker[kWorkPathSize];
    if (keep(work_file_path(work, marker, sizeof marker, kTalkErrorName))) dos_unlink(marker);
    if (keep(work_file_path(work, marker, sizeof marker, kMarkerName))) dos_unlink(marker);
    dos_remove_private_dir(work.path);
  }
  work = WorkDirectory{};
  return failed;
}
