#include "vx/xlsx/workbook_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "vx/xlsx/package.hpp"
#include "vx/xlsx/zip_reader.hpp"
#include "zip_builder.hpp"

namespace vx::xlsx {
namespace {

using testing::build_zip;
using testing::TestEntry;
using testing::TestZip;
using testing::workbook_zip;

const std::string kSheet = R"(<worksheet><sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData></worksheet>)";

std::expected<ReadWorkbook, XlError> read_book(const std::string& bytes, const ReadLimits& limits = {}) {
  return read_workbook_bytes(bytes, "book.xlsx", limits);
}

std::optional<XlError> error_of(const std::string& bytes, const ReadLimits& limits = {}) {
  const auto got = read_book(bytes, limits);
  if (got) return std::nullopt;
  return got.error();
}

// Applies `change` to the one-sheet workbook.
TestZip with(void (*change)(TestZip&)) {
  TestZip zip = workbook_zip({kSheet});
  change(zip);
  return zip;
}

TEST(WorkbookReader, HostileContainers) {
  std::string long_comment(70'000, 'c');
  const struct {
    const char* what;
    std::string bytes;
    std::optional<XlError> error;
  } cases[] = {
      {"a plain workbook", build_zip(workbook_zip({kSheet})), std::nullopt},
      {"shorter than an end record", "PK\x05\x06", XlError::BrokenFile},
      {"no end record", "PK" + std::string(100, 'x'), XlError::BrokenFile},
      {"an end record in the comment wins",
       build_zip(with([](TestZip& z) { z.comment = std::string("PK\x05\x06", 4) + std::string(18, '\x01'); })),
       XlError::BrokenFile},
      {"an end record beyond the longest comment",
       [&] {
         TestZip z = workbook_zip({kSheet});
         z.comment_length = 0;
         z.after_end = std::string(65'536, 'x');
         return build_zip(z);
       }(),
       XlError::BrokenFile},
      {"an end record within the longest comment",
       [&] {
         TestZip z = workbook_zip({kSheet});
         z.comment_length = 0;
         z.after_end = std::string(65'535, 'x');
         return build_zip(z);
       }(),
       std::nullopt},
      {"a ZIP64 locator", build_zip(with([](TestZip& z) { z.zip64_locator = true; })), XlError::UnsupportedFormat},
      {"0xFFFF entries", build_zip(with([](TestZip& z) { z.entries_total = z.entries_here = 0xFFFF; })),
       XlError::UnsupportedFormat},
      {"a directory size of 0xFFFFFFFF", build_zip(with([](TestZip& z) { z.directory_size = 0xFFFFFFFF; })),
       XlError::UnsupportedFormat},
      {"a directory offset of 0xFFFFFFFF", build_zip(with([](TestZip& z) { z.directory_offset = 0xFFFFFFFF; })),
       XlError::UnsupportedFormat},
      {"another disk", build_zip(with([](TestZip& z) { z.disk = 1; })), XlError::BrokenFile},
      {"the directory on another disk", build_zip(with([](TestZip& z) { z.directory_disk = 1; })),
       XlError::BrokenFile},
      {"entries here and in total differ", build_zip(with([](TestZip& z) { z.entries_here = 1; })),
       XlError::BrokenFile},
      {"257 entries before any is read",
       [] {
         TestZip z;
         for (int i = 0; i < 257; ++i) z.entries.push_back({.name = "f" + std::to_string(i), .data = "x"});
         z.entries[1].local_signature = 0;  // never looked at
         return build_zip(z);
       }(),
       XlError::TooMuchData},
      {"256 entries",
       [] {
         TestZip z = workbook_zip({kSheet});
         for (int i = 0; i < 252; ++i) z.entries.push_back({.name = "f" + std::to_string(i), .data = "x"});
         return build_zip(z);
       }(),
       std::nullopt},
      {"a directory overlapping the end record", build_zip(with([](TestZip& z) { z.directory_size = 0x00FFFFFF; })),
       XlError::BrokenFile},
      {"a directory offset where no header stands", build_zip(with([](TestZip& z) { z.directory_offset = 1; })),
       XlError::BrokenFile},
      {"an encrypted entry", build_zip(with([](TestZip& z) { z.entries[1].flags = 1; })),
       XlError::PasswordProtected},
      {"an encrypted entry with a bad name: encryption first",
       build_zip(with([](TestZip& z) {
         z.entries[1].flags = 1;
         z.entries[1].central_name = "../x";
       })),
       XlError::PasswordProtected},
      {"a '..' component", build_zip(with([](TestZip& z) { z.entries.push_back({.name = "xl/../../x"}); })),
       XlError::BrokenFile},
      {"a backslash", build_zip(with([](TestZip& z) { z.entries.push_back({.name = "xl\\x"}); })),
       XlError::BrokenFile},
      {"a colon", build_zip(with([](TestZip& z) { z.entries.push_back({.name = "c:x"}); })), XlError::BrokenFile},
      {"a NUL", build_zip(with([](TestZip& z) { z.entries.push_back({.name = std::string("a\0b", 3)}); })),
       XlError::BrokenFile},
      {"an absolute name", build_zip(with([](TestZip& z) { z.entries.push_back({.name = "/x"}); })),
       XlError::BrokenFile},
      {"an empty name", build_zip(with([](TestZip& z) { z.entries.push_back({.name = ""}); })),
       XlError::BrokenFile},
      {"empty, '.' and '...' components pass",
       build_zip(with([](TestZip& z) { z.entries.push_back({.name = "a//./.../b"}); })), std::nullopt},
      {"a name that is not UTF-8 reads as U+FFFD",
       build_zip(with([](TestZip& z) { z.entries.push_back({.name = "pic\xFF.png"}); })), std::nullopt},
      {"two names alike once decoded",
       build_zip(with([](TestZip& z) {
         z.entries.push_back({.name = "a\xFF"});
         z.entries.push_back({.name = "a\xFE"});
       })),
       XlError::BrokenFile},
      {"a duplicate name", build_zip(with([](TestZip& z) { z.entries.push_back(z.entries[2]); })),
       XlError::BrokenFile},
      {"method 12", build_zip(with([](TestZip& z) { z.entries[1].method = 12; })), XlError::UnsupportedFormat},
      {"a compressed size of 0xFFFFFFFF",
       build_zip(with([](TestZip& z) { z.entries[1].compressed_size = 0xFFFFFFFF; })), XlError::UnsupportedFormat},
      {"an uncompressed size of 0xFFFFFFFF",
       build_zip(with([](TestZip& z) { z.entries[1].uncompressed_size = 0xFFFFFFFF; })), XlError::UnsupportedFormat},
      {"an entry past max_entry_bytes",
       build_zip(with([](TestZip& z) { z.entries[0].uncompressed_size = 314'572'801; })), XlError::TooMuchData},
      {"ratio 201 above 1 MiB",
       build_zip(with([](TestZip& z) {
         z.entries.push_back({.name = "big", .data = "", .uncompressed_size = 2'000'000, .local_offset = 0});
         z.entries.back().compressed_size = 9'950;
       })),
       XlError::TooMuchData},
      {"ratio 200 above 1 MiB passes",
       build_zip(with([](TestZip& z) {
         z.entries.push_back({.name = "big", .data = "", .uncompressed_size = 2'000'000, .local_offset = 0});
         z.entries.back().compressed_size = 10'000;
       })),
       std::nullopt},
      {"exactly 1 MiB passes whatever its ratio",
       build_zip(with([](TestZip& z) {
         z.entries.push_back({.name = "big", .data = "", .uncompressed_size = 1'048'576, .local_offset = 0});
         z.entries.back().compressed_size = 0;
       })),
       std::nullopt},
      {"a total past max_total_bytes",
       build_zip(with([](TestZip& z) {
         for (int i = 0; i < 3; ++i) {
           z.entries.push_back({.name = "big" + std::to_string(i), .uncompressed_size = 300'000'000, .local_offset = 0});
           z.entries.back().compressed_size = 2'000'000;
         }
       })),
       XlError::TooMuchData},
      {"a local header with a wrong signature", build_zip(with([](TestZip& z) { z.entries[1].local_signature = 1; })),
       XlError::BrokenFile},
      {"a local header offset past the end",
       build_zip(with([](TestZip& z) { z.entries[1].local_offset = 0x00FFFFFF; })), XlError::BrokenFile},
      {"data past the end",
       build_zip(with([](TestZip& z) {
         z.entries[1].compressed_size = 0x00FFFFFF;
         z.entries[1].uncompressed_size = 0x00FFFFFF;
         z.entries[1].method = 0;
       })),
       XlError::BrokenFile},
      {"the local extra field is skipped",
       build_zip(with([](TestZip& z) { z.entries[1].local_extra = "extra-bytes"; })), std::nullopt},
      {"stored sizes that differ", build_zip(with([](TestZip& z) { z.entries[2].uncompressed_size = 3; })),
       XlError::BrokenFile},
      {"a stored entry with a wrong CRC", build_zip(with([](TestZip& z) { z.entries[2].crc32 = 1; })),
       XlError::BrokenFile},
      {"a deflated entry with a wrong CRC", build_zip(with([](TestZip& z) { z.entries[1].crc32 = 1; })),
       XlError::BrokenFile},
      {"a deflated entry one byte longer than declared",
       build_zip(with([](TestZip& z) { z.entries[1].uncompressed_size = z.entries[1].data.size() - 1; })),
       XlError::TooMuchData},
      {"a deflated entry one byte shorter than declared",
       build_zip(with([](TestZip& z) { z.entries[1].uncompressed_size = z.entries[1].data.size() + 1; })),
       XlError::TooMuchData},
      {"a corrupt stream", build_zip(with([](TestZip& z) { z.entries[1].stream = std::string(40, '\xFF'); })),
       XlError::BrokenFile},
      {"a truncated stream",
       build_zip(with([](TestZip& z) {
         z.entries[1].stream = testing::raw_deflate(z.entries[1].data).substr(0, 10);
       })),
       XlError::BrokenFile},
      {"a ZIP of pictures", build_zip(TestZip{.entries = {{.name = "a.png", .data = "png"}}}),
       XlError::NotASpreadsheet},
      {"an empty archive", build_zip(TestZip{}), XlError::NotASpreadsheet},
      {"an OpenDocument file",
       build_zip(TestZip{.entries = {{.name = "mimetype", .data = "application/vnd.oasis.opendocument.spreadsheet"},
                                     {.name = "[Content_Types].xml", .data = "<Types/>"}}}),
       XlError::UnsupportedFormat},
      {"a binary workbook", build_zip(TestZip{.entries = {{.name = "xl/workbook.bin", .data = "b"}}}),
       XlError::UnsupportedFormat},
      {"a word-processing package",
       build_zip(TestZip{.entries = {{.name = "[Content_Types].xml", .data = "<Types/>"},
                                     {.name = "_rels/.rels",
                                      .data = R"(<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
                                     {.name = "word/document.xml", .data = "<document><body/></document>"}}}),
       XlError::EmptyFile},
      {"an encrypted workbook",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0') +
           std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32),
       XlError::PasswordProtected},
      {"an old binary workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0'),
       XlError::UnsupportedFormat},
      {"an empty file", "", XlError::EmptyFile},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.what;
  EXPECT_EQ(error_of(std::string(101, 'a'), ReadLimits{.max_file_bytes = 100}), XlError::FileTooLarge);
}

TEST(WorkbookReader, ReadsSheetsThroughTheRelationships) {
  const std::string office = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
  const struct {
    const char* what;
    TestZip zip;
    std::optional<XlError> error;
    std::vector<std::string> names;
  } cases[] = {
      {"the office document at an absolute path of its own",
       TestZip{.entries = {{.name = "[Content_Types].xml", .data = "<Types/>"},
                           {.name = "_rels/.rels",
                            .data = "<Relationships><Relationship Type=\"" + office +
                                    "\" Target=\"/xl/main.xml\"/><Relationship Type=\"" + office + "\"/>"
                                    "<Relationship Type=\"" + office + "\" Target=\"../../x\"/></Relationships>"},
                           {.name = "xl/main.xml", .data = R"(<workbook><sheet name="Main" r:id="r7"/></workbook>)"},
                           {.name = "xl/_rels/main.xml.rels",
                            .data = R"(<Relationships><Relationship Id="r7" Target="data/one.xml"/></Relationships>)"},
                           {.name = "xl/data/one.xml", .data = kSheet}}},
       std::nullopt,
       {"Main"}},
      {"no relationships: sheets by position",
       TestZip{.entries = {{.name = "xl/workbook.xml", .data = R"(<workbook><sheet/><sheet name=""/></workbook>)"},
                           {.name = "xl/worksheets/sheet1.xml", .data = kSheet},
                           {.name = "xl/worksheets/sheet2.xml", .data = kSheet}}},
       std::nullopt,
       {"Sheet", ""}},
      {"a missing sheet part",
       TestZip{.entries = {{.name = "xl/workbook.xml", .data = R"(<workbook><sheet/><sheet/></workbook>)"},
                           {.name = "xl/worksheets/sheet1.xml", .data = kSheet}}},
       XlError::BrokenFile,
       {}},
      {"an external relationship is dropped",
       TestZip{.entries = {{.name = "xl/workbook.xml", .data = R"(<workbook><sheet name="A" r:id="x"/></workbook>)"},
                           {.name = "xl/_rels/workbook.xml.rels",
                            .data = R"(<Relationships><Relationship Id="x" Target="other.xml" TargetMode="External"/></Relationships>)"},
                           {.name = "xl/worksheets/sheet1.xml", .data = kSheet}}},
       std::nullopt,
       {"A"}},
      {"no workbook part",
       TestZip{.entries = {{.name = "[Content_Types].xml", .data = "<Types/>"}}},
       XlError::NotASpreadsheet,
       {}},
      {"no sheets", TestZip{.entries = {{.name = "xl/workbook.xml", .data = "<workbook><sheets/></workbook>"}}},
       XlError::EmptyFile,
       {}},
      {"two sheet entries naming one part",
       TestZip{.entries = {{.name = "xl/workbook.xml",
                            .data = R"(<workbook><sheet name="A" r:id="r1"/><sheet name="B" r:id="r1"/></workbook>)"},
                           {.name = "xl/_rels/workbook.xml.rels",
                            .data = R"(<Relationships><Relationship Id="r1" Target="worksheets/sheet1.xml"/></Relationships>)"},
                           {.name = "xl/worksheets/sheet1.xml", .data = kSheet}}},
       XlError::BrokenFile,
       {}},
      {"a DTD in the workbook part",
       TestZip{.entries = {{.name = "xl/workbook.xml", .data = "<!DOCTYPE w><workbook><sheet/></workbook>"}}},
       XlError::BrokenFile,
       {}},
  };
  for (const auto& c : cases) {
    const auto got = read_book(build_zip(c.zip));
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << " " << xl_error_code(got.error());
    std::vector<std::string> names;
    for (const auto& s : got->sheets) {
      names.push_back(s.name);
      EXPECT_EQ(s.rows, (std::vector<Row>{{Number{7}}})) << c.what;
    }
    EXPECT_EQ(names, c.names) << c.what;
  }
}

// Entries around the 16 MiB that are inflated before the declared size is
// taken whole: the output is the same on both sides of it, and a declared
// size that is one byte off either way is still caught past it.
TEST(WorkbookReader, InflatesEntriesPastTheFirstBuffer) {
  constexpr std::size_t kFirst = 16u << 20;
  // A random block repeated farther apart than the deflate window reaches:
  // it compresses about 2:1, well inside the ratio bound.
  std::minstd_rand rng(7);
  std::string block(100'000, '\0');
  for (char& c : block) c = static_cast<char>('a' + rng() % 16);
  std::string data;
  while (data.size() < kFirst + 4'096) data += block;
  const struct {
    std::size_t size;
    std::vector<std::int64_t> declared_offs;  // 0 reads back; others are too much data
  } cases[] = {{kFirst, {0, 1}}, {kFirst + 1, {0, -1, 1}}, {data.size(), {0}}};
  for (const auto& c : cases) {
    const std::string part = data.substr(0, c.size);
    const std::string stream = testing::raw_deflate(part, 1);
    for (const std::int64_t off : c.declared_offs) {
      TestZip zip{.entries = {{.name = "big", .data = part, .deflate = true, .stream = stream}}};
      zip.entries[0].uncompressed_size = static_cast<std::uint32_t>(static_cast<std::int64_t>(c.size) + off);
      const std::string bytes = build_zip(zip);
      const auto archive = open_zip_archive(bytes, ReadLimits{});
      ASSERT_TRUE(archive) << c.size;
      const auto got = read_zip_entry(*archive, "big");
      if (off != 0) {
        ASSERT_FALSE(got) << c.size << " " << off;
        EXPECT_EQ(got.error(), XlError::TooMuchData) << c.size << " " << off;
        continue;
      }
      ASSERT_TRUE(got && *got) << c.size;
      EXPECT_TRUE(**got == part) << c.size;
    }
  }
}

// The parts of a binary workbook as Excel saves one: content types and
// relationships in XML, the workbook and its parts as binary records (each
// begins with a record type such as 0x83 0x01, the start of a book).
TestZip binary_workbook(const std::string& main_part) {
  const std::string office = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
  return TestZip{.entries = {
      {.name = "[Content_Types].xml",
       .data = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
               R"(<Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>)"
               R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
               R"(<Override PartName="/xl/worksheets/sheet1.bin" ContentType="application/vnd.ms-excel.worksheet"/>)"
               R"(</Types>)",
       .deflate = true},
      {.name = "_rels/.rels",
       .data = "<Relationships><Relationship Id=\"rId1\" Type=\"" + office + "\" Target=\"" + main_part +
               "\"/></Relationships>",
       .deflate = true},
      {.name = main_part, .data = std::string("\x83\x01\x00\x80\x01\x2a\x00\x00\x00\x00", 10) + "xl\x00",
       .deflate = true},
      {.name = "xl/_rels/" + main_part.substr(3) + ".rels",
       .data = R"(<Relationships><Relationship Id="rId1" Type="http://x/worksheet" Target="worksheets/sheet1.bin"/></Relationships>)",
       .deflate = true},
      {.name = "xl/worksheets/sheet1.bin", .data = std::string("\x81\x01\x00\x93\x01\x17", 6), .deflate = true},
      {.name = "xl/styles.bin", .data = std::string("\x96\x04\x00", 3), .deflate = true},
      {.name = "xl/sharedStrings.bin", .data = std::string("\x9f\x01\x08", 3), .deflate = true},
      {.name = "docProps/app.xml", .data = "<Properties/>", .deflate = true},
  }};
}

TEST(WorkbookReader, BinaryWorkbooksAreUnsupported) {
  const struct {
    const char* what;
    TestZip zip;
    XlError error;
  } cases[] = {
      {"a binary workbook as saved", binary_workbook("xl/workbook.bin"), XlError::UnsupportedFormat},
      {"its main part under another name", binary_workbook("xl/book.bin"), XlError::UnsupportedFormat},
      {"a main part of text without markup",
       TestZip{.entries = {{.name = "[Content_Types].xml", .data = "<Types/>"},
                           {.name = "_rels/.rels",
                            .data = R"(<Relationships><Relationship Type="http://x/officeDocument" Target="xl/main.txt"/></Relationships>)"},
                           {.name = "xl/main.txt", .data = "sheet one, sheet two"}}},
       XlError::UnsupportedFormat},
      // Markup without sheets stays what it was.
      {"a main part of white space", TestZip{.entries = {{.name = "xl/workbook.xml", .data = " \r\n"}}},
       XlError::EmptyFile},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(build_zip(c.zip)), c.error) << c.what;
}

// Part names compare without regard to ASCII case, as some writers store
// "xl/SharedStrings.xml" where the relationship says "sharedStrings.xml".
TEST(WorkbookReader, PartNamesIgnoreCase) {
  const std::string strings = "<sst><si><t>alpha</t></si></sst>";
  const std::string sheet = R"(<sheetData><row r="1"><c t="s"><v>0</v></c></row></sheetData>)";
  const auto book = [&](std::vector<TestEntry> parts) {
    TestZip zip{.entries = {{.name = "[Content_Types].xml", .data = "<Types/>"},
                            {.name = "xl/workbook.xml", .data = R"(<workbook><sheet name="A" r:id="r1"/></workbook>)"},
                            {.name = "xl/_rels/workbook.xml.rels",
                             .data = R"(<Relationships><Relationship Id="r1" Type="http://x/worksheet" Target="worksheets/sheet1.xml"/>)"
                                     R"(<Relationship Id="r2" Type="http://x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"}}};
    for (auto& p : parts) zip.entries.push_back(std::move(p));
    return build_zip(zip);
  };
  const struct {
    const char* what;
    std::string bytes;
    std::optional<XlError> error;
  } cases[] = {
      {"shared strings in other case",
       book({{.name = "xl/SharedStrings.xml", .data = strings, .deflate = true},
             {.name = "xl/worksheets/sheet1.xml", .data = sheet}}),
       std::nullopt},
      {"a worksheet and its folder in other case",
       book({{.name = "xl/sharedStrings.xml", .data = strings}, {.name = "XL/Worksheets/Sheet1.XML", .data = sheet}}),
       std::nullopt},
      {"the exact name wins over one in other case",
       book({{.name = "xl/sharedstrings.xml", .data = "<sst><si><t>beta</t></si></sst>"},
             {.name = "xl/sharedStrings.xml", .data = strings},
             {.name = "xl/worksheets/sheet1.xml", .data = sheet}}),
       std::nullopt},
      {"two names in other case: neither is taken",
       book({{.name = "xl/sharedStrings.xml", .data = strings},
             {.name = "xl/worksheets/Sheet1.xml", .data = sheet},
             {.name = "xl/worksheets/SHEET1.xml", .data = sheet}}),
       XlError::BrokenFile},
  };
  for (const auto& c : cases) {
    const auto got = read_book(c.bytes);
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << " " << xl_error_code(got.error());
    EXPECT_EQ(got->sheets.at(0).rows, (std::vector<Row>{{Text{"alpha"}}})) << c.what;
  }
  // Two sheets naming one part in two spellings would read it twice.
  TestZip twice{.entries = {{.name = "xl/workbook.xml",
                             .data = R"(<workbook><sheet name="A" r:id="r1"/><sheet name="B" r:id="r2"/></workbook>)"},
                            {.name = "xl/_rels/workbook.xml.rels",
                             .data = R"(<Relationships><Relationship Id="r1" Target="worksheets/sheet1.xml"/>)"
                                     R"(<Relationship Id="r2" Target="worksheets/SHEET1.xml"/></Relationships>)"},
                            {.name = "xl/worksheets/Sheet1.xml", .data = kSheet}}};
  EXPECT_EQ(error_of(build_zip(twice)), XlError::BrokenFile);
}

// Text as other programs save it: XML line ends are normalised as every XML
// reader does, while a CR written as a reference or a spreadsheet escape stays.
TEST(WorkbookReader, LineEndsInTexts) {
  TestZip zip = workbook_zip({"<sheetData><row r=\"1\">"
                              "<c t=\"inlineStr\"><is><t>one\r\ntwo\rthree\n</t></is></c>"
                              "<c t=\"s\"><v>0</v></c>"
                              "<c t=\"inlineStr\"><is><t>kept&#13;&#xD;\r\n_x000D_</t></is></c>"
                              "<c t=\"str\"><v><![CDATA[a\r\nb]]></v></c>"
                              "</row></sheetData>"},
                             "<sst><si><t>x\r\ny</t></si></sst>");
  zip.entries[1].data = "<workbook><sheets><sheet name=\"Line\r\nends\" r:id=\"rId1\"/></sheets></workbook>";
  const auto got = read_book(build_zip(zip));
  ASSERT_TRUE(got) << xl_error_code(got.error());
  EXPECT_EQ(got->sheets.at(0).name, "Line\nends");
  EXPECT_EQ(got->sheets.at(0).rows,
            (std::vector<Row>{{Text{"one\ntwo\nthree\n"}, Text{"x\ny"}, Text{"kept\r\r\n\r"}, Text{"a\nb"}}}));
}

TEST(WorkbookReader, SheetStatesStringsStylesAndDates) {
  TestZip zip = workbook_zip({R"(<row r="1"><c t="s"><v>1</v></c><c s="1"><v>1</v></c></row><row r="3"/>)",
                              R"(<row r="2"/>)"},
                             "<sst><si><t>a</t></si><si><t>b</t></si></sst>",
                             R"(<cellXfs><xf/><xf numFmtId="14"/></cellXfs>)");
  zip.entries[1].data = R"(<workbook><workbookPr date1904="1"/><sheets><sheet name="V" state="veryHidden" r:id="rId1"/>)"
                        R"(<sheet name="H" state="hidden" r:id="rId2"/></sheets></workbook>)";
  const auto got = read_book(build_zip(zip));
  ASSERT_TRUE(got) << xl_error_code(got.error());
  EXPECT_EQ(got->file_name, "book.xlsx");
  ASSERT_EQ(got->sheets.size(), 2u);
  EXPECT_TRUE(got->sheets[0].hidden);
  EXPECT_TRUE(got->sheets[1].hidden);
  EXPECT_EQ(got->sheets[0].rows, (std::vector<Row>{{Text{"b"}, Date{1904, 1, 2, 0}}}));
  EXPECT_TRUE(got->sheets[1].rows.empty());
}

TEST(WorkbookReader, PartPaths) {
  const struct {
    std::string_view base, target;
    std::optional<std::string> path;
  } cases[] = {
      {"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl", "../docProps/app.xml", "docProps/app.xml"},
      {"xl", "../../x.xml", std::nullopt},
      {"", "xl/./a//b.xml", "xl/a/b.xml"},
      {"", "..", std::nullopt},
      {"xl", "a/../b.xml", "xl/b.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_part_path(c.base, c.target), c.path) << c.target;
  const std::vector<Relationship> rels{{"1", "http://x/styles", "../../bad"}, {"2", "http://x/styles", "s2.xml"}};
  EXPECT_EQ(part_path_for_type(rels, "xl", "/styles", "xl/styles.xml"), "xl/styles.xml");  // only the first counts
  EXPECT_EQ(part_path_for_type({}, "xl", "/styles", "xl/styles.xml"), "xl/styles.xml");
  EXPECT_EQ(part_path_for_type({rels[1]}, "xl", "/styles", "xl/styles.xml"), "xl/s2.xml");
}

TEST(WorkbookReader, ReadsFilesFromDisk) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vx-xlsx-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "one.csv") << "a";
    const auto text = read_workbook(dir / "one.csv");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->file_name, "one.csv");
    EXPECT_EQ(text->sheets.at(0).name, "one");
    EXPECT_EQ(text->sheets.at(0).rows, (std::vector<Row>{{Text{"a"}}}));

    std::ofstream(dir / "book.xlsx", std::ios::binary) << build_zip(workbook_zip({kSheet}));
    ASSERT_TRUE(read_workbook(dir / "book.xlsx"));

    EXPECT_EQ(read_workbook(dir / "missing.xlsx").error(), XlError::BrokenFile);
    EXPECT_EQ(read_workbook(dir).error(), XlError::BrokenFile);
    // A FIFO answers at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    EXPECT_EQ(read_workbook(dir / "pipe.csv").error(), XlError::BrokenFile);
    // Past 100 MiB, without reading it all.
    std::filesystem::resize_file(dir / "one.csv", 104'857'601);
    EXPECT_EQ(read_workbook(dir / "one.csv").error(), XlError::FileTooLarge);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vx::xlsx
