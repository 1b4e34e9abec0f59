/*
 * Tests write_xlsx and the functions around it in three ways: against exact strings and record
 * fields, by reading the result back with read_workbook_bytes, and with the system's unzip. Fixed
 * books come from sheet_named and book_of, while RandomBook draws whole workbooks from a seed that
 * failing checks print. Package opens a written file so that a test can look at one part of it.
 * The round trips compare with testing::expected_sheet and testing::carried instead of the raw
 * input, because some texts and names do not come back exactly as they were given.
 */
#include "vx/xlsx/workbook_writer.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/zip_reader.hpp"
#include "round_trip.hpp"

namespace vx::xlsx {
namespace {

namespace o = vx::xlsx::output;

// The two columns matter, since a sheet without columns is refused. Rows made through the count
// hold no cells, yet they still count as rows in the filter range.
OutputSheet sheet_named(std::string name, std::size_t rows = 0) {
  OutputSheet sheet;
  sheet.name = std::move(name);
  sheet.columns = {OutputColumn{"a", 10, false, ColumnKind::Text}, OutputColumn{"b", 10, false, ColumnKind::Text}};
  sheet.rows.resize(rows);
  return sheet;
}

OutputWorkbook book_of(std::vector<std::string> names) {
  OutputWorkbook book;
  for (auto& n : names) book.sheets.push_back(sheet_named(std::move(n)));
  return book;
}

// The parts of a written package, inflated back with the reader's container.
struct Package {
  std::string bytes;
  ZipArchive archive;

  explicit Package(std::string written) : bytes(std::move(written)) {
    // Opens the member, not the parameter, which has already been moved from.
    auto opened = open_zip_archive(bytes, ReadLimits{});
    EXPECT_TRUE(opened);
    archive = std::move(*opened);
  }
  // The result has two layers, and both must hold a value. Otherwise the check fails and an empty
  // string is returned, so the caller's own comparisons still run.
  std::string part(std::string_view name) const {
    auto got = read_zip_entry(archive, name);
    EXPECT_TRUE(got && *got) << name;
    return got && *got ? **got : std::string();
  }
};

Package write(const OutputWorkbook& book) {
  auto bytes = write_xlsx(book);
  EXPECT_TRUE(bytes);
  return Package(bytes.value_or(std::string()));
}

TEST(WorkbookWriter, SheetCountBounds) {
  OutputWorkbook book;
  EXPECT_EQ(write_xlsx(book).error(), XlError::BrokenFile);
  // Equal names are no error here, because the writer makes them unique. The accepted limit is 200
  // sheets, and the 201st below is refused.
  for (int i = 0; i < 200; ++i) book.sheets.push_back(sheet_named("s"));
  EXPECT_TRUE(write_xlsx(book));
  book.sheets.push_back(sheet_named("s"));
  EXPECT_EQ(write_xlsx(book).error(), XlError::BrokenFile);
  // The sheet count is valid this time, so the error comes from the missing columns.
  OutputWorkbook no_column;
  no_column.sheets.push_back(OutputSheet{});
  EXPECT_EQ(write_xlsx(no_column).error(), XlError::BrokenFile);
}

TEST(WorkbookWriter, MakesSheetNamesValidAndUnique) {
  const std::string long_name = "abcdefghijklmnopqrstuvwxyz0123456789";  // 36 characters
  // 35 letters of two bytes each, 70 bytes in all. The expected 62 bytes are 31 letters, so the
  // limit counts characters and not bytes.
  const std::string arabic_31 = [] {
    std::string s;
    for (int i = 0; i < 35; ++i) s += "\xD8\xB3";
    return s;
  }();
  // The suffix counts towards the 31 characters: the second long name keeps 27 and gains the 4 of
  // " (2)". The number rises until the name is free, so the third "patients" gets (3). A name that
  // an earlier suffix has taken is suffixed in turn: after "a" and "a", the sheet "a (2)" becomes
  // "a (2) (2)". A name with nothing left after trimming becomes "Sheet".
  const struct {
    std::vector<std::string> wanted;
    std::vector<std::string> names;
  } cases[] = {
      {{"Visits/2024"}, {"Visits 2024"}},
      {{"  [x]  "}, {"x"}},
      {{"'word'"}, {"word"}},
      {{"?"}, {"Sheet"}},
      {{"'''"}, {"Sheet"}},
      {{"' a '"}, {" a "}},  // white space uncovered by the apostrophes stays
      {{"\xC2\xA0name\xE3\x80\x80"}, {"name"}},
      {{"Patients", "PATIENTS", "patients"}, {"Patients", "PATIENTS (2)", "patients (3)"}},
      {{"É", "é"}, {"É", "é"}},  // only ASCII letters fold
      {{long_name, long_name + "!"}, {long_name.substr(0, 31), long_name.substr(0, 27) + " (2)"}},
      {{arabic_31}, {arabic_31.substr(0, 62)}},
      {{"", "Sheet"}, {"Sheet", "Sheet (2)"}},
      {{"a", "a", "a (2)"}, {"a", "a (2)", "a (2) (2)"}},
      {{"_META"}, {"_META"}},  // no "_meta" sheet without meta pairs
  };
  for (const auto& c : cases) EXPECT_EQ(final_sheet_names(book_of(c.wanted)), c.names) << c.wanted.front();
  // With meta pairs, "_meta" is reserved for the added sheet. The clash ignores ASCII case, so the
  // caller's "_META" gives way. The added sheet itself is not in the returned list.
  OutputWorkbook with_meta = book_of({"_META", "Data"});
  with_meta.meta = {{"export", "1"}};
  EXPECT_EQ(final_sheet_names(with_meta), (std::vector<std::string>{"_META (2)", "Data"}));
}

TEST(WorkbookWriter, WritesTheWorkbookParts) {
  OutputWorkbook book = book_of({"O'Brien & <Co>", "Second"});
  // Three rows and the header end the filter range at row 4, hence $A$1:$B$4 below. The second
  // sheet has only its header and ends at row 1.
  book.sheets[0].rows.resize(3);
  book.meta = {{"kind", "export"}, {"version", "1"}};
  const Package p = write(book);
  const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
  const std::string rels = p.part("_rels/.rels");
  // Exact sizes and offsets pin the fixed text without repeating it here. A change to that text
  // has to update these numbers.
  EXPECT_EQ(rels.size(), 295u);
  EXPECT_EQ(p.part("xl/styles.xml").size(), 1'805u);
  const std::string types = p.part("[Content_Types].xml");
  EXPECT_EQ(types.find("<Override PartName=\"/xl/worksheets/sheet1.xml\""), 535u);
  // Sheet 3 is the added "_meta" sheet, after the two sheets of the book.
  EXPECT_NE(types.find("/xl/worksheets/sheet3.xml"), std::string::npos);
  EXPECT_TRUE(types.ends_with("+xml\"/></Types>"));
  const std::string workbook = p.part("xl/workbook.xml");
  EXPECT_EQ(workbook.find("<sheet "), 255u);
  // Compares everything from the first sheet to the end of the part. The apostrophe is doubled
  // only inside the quoted sheet name of a range, while & and < are escaped in both places.
  // "_meta" gets no defined name, although its own part has a filter.
  EXPECT_EQ(workbook.substr(255),
            R"(<sheet name="O'Brien &amp; &lt;Co&gt;" sheetId="1" r:id="rId1"/>)"
            R"(<sheet name="Second" sheetId="2" r:id="rId2"/>)"
            R"(<sheet name="_meta" sheetId="3" state="veryHidden" r:id="rId3"/></sheets><definedNames>)"
            R"(<definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'O''Brien &amp; &lt;Co&gt;'!$A$1:$B$4</definedName>)"
            R"(<definedName name="_xlnm._FilterDatabase" localSheetId="1" hidden="1">'Second'!$A$1:$B$1</definedName>)"
            R"(</definedNames></workbook>)");
  const std::string workbook_rels = p.part("xl/_rels/workbook.xml.rels");
  EXPECT_EQ(workbook_rels.find("<Relationship "), 139u);
  // The styles relationship takes the id after the last sheet: rId4 with three sheets, and rId2
  // for the single sheet further down.
  EXPECT_TRUE(workbook_rels.ends_with(
      R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"));
  for (const std::string& part : {rels, types, workbook, workbook_rels}) EXPECT_TRUE(part.starts_with(declaration));
  // Row 1 holds the headings, so the second pair, "version", lies in A3 and the filter ends at B3.
  const std::string meta = p.part("xl/worksheets/sheet3.xml");
  EXPECT_NE(meta.find(R"(width="24.00")"), std::string::npos);
  EXPECT_NE(meta.find(R"(<c r="A3" t="inlineStr" s="7"><is><t xml:space="preserve">version</t></is></c>)"),
            std::string::npos);
  EXPECT_NE(meta.find(R"(<autoFilter ref="A1:B3"/>)"), std::string::npos);

  const Package plain = write(book_of({"Only"}));
  // Five fixed parts and one worksheet; without meta pairs no further sheet is added.
  EXPECT_EQ(plain.archive.entries.size(), 6u);
  EXPECT_EQ(plain.part("xl/workbook.xml").find("_meta"), std::string::npos);
  EXPECT_NE(plain.part("xl/_rels/workbook.xml.rels").find(R"(Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles")"),
            std::string::npos);
}

// Reads little-endian: the bytes 0x50 0x4B give 0x4B50. The casts through unsigned char keep a
// byte of 0x80 or more from becoming negative where char is signed.
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The upper half is widened before the shift, since a uint16_t would be promoted to int, and a
// value from 0x8000 up would not fit after moving 16 bits.
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16; }

// Walks the archive from its first byte to its last with one running offset, so a gap or a stray
// byte between records makes the next signature check fail.
TEST(WorkbookWriter, TheArchiveRecordByRecord) {
  OutputWorkbook book = book_of({"A", "B"});
  book.sheets[0].rows.push_back({o::Text{"x"}});
  const std::string bytes = write_xlsx(book).value();
  EXPECT_EQ(write_xlsx(book).value(), bytes);  // the same bytes each time

  const std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                          "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                          "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"};
  // What a local header says, kept to be compared with the directory record of the same part.
  struct Local {
    std::size_t offset;
    std::uint16_t method;
    std::uint32_t crc, compressed, size;
  };
  std::vector<Local> locals;
  std::size_t at = 0;
  for (const std::string& name : names) {
    ASSERT_EQ(u32(bytes, at), 0x04034B50u) << name;
    EXPECT_EQ(u16(bytes, at + 4), 20);
    EXPECT_EQ(u16(bytes, at + 6), 0x0800);
    const std::uint16_t method = u16(bytes, at + 8);
    EXPECT_EQ(u16(bytes, at + 10), 0);
    // Time and date are constants, which the byte-for-byte comparison of two writes depends on.
    EXPECT_EQ(u16(bytes, at + 12), 0x21);
    const Local local{at, method, u32(bytes, at + 14), u32(bytes, at + 18), u32(bytes, at + 22)};
    ASSERT_EQ(u16(bytes, at + 26), name.size());
    EXPECT_EQ(u16(bytes, at + 28), 0);
    EXPECT_EQ(bytes.substr(at + 30, name.size()), name);
    const std::string data = bytes.substr(at + 30 + name.size(), local.compressed);
    std::string plain(local.size, '\0');
    // Parts of more than 64 bytes are deflated and smaller ones are stored.
    if (method == 8) {
      std::size_t got = 0;
      libdeflate_decompressor* d = libdeflate_alloc_decompressor();
      EXPECT_EQ(libdeflate_deflate_decompress(d, data.data(), data.size(), plain.data(), plain.size(), &got),
                LIBDEFLATE_SUCCESS);
      libdeflate_free_decompressor(d);
      // When given a place for the count, libdeflate also reports success for output shorter than
      // the buffer, so the length needs its own check.
      EXPECT_EQ(got, local.size);
      EXPECT_GT(local.size, 64u);
    } else {
      EXPECT_EQ(method, 0);
      EXPECT_LE(local.size, 64u);
      plain = data;
    }
    EXPECT_EQ(libdeflate_crc32(0, plain.data(), plain.size()), local.crc) << name;
    locals.push_back(local);
    // The header has 30 fixed bytes and, as checked above, no extra field. The first name has 19
    // characters, so its data starts at byte 49.
    at += 30 + name.size() + local.compressed;
  }
  const std::size_t directory = at;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(u32(bytes, at), 0x02014B50u);
    EXPECT_EQ(u16(bytes, at + 4), 20);
    EXPECT_EQ(u16(bytes, at + 6), 20);
    EXPECT_EQ(u16(bytes, at + 8), 0x0800);
    EXPECT_EQ(u16(bytes, at + 10), locals[i].method);
    EXPECT_EQ(u16(bytes, at + 12), 0);
    EXPECT_EQ(u16(bytes, at + 14), 0x21);
    EXPECT_EQ(u32(bytes, at + 16), locals[i].crc);
    EXPECT_EQ(u32(bytes, at + 20), locals[i].compressed);
    EXPECT_EQ(u32(bytes, at + 24), locals[i].size);
    EXPECT_EQ(u16(bytes, at + 28), names[i].size());
    // Two of these are the lengths of the extra field and the comment. Both must be 0 for the step
    // of 46 bytes and the name to reach the next record.
    for (std::size_t f : {30, 32, 34, 36}) EXPECT_EQ(u16(bytes, at + f), 0);
    EXPECT_EQ(u32(bytes, at + 38), 0u);
    EXPECT_EQ(u32(bytes, at + 42), locals[i].offset);
    EXPECT_EQ(bytes.substr(at + 46, names[i].size()), names[i]);
    at += 46 + names[i].size();
  }
  ASSERT_EQ(u32(bytes, at), 0x06054B50u);
  EXPECT_EQ(u16(bytes, at + 4), 0);
  EXPECT_EQ(u16(bytes, at + 6), 0);
  EXPECT_EQ(u16(bytes, at + 8), names.size());
  EXPECT_EQ(u16(bytes, at + 10), names.size());
  // The offset now stands at the end record, so the difference is the length of the whole
  // directory.
  EXPECT_EQ(u32(bytes, at + 12), at - directory);
  EXPECT_EQ(u32(bytes, at + 16), directory);
  EXPECT_EQ(u16(bytes, at + 20), 0);
  EXPECT_EQ(at + 22, bytes.size());
}

// Every draw advances the one generator, so adding, removing or reordering draws changes the books
// that the seeds stand for. The standard library's distributions also differ between
// implementations, so a seed gives the same book only with the same one.
class RandomBook {
 public:
  explicit RandomBook(unsigned seed) : rng_(seed) {}

  std::string text() {
    // Pieces are meant to meet: "_x00", "7", "7" and "_x005F_" in a row contain "_x0077_", which
    // looks like an escape though no single piece holds it. Others are control characters and code
    // points that XML 1.0 does not allow.
    static const char* const kPieces[] = {"a", "Z", "7", " ", "\xD8\xB3", "\xD9\x84\xD9\x8A", "=", "+", "-", "@",
                                          "'", "''", "\t", "\r", "\n", "\x01", "\x0B", "_x0041_", "_x005F_", "_xD800_",
                                          "_x00", "\xEF\xBF\xBF", "\xEF\xBF\xBE", "&", "<", "\"", "\xF0\x9F\xA6\xB7"};
    std::string out;
    const int n = pick(0, 6);
    for (int i = 0; i < n; ++i) out += kPieces[pick(0, std::size(kPieces) - 1)];
    return out;
  }

  OutputCell cell() {
    // Nine equally likely values: dates take 5 and 6, and 8 falls to the default, so dates and
    // texts each come up twice as often as the other kinds.
    switch (pick(0, 8)) {
      case 0:
        return o::Empty{};
      case 1:
        return o::Text{text()};
      case 2:
        // The product is at most 10^12 either way, far from overflow and still exact as a double.
        return o::Integer{static_cast<std::int64_t>(pick(-1'000'000, 1'000'000)) * pick(1, 1'000'000)};
      case 3:
        return o::Number{std::uniform_real_distribution<double>(-1e9, 1e9)(rng_) / std::pow(10.0, pick(0, 12))};
      case 4:
        return o::Bool{pick(0, 1) == 1};
      case 5:
      case 6: {
        const auto d = testing::date_after_1900(static_cast<std::uint64_t>(pick(0, testing::kLastDayAfter1900)));
        if (pick(0, 1) == 0) return d;
        // 86,399 is the last second of a day, 24 * 3,600 - 1.
        return o::DateTime{d.year, d.month, d.day, static_cast<std::uint32_t>(pick(0, 86'399))};
      }
      case 7:
        return o::Money{static_cast<std::int64_t>(pick(-1'000'000, 1'000'000)) * pick(1, 100'000)};
      default:
        return o::Text{text()};
    }
  }

  OutputWorkbook book() {
    OutputWorkbook book;
    const int sheets = pick(1, 4);
    for (int s = 0; s < sheets; ++s) {
      OutputSheet sheet;
      // May be empty, repeated or full of forbidden characters; the names to expect come from
      // final_sheet_names.
      sheet.name = text();
      sheet.right_to_left = pick(0, 1) == 1;
      const int columns = pick(1, 6);
      for (int c = 0; c < columns; ++c) {
        sheet.columns.push_back(
            OutputColumn{text(), static_cast<double>(pick(0, 100)), pick(0, 3) == 0, static_cast<ColumnKind>(pick(0, 6))});
      }
      const int rows = pick(0, 12);
      for (int r = 0; r < rows; ++r) {
        std::vector<OutputCell> row;
        // Rows may be empty, shorter than the columns or up to two cells longer.
        const int cells = pick(0, columns + 2);
        for (int c = 0; c < cells; ++c) row.push_back(cell());
        sheet.rows.push_back(std::move(row));
      }
      book.sheets.push_back(std::move(sheet));
    }
    if (pick(0, 1) == 1) {
      const int pairs = pick(1, 3);
      for (int i = 0; i < pairs; ++i) book.meta.emplace_back(text(), text());
    }
    return book;
  }

 private:
  // Both ends are included, so an index needs the size minus 1 as its upper end.
  std::int64_t pick(std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_); }

  std::mt19937_64 rng_;
};

TEST(WorkbookWriter, RandomWorkbooksReadBackEqual) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const OutputWorkbook book = RandomBook(seed).book();
    const auto bytes = write_xlsx(book);
    ASSERT_TRUE(bytes) << seed;
    auto read = read_workbook_bytes(*bytes, "book.xlsx", ReadLimits{});
    ASSERT_TRUE(read) << seed << " " << xl_error_code(read.error());
    std::vector<ReadSheet> expected;
    const auto names = final_sheet_names(book);
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      expected.push_back(testing::expected_sheet(book.sheets[i], testing::carried(names[i]), false));
    }
    // The added sheet is built by hand as an ordinary one with two text columns, and is expected
    // last.
    if (!book.meta.empty()) {
      OutputSheet meta;
      meta.columns = {OutputColumn{"key"}, OutputColumn{"value"}};
      for (const auto& [k, v] : book.meta) meta.rows.push_back({o::Text{k}, o::Text{v}});
      expected.push_back(testing::expected_sheet(meta, "_meta", true));
    }
    // Stops here on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(read->sheets.size(), expected.size()) << seed;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(read->sheets[i].name, expected[i].name) << seed;
      EXPECT_EQ(read->sheets[i].hidden, expected[i].hidden) << seed;
      EXPECT_EQ(testing::unguarded(read->sheets[i].rows), expected[i].rows) << seed << " sheet " << i;
    }
  }
}

TEST(WorkbookWriter, GuardedAndEscapedTextsRoundTrip) {
  // Mixes texts that look like escapes, start with a formula sign, already start with an
  // apostrophe, or hide the sign behind a control character.
  const std::string texts[] = {"_x0041_", "'-5 mm", "'=x", "''+1", "=x", "'", "'a", "\x01=x", "'\x01-x"};
  OutputWorkbook book = book_of({"T"});
  for (const auto& t : texts) book.sheets[0].rows.push_back({o::Text{t}});
  const auto read = read_workbook_bytes(write_xlsx(book).value(), "t.xlsx", ReadLimits{});
  ASSERT_TRUE(read);
  const auto& rows = read->sheets.at(0).rows;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    // Row 0 is the heading, so text i is in row i + 1. The type is the reader's Text, not the
    // writer's o::Text used above.
    const auto* t = std::get_if<vx::xlsx::Text>(&rows.at(i + 1).at(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(unguard_cell_text(t->text), testing::carried(texts[i])) << texts[i];
  }
}

TEST(WorkbookWriter, WrittenFilesPassUnzip) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  // The process id keeps test runs at the same time from overwriting each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("vx-xlsx-unzip-" + std::to_string(::getpid()) + ".xlsx");
  for (unsigned seed = 1; seed <= 5; ++seed) {
    OutputWorkbook book = RandomBook(seed * 7).book();
    book.sheets.push_back(sheet_named("tiny"));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // unzip opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << write_xlsx(book).value();
    EXPECT_EQ(std::system(("unzip -tq " + path.string() + " >/dev/null").c_str()), 0) << seed;
  }
  std::filesystem::remove(path);
}

TEST(WorkbookWriter, ExportLabelsAndPhonePieces) {
  const std::map<std::string, std::string, std::less<>> labels{{"name", "  Name  "}, {"blank", " \n"}};
  // A label is trimmed, and one that is blank after trimming counts as missing. The fallback is
  // returned untouched, spaces included.
  EXPECT_EQ(export_label(labels, "name", "x"), "Name");
  EXPECT_EQ(export_label(labels, "blank", " fallback "), " fallback ");
  EXPECT_EQ(export_label(labels, "missing", "fb"), "fb");
  // The +20 in front becomes a 0. Pieces are split at each ";" and empty ones are kept, so " bad
  // ;;" gives three, the first with its spaces.
  EXPECT_EQ(export_phone_pieces("+201012345678;x"), (std::vector<std::string>{"01012345678", "x"}));
  EXPECT_EQ(export_phone_pieces("x;"), (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(export_phone_pieces(" bad ;;"), (std::vector<std::string>{" bad ", "", ""}));
}

}  // namespace
}  // namespace vx::xlsx
