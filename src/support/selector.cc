// SELECT values: CSS translated into XPath, XPath checked by libxml2's
// own compiler, JSON paths checked for their form.
#include "support/selector.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/watch.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A character of a CSS name: any non-ASCII character is one.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The failure for value at byte at: the character there and its place
// among the characters of value, or that value ends too soon.
Status bad_at(const std::string& value, size_t at) {
  if (at >= value.size()) return failure(kMsgSelectUnfinished, value.c_str());
  int place = 1;
  for (size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) ++place;
  size_t end = at + 1;
  while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
  return failure(kMsgSelectBadChar, place, value.substr(at, end - at).c_str(), value.c_str());
}

// text as an XPath string literal, which has no escapes: quoted with the
// quote it does not hold. A CSS value has no escapes either, so it never
// holds both.
std::string xpath_literal(const std::string& text) {
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  return "\"" + text + "\"";
}

struct CssReader {
  const std::string& css;
  MarkupNames names;
  size_t at;
  Status status;  // the first failure
};

bool fail(CssReader* r) {
  r->status = bad_at(r->css, r->at);
  return false;
}

bool at_end(const CssReader* r) { return r->at >= r->css.size(); }

char peek(const CssReader* r) { return at_end(r) ? '\0' : r->css[r->at]; }

bool skip_spaces(CssReader* r) {
  size_t start = r->at;
  while (!at_end(r) && is_space(r->css[r->at])) ++r->at;
  return r->at != start;
}

bool read_name(CssReader* r, std::string* name) {
  size_t start = r->at;
  while (!at_end(r) && is_name_char(r->css[r->at])) ++r->at;
  if (r->at == start) return fail(r);
  *name = r->css.substr(start, r->at - start);
  return true;
}

// The XPath of an attribute of that name.
std::string attribute_path(const CssReader* r, const std::string& name) {
  if (r->names == MarkupNames::kHtml) return "@" + lower_ascii(name);
  return "@*[local-name()=" + xpath_literal(name) + "]";
}

bool read_attribute_value(CssReader* r, std::string* value) {
  char quote = peek(r);
  if (quote != '\'' && quote != '"') return read_name(r, value);
  size_t end = r->css.find(quote, r->at + 1);
  if (end == std::string::npos) {
    r->at = r->css.size();
    return fail(r);
  }
  *value = r->css.substr(r->at + 1, end - r->at - 1);
  r->at = end + 1;
  return true;
}

// An attribute test after its '['.
bool read_attribute(CssReader* r, std::string* test) {
  skip_spaces(r);
  std::string name;
  if (!read_name(r, &name)) return false;
  std::string a = attribute_path(r, name);
  skip_spaces(r);
  if (peek(r) == ']') {
    ++r->at;
    *test = a;
    return true;
  }
  char op = peek(r);
  if (op != '=') {
    if (op != '~' && op != '|' && op != '^' && op != '$' && op != '*') return fail(r);
    ++r->at;
    if (peek(r) != '=') return fail(r);
  }
  ++r->at;
  skip_spaces(r);
  std::string value;
  if (!read_attribute_value(r, &value)) return false;
  skip_spaces(r);
  if (peek(r) != ']') return fail(r);
  ++r->at;
  std::string v = xpath_literal(value);
  // A test for a part of the value matches nothing when that part is
  // empty, as in a browser.
  if (op != '=' && op != '|' && value.empty()) {
    *test = "false()";
  } else if (op == '=') {
    *test = a + "=" + v;
  } else if (op == '~') {
    *test = "contains(concat(' ',normalize-space(" + a + "),' '),concat(' '," + v + ",' '))";
  } else if (op == '|') {
    *test = "(" + a + "=" + v + " or starts-with(" + a + ",concat(" + v + ",'-')))";
  } else if (op == '^') {
    *test = "starts-with(" + a + "," + v + ")";
  } else if (op == '$') {
    *test = "substring(" + a + ",string-length(" + a + ")-string-length(" + v + ")+1)=" + v;
  } else {
    *test = "contains(" + a + "," + v + ")";
  }
  return true;
}

bool read_number(CssReader* r, int* number) {
  size_t start = r->at;
  *number = 0;
  while (is_digit(peek(r))) {
    if (r->at - start >= 6) return fail(r);  // no page has a million siblings
    *number = *number * 10 + (r->css[r->at] - '0');
    ++r->at;
  }
  return r->at != start || fail(r);
}

bool keyword_at(const CssReader* r, const char* word) {
  size_t length = std::strlen(word);
  if (lower_ascii(r->css.substr(r->at, length)) != word) return false;
  return r->at + length >= r->css.size() || !is_name_char(r->css[r->at + length]);
}

// The an+b of :nth-child, after its '(', up to and with its ')'.
bool read_nth(CssReader* r, std::string* test) {
  skip_spaces(r);
  int a = 0;
  int b = 0;
  if (keyword_at(r, "odd") || keyword_at(r, "even")) {
    a = 2;
    b = keyword_at(r, "odd") ? 1 : 0;
    r->at += b == 1 ? 3 : 4;
  } else {
    int sign = 1;
    if (peek(r) == '+' || peek(r) == '-') sign = r->css[r->at++] == '-' ? -1 : 1;
    int number = 1;
    bool digits = is_digit(peek(r));
    if (digits && !read_number(r, &number)) return false;
    if (peek(r) == 'n' || peek(r) == 'N') {
      ++r->at;
      a = sign * number;
      skip_spaces(r);
      if (peek(r) == '+' || peek(r) == '-') {
        int b_sign = r->css[r->at++] == '-' ? -1 : 1;
        skip_spaces(r);
        if (!read_number(r, &b)) return false;
        b *= b_sign;
      }
    } else {
      if (!digits) return fail(r);  // neither a number nor an n
      b = sign * number;
    }
  }
  skip_spaces(r);
  if (peek(r) != ')') return fail(r);
  ++r->at;
  const std::string place = "(count(preceding-sibling::*)+1)";
  if (a == 0) {
    *test = place + "=" + std::to_string(b);
  } else if (a > 0) {
    *test = place + ">=" + std::to_string(b) + " and (" + place + "-" + std::to_string(b) +
            ") mod " + std::to_string(a) + "=0";
  } else {
    *test = place + "<=" + std::to_string(b) + " and (" + std::to_string(b) + "-" + place +
            ") mod " + std::to_string(-a) + "=0";
  }
  return true;
}

// A pseudo-class after its ':'.
bool read_pseudo(CssReader* r, std::string* test) {
  size_t start = r->at;
  std::string name;
  if (!read_name(r, &name)) return false;
  name = lower_ascii(name);
  if (name == "first-child") {
    *test = "not(preceding-sibling::*)";
    return true;
  }
  if (name == "last-child") {
    *test = "not(following-sibling::*)";
    return true;
  }
  if (name == "nth-child" && peek(r) == '(') {
    ++r->at;
    return read_nth(r, test);
  }
  r->at = start;
  return fail(r);
}

// One compound selector: a type or '*', then its tests, as one XPath
// step.
bool read_compound(CssReader* r, std::string* step) {
  size_t start = r->at;
  std::string type;
  if (peek(r) == '*') {
    ++r->at;
  } else if (is_name_char(peek(r)) && !read_name(r, &type)) {
    return false;
  }
  std::vector<std::string> tests;
  if (!type.empty() && r->names == MarkupNames::kXml)
    tests.push_back("local-name()=" + xpath_literal(type));
  for (;;) {
    char c = peek(r);
    std::string test;
    if (c == '#' || c == '.') {
      ++r->at;
      std::string name;
      if (!read_name(r, &name)) return false;
      if (c == '#') {
        test = attribute_path(r, "id") + "=" + xpath_literal(name);
      } else {
        test = "contains(concat(' ',normalize-space(" + attribute_path(r, "class") + "),' '),' " +
               name + " ')";
      }
    } else if (c == '[') {
      ++r->at;
      if (!read_attribute(r, &test)) return false;
    } else if (c == ':') {
      ++r->at;
      if (!read_pseudo(r, &test)) return false;
    } else {
      break;
    }
    tests.push_back(test);
  }
  if (r->at == start) return fail(r);
  *step = !type.empty() && r->names == MarkupNames::kHtml ? lower_ascii(type) : "*";
  for (size_t i = 0; i < tests.size(); ++i) *step += (i == 0 ? "[" : " and ") + tests[i];
  if (!tests.empty()) *step += "]";
  return true;
}

// Compound selectors joined by combinators, up to a ',' or the end.
bool read_complex(CssReader* r, std::string* path) {
  std::string step;
  if (!read_compound(r, &step)) return false;
  *path = "//" + step;
  for (;;) {
    bool spaced = skip_spaces(r);
    if (at_end(r) || peek(r) == ',') return true;
    const char* axis = "//";
    if (peek(r) == '>') {
      ++r->at;
      skip_spaces(r);
      axis = "/";
    } else if (!spaced) {
      return fail(r);
    }
    if (!read_compound(r, &step)) return false;
    *path += axis + step;
  }
}

// Compiles xpath, and runs it once over a document of one element, which
// finds what it asks of every page that no page has (a function or a
// variable there is not, outside any step's test). A prefix of a
// namespace may still be declared by the page.
Status check_xpath(const std::string& value, const std::string& xpath) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlXPathContextPtr context = doc != nullptr ? xmlXPathNewContext(doc) : nullptr;
  if (context == nullptr) {
    xmlFreeDoc(doc);
    return failure(kMsgSelectNotEvaluated, value.c_str());
  }
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "html", nullptr);
  xmlDocSetRootElement(doc, root);
  context->error = ignore_xml_error;
  context->node = root;
  Status status;
  xmlXPathCompExprPtr compiled = xmlXPathCtxtCompile(context, BAD_CAST xpath.c_str());
  if (compiled == nullptr) {
    // Where the compiler stopped is a place in the XPath: in a value
    // written as XPath, that is the place in the value.
    size_t at = context->lastError.int1 > 0 ? static_cast<size_t>(context->lastError.int1) : 0;
    status = xpath == value ? bad_at(value, at) : failure(kMsgSelectNotEvaluated, value.c_str());
  } else {
    QuietErrors errors = quiet_errors();
    xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled, context);
    restore_errors(errors);
    if (result == nullptr && context->lastError.code != XML_XPATH_UNDEF_PREFIX_ERROR)
      status = failure(kMsgSelectNotEvaluated, value.c_str());
    xmlXPathFreeObject(result);
    xmlXPathFreeCompExpr(compiled);
  }
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  return status;
}

// A JSON path: '$', then steps of .key, [N] or ['key'].
Status check_json_path(const std::string& value) {
  size_t at = 1;
  while (at < value.size()) {
    char c = value[at];
    if (c == '.') {
      size_t start = ++at;
      while (at < value.size() && !is_space(value[at]) &&
             static_cast<unsigned char>(value[at]) >= 0x20 &&
             std::string(".[]'\"").find(value[at]) == std::string::npos)
        ++at;
      if (at == start) return bad_at(value, at);
    } else if (c == '[') {
      ++at;
      if (at < value.size() && (value[at] == '\'' || value[at] == '"')) {
        size_t end = value.find(value[at], at + 1);
        if (end == std::string::npos) return bad_at(value, value.size());
        at = end + 1;
      } else {
        size_t start = at;
        while (at < value.size() && is_digit(value[at])) ++at;
        if (at == start) return bad_at(value, at);
      }
      if (at >= value.size() || value[at] != ']') return bad_at(value, at);
      ++at;
    } else {
      return bad_at(value, at);
    }
  }
  return Status();
}

}  // namespace

Status css_to_xpath(const std::string& css, MarkupNames names, std::string* xpath) {
  CssReader r = {css, names, 0, Status()};
  xpath->clear();
  skip_spaces(&r);
  for (;;) {
    std::string path;
    if (!read_complex(&r, &path)) return r.status;
    *xpath += path;
    if (at_end(&r)) return Status();
    ++r.at;  // the ','
    skip_spaces(&r);
    *xpath += " | ";
  }
}

Status parse_selector(const std::string& value, Selector* selector) {
  *selector = Selector{value, "", ""};
  if (value.find_first_not_of(" \t") == std::string::npos) return failure(kMsgSelectEmpty);
  if (value[0] == '$') {
    Status status = check_json_path(value);
    if (status.ok()) selector->json_path = value;
    return status;
  }
  std::string xpath = value;
  if (value[0] != '/' && value[0] != '(') {
    Status status = css_to_xpath(value, MarkupNames::kHtml, &xpath);
    if (!status.ok()) return status;
  }
  Status status = check_xpath(value, xpath);
  if (status.ok()) selector->xpath = xpath;
  return status;
}

void ignore_xml_error(void*, xmlErrorPtr) {}

namespace {

void say_nothing(void*, const char*, ...) {}

}  // namespace

QuietErrors quiet_errors() {
  QuietErrors before = {xmlGenericError, xmlGenericErrorContext};
  xmlSetGenericErrorFunc(nullptr, say_nothing);
  return before;
}

void restore_errors(const QuietErrors& before) {
  xmlSetGenericErrorFunc(before.was_context, before.was);
}
