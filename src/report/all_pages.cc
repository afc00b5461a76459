// ZEB_ALL.HTM: every page of the settings file that has a stored copy,
// with the copy's date.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "report/html.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

void write_all_pages_head(DosFile* list) {
  dos_puts(list, kHtmlHeadStart);
  dos_puts(list, kHtmlCharsetLine);
  dos_printf(list, "<TITLE>%s by ZEB </TITLE>\n", localized(kTextAllListTitle));
  dos_puts(list, kHtmlHeadEnd);
}

void write_page_lines(DosFile* list, const PageEntry* entry, int64_t write_time) {
  std::tm local{};
  local_time(write_time, &local);
  char date[kDateTextSize];
  format_date_text(&local, date);
  char relative[kWorkPathSize];
  copy_text(relative, sizeof relative, entry->save_file);
  slashes_to_forward(relative);
  char name[kNameSize];
  setting_as_sjis(entry->text_utf8, entry->name, name, sizeof name);
  dos_printf(list, "<A HREF=\"./%s\">%s</A> (%s %s)<BR>\n", relative, name, entry->save_file, date);
  dos_printf(list, "<A HREF=\"%s\">[URL=%s]</A><BR>\n", entry->url, entry->url);
}

}  // namespace

int build_all_pages_list(SettingsFile& settings, PageEntry* entry, Status* status) {
  int32_t resume_offset = 0;
  // Whether a page is due means nothing here: any clock does.
  const RunClock clock{};
  *status = read_page_block(settings, clock, entry, &resume_offset);
  if (!status->ok()) return -1;
  char* list_path = report_path(entry, kReportAll);
  if (list_path == nullptr) return -1;

  DosFile* list = nullptr;
  char temp[kReportPathSize];
  bool list_not_started = true;
  while (entry->name[0] != '\0') {
    // The stored copy's path gets a buffer of its own: directory and
    // SAVE_FILE together may exceed a DOS path, and save_dir stays intact.
    char target[kPathSize + kSaveFileSize];
    page_file_path(entry, target, sizeof target);  // the buffer holds both

    DosFileStatus file_status;
    if (dos_file_status(target, &file_status) == 0) {
      if (list_not_started) {
        list_not_started = false;
        list = create_report(list_path, temp, status);
        if (list == nullptr) break;
        write_all_pages_head(list);
      }
      write_page_lines(list, entry, file_status.write_time);
    }
    reset_page_entry(entry);
    Status read = read_page_block(settings, clock, entry, &resume_offset);
    if (!read.ok()) {
      // Said as it happens, the list made of the pages before it.
      print_status(read);
      break;
    }
  }

  int result = -1;
  if (list != nullptr) {
    dos_puts(list, kHtmlClosing);
    *status = finish_report(list, list_path, temp);
    if (status->ok()) result = 0;
  } else if (list_not_started) {
    *status = failure("%s", localized(kMsgAllListNotMade));
  }
  std::free(list_path);
  return result;
}
