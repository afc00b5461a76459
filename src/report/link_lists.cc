#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "report/html.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/sjis.h"

const char* const report_file_names[4] = {"ZEB_LINK.HTM", "ZEB_LINK.HTM", "ZEB_NEW.HTM",
                                          "ZEB_ALL.HTM"};
int16_t link_lists_pending = 1;

namespace {

// The lists of the current run, held from their creation until closed.
char* link_list_path = nullptr;
char* new_list_path = nullptr;

char*& list_path_of(ReportKind kind) {
  return kind == kReportLink ? link_list_path : new_list_path;
}

DosFile* create_link_list(PageEntry* entry, ReportKind kind) {
  if (kind != kReportLink && kind != kReportNew) return nullptr;
  char* path = report_path(entry, kind);
  if (path == nullptr) {
    dos_puts(dos_stderr(), "HTML \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x70\x83\x58\x96\xbc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n" /* HTML ファイルのパス名作成に失敗しました */);
    return nullptr;
  }
  DosFile* file = open_or_report(path, "w");
  if (file == nullptr) {
    std::free(path);
    return nullptr;
  }
  char*& held = list_path_of(kind);
  std::free(held);
  held = path;

  const char* title =
      kind == kReportLink
          ? "\x8d\x58\x90\x56\x83\x79\x81\x5b\x83\x57 URL \x83\x8a\x83\x93\x83\x4e\x8f\x57" /* 更新ページ URL リンク集 */
          : "\x83\x8d\x81\x5b\x83\x4a\x83\x8b\x8d\x58\x90\x56\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x8a\x83\x93\x83\x4e\x8f\x57" /* ローカル更新ファイルリンク集 */;
  dos_puts(file, kHtmlHeadStart);
  dos_puts(file, kHtmlCharsetLine);
  dos_printf(file, "<TITLE>%s by ZEB </TITLE>\n", title);
  dos_puts(file, kHtmlHeadEnd);
  dos_printf(file, "\x8d\xc5\x8f\x49\x8d\x58\x90\x56\x83\x60\x83\x46\x83\x62\x83\x4e\x93\xfa\x8e\x9e: %s<BR><BR>\n" /* 最終更新チェック日時: %s<BR><BR> */, run_time_text);
  return file;
}

// The Last-modified text comes from the server: written raw, it could
// put markup into a page the user opens. None of the four bytes can be
// the second byte of a Shift_JIS character, so a byte scan is safe.
void write_escaped(DosFile* file, const char* text) {
  for (;;) {
    size_t run = std::strcspn(text, "&<>\"");
    if (run > 0) dos_write(file, text, run);
    text += run;
    switch (*text) {
      case '&': dos_puts(file, "&amp;"); break;
      case '<': dos_puts(file, "&lt;"); break;
      case '>': dos_puts(file, "&gt;"); break;
      case '"': dos_puts(file, "&quot;"); break;
      default: return;
    }
    ++text;
  }
}

// Appends the closing lines to one list. Returns 0 or -1.
int finish_link_list(const char* path) {
  if (path == nullptr) return -1;
  DosFile* file = open_or_report(path, "a");
  if (file == nullptr) return -1;
  dos_puts(file, kHtmlClosing);
  return close_report(file, path);
}

}  // namespace

int close_report(DosFile* file, const char* path) {
  if (dos_close(file) == 0) return 0;
  dos_printf(dos_stderr(), "<%s> \x82\xd6\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n" /* <%s> への書き込みに失敗しました */, path);
  return -1;
}

char* report_path(PageEntry* entry, ReportKind kind) {
  if (kind < 0 || kind > 3 || entry->save_dir_end == nullptr) return nullptr;
  // Whatever file name was last built at save_dir_end goes: the record
  // holds the directory alone afterwards.
  *entry->save_dir_end = '\0';
  const char* name = report_file_names[kind];
  size_t size = std::strlen(entry->save_dir) + std::strlen(name) + 1;
  char* path = static_cast<char*>(std::malloc(size));
  if (path == nullptr) return nullptr;
  copy_text(path, size, entry->save_dir);
  append_text(path, size, name);
  return path;
}

int add_link_entry(PageEntry* entry, ReportKind kind, const char* new_last_modified) {
  if (kind != kReportLink && kind != kReportNew) return -1;
  DosFile* file;
  if (link_lists_pending) {
    file = create_link_list(entry, kind);
    if (file == nullptr) return -1;
    if (link_list_path != nullptr && new_list_path != nullptr) link_lists_pending = 0;
  } else {
    file = open_or_report(list_path_of(kind), "a");
    if (file == nullptr) return -1;
  }

  if (kind == kReportLink) {
    dos_printf(file, "<A HREF=\"%s\">%s</A>(", entry->url, entry->name);
  } else {
    // The link is relative to the list, which lies in the save directory.
    char relative[kWorkPathSize];
    copy_text(relative, sizeof relative, entry->save_file);
    slashes_to_forward(relative);
    dos_printf(file, "<A HREF=\"./%s\">%s[%s]</A>(", relative, entry->name, relative);
  }
  write_escaped(file, new_last_modified);
  dos_puts(file, ")<BR>\n");
  return close_report(file, list_path_of(kind));
}

int close_link_lists() {
  int link_result = finish_link_list(link_list_path);
  int new_result = finish_link_list(new_list_path);
  std::free(link_list_path);
  std::free(new_list_path);
  link_list_path = nullptr;
  new_list_path = nullptr;
  return link_result != 0 || new_result != 0 ? 1 : 0;
}
