// The page of what changed, ZEB_DIFF.HTM: for every page stored as
// updated, its text against that of its previous copy, line by line and
// within a changed line word by word. The same goes out as text for the
// report of /r.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// dtl brings in <iostream> for printing helpers we never call. With the
// C++ library linked in, its static stream set-up would take the library's
// whole locale machinery into every run: some 0.8 MB of memory and a
// slower start. Its streams are declared without that set-up instead.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#include <istream>
#include <ostream>
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern ostream cout;
}  // namespace std
#endif
#include <dtl/dtl.hpp>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"
#include "report/html.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/charsets.h"
#include "support/html_text.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"
#include "support/watch.h"

namespace {

// Lines of context around a change; a longer stretch of unchanged lines
// between two changes is folded into one line.
constexpr size_t kContextLines = 2;
// Lines of a new page shown.
constexpr size_t kNewPageLines = 20;
// The largest page read for a comparison, before any parsing: beyond it
// no page holds kMaxPageText of text worth comparing.
constexpr size_t kMaxPageBytes = 16 * 1024 * 1024;
// The most lines that can differ for a diff to be made: beyond it the
// comparison of two unrelated pages would take long and say little.
constexpr size_t kMaxChangedLines = 4000;
constexpr size_t kMaxDiffSteps = 100 * 1000 * 1000;
// The most words of a line compared word by word.
constexpr size_t kMaxLineWords = 300;

enum class Mark { Same, Removed, Added };

struct DiffLine {
  Mark mark;
  const std::string* text;
};

// Reads a whole file, at most kMaxPageBytes. Returns 0, 1 when it is
// larger, -1 when it cannot be read.
int read_whole(const char* path, std::string* bytes) {
  return read_whole_file(path, kMaxPageBytes, bytes);
}

// The words of a line: runs of ASCII letters and digits, runs of blanks,
// and every other character alone (a Japanese sentence has no blanks).
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    size_t end = i + 1;
    auto alnum = [](unsigned char b) {
      return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    };
    if (alnum(c)) {
      while (end < line.size() && alnum(static_cast<unsigned char>(line[end]))) ++end;
    } else if (c == ' ') {
      while (end < line.size() && line[end] == ' ') ++end;
    } else if (c >= 0x80) {
      while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    }
    words.emplace_back(line, i, end - i);
    i = end;
  }
  return words;
}

// A removed and an added line, the words each has that the other has
// not marked (in HTML with STRONG). Returns false when the two have too
// little in common to be shown as one line changed.
bool mark_changed_words(const std::string& before, const std::string& after,
                        std::string* before_html, std::string* after_html) {
  std::vector<std::string> a = words_of(before);
  std::vector<std::string> b = words_of(after);
  if (a.size() > kMaxLineWords || b.size() > kMaxLineWords) return false;
  dtl::Diff<std::string, std::vector<std::string>> diff(a, b);
  diff.compose();
  // Alike: at least half the words of the longer line are common.
  auto words = [](const std::vector<std::string>& v) {
    return static_cast<size_t>(
        std::count_if(v.begin(), v.end(), [](const std::string& t) { return t[0] != ' '; }));
  };
  size_t common = 0;
  for (const auto& element : diff.getSes().getSequence())
    if (element.second.type == dtl::SES_COMMON && element.first[0] != ' ') ++common;
  if (common == 0 || common * 2 < std::max(words(a), words(b))) return false;
  bool in_a = false;
  bool in_b = false;
  for (const auto& element : diff.getSes().getSequence()) {
    dtl::edit_t type = element.second.type;
    bool mark_a = type == dtl::SES_DELETE;
    bool mark_b = type == dtl::SES_ADD;
    if (type != dtl::SES_ADD) {
      if (mark_a != in_a) *before_html += mark_a ? "<STRONG>" : "</STRONG>";
      in_a = mark_a;
      escape_html(element.first, before_html);
    }
    if (type != dtl::SES_DELETE) {
      if (mark_b != in_b) *after_html += mark_b ? "<STRONG>" : "</STRONG>";
      in_b = mark_b;
      escape_html(element.first, after_html);
    }
  }
  if (in_a) *before_html += "</STRONG>";
  if (in_b) *after_html += "</STRONG>";
  return true;
}

// What is written: HTML and text side by side, in UTF-8 until the end.
struct Writer {
  std::string html;
  std::string text;
};

void context_line(Writer* w, const std::string& line) {
  w->html += "&nbsp;&nbsp;";
  escape_html(line, &w->html);
  w->html += "<BR>\n";
  w->text += "  " + line + "\n";
}

void folded_lines(Writer* w, size_t count) {
  char note[128];
  std::snprintf(note, sizeof note, localized_count(kTextLinesLeftOut, static_cast<long>(count)),
                static_cast<long>(count));
  w->html += std::string("<I>") + note + "</I><BR>\n";
  w->text += std::string("  ") + note + "\n";
}

void removed_line(Writer* w, const std::string& line, const std::string* marked) {
  w->html += "<DEL>- ";
  if (marked != nullptr) {
    w->html += *marked;
  } else {
    escape_html(line, &w->html);
  }
  w->html += "</DEL><BR>\n";
  w->text += "- " + line + "\n";
}

void added_line(Writer* w, const std::string& line, const std::string* marked) {
  w->html += "<INS>+ ";
  if (marked != nullptr) {
    w->html += *marked;
  } else {
    escape_html(line, &w->html);
  }
  w->html += "</INS><BR>\n";
  w->text += "+ " + line + "\n";
}

// A run of removed and added lines: a removed line and the added line in
// its place shown word by word when they are alike, the rest as they are.
void changed_lines(Writer* w, const std::vector<const std::string*>& removed,
                   const std::vector<const std::string*>& added) {
  std::vector<std::string> removed_marked(removed.size());
  std::vector<std::string> added_marked(added.size());
  std::vector<bool> removed_paired(removed.size(), false);
  std::vector<bool> added_paired(added.size(), false);
  // Each removed line with the first added line after the last pair
  // that is like it, in order; a run of many is not searched.
  size_t next = 0;
  for (size_t i = 0; i < removed.size() && removed.size() * added.size() <= 400; ++i) {
    for (size_t j = next; j < added.size(); ++j) {
      if (mark_changed_words(*removed[i], *added[j], &removed_marked[i], &added_marked[j])) {
        removed_paired[i] = added_paired[j] = true;
        next = j + 1;
        break;
      }
      removed_marked[i].clear();
      added_marked[j].clear();
    }
  }
  for (size_t i = 0; i < removed.size(); ++i)
    removed_line(w, *removed[i], removed_paired[i] ? &removed_marked[i] : nullptr);
  for (size_t j = 0; j < added.size(); ++j)
    added_line(w, *added[j], added_paired[j] ? &added_marked[j] : nullptr);
}

// The lines of both texts with their marks, in order. Returns false when
// they differ too much to be compared.
bool diff_lines(const PageText& before, const PageText& after, std::vector<DiffLine>* out) {
  const std::vector<std::string>& a = before.lines;
  const std::vector<std::string>& b = after.lines;
  // The same lines at the start and at the end need no comparing.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  // Lines as numbers; those only one side has tell how far apart the
  // two are at least.
  std::unordered_map<std::string, int> ids;
  std::vector<int> x;
  std::vector<int> y;
  std::unordered_map<int, long> balance;
  for (size_t i = head; i < a.size() - tail; ++i) {
    int id = ids.emplace(a[i], static_cast<int>(ids.size())).first->second;
    x.push_back(id);
    ++balance[id];
  }
  for (size_t i = head; i < b.size() - tail; ++i) {
    int id = ids.emplace(b[i], static_cast<int>(ids.size())).first->second;
    y.push_back(id);
    --balance[id];
  }
  size_t apart = 0;
  for (const auto& entry : balance) apart += static_cast<size_t>(std::labs(entry.second));
  // The comparison walks about the lines times half the changes: bounded,
  // so that no page (a million one-letter lines) holds up a run.
  if (apart > kMaxChangedLines || (x.size() + y.size()) * (apart / 2 + 1) > kMaxDiffSteps)
    return false;

  for (size_t i = 0; i < head; ++i) out->push_back({Mark::Same, &a[i]});
  dtl::Diff<int, std::vector<int>> diff(x, y);
  diff.onHuge();
  diff.compose();
  for (const auto& element : diff.getSes().getSequence()) {
    const dtl::elemInfo& info = element.second;
    if (info.type == dtl::SES_ADD) {
      out->push_back({Mark::Added, &b[head + static_cast<size_t>(info.afterIdx) - 1]});
    } else if (info.type == dtl::SES_DELETE) {
      out->push_back({Mark::Removed, &a[head + static_cast<size_t>(info.beforeIdx) - 1]});
    } else {
      out->push_back({Mark::Same, &a[head + static_cast<size_t>(info.beforeIdx) - 1]});
    }
  }
  for (size_t i = a.size() - tail; i < a.size(); ++i) out->push_back({Mark::Same, &a[i]});
  return true;
}

// The marked lines with their context, the rest folded.
void write_changes(Writer* w, const std::vector<DiffLine>& lines) {
  size_t i = 0;
  size_t shown_until = 0;  // the lines before it are written or folded
  while (i < lines.size()) {
    if (lines[i].mark == Mark::Same) {
      ++i;
      continue;
    }
    size_t context_start = i > kContextLines ? i - kContextLines : 0;
    if (context_start < shown_until) context_start = shown_until;
    if (context_start > shown_until) folded_lines(w, context_start - shown_until);
    for (size_t c = context_start; c < i; ++c) context_line(w, *lines[c].text);
    std::vector<const std::string*> removed;
    std::vector<const std::string*> added;
    while (i < lines.size() && lines[i].mark != Mark::Same) {
      (lines[i].mark == Mark::Removed ? removed : added).push_back(lines[i].text);
      ++i;
    }
    changed_lines(w, removed, added);
    size_t context_end = std::min(lines.size(), i + kContextLines);
    // Context up to the next change, unless a fold is shorter than it.
    size_t c = i;
    for (; c < context_end && lines[c].mark == Mark::Same; ++c) context_line(w, *lines[c].text);
    shown_until = c;
    i = c;
  }
  if (shown_until < lines.size()) folded_lines(w, lines.size() - shown_until);
}

void note(Writer* w, const std::string& text) {
  w->html += "<P>";
  escape_html(text, &w->html);
  w->html += "</P>\n";
  w->text += "  " + text + "\n";
}

// The addresses one side has more often than the other.
std::vector<std::string> links_only_in(std::vector<std::string> a, std::vector<std::string> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::vector<std::string> only;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
  return only;
}

void link_lines(Writer* w, const std::vector<std::string>& links, bool added) {
  for (const std::string& link : links) {
    if (added) {
      added_line(w, localized(kTextLinkMark) + link, nullptr);
    } else {
      removed_line(w, localized(kTextLinkMark) + link, nullptr);
    }
  }
}

// The change of a page whose text is the same: its links, or only that.
void markup_change(Writer* w, const PageText& before, const PageText& after) {
  note(w, localized(kTextMarkupChanged));
  std::vector<std::string> removed = links_only_in(before.links, after.links);
  std::vector<std::string> added = links_only_in(after.links, before.links);
  if (removed.empty() && added.empty()) return;
  w->html += "<P>\n";
  link_lines(w, removed, false);
  link_lines(w, added, true);
  w->html += "</P>\n";
}

// A new page: its first lines, all as added.
void new_page_lines(Writer* w, const std::vector<std::string>& lines) {
  note(w, localized(kTextNewPage));
  w->html += "<P>\n";
  for (size_t i = 0; i < lines.size() && i < kNewPageLines; ++i) added_line(w, lines[i], nullptr);
  if (lines.size() > kNewPageLines) folded_lines(w, lines.size() - kNewPageLines);
  w->html += "</P>\n";
}

// True for the media types that hold text although not text/*: JSON and
// XML (feeds among them), which are read as what they are.
bool media_type_has_text(const char* media_type) {
  if (media_type == nullptr) return false;
  std::string type = media_type;
  auto ends_with = [&](const char* end) {
    size_t n = std::strlen(end);
    return type.size() >= n && type.compare(type.size() - n, n, end) == 0;
  };
  return ends_with("/json") || ends_with("+json") || ends_with("/xml") || ends_with("+xml");
}

// The lines only one side has, as often as it has them more, in that
// side's order: the change of a page whose lines count as a set.
std::vector<const std::string*> lines_only_in(const std::vector<std::string>& side,
                                              const std::vector<std::string>& other) {
  std::unordered_map<std::string, long> count;
  for (const std::string& line : other) ++count[line];
  std::vector<const std::string*> only;
  for (const std::string& line : side) {
    auto found = count.find(line);
    if (found != count.end() && found->second > 0) {
      --found->second;
    } else {
      only.push_back(&line);
    }
  }
  return only;
}

// The change of a page read as what it is (JSON, a feed, plain text) or
// watched by its rules: of its watched text only.
void compare_watched(Writer* w, const ChangeSources& sources, const std::string& after_bytes,
                     const std::string* before_bytes, PageKind kind) {
  WatchRules none;
  const WatchRules& rules = sources.rules != nullptr ? *sources.rules : none;
  char charset[kCharsetSize];
  choose_page_charset(after_bytes.data(), after_bytes.size(), sources.server_charset, charset);
  WatchedText after;
  if (!watch_page_text(after_bytes, charset, kind, rules, &after).ok()) {
    note(w, localized(kTextTooLargeToCompare));
    return;
  }
  if (before_bytes == nullptr) {
    new_page_lines(w, after.lines);
    return;
  }
  WatchedText before;
  choose_page_charset(before_bytes->data(), before_bytes->size(), sources.server_charset, charset);
  // A copy the rules find nothing in has nothing to show beside the new.
  watch_page_text(*before_bytes, charset, page_kind(sources.media_type, *before_bytes), rules,
                  &before);
  if (rules.any_order) {
    std::vector<const std::string*> removed = lines_only_in(before.lines, after.lines);
    std::vector<const std::string*> added = lines_only_in(after.lines, before.lines);
    if (removed.empty() && added.empty()) {
      note(w, localized(kTextLinesReordered));
      return;
    }
    w->html += "<P>\n";
    for (const std::string* line : removed) removed_line(w, *line, nullptr);
    for (const std::string* line : added) added_line(w, *line, nullptr);
    w->html += "</P>\n";
    return;
  }
  PageText a;
  PageText b;
  a.lines = std::move(before.lines);
  b.lines = std::move(after.lines);
  std::vector<DiffLine> lines;
  if (!diff_lines(a, b, &lines)) {
    note(w, localized(kTextTooLargeToCompare));
    return;
  }
  bool any = std::any_of(lines.begin(), lines.end(),
                         [](const DiffLine& l) { return l.mark != Mark::Same; });
  if (!any) {
    note(w, localized(kTextMarkupChanged));
    return;
  }
  w->html += "<P>\n";
  write_changes(w, lines);
  w->html += "</P>\n";
}

void compare_pages(Writer* w, const ChangeSources& sources) {
  bool watched = sources.rules != nullptr;
  if (sources.binary && !watched && !media_type_has_text(sources.media_type)) {
    note(w, localized(kTextNotComparedKind));
    return;
  }
  std::string after_bytes;
  std::string before_bytes;
  int after_read = read_whole(sources.body_path, &after_bytes);
  int before_read =
      sources.copy_path != nullptr ? read_whole(sources.copy_path, &before_bytes) : -1;
  if (after_read < 0) {
    note(w, localized(kTextNewCopyUnreadable));
    return;
  }
  bool new_page = before_read < 0;
  if (after_read > 0 || before_read > 0) {
    note(w, localized(kTextTooLargeToCompare));
    return;
  }
  PageKind kind = page_kind(sources.media_type != nullptr ? sources.media_type : "", after_bytes);
  if (watched || kind != PageKind::kHtml) {
    compare_watched(w, sources, after_bytes, new_page ? nullptr : &before_bytes, kind);
    return;
  }
  if (sources.binary) {
    note(w, localized(kTextNotComparedKind));
    return;
  }
  char charset[kCharsetSize];
  PageText after;
  choose_page_charset(after_bytes.data(), after_bytes.size(), sources.server_charset, charset);
  if (render_page_text(after_bytes, charset, &after) != 0) {
    note(w, localized(kTextTooLargeToCompare));
    return;
  }
  if (new_page) {
    new_page_lines(w, after.lines);
    return;
  }
  PageText before;
  choose_page_charset(before_bytes.data(), before_bytes.size(), nullptr, charset);
  std::vector<DiffLine> lines;
  if (render_page_text(before_bytes, charset, &before) != 0 || !diff_lines(before, after, &lines)) {
    note(w, localized(kTextTooLargeToCompare));
    return;
  }
  bool any = std::any_of(lines.begin(), lines.end(),
                         [](const DiffLine& l) { return l.mark != Mark::Same; });
  if (!any) {
    markup_change(w, before, after);
    return;
  }
  w->html += "<P>\n";
  write_changes(w, lines);
  w->html += "</P>\n";
}

std::string escaped(const std::string& text) {
  std::string out;
  escape_html(text, &out);
  return out;
}

// A stored copy's name as a link to it: its bytes beyond ASCII as %XX, so
// that the link names the file on the disk whatever the names are in.
std::string href_of(const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += *p;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return escaped(out);
}

// A link to a stored copy, relative to the page, which lies in the save
// directory, its name as a file of UTF-8 text (utf8) has it.
std::string copy_link(bool utf8, const char* name) {
  char relative[kWorkPathSize];
  copy_text(relative, sizeof relative, name);
  slashes_to_forward(relative);
  return "<A HREF=\"./" + href_of(relative) + "\">" + escaped(setting_as_utf8(utf8, relative)) +
         "</A>";
}

}  // namespace

void describe_page_change(const PageEntry* entry, const ChangeSources& sources,
                          PageChange* change) {
  Writer w;
  compare_pages(&w, sources);
  // The section: the page's name, address, date and copies, then the change.
  std::string& html = change->html;
  std::string url = setting_as_utf8(entry->text_utf8, entry->url);
  html = "<H2>" + escaped(setting_as_utf8(entry->text_utf8, entry->name)) + "</H2>\n<P><A HREF=\"" +
         escaped(url) + "\">" + escaped(url) + "</A><BR>\n";
  // The server's date is ASCII when it is a date at all; any other byte
  // would make the page no UTF-8.
  std::string date = sources.new_last_modified;
  for (char& c : date)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  html += "Last-modified: " + escaped(date.c_str()) + "<BR>\n";
  html += copy_link(entry->text_utf8, entry->save_file);
  if (sources.backup_name != nullptr && sources.backup_name[0] != '\0')
    html += " " + copy_link(entry->text_utf8, sources.backup_name);
  html += "</P>\n" + w.html;
  change->text = w.text;
}

std::string describe_copy_change(const PageEntry* entry, const char* before, const char* after) {
  WatchRules rules;
  bool watched = watches_text(*entry);
  if (watched) rules = watch_rules(*entry);
  // A kept copy names its charset where ZEB's lines do; its type is
  // found from its bytes, and one with a NUL is no text, as when stored.
  std::string bytes;
  bool binary = read_whole(after, &bytes) == 0 && bytes.find('\0') != std::string::npos;
  ChangeSources sources = {after, before,  nullptr, binary,
                           "",    nullptr, "",      watched ? &rules : nullptr};
  Writer w;
  compare_pages(&w, sources);
  return w.html;
}

Status add_diff_section(ReportState* lists, const PageEntry* entry, const PageChange* change) {
  auto write = [](DosFile* file, const void* context) {
    const std::string& html = static_cast<const PageChange*>(context)->html;
    dos_write(file, html.data(), html.size());
  };
  return add_to_run_report(entry, kReportDiff, lists->clock.run_time_text, lists->diff_list_path,
                           kTextDiffListTitle, write, change);
}
