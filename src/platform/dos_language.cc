// The language of the messages: ZEB's own Japanese, built in, or the
// English of the catalog beside the program, read through gettext.
#include <libintl.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_host.h"

namespace {

constexpr char kDomain[] = "zeb";

struct LanguageState {
  bool english;                        // the catalog's texts are shown
  const char* (*filter)(const char*);  // a text's form in the language
};
LanguageState language = {false, nullptr};

// The language part of a locale or LANGUAGE entry ("de" of "de_DE.UTF-8").
std::string language_of(const char* name, size_t length) {
  size_t end = 0;
  while (end < length && std::strchr("_.@", name[end]) == nullptr) ++end;
  return std::string(name, end);
}

// Whether the environment asks for a language other than Japanese, read
// as gettext reads it: the locale from LC_ALL, LC_MESSAGES, LANG; under
// C or POSIX (or none) ZEB's own messages, LANGUAGE ignored; else the
// first of LANGUAGE's list that ZEB has, English for any it has not.
bool environment_asks_for_english() {
  const char* locale = "";
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      locale = value;
      break;
    }
  }
  std::string own = language_of(locale, std::strlen(locale));
  if (own.empty() || own == "C" || own == "POSIX") return false;
  const char* list = std::getenv("LANGUAGE");
  if (list != nullptr && list[0] != '\0') {
    bool any = false;
    for (const char* at = list; *at != '\0';) {
      size_t length = std::strcspn(at, ":");
      std::string entry = language_of(at, length);
      if (entry == "ja") return false;
      if (entry == "en") return true;
      any = any || !entry.empty();
      at += length;
      if (*at == ':') ++at;
    }
    if (any) return true;
  }
  return own != "ja";
}

// The catalogs of the program: <its directory>/ZEB_LOCALE_DIR, the
// program found through the link the kernel keeps to it, so that one
// started through a link of its own finds them too.
bool bind_catalogs() {
  char program[kHostPathSize];
  ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return false;
  program[n] = '\0';
  char* slash = std::strrchr(program, '/');
  if (slash == nullptr) return false;
  std::string dir(program, static_cast<size_t>(slash - program) + 1);
  dir += ZEB_LOCALE_DIR;
  // Texts come in the console's own charset; the English is ASCII.
  return bindtextdomain(kDomain, dir.c_str()) != nullptr &&
         bind_textdomain_codeset(kDomain, "CP932") != nullptr;
}

// The catalog's text for key: gettext asked for English whatever the
// user's language, since English stands in for every language but
// Japanese. LANGUAGE names it for the one lookup and is given back, so
// that programs ZEB starts see the user's own.
const char* catalog_text(const char* key, bool plural, unsigned long count) {
  if (!language.english) return nullptr;
  const char* was = std::getenv("LANGUAGE");
  std::string saved = was != nullptr ? was : "";
  setenv("LANGUAGE", "en", 1);
  const char* text = plural ? dngettext(kDomain, key, key, count) : dgettext(kDomain, key);
  if (was != nullptr) {
    setenv("LANGUAGE", saved.c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
  return text == key ? nullptr : text;
}

}  // namespace

bool dos_choose_language() {
  language.english = false;
  if (!environment_asks_for_english()) return false;
  // gettext reads no catalog under the C locale: C.UTF-8 is there in
  // every glibc of late and lets LANGUAGE choose, as the user's own
  // locale does where it is installed.
  if (setlocale(LC_MESSAGES, "C.UTF-8") == nullptr && setlocale(LC_MESSAGES, "") == nullptr)
    return false;
  if (!bind_catalogs()) return false;
  language.english = true;
  return true;
}

bool dos_language_is_english() { return language.english; }

const char* dos_catalog_text(const char* key) { return catalog_text(key, false, 0); }

const char* dos_catalog_plural(const char* key, unsigned long count) {
  return catalog_text(key, true, count);
}

void dos_set_text_filter(const char* (*filter)(const char* text)) { language.filter = filter; }

const char* dos_filtered_text(const char* text) {
  return language.filter != nullptr && language.english ? language.filter(text) : text;
}
