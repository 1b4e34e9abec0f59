/*
 * Checks the reader of delimited text with tables of inputs and expected results: splitting into
 * rows, guessing the delimiter, decoding the bytes, naming the sheet and enforcing the bounds.
 * Splitting, decoding and bounds go through read_delimited, which supplies a fixed file name so
 * that a case needs only bytes and, at times, limits. The delimiter guess and the Windows-1256
 * decoder are also called directly, which pins each down apart from the full read. No state passes
 * between the tests, so they can run in any order.
 */
#include "vx/xlsx/delimited.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace vx::xlsx {
namespace {

using Rows = std::vector<Row>;

// The fixed file name is why the splitting test can expect the sheet name "patients" for every
// case.
std::expected<ReadSheet, XlError> read_delimited(std::string_view bytes, const ReadLimits& limits = {}) {
  return read_delimited_text(bytes, "patients.csv", limits);
}

// A null pointer stands for an Empty cell and "" for a Text without characters. The two are
// different values in a comparison, so a case must pick the right one: an unquoted empty field is
// expected as Empty, a quoted one as Text.
Row texts(std::initializer_list<const char*> cells) {
  Row row;
  for (const char* c : cells) {
    if (c == nullptr) {
      row.emplace_back();  // Empty
    } else {
      row.push_back(Text{c});
    }
  }
  return row;
}

// The delimiter is not passed in, so each case also depends on the guess. In "a;b;c\nd,e\nf;g;h\n"
// the ';' stands twice on the first line and twice on the third, while ',' is absent from the
// first, so "d,e" stays one cell.
TEST(DelimitedText, SplitsRowsAndFields) {
  const struct {
    std::string text;
    Rows rows;
  } cases[] = {
      {"a,b\r\nc,d\r\n", {texts({"a", "b"}), texts({"c", "d"})}},
      {"a;b;c\nd;e;f", {texts({"a", "b", "c"}), texts({"d", "e", "f"})}},
      {"a\tb\nc\td", {texts({"a", "b"}), texts({"c", "d"})}},
      {"a|b|c", {texts({"a", "b", "c"})}},
      {"a,b;c", {texts({"a", "b;c"})}},                       // equal score and v: ',' first
      {"a,b\nc;d\ne;f", {texts({"a", "b"}), texts({"c;d"}), texts({"e;f"})}},  // ';' has v = 0
      {"a;b;c\nd,e\nf;g;h\n", {texts({"a", "b", "c"}), texts({"d,e"}), texts({"f", "g", "h"})}},
      {"a,b,c\nd;e\nf;g", {texts({"a", "b", "c"}), texts({"d;e"}), texts({"f;g"})}},  // ';' has v = 0
      {"\"a\"\"b\",c", {texts({"a\"b", "c"})}},
      {"a\"b,c", {texts({"a\"b", "c"})}},
      {"\"a,b\",c", {texts({"a,b", "c"})}},
      {"\"a\nb\",c\nd,e", {texts({"a\nb", "c"}), texts({"d", "e"})}},
      {"\"\",a", {texts({"", "a"})}},
      {"a,\"\"", {texts({"a", ""})}},                         // a quoted empty field stays
      {"a,,b,,", {texts({"a", nullptr, "b"})}},
      {"a\n\nb", {texts({"a"}), {}, texts({"b"})}},
      {"a\n\n\n", {texts({"a"})}},
      {"a", {texts({"a"})}},
      {"a\rb\r\n\rc", {texts({"a"}), texts({"b"}), {}, texts({"c"})}},
      {"\"open", {texts({"open"})}},
      {"\"a\"x,b", {texts({"ax", "b"})}},
      {"\"a\"", {texts({"a"})}},
      {" a , b ", {texts({" a ", " b "})}},
  };
  for (const auto& c : cases) {
    const auto got = read_delimited(c.text);
    ASSERT_TRUE(got) << c.text;
    // Whole rows are compared, so their lengths count too. "a,,b,," must give three cells: the gap
    // before "b" is kept as Empty, and the unquoted empty fields after it are dropped.
    EXPECT_EQ(got->rows, c.rows) << c.text;
    EXPECT_EQ(got->name, "patients");
    EXPECT_FALSE(got->hidden);
  }
}

TEST(DelimitedText, GuessesFromThirtyNonBlankLines) {
  const struct {
    std::string text;
    char delimiter;
  } cases[] = {
      {"a,b\r\nc,d\r\n", ','},
      {"a;b;c\nd;e;f", ';'},
      {"a\tb\nc\td", '\t'},
      {"a|b", '|'},
      {"plain", ','},
      {"a,b;c", ','},
      {"\"a;b\",c", ','},
      {"a,b,c;d\ne;f\ng;h", ';'},  // ',' v 2 score 1; ';' v 1 score 3
      {"a,b;c\n\n   \ne;f\n", ';'},  // blank lines are no sample
      {"a,b;c;d\ne;f,g,h", ';'},  // equal scores: the larger v
  };
  // A delimiter is judged by how many lines repeat its count from the first line. In
  // "a,b,c;d\ne;f\ng;h" the ',' count of 2 holds for one line and the ';' count of 1 for three, so
  // ';' wins although ',' is more frequent on the first line.
  for (const auto& c : cases) EXPECT_EQ(guess_delimiter(c.text), c.delimiter) << c.text;
  // Lines past the thirtieth non-blank one do not count.
  std::string text = "a;b,c\n";
  // With the first line these make exactly thirty non-blank lines, each with one ','. The blank
  // lines between them must not use up the sample.
  for (int i = 0; i < 29; ++i) text += "x,y\n\n";
  // If these lines were sampled, ';' would match on 51 lines against 30 for ',' and the guess
  // would flip.
  for (int i = 0; i < 50; ++i) text += "x;y\n";
  EXPECT_EQ(guess_delimiter(text), ',');
}

// Inputs with a NUL byte are built with an explicit length, since a plain literal would end at the
// first NUL. The literal "\xFF\xFE" is kept apart from the "a" after it because 'a' is a hex digit
// and would be read as part of the escape.
TEST(DelimitedText, DecodesTheFileText) {
  const struct {
    std::string bytes;
    std::optional<std::string> cell;
    std::optional<XlError> error;
  } cases[] = {
      {"\xEF\xBB\xBF\xD8\xB3", "\xD8\xB3", std::nullopt},
      {"\xEF\xBB\xBF\xFF", std::nullopt, XlError::NotASpreadsheet},
      {std::string("\xFF\xFE" "a\0\x33\x06", 6), "a\xD8\xB3", std::nullopt},
      {std::string("\xFF\xFE" "a\0\x33", 5), std::nullopt, XlError::NotASpreadsheet},
      {std::string("\xFE\xFF\0a\x06\x33", 6), "a\xD8\xB3", std::nullopt},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80", std::nullopt},
      {std::string("\xFE\xFF\xD8\x3D\0a", 6), std::nullopt, XlError::NotASpreadsheet},
      {std::string("\xFE\xFF\xDE\x00", 4), std::nullopt, XlError::NotASpreadsheet},
      {std::string("\xFE\xFF\xD8\x3D", 4), std::nullopt, XlError::NotASpreadsheet},
      {std::string("a\0b", 3), std::nullopt, XlError::NotASpreadsheet},
      {"\xC7", "\xD8\xA7", std::nullopt},  // Windows-1256 ALEF
      {"\xD8\xB3", "\xD8\xB3", std::nullopt},
      {" \r\n\t\n", std::nullopt, XlError::EmptyFile},
      {"\xEF\xBB\xBF \xC2\xA0", std::nullopt, XlError::EmptyFile},
  };
  for (const auto& c : cases) {
    const auto got = read_delimited(c.bytes);
    if (c.error) {
      // The result must be known to hold an error before error() is called on it. PrintToString
      // keeps NULs and other unprintable bytes readable in the failure message.
      ASSERT_FALSE(got) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(got.error(), *c.error) << ::testing::PrintToString(c.bytes);
    } else {
      ASSERT_TRUE(got) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(got->rows, (Rows{{Text{*c.cell}}})) << ::testing::PrintToString(c.bytes);
    }
  }
}

// Compares all 256 byte values with iconv, so a wrong entry shows up as the number of its byte.
TEST(DelimitedText, CodePage1256MatchesTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", "CP1256");
  // iconv_open reports failure as the value -1 cast to iconv_t, not as null.
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    std::size_t in_left = 1, out_left = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &in_left, &outp, &out_left), static_cast<std::size_t>(-1)) << b;
    // iconv moves outp past what it wrote, so the range from out to outp is the converted text.
    // Taking the length from the pointers also makes byte 0 compare as one NUL character instead
    // of an empty string.
    EXPECT_EQ(decode_windows_1256(std::string_view(in, 1)), std::string(out, outp)) << b;
  }
  iconv_close(cd);
}

TEST(DelimitedText, NamesTheSheetAfterTheFile) {
  const struct {
    std::string_view file;
    std::string_view sheet;
  } cases[] = {{"patients.csv", "patients"}, {"a.b.csv", "a.b"}, {".csv", "Sheet1"}, {"", "Sheet1"}, {"data", "data"}};
  // Only the part after the last dot is cut, so "a.b.csv" gives "a.b". A name with nothing before
  // that dot falls back to "Sheet1".
  for (const auto& c : cases) EXPECT_EQ(read_delimited_text("a", c.file, {})->name, c.sheet) << c.file;
}

TEST(DelimitedText, Bounds) {
  // Folds a read into one comparable value: no value means that the read succeeded, otherwise it
  // is the error.
  const auto code = [](const std::string& text, const ReadLimits& limits = {}) -> std::optional<XlError> {
    const auto got = read_delimited(text, limits);
    if (got) return std::nullopt;
    return got.error();
  };
  // Every field is bounded, inside quotes or not; one row over the bound is
  // too much data, not too many rows.
  EXPECT_EQ(code(std::string(400'000, 'a')), std::nullopt);
  // The bound is 400,000 characters in a field: that many pass and one more fails.
  EXPECT_EQ(code(std::string(400'001, 'a')), XlError::TooMuchData);
  EXPECT_EQ(code("\"" + std::string(400'000, 'a') + "\""), std::nullopt);
  EXPECT_EQ(code("\"" + std::string(400'001, 'a')), XlError::TooMuchData);
  EXPECT_EQ(code("\"x\n" + std::string(1'000'000, 'a')), XlError::TooMuchData);  // an unclosed quote
  EXPECT_EQ(code("a,b\n" + std::string(5'000'000, 'c') + "\n"), XlError::TooMuchData);  // one huge line
  // 1,023 commas separate 1,024 fields, the widest row accepted. The extra comma in the second
  // check makes 1,025.
  std::string fields(1'023, ',');
  EXPECT_EQ(code("a" + fields + "b"), std::nullopt);
  EXPECT_EQ(code("a" + fields + ",b"), XlError::TooManyColumns);
  std::string lines;
  for (int i = 0; i < 300'000; ++i) lines += "a\n";
  EXPECT_EQ(code(lines), std::nullopt);
  EXPECT_EQ(code(lines + "a\n"), XlError::TooManyRows);
  EXPECT_EQ(code(lines + "a"), XlError::TooManyRows);  // no final line break
  // Rows and cells count under the read's budget: 2 rows and 3 cells here.
  EXPECT_EQ(code("a,b\nc", ReadLimits{.max_cells = 5}), std::nullopt);
  EXPECT_EQ(code("a,b\nc", ReadLimits{.max_cells = 4}), XlError::TooMuchData);
  // Only the field contents are charged: "ab" and "cd" make 4 bytes, and the comma costs nothing.
  EXPECT_EQ(code("ab,cd", ReadLimits{.max_text_bytes = 4}), std::nullopt);
  EXPECT_EQ(code("ab,cde", ReadLimits{.max_text_bytes = 4}), XlError::TooMuchData);
}

}  // namespace
}  // namespace vx::xlsx
