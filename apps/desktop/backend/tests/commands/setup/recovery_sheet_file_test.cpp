// The recovery sheet file: the escaping of inserted values, the document's
// parts, the proposed file name and the extension of a chosen one; and the
// retyped-group check behind confirming the sheet.

#include "commands/setup/recovery_sheet_file.hpp"

#include <gtest/gtest.h>

#include "commands/setup/recovery_confirmation.hpp"

namespace vx::app {
namespace {

vx::db::RecoverySheet sheet() {
  vx::db::RecoverySheet s;
  s.org_id = "0194a000-0000-7000-8000-0000000000aa";
  s.org_name_ar = "عيادة <النيل>";
  s.org_name_en = "Dr. Sam's \"Smile\" & <Co>";
  s.recovery_code = "0OIL-ABCD-EFGH-JKMN-PQRS-TVWX";
  s.created_at = 1;
  return s;
}

TEST(RecoverySheetFile, EscapesTheFourValuesAndHoldsTheCodeAndThePrintCall) {
  EXPECT_EQ(html_escape(R"(a&b<c>"d"'e)"), "a&amp;b&lt;c&gt;&quot;d&quot;'e");
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
  const std::string html = build_recovery_sheet_html(sheet());
  EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillora — "
                               "Recovery Sheet</title>\n"));
  EXPECT_NE(html.find("<b>Dr. Sam's &quot;Smile&quot; &amp; &lt;Co&gt;</b> &nbsp; <b dir=\"rtl\">عيادة &lt;النيل&gt;</b>"),
            std::string::npos);
  EXPECT_NE(html.find("<code>0194a000-0000-7000-8000-0000000000aa</code>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"code\">0OIL-ABCD-EFGH-JKMN-PQRS-TVWX</div>"), std::string::npos);
  EXPECT_NE(html.find("window.print()"), std::string::npos);
  EXPECT_NE(html.find("300"), std::string::npos);
  EXPECT_NE(html.find("<h1 class=\"ar\">ورقة الاسترداد — Quillora</h1>"), std::string::npos);
  EXPECT_NE(html.find("Printed / طُبعت: ____________ &nbsp; Signed / التوقيع: ____________"), std::string::npos);
  EXPECT_EQ(html.find("<Co>"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</body></html>\n"));

  vx::db::RecoverySheet no_arabic = sheet();
  no_arabic.org_name_ar.reset();
  EXPECT_NE(build_recovery_sheet_html(no_arabic).find("<b dir=\"rtl\"></b>"), std::string::npos);
}

TEST(RecoverySheetFile, TheProposedNameKeepsOnlyAsciiLettersAndDigits) {
  EXPECT_EQ(recovery_sheet_file_name("Dr. Sam's Clinic"), "Quillora-Recovery-Dr--Sam-s-Clinic.html");
  EXPECT_EQ(recovery_sheet_file_name("عيادة"), "Quillora-Recovery------.html");  // one "-" per letter
  EXPECT_EQ(recovery_sheet_file_name(std::nullopt), "Quillora-Recovery-Clinic.html");
  EXPECT_EQ(recovery_sheet_file_name(""), "Quillora-Recovery-.html");
}

// The interface's name, in its language, made a file name of a length every
// file system holds.
TEST(RecoverySheetFile, TheInterfacesNameIsProposedAsAFileName) {
  const std::string alef = "\xd8\xa7";  // two bytes
  const struct {
    std::string given, proposed;
  } cases[] = {
      {"رمز استرداد Quillora - عيادة النور", "رمز استرداد Quillora - عيادة النور.html"},
      {" code 1/2 ", "code 1_2.html"},
      {"sheet.htm", "sheet.htm"},
      {"\t ", "Quillora-Recovery-Clinic.html"},
      // 201 bytes: the cut falls inside the last letter, which goes whole.
      {"x" + [&] { std::string s; for (int i = 0; i < 100; ++i) s += alef; return s; }(),
       "x" + [&] { std::string s; for (int i = 0; i < 99; ++i) s += alef; return s; }() + ".html"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_sheet_file_name(c.given, std::nullopt), c.proposed) << c.given;
}

TEST(RecoverySheetFile, OnlyANameWithoutExtensionGetsHtml) {
  EXPECT_EQ(with_html_extension("/tmp/sheet"), "/tmp/sheet.html");
  EXPECT_EQ(with_html_extension("/tmp/.sheet"), "/tmp/.sheet.html");
  EXPECT_EQ(with_html_extension("/tmp/sheet.txt"), "/tmp/sheet.txt");
  EXPECT_EQ(with_html_extension("/tmp/v1.2/sheet"), "/tmp/v1.2/sheet.html");
  EXPECT_EQ(with_html_extension("/tmp/sheet.html"), "/tmp/sheet.html");
}

TEST(RecoveryGroup, MatchesOneNormalisedGroupAndNothingElse) {
  const std::string code = "0OIL-ABCD-EFGH-JKMN-PQRS-TVWX";  // stored as 0011 by normalisation
  struct Case {
    std::uint64_t group;
    std::string typed;
    bool matches;
  };
  const std::vector<Case> cases = {
      {2, "EFGH", true},
      {2, "efgh", true},
      {2, " ef-gh ", true},
      {2, "E\tF G-H", true},
      {0, "0011", true},
      {0, "OoIl", true},  // O for 0, I and L for 1
      {0, "o0lI", true},
      {5, "TVWX", true},
      {5, "TUWX", false},  // U is not V
      {2, "EFG", false},
      {2, "EFGHE", false},
      {1, "EFGH", false},  // the right group for the wrong index
      {6, "TVWX", false},
      {6, "", false},
      {std::uint64_t{1} << 62, "ABCD", false},
      {2, "EFG\nH", false},  // a line break is not dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.group) + " " + c.typed);
    EXPECT_EQ(recovery_group_matches(code, c.group, c.typed), c.matches);
  }
}

}  // namespace
}  // namespace vx::app
