// ZEB_HIST.HTM: the copies HISTORY kept of one page, newest first, each
// with its date and what changed from the copy before it, in UTF-8 as the
// page of what changed is.
#include <cstdlib>
#include <string>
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

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  escape_html(text, &out);
  return out;
}

// A link to a kept copy, relative to the save directory the page lies in.
std::string copy_link(const PageEntry* entry, const std::string& path) {
  size_t directory_length = static_cast<size_t>(entry->save_dir_end - entry->save_dir);
  std::string relative = path.substr(directory_length);
  std::string href;
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : relative) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      href += '/';
    } else if (byte < 0x80) {
      href += c;
    } else {
      href += '%';
      href += kHex[byte >> 4];
      href += kHex[byte & 0x0F];
    }
  }
  for (char& c : relative)
    if (c == '\\') c = '/';
  return "<A HREF=\"./" + escaped(href) + "\">" +
         escaped(setting_as_utf8(entry->text_utf8, relative.c_str())) + "</A>";
}

}  // namespace

Status write_history_page(const PageEntry* entry, const std::vector<KeptCopy>& copies) {
  char* made = report_path(entry, kReportHistory);
  char path[kReportPathSize];
  if (made == nullptr || copy_text(path, sizeof path, made) != 0) {
    std::free(made);
    return failure("%s", localized(kMsgReportPathFailed));
  }
  std::free(made);
  std::string title = localized(kTextHistoryListTitle);
  std::string title_utf8;
  if (convert_text("Shift_JIS", "UTF-8", title.data(), title.size(), &title_utf8) != 0)
    title_utf8 = title;
  std::string url = setting_as_utf8(entry->text_utf8, entry->url);
  std::string html = kHtmlHeadStart;
  html += kHtmlCharsetLineUtf8;
  html += "<TITLE>" + title_utf8 + " by ZEB </TITLE>\n";
  html += kHtmlHeadEnd;
  html += "<H1>" + escaped(setting_as_utf8(entry->text_utf8, entry->name)) +
          "</H1>\n<P><A HREF=\"" + escaped(url) + "\">" + escaped(url) + "</A></P>\n";
  for (size_t i = copies.size(); i-- > 0;) {
    const char* before = i > 0 ? copies[i - 1].path.c_str() : nullptr;
    // A date is ZEB's own text, ASCII; any other byte would make the page
    // no UTF-8.
    std::string date = copies[i].date;
    for (char& c : date)
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    html += "<H2>" + escaped(date) + "</H2>\n<P>" + copy_link(entry, copies[i].path) + "</P>\n";
    html += describe_copy_change(entry, before, copies[i].path.c_str());
  }
  html += kHtmlClosing;

  char temp[kReportPathSize];
  Status status;
  DosFile* file = create_report(path, temp, &status);
  if (file == nullptr) return status;
  dos_write(file, html.data(), html.size());
  return finish_report(file, path, temp);
}
