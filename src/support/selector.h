// SELECT values of CSS: a selector turned into the XPath 1.0 that
// libxml2 runs over a page's tree. The forms read are type selectors,
// '*', #id, .class, [a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v],
// :first-child, :last-child, :nth-child(an+b, odd, even), the descendant
// (space) and child ('>') combinators, and groups joined by ','.
#ifndef ZEB_SUPPORT_SELECTOR_H_
#define ZEB_SUPPORT_SELECTOR_H_

#include <libxml/xmlerror.h>

#include <string>

#include "support/status.h"

// How a selector's names meet a tree's: an HTML tree's, which its parser
// gives in lower case, or an XML document's, as it spells them, by their
// local name whatever their namespace.
enum class MarkupNames { kHtml, kXml };

// Translates css into XPath for names of that kind. A failure says which
// character of css cannot be read there, or that css ends too soon.
Status css_to_xpath(const std::string& css, MarkupNames names, std::string* xpath);

// Reports nothing, as an error handler of libxml2's: a page's faults
// are its own, and what went wrong is said once, by the caller.
void ignore_xml_error(void*, xmlErrorPtr);

// libxml2's XPath says some of its failures on the error stream itself,
// past the context's handler: they are made silent while it runs, and
// libxml2's own handler is put back after.
struct QuietErrors {
  xmlGenericErrorFunc was;
  void* was_context;
};
QuietErrors quiet_errors();
void restore_errors(const QuietErrors& before);

#endif  // ZEB_SUPPORT_SELECTOR_H_
