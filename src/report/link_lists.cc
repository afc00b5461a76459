// The two link lists of a check run: ZEB_LINK.HTM with the pages' URLs,
// ZEB_NEW.HTM with their stored copies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "report/html.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/charsets.h"
#include "support/clock.h"
#include "support/html_text.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

bool is_link_list(ReportKind kind) { return kind == kReportLink || kind == kReportNew; }

char* list_path_of(ReportState* lists, ReportKind kind) {
  return kind == kReportLink ? lists->link_list_path : lists->new_list_path;
}

// Writes the head of a new report with its title: in Shift_JIS, or, for
// the page of what changed, in UTF-8.
void write_report_head(DosFile* file, const char* title, ReportKind kind, const char* run_date) {
  title = localized(title);
  dos_puts(file, kHtmlHeadStart);
  if (kind != kReportDiff) {
    dos_puts(file, kHtmlCharsetLine);
    dos_printf(file, "<TITLE>%s by ZEB </TITLE>\n", title);
    dos_puts(file, kHtmlHeadEnd);
    dos_printf(file, kHtmlLastCheckLine, run_date);
    return;
  }
  char line[256];
  std::string head = "<TITLE>";
  head += title;
  head += " by ZEB </TITLE>\n";
  head += kHtmlHeadEnd;
  std::snprintf(line, sizeof line, localized(kHtmlLastCheckLine), run_date);
  head += line;
  std::string utf8;
  if (convert_text("Shift_JIS", "UTF-8", head.data(), head.size(), &utf8) != 0) utf8 = head;
  dos_puts(file, kHtmlCharsetLineUtf8);
  dos_puts(file, utf8.c_str());
}

// Appends the closing lines to one list, then forgets its path. A list
// the run never made has nothing to close.
Status finish_link_list(char* path) {
  if (path[0] == '\0') return Status{};
  Status status;
  DosFile* file = dos_open(path, "a!");
  if (file == nullptr) {
    status = failure(kMsgCannotOpen, path);
  } else {
    dos_puts(file, kHtmlClosing);
    status = close_report(file, path);
  }
  path[0] = '\0';
  return status;
}

}  // namespace

Status close_report(DosFile* file, const char* path) {
  if (dos_close(file) == 0) return Status{};
  return failure(kMsgWriteFailed, path);
}

DosFile* create_report(const char* path, char* temp, Status* status) {
  if (replace_extension(temp, kReportPathSize, path, kReportTempExtension) != 0) {
    *status = failure("%s", localized(kMsgReportPathFailed));
    return nullptr;
  }
  DosFile* file = open_afresh(temp, "w!");
  if (file == nullptr) *status = failure(kMsgCannotOpen, path);
  return file;
}

Status finish_report(DosFile* file, const char* path, const char* temp) {
  Status status = close_report(file, path);
  if (!status.ok()) {
    dos_unlink(temp);
    return status;
  }
  if (dos_rename(temp, path) != 0) {
    dos_unlink(temp);
    return failure(kMsgCannotOpen, path);
  }
  return Status{};
}

char* report_path(const PageEntry* entry, ReportKind kind) {
  int index = static_cast<int>(kind);
  constexpr int kKinds = static_cast<int>(sizeof kReportFileNames / sizeof kReportFileNames[0]);
  if (index < 0 || index >= kKinds || entry->save_dir_end == nullptr) return nullptr;
  // The directory alone: save_dir ends at save_dir_end.
  size_t directory_length = static_cast<size_t>(entry->save_dir_end - entry->save_dir);
  const char* name = kReportFileNames[index];
  size_t size = directory_length + std::strlen(name) + 1;
  char* path = static_cast<char*>(std::malloc(size));
  if (path == nullptr) return nullptr;
  std::memcpy(path, entry->save_dir, directory_length);
  path[directory_length] = '\0';
  append_text(path, size, name);
  return path;
}

// Writes the page's entry to a list of kind.
void write_entry(DosFile* file, const PageEntry* entry, ReportKind kind,
                 const char* new_last_modified) {
  char name[kNameSize];
  setting_as_sjis(entry->text_utf8, entry->name, name, sizeof name);
  if (kind == kReportLink) {
    dos_printf(file, "<A HREF=\"%s\">%s</A>(", entry->url, name);
  } else {
    // The link is relative to the list, which lies in the save directory.
    char relative[kWorkPathSize];
    copy_text(relative, sizeof relative, entry->save_file);
    slashes_to_forward(relative);
    dos_printf(file, "<A HREF=\"./%s\">%s[%s]</A>(", relative, name, relative);
  }
  // The Last-modified text comes from the server: written raw, it could
  // put markup into a page the user opens. The close checks the writes.
  write_html_escaped(file, new_last_modified);
  dos_puts(file, ")<BR>\n");
}

Status add_to_run_report(const PageEntry* entry, ReportKind kind, const char* run_date,
                         char* path_of_run, const char* title, void (*write)(DosFile*, const void*),
                         const void* context) {
  if (path_of_run[0] != '\0') {
    DosFile* file = dos_open(path_of_run, "a!");
    if (file == nullptr) return failure(kMsgCannotOpen, path_of_run);
    write(file, context);
    return close_report(file, path_of_run);
  }
  // The run's first entry starts the report anew.
  char* made = report_path(entry, kind);
  char path[kReportPathSize];
  if (made == nullptr || copy_text(path, sizeof path, made) != 0) {
    std::free(made);
    return failure("%s", localized(kMsgReportPathFailed));
  }
  std::free(made);
  char temp[kReportPathSize];
  Status status;
  DosFile* file = create_report(path, temp, &status);
  if (file == nullptr) return status;
  write_report_head(file, title, kind, run_date);
  write(file, context);
  status = finish_report(file, path, temp);
  if (!status.ok()) return status;
  copy_text(path_of_run, kReportPathSize, path);
  return Status{};
}

Status add_link_entry(ReportState* lists, const PageEntry* entry, ReportKind kind,
                      const char* new_last_modified) {
  // Only the two link lists take entries; any other kind has no list.
  if (!is_link_list(kind)) return failure("%s", localized(kMsgReportPathFailed));
  struct Entry {
    const PageEntry* page;
    ReportKind kind;
    const char* new_last_modified;
  } what = {entry, kind, new_last_modified};
  auto write = [](DosFile* file, const void* context) {
    const Entry* e = static_cast<const Entry*>(context);
    write_entry(file, e->page, e->kind, e->new_last_modified);
  };
  const char* title = kind == kReportLink ? kTextLinkListTitle : kTextNewListTitle;
  Status status = add_to_run_report(entry, kind, lists->clock.run_time_text,
                                    list_path_of(lists, kind), title, write, &what);
  if (!status.ok()) return status;
  if (lists->link_list_path[0] != '\0' && lists->new_list_path[0] != '\0')
    lists->link_lists_pending = false;
  return Status{};
}

Status close_link_lists(ReportState* lists) {
  // Every list is closed, whatever became of the one before; what failed
  // is said in the lists' order.
  Status status = finish_link_list(lists->link_list_path);
  Status new_status = finish_link_list(lists->new_list_path);
  Status diff_status = finish_link_list(lists->diff_list_path);
  Status feed_status = write_change_feed(lists);
  status.text += new_status.text;
  status.text += diff_status.text;
  status.text += feed_status.text;
  return status;
}
