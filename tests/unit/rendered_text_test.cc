// A page's text as its lines: table cells and links kept apart, line
// breaks in Japanese text joined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/html_text.h"

namespace {

std::vector<std::string> lines_of(const std::string& body) {
  PageText text;
  EXPECT_EQ(render_page_text("<HTML><BODY>" + body + "</BODY></HTML>\n", "UTF-8", &text), 0);
  return text.lines;
}

struct Case {
  const char* html;
  std::vector<std::string> lines;
};

void expect_lines(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.html), c.lines) << c.html;
}

TEST(RenderedText, TheCellsOfARowAreOneLineKeptApart) {
  expect_lines({
      {"<TABLE><TR><TD>2026年12月24日</TD><TD>インフルエンザ</TD></TR></TABLE>",
       {"2026年12月24日 | インフルエンザ"}},
      // Rows are lines; blanks around a cell's text and between cells go.
      {"<TABLE>\n<TR>\n  <TH> Date </TH>\n  <TH>Event</TH>\n</TR>\n"
       "<TR><TD>1 May</TD> <TD>Open <B>day</B></TD><TD>3</TD></TR></TABLE>",
       {"Date | Event", "1 May | Open day | 3"}},
      // An empty cell leaves no separator, nor does a row's last cell.
      {"<TABLE><TR><TD></TD><TD>a</TD><TD></TD><TD>b</TD><TD> </TD></TR></TABLE>", {"a | b"}},
      // A cell's own lines stay lines.
      {"<TABLE><TR><TD><P>one</P><P>two</P></TD><TD>three</TD></TR></TABLE>",
       {"one", "two", "three"}},
      // Rows the page leaves open, as a browser reads them.
      {"<TABLE><TR><TD>a<TD>b<TR><TD>c<TD>d</TABLE>", {"a | b", "c | d"}},
  });
}

TEST(RenderedText, LinksSideBySideAreKeptApart) {
  expect_lines({
      {"<A HREF=\"/\">Acme</A><A HREF=\"/p\">Pricing</A><A HREF=\"/d\">Docs</A>",
       {"Acme Pricing Docs"}},
      {"<A HREF=\"/\">東京</A><A HREF=\"/o\">大阪</A>", {"東京 大阪"}},
      // Links in other inline elements.
      {"<A HREF=\"/\"><B>Acme</B></A><SPAN><A HREF=\"/p\">Pricing</A></SPAN>", {"Acme Pricing"}},
      // What stands between them already: no space added.
      {"<A HREF=\"/\">Acme</A> <A HREF=\"/p\">Pricing</A>", {"Acme Pricing"}},
      {"<A HREF=\"/\">Acme</A><A HREF=\"/p\"> Pricing</A>", {"Acme Pricing"}},
      {"<A HREF=\"/\">Acme </A><A HREF=\"/p\">Pricing</A>", {"Acme Pricing"}},
      {"<A HREF=\"/\">Acme</A>|<A HREF=\"/p\">Pricing</A>", {"Acme|Pricing"}},
      {"<A HREF=\"/\">10</A><A HREF=\"/p\">&nbsp;EUR</A>", {"10\u00a0EUR"}},
      {"<A HREF=\"/\">前</A><A HREF=\"/p\">\u3000次</A>", {"前\u3000次"}},
      // A link next to text, or other inline markup, is as it was.
      {"Read<A HREF=\"/\">me</A>s <B>bold</B><I>italic</I>", {"Readmes bolditalic"}},
  });
}

TEST(RenderedText, ALineBreakInJapaneseTextIsNoSpace) {
  expect_lines({
      {"<P>多くの機能を\n持っている</P>", {"多くの機能を持っている"}},
      {"<P>多くの機能を  \n    持っている。\r\nそして</P>", {"多くの機能を持っている。そして"}},
      // Kana, full-width forms and CJK punctuation too.
      {"<P>カタカナ\nひらがな\nＡＢＣ\n「括弧」\n𠀋</P>", {"カタカナひらがなＡＢＣ「括弧」𠀋"}},
      {"<P>機能を\n<B>持っている</B></P>", {"機能を持っている"}},
      // Elsewhere a line break is a space, as a blank in Japanese text is.
      {"<P>ZEB\nは便利</P>", {"ZEB は便利"}},
      {"<P>便利な\nZEB</P>", {"便利な ZEB"}},
      {"<P>one\ntwo</P>", {"one two"}},
      {"<P>日本 語</P>", {"日本 語"}},
      {"<P>é\nà</P>", {"é à"}},
      // In PRE a line break ends the line.
      {"<PRE>日本\n語</PRE>", {"日本", "語"}},
  });
}

}  // namespace
