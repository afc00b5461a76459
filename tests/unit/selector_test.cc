/*
 * Tests how a selector from a watch setting is read, turned into XPath and used to pick the lines
 * of a page. CSS forms are run against hand-written XPaths over one libxml2 tree, so the two must
 * return the very same nodes. The tests of page lines go through lines_of, which parses each value
 * with parse_selector and hands the results to markup_page_lines along with a PageKind. The
 * fixtures are HTML, RSS, Atom, RDF and plain XML texts, and the last test checks how page_kind
 * chooses between such kinds from a media type and the page's bytes.
 */
#include "support/selector.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

#include "expected.h"
#include "support/html_text.h"
#include "support/watch.h"

namespace {

// The nodes libxml2 finds for xpath in doc, in document order.
std::vector<xmlNodePtr> nodes_of(xmlDocPtr doc, const std::string& xpath) {
  std::vector<xmlNodePtr> nodes;
  // A new context has no namespace prefixes bound, so an XPath handed in here for a namespaced
  // document has to use local-name(); a step such as dc:date would not evaluate.
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
  // The result is null when the expression cannot be evaluated, and has another type when it
  // yields a string, number or boolean. Either is recorded as a failure, and the empty list is
  // still returned after the cleanup below.
  if (result == nullptr || result->type != XPATH_NODESET) {
    ADD_FAILURE() << "not a node set: " << xpath;
  } else if (result->nodesetval != nullptr) {
    // An empty result may come with a null nodesetval, which is why the branch tests it before
    // this loop.
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      nodes.push_back(result->nodesetval->nodeTab[i]);
  }
  // This frees the result and its set but not the element and attribute nodes, which belong to
  // doc. The returned pointers hold until the caller frees doc, so compare them before that.
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return nodes;
}

// Hands the status of the reading back unchecked, for tests that expect a failure. The values
// themselves must still parse: a test of a value that parse_selector refuses has to call it
// directly.
std::vector<std::string> lines_of(const std::string& page, PageKind kind,
                                  const std::vector<std::string>& values, Status* status) {
  std::vector<Selector> selects;
  for (const std::string& value : values) {
    Selector s;
    Status parsed = parse_selector(value, &s);
    // ASSERT_ macros work only in functions returning void, so a value that does not parse is
    // reported here and the loop goes on with it.
    EXPECT_TRUE(parsed.ok()) << value << ": " << parsed.text;
    selects.push_back(s);
  }
  std::vector<std::string> lines;
  *status = markup_page_lines(page, kind, selects, &lines);
  return lines;
}

// For pages that are expected to be read: a status that is not ok fails the test with its message,
// and the lines are returned all the same.
std::vector<std::string> lines_of(const std::string& page, PageKind kind,
                                  const std::vector<std::string>& values) {
  Status status;
  std::vector<std::string> lines = lines_of(page, kind, values, &status);
  EXPECT_TRUE(status.ok()) << status.text;
  return lines;
}

using Lines = std::vector<std::string>;

// Built with near misses: "newsletter" contains "news" without being that class, lang="english"
// starts with "en" but is not en or en-something, and the two blanks in "news  item" test the
// splitting of class names. Adding an element changes the counts below, beginning with the 22 for
// "*".
constexpr char kFixture[] = R"(<!DOCTYPE html>
<html lang="en-US"><head><title>Fixture</title></head>
<body>
<div id="main" class="news  item">
  <h1>Head</h1>
  <p class="lead">Lead</p>
  <p>Body <a href="http://example.com/a.pdf" title="it's">pdf</a></p>
  <div class="inner"><p>Inner</p></div>
  <ul><li>one</li><li class="x">two</li><li>three</li><li>four</li><li>five</li></ul>
</div>
<DIV class="newsletter"><h2>Letter</h2><P lang="en">Sub</P><p lang="english">No</p></DIV>
<a href="https://example.org/" data-k="v">org</a>
</body></html>)";

// Each CSS form finds what the XPath a person would write for it finds,
// as libxml2 itself runs that XPath over the same tree.
TEST(Selector, CssFindsWhatItsXPathFinds) {
  // Some counts worked out: "#main p" finds Lead, Body and Inner, so 3, while "#main > p" leaves
  // out Inner, which sits in a div of its own, so 2. For li:nth-child(-n+2), n = 0 gives 2 and n =
  // 1 gives 1, so the first two items match. "[lang|=en]" meets en-US and en. An empty prefix, as
  // in a[href^=''], matches nothing, as CSS has it.
  const struct {
    const char* css;
    const char* xpath;
    // The number of nodes the hand-written XPath must find. Without it, a mistyped XPath that
    // finds nothing would agree with a selector that finds nothing.
    size_t count;
  } cases[] = {
      {"p", "//p", 5},
      {"DIV", "//div", 3},
      {"*", "//*", 22},
      {"#main", "//*[@id='main']", 1},
      {".news", "//*[contains(concat(' ', normalize-space(@class), ' '), ' news ')]", 1},
      {"div.news.item", "//div[@id='main']", 1},
      {"[href]", "//*[@href]", 2},
      {"a[title=\"it's\"]", "//a[@title=\"it's\"]", 1},
      {"[data-k=v]", "//*[@data-k='v']", 1},
      {"[ DATA-K = 'v' ]", "//*[@data-k='v']", 1},
      {"a[href*=example]", "//a", 2},
      {"a[href^=https]", "//a[@data-k]", 1},
      {"a[href$='.pdf']", "//a[@title]", 1},
      {"a[href^='']", "//a[false()]", 0},
      {"[class~=item]", "//*[@id='main']", 1},
      {"[class~=news]", "//*[@id='main']", 1},
      {"[lang|=en]", "//*[@lang='en' or starts-with(@lang, 'en-')]", 2},
      {"#main p", "//*[@id='main']//p", 3},
      {"#main > p", "//*[@id='main']/p", 2},
      {"#main>p", "//*[@id='main']/p", 2},
      {"body > a", "/html/body/a", 1},
      {"ul li.x", "//li[2]", 1},
      {"li:nth-child(2)", "//li[2]", 1},
      {"li:nth-child(odd)", "//li[position() mod 2 = 1]", 3},
      {"li:nth-child(2n+1)", "//li[position() mod 2 = 1]", 3},
      {"li:nth-child(EVEN)", "//li[position() mod 2 = 0]", 2},
      {"li:nth-child(3n)", "//li[3]", 1},
      {"li:nth-child( n + 4 )", "//li[position() >= 4]", 2},
      {"li:nth-child(-n+2)", "//li[position() <= 2]", 2},
      {"li:first-child", "//li[1]", 1},
      {"li:last-child", "//li[last()]", 1},
      {"#main > :first-child", "//h1", 1},
      {"h1, h2", "//h1 | //h2", 2},
      {"div.inner > p , #main > h1", "//h1 | //div[@class='inner']/p", 2},
  };
  // One tree serves all the cases, since the comparison below is of node pointers; the same
  // element in a second parse would be a different pointer.
  xmlDocPtr doc = read_html_tree(kFixture);
  ASSERT_NE(doc, nullptr);
  for (const auto& c : cases) {
    Selector selector;
    Status status = parse_selector(c.css, &selector);
    ASSERT_TRUE(status.ok()) << c.css << ": " << status.text;
    EXPECT_EQ(selector.written, c.css);
    EXPECT_TRUE(selector.json_path.empty());
    std::vector<xmlNodePtr> wanted = nodes_of(doc, c.xpath);
    EXPECT_EQ(wanted.size(), c.count) << c.xpath;
    EXPECT_EQ(nodes_of(doc, selector.xpath), wanted) << c.css << " as " << selector.xpath;
  }
  xmlFreeDoc(doc);
}

// In an XML document a name is matched as it is spelled, whatever its
// namespace.
TEST(Selector, CssMeetsXmlNamesByLocalName) {
  // The default namespace covers every element here, so a plain //title would find none of them.
  // The three titles are the feed's own and one for each entry; "entry > title" must leave out the
  // first.
  const std::string atom =
      "<feed xmlns='http://www.w3.org/2005/Atom'><title>F</title>"
      "<entry><title>E1</title><link rel='self' href='s1'/><link href='a1'/></entry>"
      "<entry><title>E2</title></entry></feed>";
  // The two cases with a count of 0 differ from the document only in letter case: REL against rel,
  // and Entry against entry. In HTML the same kind of difference is ignored, as the DIV and DATA-K
  // cases above show.
  const struct {
    const char* css;
    const char* xpath;
    size_t count;
  } cases[] = {
      {"entry > title", "/*/*[local-name()='entry']/*[local-name()='title']", 2},
      {"title", "//*[local-name()='title']", 3},
      {"link[href=a1]", "//*[local-name()='link'][@href='a1']", 1},
      {"link[REL]", "//*[local-name()='link'][@REL]", 0},
      {"Entry", "//*[local-name()='Entry']", 0},
  };
  xmlDocPtr doc = xmlReadMemory(atom.data(), static_cast<int>(atom.size()), nullptr, "UTF-8", 0);
  ASSERT_NE(doc, nullptr);
  for (const auto& c : cases) {
    std::string xpath;
    // Called directly to ask for the XML spelling of names, where the test above takes the XPath
    // that parse_selector leaves in the selector.
    Status status = css_to_xpath(c.css, MarkupNames::kXml, &xpath);
    ASSERT_TRUE(status.ok()) << c.css << ": " << status.text;
    std::vector<xmlNodePtr> wanted = nodes_of(doc, c.xpath);
    EXPECT_EQ(wanted.size(), c.count) << c.xpath;
    EXPECT_EQ(nodes_of(doc, xpath), wanted) << c.css << " as " << xpath;
  }
  xmlFreeDoc(doc);
}

// Exactly one of xpath and json_path is filled for each value. The values that start with a slash
// or a parenthesis are XPaths, those that start with $ are JSON paths. The prefix in //dc:date is
// accepted although no document is there yet to bind it.
TEST(Selector, XPathAndJsonPathsAreKeptAsWritten) {
  for (const char* xpath : {"//div[@id='box']//a/@href", "(//li)[2]", "//dc:date"}) {
    Selector s;
    Status status = parse_selector(xpath, &s);
    EXPECT_TRUE(status.ok()) << xpath << ": " << status.text;
    EXPECT_EQ(s.xpath, xpath);
    EXPECT_TRUE(s.json_path.empty());
  }
  for (const char* path : {"$", "$.version", "$.items[0].price", "$['a b'][12].c", "$[\"x\"]"}) {
    Selector s;
    Status status = parse_selector(path, &s);
    EXPECT_TRUE(status.ok()) << path << ": " << status.text;
    EXPECT_EQ(s.json_path, path);
    EXPECT_TRUE(s.xpath.empty());
  }
}

// Positions count from 1 and in characters, not bytes: the brace in "日本{" is at 3, though six
// bytes of UTF-8 stand before it. In "$.a..b" the second dot of the pair is the one named, at 5. A
// value that merely stops too early is reported as unfinished, without a position. The nosuch case
// is well-formed XPath that fails because the function is unknown.
TEST(Selector, WhatCannotBeReadIsRefusedSayingWhereAndWhat) {
  const struct {
    const char* value;
    std::string message;
  } cases[] = {
      {"", expected("SELECT_EMPTY")},
      {"  ", expected("SELECT_EMPTY")},
      {"div >", expected("SELECT_UNFINISHED", {"div >"})},
      {"div,", expected("SELECT_UNFINISHED", {"div,"})},
      {"a[href", expected("SELECT_UNFINISHED", {"a[href"})},
      {"a[href='x]", expected("SELECT_UNFINISHED", {"a[href='x]"})},
      {"div)", expected("SELECT_BAD_CHAR", {"4", ")", "div)"})},
      {"div + p", expected("SELECT_BAD_CHAR", {"5", "+", "div + p"})},
      {"p:hover", expected("SELECT_BAD_CHAR", {"3", "h", "p:hover"})},
      {"li:nth-child(x)", expected("SELECT_BAD_CHAR", {"14", "x", "li:nth-child(x)"})},
      {"a[href!=x]", expected("SELECT_BAD_CHAR", {"7", "!", "a[href!=x]"})},
      {"#", expected("SELECT_UNFINISHED", {"#"})},
      {"日本{", expected("SELECT_BAD_CHAR", {"3", "{", "日本{"})},
      {"//div]", expected("SELECT_BAD_CHAR", {"6", "]", "//div]"})},
      {"//div[", expected("SELECT_UNFINISHED", {"//div["})},
      {"(nosuch(//div))", expected("SELECT_NOT_EVALUATED", {"(nosuch(//div))"})},
      {"$.a..b", expected("SELECT_BAD_CHAR", {"5", ".", "$.a..b"})},
      {"$[「]", expected("SELECT_BAD_CHAR", {"3", "「", "$[「]"})},
      {"$x", expected("SELECT_BAD_CHAR", {"2", "x", "$x"})},
      {"$.items[", expected("SELECT_UNFINISHED", {"$.items["})},
      {"$['a b'", expected("SELECT_UNFINISHED", {"$['a b'"})},
      {"$[1x]", expected("SELECT_BAD_CHAR", {"4", "x", "$[1x]"})},
  };
  for (const auto& c : cases) {
    Selector s;
    Status status = parse_selector(c.value, &s);
    EXPECT_EQ(status.text, c.message) << c.value;
  }
}

// Walking a part of the tree gives what the page's own reading gives:
// the whole page picked reads as the page.
TEST(Selector, PickedWholePageReadsAsThePage) {
  // The second page brings together what the two readings could treat differently: inline markup,
  // BR, script and style, PRE, table cells, character references and a control character. The
  // escape \x01 ends before the z, which is no hexadecimal digit.
  const char* pages[] = {
      kFixture,
      "<p>a<b>b</b> c<br>d<script>x()</script><style>p{}</style>e</p><pre>l1\n  l2</pre>"
      "<table><tr><td>1</td><td>2</td></tr></table>&amp;&lt;&#x41;\x01z",
      "plain text only",
      "<ul><li>one<li>two</ul><div>unclosed",
  };
  for (const char* page : pages) {
    PageText whole;
    ASSERT_EQ(render_page_text(page, "UTF-8", &whole), 0);
    EXPECT_EQ(lines_of(page, PageKind::kHtml, {}), whole.lines) << page;
    EXPECT_EQ(lines_of(page, PageKind::kHtml, {"/"}), whole.lines) << page;
  }
}

// The h2, the list and the script lie inside div.prices, which lies inside #content together with
// #stamp. The tests below use this nesting to ask for a part and for something within it.
constexpr char kNews[] = R"(<html><head><title>Daily News</title>
<script>var ad = "x";</script><style>.a{}</style></head>
<body>
<div class="nav"><a href="/">Home</a> | <a href="/world">World</a></div>
<div class="ad">Buy now! Visitors: 12345</div>
<div id="content">
  <div class="box prices">
    <h2>Prices</h2>
    <ul><li>Rice <b>420</b> yen</li><li>Tea &amp;   milk 180 yen</li></ul>
    <script>track()</script>
  </div>
  <p id="stamp">Updated 10:42:07</p>
</div>
<div class="footer">(c) 2027</div>
</body></html>)";

TEST(Selector, PicksTheWatchedBoxOutOfTheNoise) {
  // What the expected lines take for granted: the B element does not break its line, &amp; is
  // decoded, the run of blanks after it becomes one space, and the script inside the box gives no
  // text.
  Lines box = {"Prices", "Rice 420 yen", "Tea & milk 180 yen"};
  EXPECT_EQ(lines_of(kNews, PageKind::kHtml, {"div.prices"}), box);
  EXPECT_EQ(lines_of(kNews, PageKind::kHtml, {"//div[contains(@class,'prices')]"}), box);
  EXPECT_EQ(lines_of(kNews, PageKind::kHtml, {"#content li"}),
            Lines({"Rice 420 yen", "Tea & milk 180 yen"}));
  // The whole page holds the noise the box leaves out.
  Lines whole = lines_of(kNews, PageKind::kHtml, {});
  EXPECT_NE(std::find(whole.begin(), whole.end(), "Buy now! Visitors: 12345"), whole.end());
  EXPECT_NE(std::find(whole.begin(), whole.end(), "Updated 10:42:07"), whole.end());
}

TEST(Selector, PartsComeInPageOrderEachOnce) {
  // Given out of order, one twice, one inside another.
  EXPECT_EQ(lines_of(kNews, PageKind::kHtml, {"#stamp", "h2", "#stamp", "div.nav"}),
            Lines({"Home | World", "Prices", "Updated 10:42:07"}));
  // The list items and the B element already lie inside #content, so asking for them as well must
  // not repeat their text.
  EXPECT_EQ(lines_of(kNews, PageKind::kHtml, {"#content", "div.prices li", "b"}),
            Lines({"Prices", "Rice 420 yen", "Tea & milk 180 yen", "Updated 10:42:07"}));
  // Attributes give their values, texts themselves; an XPath's value
  // that is no node comes after the nodes.
  EXPECT_EQ(
      lines_of(kNews, PageKind::kHtml,
               {"(concat(//h2, ': ', count(//li)))", "//div[@class='nav']/a/@href", "//h2/text()"}),
      Lines({"/", "/world", "Prices", "Prices: 2"}));
  // Matching an empty element is matching.
  EXPECT_EQ(lines_of("<p>x</p><div id=e></div>", PageKind::kHtml, {"#e"}), Lines());
}

// The message lists all the selectors, joined by a comma and a space, because the failure belongs
// to the set: it arises only when none of them matches.
TEST(Selector, MatchingNothingFailsNamingTheSelectors) {
  Status status;
  lines_of(kNews, PageKind::kHtml, {"#missing", "//table"}, &status);
  EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {"#missing, //table"}));
  // One that matches is enough.
  EXPECT_EQ(lines_of(kNews, PageKind::kHtml, {"#missing", "h2"}), Lines({"Prices"}));
  // An empty page is no failure of its own kind; it reads as a page on which the selector matched
  // nothing.
  lines_of("", PageKind::kHtml, {"p"}, &status);
  EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {"p"}));
  // A JSON path parses well but has nothing to match in markup, so it ends as a selector without a
  // match and not as a refused one.
  lines_of(kNews, PageKind::kHtml, {"$.price"}, &status);
  EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {"$.price"}));
  // What fails only where a page has what it tests fails there.
  lines_of(kNews, PageKind::kHtml, {"h2", "//div[nosuch(1)]"}, &status);
  // The unknown function stands in a predicate, which runs only for a div that exists. The value
  // therefore passes parse_selector and fails on this page, even though h2 matches. Compare
  // "(nosuch(//div))" above, which is refused at parsing.
  EXPECT_EQ(status.text, expected("SELECT_NOT_EVALUATED", {"//div[nosuch(1)]"}));
}

TEST(Selector, MoreTextThanCanBeComparedFails) {
  std::string page = "<div id=big>";
  // Each paragraph is counted as 61: its 60 letters and one for the end of its line. With a limit
  // of 6100 the loop would add 101 paragraphs, 6161 by this count but only 6060 letters, so the
  // line ends matter in going past the limit.
  for (size_t text = 0; text <= kMaxPageText; text += 61)
    page += "<p>" + std::string(60, 'x') + "</p>";
  page += "</div>";
  Status status;
  std::vector<std::string> lines = lines_of(page, PageKind::kHtml, {"#big"}, &status);
  EXPECT_EQ(status.text, expected("PAGE_TEXT_TOO_LARGE", {std::to_string(kMaxPageText)}));
  // A text over the limit gives no lines at all, not the part that would have fitted.
  EXPECT_TRUE(lines.empty());
}

// Its charset declared otherwise, as a page's declaration stays when the
// page is turned into UTF-8.
constexpr char kRss[] = R"(<?xml version="1.0" encoding="EUC-JP"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/"><channel>
<title>Site</title><link>http://s/</link><description>chan</description>
<item><title>First   post</title><link>http://s/1</link>
<pubDate>Fri, 01 Jan 2027 00:00:00 GMT</pubDate>
<description><![CDATA[<p>Hello <b>world</b></p><p>Second</p>]]></description></item>
<item><title>二番目</title><link> http://s/2 </link><dc:date>2027-01-01</dc:date>
<description>Plain &amp; simple</description></item>
<item><title>No link</title></item>
</channel></rss>)";

// The first entry has a self link ahead of its alternate one, and its title is escaped HTML. The
// second has only an enclosure link, a published date in place of updated, and its content as
// XHTML elements.
constexpr char kAtom[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>F</title><link href="http://f/"/>
<entry><title type="html">A &lt;em&gt;big&lt;/em&gt; day</title>
<link rel="self" href="http://f/self/1"/><link rel="alternate" href="http://f/1"/>
<updated>2027-01-01T00:00:00Z</updated><summary>Short</summary></entry>
<entry><title>Two</title><link rel="enclosure" href="http://f/2.mp3"/>
<published>2026-12-31</published>
<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>X</p><p>Y</p></div></content>
</entry></feed>)";

// Here the items are siblings of the channel, not children of it as in RSS 2.0, so a reader that
// looked only inside the channel would find none.
constexpr char kRdf[] = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
 xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel rdf:about="http://r/"><title>R</title><link>http://r/</link></channel>
<item rdf:about="http://r/1"><title>R1</title><link>http://r/1</link>
<dc:date>2027-01-01</dc:date></item>
<item rdf:about="http://r/2"><title>R2</title><link>http://r/2</link></item>
</rdf:RDF>)";

TEST(Selector, FeedsAreReadAsTheirItemsAFieldALine) {
  // The channel's own title, link and description are left out. A field is one line even where its
  // HTML has two paragraphs, hence "Hello world Second"; the blanks around the second link go, and
  // the item with only a title adds a single line, with no empty ones for the fields it lacks.
  EXPECT_EQ(
      lines_of(kRss, PageKind::kFeed, {}),
      Lines({"First post", "http://s/1", "Fri, 01 Jan 2027 00:00:00 GMT", "Hello world Second",
             "二番目", "http://s/2", "2027-01-01", "Plain & simple", "No link"}));
  // The alternate link is taken over the self link before it, while an enclosure serves when the
  // entry has no other.
  EXPECT_EQ(lines_of(kAtom, PageKind::kFeed, {}),
            Lines({"A big day", "http://f/1", "2027-01-01T00:00:00Z", "Short", "Two",
                   "http://f/2.mp3", "2026-12-31", "X Y"}));
  EXPECT_EQ(lines_of(kRdf, PageKind::kFeed, {}),
            Lines({"R1", "http://r/1", "2027-01-01", "R2", "http://r/2"}));
}

TEST(Selector, SelectorsPickPartsOfFeeds) {
  EXPECT_EQ(lines_of(kRdf, PageKind::kFeed, {"item > title"}), Lines({"R1", "R2"}));
  // The prefix needs a binding to be evaluated, so this passes only if the feed's dc namespace is
  // known to the reading.
  EXPECT_EQ(lines_of(kRdf, PageKind::kFeed, {"//dc:date"}), Lines({"2027-01-01"}));
  EXPECT_EQ(lines_of(kRdf, PageKind::kFeed, {"//*[local-name()='item'][2]/@rdf:about"}),
            Lines({"http://r/2"}));
  // An item picked reads as an item; a field that holds HTML, as HTML.
  EXPECT_EQ(lines_of(kAtom, PageKind::kFeed, {"entry:first-child", "entry:last-child"}),
            Lines({"Two", "http://f/2.mp3", "2026-12-31", "X Y"}));
  // The first item is the fourth child of the channel, after title, link and description. Picked
  // by itself, the description keeps its two paragraphs as two lines, where the item as a whole
  // joins them into one.
  EXPECT_EQ(lines_of(kRss, PageKind::kFeed, {"item:nth-child(4) description"}),
            Lines({"Hello world", "Second"}));
  // Names are matched as the feed spells them.
  Status status;
  lines_of(kRss, PageKind::kFeed, {"pubdate"}, &status);
  EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {"pubdate"}));
  EXPECT_EQ(lines_of(kRss, PageKind::kFeed, {"pubDate"}), Lines({"Fri, 01 Jan 2027 00:00:00 GMT"}));
}

TEST(Selector, OtherXmlIsItsTexts) {
  const char* xml =
      "<?xml version='1.0'?><config><name>zeb</name>\n"
      "<v a='1'>1.01 <b>beta</b> two\n  words</v><empty/></config>";
  // Each text between tags becomes a line, so B splits the text of v in three, unlike in HTML.
  // Blanks and line breaks within a text become one space, and neither the attribute nor the empty
  // element adds a line.
  EXPECT_EQ(lines_of(xml, PageKind::kXml, {}), Lines({"zeb", "1.01", "beta", "two words"}));
  EXPECT_EQ(lines_of(xml, PageKind::kXml, {"v"}), Lines({"1.01", "beta", "two words"}));
  // An attribute comes after its element.
  EXPECT_EQ(lines_of(xml, PageKind::kXml, {"//v/@a", "v[a]"}),
            Lines({"1.01", "beta", "two words", "1"}));
  // XML that is none at all is read as HTML.
  EXPECT_EQ(lines_of("no <b>markup</b> here", PageKind::kXml, {}), Lines({"no markup here"}));
}

// A type that names JSON or a feed decides alone, even against bytes such as <html>, and so does
// text/plain. A general XML type is a feed if its root is one, else plain XML. With an HTML type
// or none the bytes decide: a brace or bracket means JSON, also after blanks or a UTF-8 byte order
// mark, and a feed root counts only after an XML declaration, so a bare <rss> is HTML.
TEST(Selector, PageKindFromTypeAndFirstBytes) {
  // The comment before the root checks that the search for the root element passes over it.
  const std::string rss = "<?xml version='1.0'?>\n<!-- c --><rss version='2.0'><channel/></rss>";
  const std::string rdf =
      "<?xml version='1.0'?><rdf:RDF xmlns:rdf='http://www.w3.org/1999/"
      "02/22-rdf-syntax-ns#'/>";
  const std::string atom = "<?xml version='1.0'?><feed xmlns='http://www.w3.org/2005/Atom'/>";
  const struct {
    const char* type;
    std::string bytes;
    PageKind kind;
  } cases[] = {
      {"application/json", "<html>", PageKind::kJson},
      {"Text/JSON; charset=utf-8", "", PageKind::kJson},
      {"application/ld+json", "x", PageKind::kJson},
      {"application/rss+xml", "<html>", PageKind::kFeed},
      {"application/atom+xml", "", PageKind::kFeed},
      {"application/rdf+xml", "", PageKind::kFeed},
      {"text/xml", rss, PageKind::kFeed},
      {"application/xml", atom, PageKind::kFeed},
      {"text/xml; charset=EUC-JP", rdf, PageKind::kFeed},
      {"application/xml", "<?xml version='1.0'?><config/>", PageKind::kXml},
      {"text/xml", "not xml", PageKind::kXml},
      {"text/plain", "{\"a\": 1}", PageKind::kPlainText},
      {"", " \r\n{\"a\": 1}", PageKind::kJson},
      {"text/html", "[1, 2]", PageKind::kJson},
      {"", "\xEF\xBB\xBF{}", PageKind::kJson},
      {"", rss, PageKind::kFeed},
      {"text/html", "\n" + atom, PageKind::kFeed},
      {"", "<?xml version='1.0'?><html><body/></html>", PageKind::kHtml},
      {"", "<rss><channel/></rss>", PageKind::kHtml},
      {"application/octet-stream", "<html></html>", PageKind::kHtml},
      {"", "", PageKind::kHtml},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_kind(c.type, c.bytes), c.kind) << c.type << " " << c.bytes;
}

}  // namespace
