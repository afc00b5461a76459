// A message in the user's language: its key, the constant's name in
// upper snake case, looked up in the English catalog.
#include "support/messages.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace {

struct MessageKey {
  const char* message;
  const char* key;
};

// Every constant of messages.h with its key, made from the header at
// build time, so that a new message needs only its catalog entry.
constexpr MessageKey kMessageKeys[] = {
#include "message_keys.inc"
};

// The catalog's msgid of message: its key, with a line end before or
// after it where the text has one, as msgfmt wants of a msgid and its
// translation. False for a text that is no message.
bool msgid_of(const char* message, char* msgid, size_t size) {
  for (const MessageKey& m : kMessageKeys) {
    if (m.message != message) continue;
    size_t length = std::strlen(message);
    bool starts = length > 0 && message[0] == '\n';
    bool ends = length > 0 && message[length - 1] == '\n';
    int n = std::snprintf(msgid, size, "%s%s%s", starts ? "\n" : "", m.key, ends ? "\n" : "");
    return n > 0 && static_cast<size_t>(n) < size;
  }
  return false;
}

// Longer than any key with its line ends.
constexpr size_t kMsgidSize = 64;

}  // namespace

const char* localized(const char* message) {
  char msgid[kMsgidSize];
  if (!dos_language_is_english() || !msgid_of(message, msgid, sizeof msgid)) return message;
  const char* text = dos_catalog_text(msgid);
  return text != nullptr ? text : message;
}

const char* localized_count(const char* message, long count) {
  char msgid[kMsgidSize];
  if (!dos_language_is_english() || !msgid_of(message, msgid, sizeof msgid)) return message;
  const char* text = dos_catalog_plural(msgid, static_cast<unsigned long>(count < 0 ? 0 : count));
  return text != nullptr ? text : message;
}
