// What a step that failed has to say, handed back to its caller instead
// of printed where it happened: the step cannot know what its failure
// means for the run (a page read ahead fails in its turn, a page under
// ON_ERROR = CONTINUE is passed over), so whoever decides prints it,
// once. The text is the messages' own, arguments filled in, so that
// what a user reads is the same byte for byte wherever it is printed.
#ifndef ZEB_SUPPORT_STATUS_H_
#define ZEB_SUPPORT_STATUS_H_

#include <string>

struct Status {
  std::string text;  // what is printed; empty for success
  // Why a failure that the run has always passed over without a word
  // failed: kept for a caller that wants to know, never printed.
  std::string unsaid;
  // Said on standard output rather than the error stream (a settings
  // line the reader does not know, as it always was).
  bool on_stdout = false;
  bool ok() const { return text.empty() && unsaid.empty(); }
};

// A failure saying format with its arguments, as printf would.
Status failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failure that says nothing when printed, format with its arguments
// being why it failed.
Status unsaid_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The failure status as one that says nothing, what it said kept as why.
Status unsaid(Status status);

// Adds what format says after what status says already (a hint after
// the message it explains).
void add_to(Status* status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints what status says on its stream (nothing of what is unsaid).
// Returns 0 for success, -1 for a failure, so that a caller that only
// passes it on can return print_status(...).
int print_status(const Status& status);

#endif  // ZEB_SUPPORT_STATUS_H_
