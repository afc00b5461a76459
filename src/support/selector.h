// SELECT values of CSS: a selector turned into the XPath 1.0 that
// libxml2 runs over a page's tree. The forms read are type selectors,
// '*', #id, .class, [a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v],
// :first-child, :last-child, :nth-child(an+b, odd, even), the descendant
// (space) and child ('>') combinators, and groups joined by ','.
#ifndef ZEB_SUPPORT_SELECTOR_H_
#define ZEB_SUPPORT_SELECTOR_H_

#include <string>

#include "support/status.h"

// How a selector's names meet a tree's: an HTML tree's, which its parser
// gives in lower case, or an XML document's, as it spells them, by their
// local name whatever their namespace.
enum class MarkupNames { kHtml, kXml };

// Translates css into XPath for names of that kind. A failure says which
// character of css cannot be read there, or that css ends too soon.
Status css_to_xpath(const std::string& css, MarkupNames names, std::string* xpath);

#endif  // ZEB_SUPPORT_SELECTOR_H_
