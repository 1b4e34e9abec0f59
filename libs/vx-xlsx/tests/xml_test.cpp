/*
 * Tests parse_xml, unescape_xml and decode_xml_bytes, mostly with tables of short inputs and the
 * exact result for each. scan turns every parser event into a line of text, so a case can compare
 * the whole sequence at once. The events form a flat stream: names lose their prefix, and end tags
 * are not matched with start tags. Line ends and invalid bytes are settled by decode_xml_bytes,
 * while character references are decoded when the parser delivers a text or value.
 */
#include "vx/xlsx/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::xlsx {
namespace {

// Each event as one line: "S name a=v b=w", "E name", "T text".
std::string describe(const XmlEvent& e) {
  switch (e.kind) {
    case XmlEventKind::Start: {
      std::string s = "S " + std::string(e.name);
      for (const auto& a : e.attributes) s += " " + std::string(a.name) + "=" + std::string(a.value);
      return s;
    }
    case XmlEventKind::End:
      return "E " + std::string(e.name);
    case XmlEventKind::Text:
      return "T " + std::string(e.text);
  }
  return {};
}

// The events delivered before an error stay in the list beside the failed status.
struct Scan {
  std::vector<std::string> events;
  XlStatus status;
};

Scan scan(std::string_view text) {
  Scan out;
  // The handler accepts every event, so a failed status can only come from the parser itself.
  out.status = parse_xml(text, [&](const XmlEvent& e) -> XlStatus {
    out.events.push_back(describe(e));
    return {};
  });
  return out;
}

using Events = std::vector<std::string>;

TEST(XmlReader, DeliversEventsInDocumentOrder) {
  // A self-closing tag gives a start and an end. The prefix is dropped from attributes too, so
  // xmlns:r arrives as "r". Repeated attributes are all kept, in order. CDATA is passed on without
  // decoding references, and an empty section still gives an empty text.
  const struct {
    std::string_view xml;
    Events events;
  } cases[] = {
      {R"(<c r="A1" t="s"><v>3</v></c>)", {"S c r=A1 t=s", "S v", "T 3", "E v", "E c"}},
      {"<x:row r:id='5'/>", {"S row id=5", "E row"}},
      {"</ \t row \n>", {"E row"}},
      {"</\xC2\xA0row\xE3\x80\x80>", {"E row"}},  // Unicode white space trimmed in end tags
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", {"S a", "E a"}},
      {"<![CDATA[&amp; <b>]]>", {"T &amp; <b>"}},
      {"<![CDATA[]]>", {"T "}},
      {"<!-->x", {"T x"}},          // complete: its "-->" starts two bytes in
      {"<?>x", {"T x"}},            // likewise "?>"
      {"<a b=\"x\ny\"/>", {"S a b=x\ny", "E a"}},
      {"<a b='<\">'>", {"S a b=<\">"}},
      {"<a b=\"1\"c=\"2\"/>", {"S a b=1 c=2", "E a"}},
      {"<a b=\"1\" b=\"2\">", {"S a b=1 b=2"}},
      {"<a =\"1\">", {"S a =1"}},
      {"<a xmlns:r=\"u\" r:id=\"7\">", {"S a r=u id=7"}},
      {"<a\fb='1'\r>", {"S a b=1"}},
      {"<a></b><c>", {"S a", "E b", "S c"}},  // no element stack
      {"</>", {"E "}},
      {"lead<a>mid</a>tail", {"T lead", "S a", "T mid", "E a", "T tail"}},
      {"<a b=\"&lt;&amp;&gt;&quot;&apos;\">", {"S a b=<&>\"'"}},
  };
  for (const auto& c : cases) {
    const Scan s = scan(c.xml);
    EXPECT_TRUE(s.status) << c.xml;
    EXPECT_EQ(s.events, c.events) << c.xml;
  }
}

TEST(XmlReader, RefusesWhatItCannotRead) {
  // The limits are narrow: "</>" is read above but "<>" is refused, and attributes may touch each
  // other but must have quoted values. A DOCTYPE is refused even after the root element.
  const std::string_view cases[] = {
      "<!DOCTYPE x><a/>",
      "<a/><!DOCTYPE x>",
      "<!ENTITY x>",
      "<a b>",
      "<a b=1>",
      "<a / >",
      "<a b='1'",
      "<a",
      "<",
      "<>",
      "< a>",
      "<x:>",
      "<!-- open",
      "<![CDATA[ open",
      "<? open",
      "</a",
      "<a b='1/>",
      "<a/x>",
  };
  for (const auto xml : cases) {
    const Scan s = scan(xml);
    // Must hold before error() is called, which needs a status without a value.
    ASSERT_FALSE(s.status) << xml;
    EXPECT_EQ(s.status.error(), XlError::BrokenFile) << xml;
  }
}

TEST(XmlReader, DecodesReferencesOnce) {
  // A reference that cannot be decoded stays as it is written. One plus sign before the digits is
  // accepted, two are not. The ";" may be at most 10 bytes after the "&": in "&#x0000041;" the
  // seven digits fill bytes 3 to 9 and the ";" is byte 10. The zero character needs its length
  // given, or the view would end before it.
  const struct {
    std::string_view raw;
    std::string_view decoded;
  } cases[] = {
      {"plain", "plain"},
      {"a&b;c", "a&b;c"},               // unknown name
      {"&nbsp;", "&nbsp;"},
      {"&#x41;&#65;&#+65;&#X41;&#x+41;", "AAAAA"},
      {"&#xD800;", "&#xD800;"},          // a surrogate
      {"&#x110000;", "&#x110000;"},      // past the last scalar value
      {"&#x00000041;", "&#x00000041;"},  // ';' 11 bytes after '&'
      {"&#x0000041;", "A"},              // ';' 10 bytes after '&'
      {"&#;&#x;&#-65;&#+;&#6a;", "&#;&#x;&#-65;&#+;&#6a;"},
      {"&#++65;", "&#++65;"},
      {"&amp;lt;", "&lt;"},              // one pass
      {"&LT;", "&LT;"},                  // names are case-sensitive
      {"a & b", "a & b"},
      {"&", "&"},
      {"&&amp;", "&&"},
      {"&#x1F9B7;", "\xF0\x9F\xA6\xB7"},
      {std::string_view("&#0;"), std::string_view("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_xml(c.raw), c.decoded) << c.raw;
  // Texts and attribute values are decoded alike.
  EXPECT_EQ(scan("<a v='&#65;&amp;'>&#x42;&unknown;</a>").events,
            (Events{"S a v=A&", "T B&unknown;", "E a"}));
}

TEST(XmlReader, StopsAtTheHandlersCode) {
  int seen = 0;
  // The third event is the start of c, so its end is not delivered. The DOCTYPE after it would
  // give BrokenFile, and getting TooManyRows shows that the parser stopped first.
  const XlStatus status = parse_xml("<a><b><c/><!DOCTYPE broken>", [&](const XmlEvent&) -> XlStatus {
    if (++seen == 3) return std::unexpected(XlError::TooManyRows);
    return {};
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), XlError::TooManyRows);
  EXPECT_EQ(seen, 3);
}

TEST(XmlReader, DecodesPartBytes) {
  // A sequence cut short becomes one replacement character, but bytes that cannot belong together
  // are replaced one by one: 0xA0 may not follow 0xED, so the surrogate gives three. In "4\r\r\n5"
  // the first CR stands alone and the second joins the LF, which makes two line ends.
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"\xEF\xBB\xBF<a/>", "<a/>"},
      {"<a>\xFF</a>", "<a>\xEF\xBF\xBD</a>"},
      {"\xE2\x82", "\xEF\xBF\xBD"},              // cut short: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate's bytes
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xF0\x9F\xA6\xB7", "\xF0\x9F\xA6\xB7"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},  // only one mark removed
      {"\xBB\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Line ends as XML reads them: CR LF and a lone CR are one LF.
      {"<a>1\r\n2\r3\n4\r\r\n5\r</a>\r\n", "<a>1\n2\n3\n4\n\n5\n</a>\n"},
      {"\r", "\n"},
      {"<a>\xFF\r\n</a>", "<a>\xEF\xBF\xBD\n</a>"},
      {"<a>&#13;</a>", "<a>&#13;</a>"},  // a reference is decoded later, and stays CR
  };
  for (const auto& c : cases) {
    // Printed through PrintToString so that invalid bytes are readable in a failure message.
    EXPECT_EQ(decode_xml_bytes(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decode_xml_bytes(std::string(c.bytes)), c.text) << ::testing::PrintToString(c.bytes);  // kept when whole
  }
}

}  // namespace
}  // namespace vx::xlsx
