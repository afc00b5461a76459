// What a page is, and the lines of a markup page: the whole of it, or
// what the selectors pick, over the tree libxml2 builds of it.
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/charsets.h"
#include "support/html_text.h"
#include "support/messages.h"
#include "support/selector.h"
#include "support/watch.h"

namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool ends_with(const std::string& text, const char* end) {
  size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The local name of the root element of an XML document, empty when the
// document has none that can be read.
std::string root_name(const char* data, size_t size) {
  // The root follows the prolog, which is short; the reader reads no
  // further than it is asked to.
  int length = static_cast<int>(std::min<size_t>(size, 1 << 20));
  xmlTextReaderPtr reader = xmlReaderForMemory(
      data, length, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (reader == nullptr) return "";
  xmlTextReaderSetStructuredErrorHandler(reader, ignore_xml_error, nullptr);
  std::string name;
  while (xmlTextReaderRead(reader) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    const xmlChar* local = xmlTextReaderConstLocalName(reader);
    if (local != nullptr) name = reinterpret_cast<const char*>(local);
    break;
  }
  xmlFreeTextReader(reader);
  return name;
}

// Whether the document from at in bytes, where its first markup is, has
// the root of a feed.
bool feed_root(const std::string& bytes, size_t at) {
  std::string name = root_name(bytes.data() + at, bytes.size() - at);
  return name == "rss" || name == "feed" || name == "RDF";
}

constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                            XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;

// The tree of an XML page in UTF-8, whatever its declaration says; its
// entities are left as they are, none fetched.
xmlDocPtr read_xml_tree(const std::string& utf8) {
  if (utf8.size() > 8 * kMaxPageText) return nullptr;
  return xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kXmlOptions);
}

bool local_name_is(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The lines being gathered, with the size of their text held to
// kMaxPageText.
struct Gathered {
  PageText text;
  size_t counted;  // lines whose size is in total
  size_t total;
  bool too_large;
};

void count(Gathered* g) {
  for (; g->counted < g->text.lines.size(); ++g->counted)
    g->total += g->text.lines[g->counted].size() + 1;
  if (g->total > kMaxPageText) g->too_large = true;
}

void add_rendered(Gathered* g, const xmlNode* node) {
  if (render_node_text(node, &g->text) != 0) g->too_large = true;
  count(g);
}

// A text given as a value, not as a node of the page: made a line as a
// text of the page would be.
void add_value(Gathered* g, const std::string& value) {
  xmlNodePtr text = xmlNewText(BAD_CAST value.c_str());
  if (text == nullptr) return;
  add_rendered(g, text);
  xmlFreeNode(text);
}

void add_line(Gathered* g, std::string line) {
  if (line.empty()) return;
  g->text.lines.push_back(std::move(line));
  count(g);
}

// The text of a feed's field, which may be HTML, rendered as HTML.
void add_feed_text(Gathered* g, const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  const char* text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
  if (std::strchr(text, '<') != nullptr) {
    PageText html;
    if (render_page_text(text, "UTF-8", &html) != 0) g->too_large = true;
    for (std::string& line : html.lines) g->text.lines.push_back(std::move(line));
    count(g);
  } else {
    add_rendered(g, node);
  }
  xmlFree(content);
}

// Every text below node, a line each, as they come: an XML document
// says nothing of which of its elements end lines. In a feed a text may
// be HTML.
void add_xml_texts(Gathered* g, const xmlNode* top, bool feed) {
  const xmlNode* node = top;
  for (;;) {
    bool container = node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
                     node->type == XML_ATTRIBUTE_NODE;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (feed) {
        add_feed_text(g, node);
      } else {
        add_rendered(g, node);
      }
    }
    if (container && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != top && node->next == nullptr) node = node->parent;
    if (node == top) return;
    node = node->next;
  }
}

// A field of a feed's item, its lines made one.
std::string field_line(const xmlNode* field) {
  Gathered g = {};
  bool elements = false;
  for (const xmlNode* child = field->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) elements = true;
  if (elements) {
    add_rendered(&g, field);  // XHTML content, elements and all
  } else {
    add_feed_text(&g, field);
  }
  std::string line;
  for (const std::string& part : g.text.lines) line += (line.empty() ? "" : " ") + part;
  return line;
}

// The first child of item named by one of names, in the order of names.
const xmlNode* first_field(const xmlNode* item, std::initializer_list<const char*> names) {
  for (const char* name : names)
    for (const xmlNode* child = item->children; child != nullptr; child = child->next)
      if (local_name_is(child, name) && child->children != nullptr) return child;
  return nullptr;
}

// An item's link: RSS's text, or Atom's href of the page it stands for.
std::string link_line(const xmlNode* item) {
  std::string found;
  for (const xmlNode* child = item->children; child != nullptr; child = child->next) {
    if (!local_name_is(child, "link")) continue;
    xmlChar* href = xmlGetProp(child, BAD_CAST "href");
    if (href == nullptr) {
      std::string text = field_line(child);
      if (!text.empty()) return text;
      continue;
    }
    xmlChar* rel = xmlGetProp(child, BAD_CAST "rel");
    bool alternate = rel == nullptr || std::strcmp(reinterpret_cast<char*>(rel), "alternate") == 0;
    if (found.empty() || alternate) found = reinterpret_cast<char*>(href);
    xmlFree(rel);
    xmlFree(href);
    if (alternate) break;
  }
  Gathered g = {};
  add_value(&g, found);
  return g.text.lines.empty() ? "" : g.text.lines[0];
}

void add_item(Gathered* g, const xmlNode* item) {
  const xmlNode* title = first_field(item, {"title"});
  if (title != nullptr) add_line(g, field_line(title));
  add_line(g, link_line(item));
  const xmlNode* date = first_field(item, {"pubDate", "date", "updated", "published"});
  if (date != nullptr) add_line(g, field_line(date));
  const xmlNode* summary = first_field(item, {"description", "summary", "content", "encoded"});
  if (summary != nullptr) add_line(g, field_line(summary));
}

bool is_item(const xmlNode* node) {
  return local_name_is(node, "item") || local_name_is(node, "entry");
}

// The items of RSS 2.0 and 0.9x, of RSS 1.0 and of Atom.
constexpr char kItemsPath[] =
    "/*[local-name()='rss']/*[local-name()='channel']/*[local-name()='item']"
    " | /*[local-name()='RDF']/*[local-name()='item']"
    " | /*[local-name()='feed']/*[local-name()='entry']";

xmlXPathContextPtr new_context(xmlDocPtr doc, PageKind kind) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context == nullptr) return nullptr;
  context->error = ignore_xml_error;
  // The prefixes the document declares at its root, so that //dc:date
  // finds what it says.
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (kind != PageKind::kHtml && root != nullptr)
    for (xmlNsPtr ns = root->nsDef; ns != nullptr; ns = ns->next)
      if (ns->prefix != nullptr) xmlXPathRegisterNs(context, ns->prefix, ns->href);
  return context;
}

void add_feed_items(Gathered* g, xmlDocPtr doc) {
  xmlXPathContextPtr context = new_context(doc, PageKind::kFeed);
  xmlXPathObjectPtr items =
      context != nullptr ? xmlXPathEvalExpression(BAD_CAST kItemsPath, context) : nullptr;
  if (items != nullptr && items->nodesetval != nullptr)
    for (int i = 0; i < items->nodesetval->nodeNr && !g->too_large; ++i)
      add_item(g, items->nodesetval->nodeTab[i]);
  xmlXPathFreeObject(items);
  xmlXPathFreeContext(context);
}

void add_node(Gathered* g, const xmlNode* node, PageKind kind) {
  if (kind == PageKind::kHtml) {
    add_rendered(g, node);
  } else if (kind == PageKind::kFeed && is_item(node)) {
    add_item(g, node);
  } else {
    add_xml_texts(g, node, kind == PageKind::kFeed);
  }
}

bool inside(const xmlNode* node, const xmlNode* outer) {
  for (const xmlNode* p = node->parent; p != nullptr; p = p->parent)
    if (p == outer) return true;
  return false;
}

std::string written_list(const std::vector<Selector>& selects) {
  std::string list;
  for (const Selector& s : selects) list += (list.empty() ? "" : ", ") + s.written;
  return list;
}

// The XPath of a selector for a tree of that kind: a CSS selector meets
// an XML document's names as they are spelled.
Status xpath_for(const Selector& select, PageKind kind, std::string* xpath) {
  *xpath = select.xpath;
  bool css = !select.written.empty() && select.written[0] != '/' && select.written[0] != '(';
  if (kind == PageKind::kHtml || !css) return Status();
  return css_to_xpath(select.written, MarkupNames::kXml, xpath);
}

// The lines of what the selectors pick: the nodes of all of them in
// document order, each once, and the values of XPath that give a
// string, a number or a truth after them.
Status add_selected(Gathered* g, xmlDocPtr doc, PageKind kind,
                    const std::vector<Selector>& selects) {
  xmlXPathContextPtr context = new_context(doc, kind);
  xmlNodeSetPtr nodes = xmlXPathNodeSetCreate(nullptr);
  if (context == nullptr || nodes == nullptr) {
    xmlXPathFreeContext(context);
    xmlXPathFreeNodeSet(nodes);
    return failure(kMsgSelectNotEvaluated, written_list(selects).c_str());
  }
  std::vector<std::string> values;
  Status status;
  for (const Selector& select : selects) {
    if (select.xpath.empty()) continue;  // a JSON path picks nothing of markup
    std::string xpath;
    status = xpath_for(select, kind, &xpath);
    if (!status.ok()) break;
    QuietErrors errors = quiet_errors();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    restore_errors(errors);
    if (result == nullptr) {
      status = failure(kMsgSelectNotEvaluated, select.written.c_str());
      break;
    }
    if (result->type == XPATH_NODESET) {
      xmlXPathNodeSetMerge(nodes, result->nodesetval);
    } else {
      xmlChar* value = xmlXPathCastToString(result);
      if (value != nullptr && value[0] != '\0') values.push_back(reinterpret_cast<char*>(value));
      xmlFree(value);
    }
    xmlXPathFreeObject(result);
  }
  if (status.ok() && nodes->nodeNr == 0 && values.empty())
    status = failure(kMsgSelectMatchedNothing, written_list(selects).c_str());
  if (status.ok()) {
    xmlXPathNodeSetSort(nodes);
    // A node within one whose text is taken already is in that text.
    const xmlNode* taken = nullptr;
    for (int i = 0; i < nodes->nodeNr && !g->too_large; ++i) {
      const xmlNode* node = nodes->nodeTab[i];
      if (node->type == XML_NAMESPACE_DECL) continue;
      if (node->type != XML_ATTRIBUTE_NODE && taken != nullptr && inside(node, taken)) continue;
      add_node(g, node, kind);
      if (node->type != XML_ATTRIBUTE_NODE && node->type != XML_TEXT_NODE) taken = node;
    }
    for (const std::string& value : values) add_value(g, value);
  }
  xmlXPathFreeNodeSet(nodes);
  xmlXPathFreeContext(context);
  return status;
}

}  // namespace

PageKind page_kind(const std::string& media_type, const std::string& bytes) {
  std::string type = lower_ascii(media_type.substr(0, media_type.find(';')));
  while (!type.empty() && is_blank(type.back())) type.pop_back();
  type.erase(0, std::min(type.size(), type.find_first_not_of(" \t")));
  if (type == "application/json" || type == "text/json" || ends_with(type, "+json"))
    return PageKind::kJson;
  if (type == "application/rss+xml" || type == "application/atom+xml" ||
      type == "application/rdf+xml")
    return PageKind::kFeed;
  size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
  while (at < bytes.size() && is_blank(bytes[at])) ++at;
  if (type == "text/xml" || type == "application/xml")
    return feed_root(bytes, at) ? PageKind::kFeed : PageKind::kXml;
  if (type == "text/plain") return PageKind::kPlainText;
  if (at < bytes.size() && (bytes[at] == '{' || bytes[at] == '[')) return PageKind::kJson;
  if (bytes.compare(at, 5, "<?xml") == 0 && feed_root(bytes, at)) return PageKind::kFeed;
  return PageKind::kHtml;
}

Status markup_page_lines(const std::string& page, PageKind kind,
                         const std::vector<Selector>& selects, std::vector<std::string>* lines) {
  lines->clear();
  // A byte that is no UTF-8 becomes '?', as a page read in its charset
  // does: the parsers would pass it on, and a C1 control with it.
  bool valid = text_is_valid("UTF-8", page.data(), page.size());
  std::string repaired;
  if (!valid) convert_text("UTF-8", "UTF-8", page.data(), page.size(), &repaired);
  const std::string& utf8 = valid ? page : repaired;
  Status too_large = failure(kMsgPageTextTooLarge, static_cast<int>(kMaxPageText));
  xmlDocPtr doc = nullptr;
  if (kind != PageKind::kHtml) {
    doc = read_xml_tree(utf8);
    // XML that cannot be read at all is read as HTML, as a browser would.
    if (doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
      xmlFreeDoc(doc);
      doc = nullptr;
      kind = PageKind::kHtml;
    }
  }
  if (kind == PageKind::kHtml && selects.empty()) {
    PageText text;
    if (render_page_text(utf8, "UTF-8", &text) != 0) return too_large;
    *lines = std::move(text.lines);
    return Status();
  }
  if (kind == PageKind::kHtml) {
    doc = read_html_tree(utf8);
    if (doc == nullptr && utf8.size() > 8 * kMaxPageText) return too_large;
    // An empty page has no tree, and nothing in it to match.
    if (doc == nullptr) return failure(kMsgSelectMatchedNothing, written_list(selects).c_str());
  }
  Gathered g = {};
  Status status;
  if (!selects.empty()) {
    status = add_selected(&g, doc, kind, selects);
  } else if (kind == PageKind::kFeed) {
    add_feed_items(&g, doc);
  } else {
    add_xml_texts(&g, reinterpret_cast<xmlNode*>(doc), false);
  }
  xmlFreeDoc(doc);
  if (!status.ok()) return status;
  if (g.too_large) return too_large;
  *lines = std::move(g.text.lines);
  return Status();
}
