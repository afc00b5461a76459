// ZEB_FEED.XML: an Atom feed of the pages stored as updated, one entry a
// page and run, the newest first, for a feed reader to follow. The old
// feed's entries are read back with libxml2 and written again after the
// run's; the whole feed is written with libxml2's writer.
#include <libxml/chvalid.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "report/html.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr char kAtomNamespace[] = "http://www.w3.org/2005/Atom";
constexpr char kFeedTitle[] = "ZEB: changes";
// The largest old feed read back: a hundred entries of pages' changes
// hold far less.
constexpr size_t kMaxFeedBytes = 64 * 1024 * 1024;

const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The text as XML may hold it: every byte sequence that is no UTF-8
// character, and every character XML forbids (most controls), turned
// into U+FFFD, so that the feed always parses.
std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    int length = left > 4 ? 4 : static_cast<int>(left);
    int c = xmlGetUTF8Char(p, &length);
    if (c < 0 || length <= 0 || !xmlIsCharQ(c)) {
      out += "\xEF\xBF\xBD";
      length = 1;
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    }
    p += length;
    left -= static_cast<size_t>(length);
  }
  return out;
}

// A urn:uuid made from the text: two 64-bit FNV-1a hashes of it, mixed, with
// the bits of a version 8 (custom) UUID set.
std::string uuid_of(const std::string& text) {
  uint64_t a = 14695981039346656037ULL;
  uint64_t b = 0x6c62272e07bb0142ULL;
  for (unsigned char c : text) {
    a = (a ^ c) * 1099511628211ULL;
    b = (b ^ c ^ 0x5a) * 1099511628211ULL;
  }
  // Mixed, so that texts that differ in one digit differ all through.
  for (uint64_t* h : {&a, &b}) {
    *h = (*h ^ (*h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    *h = (*h ^ (*h >> 27)) * 0x94d049bb133111ebULL;
    *h ^= *h >> 31;
  }
  a = (a & ~0xF000ULL) | 0x8000ULL;        // version 8
  b = (b & ~(3ULL << 62)) | (2ULL << 62);  // the RFC 4122 variant
  char id[64];
  std::snprintf(id, sizeof id, "urn:uuid:%08x-%04x-%04x-%04x-%012llx",
                static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                static_cast<unsigned>(a & 0xFFFF), static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
  return id;
}

std::string rfc3339_time(int64_t seconds) {
  std::tm utc{};
  dos_utc_time(seconds, &utc);
  char text[96];  // room for any int, though a year has four digits
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", 1900 + utc.tm_year,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

bool is_atom(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, x(name)) &&
         node->ns != nullptr && xmlStrEqual(node->ns->href, x(kAtomNamespace));
}

std::string content_of(const xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

std::string attribute_of(const xmlNode* node, const char* name) {
  xmlChar* text = xmlGetProp(node, x(name));
  std::string out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

FeedEntry entry_of(const xmlNode* node) {
  FeedEntry entry;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (is_atom(child, "id")) {
      entry.id = content_of(child);
    } else if (is_atom(child, "title")) {
      entry.title = content_of(child);
    } else if (is_atom(child, "updated")) {
      entry.updated = content_of(child);
    } else if (is_atom(child, "content")) {
      entry.content = content_of(child);
    } else if (is_atom(child, "link")) {
      std::string rel = attribute_of(child, "rel");
      if (rel.empty() || rel == "alternate") entry.url = attribute_of(child, "href");
    }
  }
  return entry;
}

// Reads the entries of the feed in bytes, in its order, into *entries.
// Returns false when bytes hold no Atom feed.
bool read_feed_entries(const std::string& bytes, std::vector<FeedEntry>* entries) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  const xmlNode* root = xmlDocGetRootElement(doc);
  bool feed = root != nullptr && is_atom(root, "feed");
  if (feed)
    for (const xmlNode* child = root->children; child != nullptr; child = child->next)
      if (is_atom(child, "entry")) entries->push_back(entry_of(child));
  xmlFreeDoc(doc);
  return feed;
}

// The old feed's entries at path: none when there is no feed, and none,
// with *said saying so, when what is there cannot be read as one.
std::vector<FeedEntry> old_entries(const char* path, Status* said) {
  std::vector<FeedEntry> entries;
  DosFileStatus status;
  if (dos_file_status(path, &status) != 0) return entries;
  std::string bytes;
  if (read_whole_file(path, kMaxFeedBytes, &bytes) != 0 || !read_feed_entries(bytes, &entries)) {
    entries.clear();
    *said = failure(kMsgFeedUnreadable, path);
  }
  return entries;
}

// Each returns true when every call of the writer succeeded.
bool write_element(xmlTextWriter* w, const char* name, const std::string& text) {
  return xmlTextWriterWriteElement(w, x(name), x(xml_text(text).c_str())) >= 0;
}

bool write_link(xmlTextWriter* w, const std::string& href, const char* type) {
  bool ok = xmlTextWriterStartElement(w, x("link")) >= 0 &&
            xmlTextWriterWriteAttribute(w, x("rel"), x("alternate")) >= 0;
  if (ok && type != nullptr) ok = xmlTextWriterWriteAttribute(w, x("type"), x(type)) >= 0;
  return ok && xmlTextWriterWriteAttribute(w, x("href"), x(xml_text(href).c_str())) >= 0 &&
         xmlTextWriterEndElement(w) >= 0;
}

bool write_entry(xmlTextWriter* w, const FeedEntry& entry) {
  return xmlTextWriterStartElement(w, x("entry")) >= 0 && write_element(w, "id", entry.id) &&
         write_element(w, "title", entry.title) && write_link(w, entry.url, nullptr) &&
         write_element(w, "updated", entry.updated) &&
         xmlTextWriterStartElement(w, x("content")) >= 0 &&
         xmlTextWriterWriteAttribute(w, x("type"), x("html")) >= 0 &&
         xmlTextWriterWriteString(w, x(xml_text(entry.content).c_str())) >= 0 &&
         xmlTextWriterEndElement(w) >= 0 && xmlTextWriterEndElement(w) >= 0;
}

bool write_feed(xmlTextWriter* w, const std::string& id, const std::vector<FeedEntry>& entries) {
  bool ok = xmlTextWriterSetIndent(w, 1) >= 0 && xmlTextWriterSetIndentString(w, x("  ")) >= 0 &&
            xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr) >= 0 &&
            xmlTextWriterStartElementNS(w, nullptr, x("feed"), x(kAtomNamespace)) >= 0 &&
            write_element(w, "title", kFeedTitle) && write_element(w, "id", id) &&
            write_element(w, "updated", entries.front().updated) &&
            write_link(w, kReportFileNames[static_cast<int>(kReportDiff)], "text/html") &&
            xmlTextWriterStartElement(w, x("author")) >= 0 && write_element(w, "name", "ZEB") &&
            xmlTextWriterEndElement(w) >= 0 && write_element(w, "generator", "ZEB");
  for (size_t i = 0; ok && i < entries.size(); ++i) ok = write_entry(w, entries[i]);
  return ok && xmlTextWriterEndDocument(w) >= 0;
}

// The feed's text of entries, or empty when the writer failed.
std::string feed_text(const std::string& id, const std::vector<FeedEntry>& entries) {
  std::string text;
  xmlBuffer* buffer = xmlBufferCreate();
  if (buffer == nullptr) return text;
  xmlTextWriter* w = xmlNewTextWriterMemory(buffer, 0);
  if (w != nullptr) {
    bool ok = write_feed(w, id, entries);
    xmlFreeTextWriter(w);  // flushes into the buffer
    if (ok)
      text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<size_t>(xmlBufferLength(buffer)));
  }
  xmlBufferFree(buffer);
  return text;
}

}  // namespace

void add_feed_entry(ReportState* lists, const SettingsFile& settings, const PageEntry* entry,
                    const PageChange& change) {
  // The feed keeps the run's first entries up to its size: one more would
  // only be dropped when it is written, and a run of many updated pages
  // must not hold them all in memory.
  if (lists->feed_entries.size() >= kFeedEntriesKept) return;
  if (lists->feed_path[0] == '\0') {
    char* made = report_path(entry, kReportFeed);
    if (made != nullptr) copy_text(lists->feed_path, sizeof lists->feed_path, made);
    std::free(made);
    lists->feed_id = uuid_of(std::string("feed\n") + settings.settings_path);
  }
  FeedEntry feed_entry;
  feed_entry.title = setting_as_utf8(entry->text_utf8, entry->name);
  feed_entry.url = setting_as_utf8(entry->text_utf8, entry->url);
  feed_entry.updated = rfc3339_time(lists->clock.run_seconds);
  // The change itself too: two runs in one second that store the page
  // store two changes.
  feed_entry.id = uuid_of(std::string("entry\n") + settings.settings_path + "\n" +
                          feed_entry.title + "\n" + entry->save_file + "\n" +
                          std::to_string(lists->clock.run_seconds) + "\n" + change.html);
  feed_entry.content = change.html;
  lists->feed_entries.push_back(feed_entry);
}

Status write_change_feed(ReportState* lists) {
  if (lists->feed_entries.empty()) return Status{};
  const char* path = lists->feed_path;
  if (path[0] == '\0') return failure("%s", localized(kMsgReportPathFailed));
  std::vector<FeedEntry> entries = std::move(lists->feed_entries);
  lists->feed_entries.clear();
  size_t new_count = entries.size();
  // An unreadable feed is replaced: said, but no failure of the write.
  Status said;
  for (FeedEntry& old : old_entries(path, &said)) {
    if (entries.size() >= kFeedEntriesKept) break;
    bool rewritten = false;
    for (size_t i = 0; i < new_count && !rewritten; ++i) rewritten = entries[i].id == old.id;
    if (!rewritten) entries.push_back(std::move(old));
  }
  if (entries.size() > kFeedEntriesKept) entries.resize(kFeedEntriesKept);
  std::string text = feed_text(lists->feed_id, entries);
  Status status;
  if (text.empty()) {
    status = failure(kMsgWriteFailed, path);
  } else {
    char temp[kReportPathSize];
    DosFile* file = create_report(path, temp, &status);
    if (file != nullptr) {
      // Byte for byte: the feed is XML in UTF-8, not a DOS text.
      dos_write_bytes(file, text.data(), text.size());
      status = finish_report(file, path, temp);
    }
  }
  said.text += status.text;
  return said;
}
