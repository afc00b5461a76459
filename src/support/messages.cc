// A message in the user's language: its key, the constant's name in
// upper snake case, looked up in the English catalog.
#include "support/messages.h"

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

const char* key_of(const char* message) {
  for (const MessageKey& m : kMessageKeys) {
    if (m.message == message) return m.key;
  }
  return nullptr;
}

}  // namespace

const char* localized(const char* message) {
  if (!dos_language_is_english()) return message;
  const char* key = key_of(message);
  const char* text = key != nullptr ? dos_catalog_text(key) : nullptr;
  return text != nullptr ? text : message;
}

const char* localized_count(const char* message, long count) {
  if (!dos_language_is_english()) return message;
  const char* key = key_of(message);
  const char* text =
      key != nullptr ? dos_catalog_plural(key, static_cast<unsigned long>(count < 0 ? 0 : count))
                     : nullptr;
  return text != nullptr ? text : message;
}
