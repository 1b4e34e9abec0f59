// The small texts of the print path and the decoding of a print request.

#include <gtest/gtest.h>

#include "print/pdf_output.hpp"
#include "print/print_request.hpp"

namespace vx::app {
namespace {

using nlohmann::json;

// Two rules show in pairs of cases. Three spaces fall back to "document.pdf", yet a tab becomes
// "_.pdf": the control character is replaced by an underscore, so the name is no longer empty. And
// "\x7f\xc2\x85" gives two underscores for three bytes, because U+0085 is one character of two
// bytes; replacement goes by character, not by byte. The extension is recognised in either case,
// but only at the very end of the name.
TEST(PdfFileName, CleansTheSuggestedName) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"Invoice 12/2024", "Invoice 12_2024.pdf"},
      {"scan.PDF", "scan.PDF"},
      {"   ", "document.pdf"},
      {"", "document.pdf"},
      {"a:b*c", "a_b_c.pdf"},
      {"report.pdf.txt", "report.pdf.txt.pdf"},
      {"\t", "_.pdf"},
      {"<>\"\\|?", "______.pdf"},
      {"x\x7f\xc2\x85y", "x__y.pdf"},
      {"فاتورة ٧", "فاتورة ٧.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_pdf_file_name(c.name), c.file) << c.name;
}

TEST(PrintTexts, Base64AndPlatformErrors) {
  auto b64 = [](std::string_view s) {
    return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  // Three bytes fill a group of four characters; two bytes need one "=" of padding and one byte
  // needs two.
  EXPECT_EQ(b64("abc"), "YWJj");
  EXPECT_EQ(b64("ab"), "YWI=");
  EXPECT_EQ(b64("a"), "YQ==");
  EXPECT_EQ(b64(""), "");
  // The line ending of the message is cut before the code is added in eight hex digits.
  EXPECT_EQ(platform_error_text("Printing failed \r\n", 0x80004005), "Printing failed (0x80004005)");
  EXPECT_EQ(platform_error_text("", 1), "0x00000001");
  // A negative code is shown as its 32-bit pattern: 4294967296 - 32000 is 0xFFFF8300.
  EXPECT_EQ(platform_error_text("Page.printToPDF: bad", static_cast<std::uint32_t>(-32000)),
            "Page.printToPDF: bad (0xFFFF8300)");
}

TEST(PrintRequestDecoding, PageGeometry) {
  auto absent = page_geometry_from_json(json::parse(
      R"({"widthMm":80,"marginTopMm":2,"marginRightMm":4,"marginBottomMm":6,"marginLeftMm":4,"extra":1})"));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->height_mm);
  EXPECT_EQ(absent->margin_bottom_mm, 6);
  // The array form is positional: width, height, then the top, right, bottom and left margins. The
  // height keeps its place as null, since leaving it out would shift the margins.
  auto null_height = page_geometry_from_json(json::parse(R"([80, null, 2, 4, 6, 4])"));
  ASSERT_TRUE(null_height) << null_height.error();
  EXPECT_FALSE(null_height->height_mm);
  EXPECT_EQ(null_height->margin_left_mm, 4);
  auto given = page_geometry_from_json(json::parse(R"([80, 150.5, 2, 4, 6, 4])"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->height_mm, 150.5);
  // Only the height may be missing; a left-out margin is an error, not zero.
  EXPECT_FALSE(page_geometry_from_json(json::parse(R"({"widthMm":80,"marginTopMm":2,"marginRightMm":4,"marginBottomMm":6})")));
  EXPECT_FALSE(page_geometry_from_json(json::parse(R"([80, "150", 2, 4, 6, 4])")));
}

TEST(PrintRequestDecoding, ActionsAndDocuments) {
  // Decoding keeps a count of 0 as it is; bringing it into range is left to the print run.
  auto print = print_action_from_json(json::parse(R"({"kind":"print","printer":"","copies":0})"));
  ASSERT_TRUE(print);
  EXPECT_EQ(print->kind, PrintAction::Kind::Print);
  EXPECT_EQ(print->copies, 0U);
  for (const char* bad : {R"({"kind":"print","printer":"P","copies":-1})", R"({"kind":"print","printer":"P","copies":2.5})",
                          R"({"kind":"print","copies":1})", R"({"kind":"fax"})", R"({"kind":"savePdf"})", R"(["preview"])",
                          R"({"kind":"savePdf","name":"a","title":7})"}) {
    EXPECT_FALSE(print_action_from_json(json::parse(bad))) << bad;
  }
  // A saved PDF's dialog title is optional.
  for (const auto& [given, title] : {std::pair{R"({"kind":"savePdf","name":"a","title":"Save"})", "Save"},
                                     std::pair{R"({"kind":"savePdf","name":"a","title":null})", ""},
                                     std::pair{R"({"kind":"savePdf","name":"a"})", ""}}) {
    auto saved = print_action_from_json(json::parse(given));
    ASSERT_TRUE(saved) << given;
    EXPECT_EQ(saved->title, title) << given;
  }
  EXPECT_EQ(print_action_from_json(json::parse(R"({"kind":"fax"})")).error(),
            "unknown variant `fax`, expected one of `preview`, `print`, `savePdf`");

  // The decoder takes any language text, so "xx" passes here; the run itself refuses a language it
  // cannot log.
  auto d = print_doc_ref_from_json(json::parse(R"({"docKind":"card","language":"xx","paper":"letter","isCopy":true})"));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->doc_kind, vx::db::PrintDocKind::Card);
  EXPECT_FALSE(d->doc_id);
  EXPECT_TRUE(d->is_copy);
  EXPECT_FALSE(print_doc_ref_from_json(json::parse(R"({"docKind":"invoice","language":"en","paper":"a4"})")));
  // "letter" was accepted above as a paper, but it is no document kind.
  auto letter = print_doc_ref_from_json(json::parse(R"({"docKind":"letter","language":"en","paper":"a4","isCopy":false})"));
  ASSERT_FALSE(letter);
  EXPECT_NE(letter.error().find("unknown variant `letter`"), std::string::npos);

  // Absent data is written as null rather than left out, and the whole number 142 keeps its
  // decimal as 142.0.
  EXPECT_EQ(print_run_result_to_json({std::nullopt, false, 142}).dump(), R"({"pdfBase64":null,"done":false,"heightMm":142.0})");
}

}  // namespace
}  // namespace vx::app
