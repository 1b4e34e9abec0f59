/*
 * Runs the functions that register_sql_functions adds to a connection, inside real statements on
 * an in-memory database. Most tests pass text through call() and compare the text that comes back,
 * which for terms and suffixes is a JSON array. NULL stays NULL in vx_normalize but gives an empty
 * array from the other two. Arguments of a wrong type are reported when the statement runs, not
 * when it is prepared.
 */
#include "vx/db/store/sql_functions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vx::db {
namespace {

class SqlFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open_memory();
    ASSERT_TRUE(c.has_value());
    conn_ = std::move(*c);
    // SQLite registers functions per connection, so this must run on the very connection the tests
    // use.
    ASSERT_TRUE(register_sql_functions(conn_).has_value());
  }

  // The text result of `sql` with one text (or NULL) parameter; none for NULL.
  std::optional<std::string> call(const std::string& sql, std::optional<std::string> arg) {
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st.has_value()) << sql;
    if (!st) return std::nullopt;
    // Statements without a parameter skip the binding, which would fail for an index that doesn't
    // exist.
    if (st->parameter_count() > 0) {
      if (arg) {
        EXPECT_TRUE(st->bind_text(1, *arg).has_value());
      } else {
        EXPECT_TRUE(st->bind_null(1).has_value());
      }
    }
    auto row = st->step();
    EXPECT_TRUE(row.has_value() && *row) << sql;
    // A failed step also ends here as nullopt, but the EXPECT above has by then marked the test as
    // failed, so it can't pass for a NULL result.
    if (!row || !*row || st->column_is_null(0)) return std::nullopt;
    return st->column_text(0);
  }

  Connection conn_;
};

// Two calls in one row must differ, which holds only if SQLite evaluates each call separately. In
// the 36-character form, index 14 follows 8 digits, a hyphen, 4 digits and a hyphen, and holds the
// version digit.
TEST_F(SqlFunctions, Uuid7GivesANewIdAtEveryCall) {
  auto st = conn_.prepare("SELECT vx_uuid7(), vx_uuid7()");
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE(st->step().value_or(false));
  const std::string a = st->column_text(0);
  const std::string b = st->column_text(1);
  EXPECT_NE(a, b);
  for (const auto& id : {a, b}) {
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '7');
  }
}

TEST_F(SqlFunctions, NormalizeMapsNullToNull) {
  EXPECT_EQ(call("SELECT vx_normalize(?1)", std::nullopt), std::nullopt);
  // Covers trimming, inner spaces, lower case and the folding of alef with hamza (U+0623) to plain
  // alef (U+0627).
  EXPECT_EQ(call("SELECT vx_normalize(?1)", "  \u0623\u062D\u0645\u062F  ALI "), "\u0627\u062D\u0645\u062F ali");
}

TEST_F(SqlFunctions, NameTermsGiveEverySuffixOfEveryWord) {
  struct Case {
    std::optional<std::string> input;
    std::string terms;
  };
  // Suffixes stop at two characters, so "abcd" ends with "cd", but a one-letter word is kept
  // whole. A term appears once: in "abc bc" the second word repeats a suffix of the first.
  // No-break and ideographic spaces separate words too, while quotes and backslashes stay in the
  // word and are escaped for JSON.
  const Case cases[] = {
      {"ab", R"(["ab"])"},
      {"abcd", R"(["abcd","bcd","cd"])"},
      {"a", R"(["a"])"},
      {"abc bc", R"(["abc","bc"])"},
      {std::nullopt, "[]"},
      {"", "[]"},
      {" \t\u00A0 ", "[]"},
      {"ab\u00A0cd\u3000ef", R"(["ab","cd","ef"])"},
      {"Ahmed Ali", R"(["ahmed","hmed","med","ed","ali","li"])"},
      // Normalised first, and counted in characters, not bytes.
      {"\u0623\u062D\u0645\u062F", "[\"\u0627\u062D\u0645\u062F\",\"\u062D\u0645\u062F\",\"\u0645\u062F\"]"},
      {"a\"b", R"(["a\"b","\"b"])"},
      {"x\\y", R"(["x\\y","\\y"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("SELECT vx_name_terms(?1)", c.input), c.terms) << c.input.value_or("NULL");
}

// With a word length the terms come from each word's first characters only,
// counted in characters after normalising.
TEST_F(SqlFunctions, BoundedNameTermsIndexEachWordByItsFirstCharacters) {
  struct Case {
    std::string input;
    std::string terms;
  };
  // The cut comes before the suffixes: "abcdef" becomes "abc", which gives "abc" and "bc". With a
  // length of 64, the suffixes run from 64 characters down to 2, hence 63 terms.
  const Case cases[] = {
      {"abcdef xy", R"(["abc","bc","xy"])"},
      {"abc", R"(["abc","bc"])"},
      {"ab", R"(["ab"])"},
      {"\u0623\u062D\u0645\u062F", "[\"\u0627\u062D\u0645\",\"\u062D\u0645\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("SELECT vx_name_terms(?1, 3)", c.input), c.terms) << c.input;
  // A word of a million characters gives 63 terms.
  EXPECT_EQ(call("SELECT json_array_length(vx_name_terms(?1, 64))", std::string(1'000'000, 'q') + "r"), "63");
  // The length must be a positive integer; zero or text fails the statement.
  EXPECT_FALSE(conn_.exec("SELECT vx_name_terms('ab', 0)").has_value());
  EXPECT_FALSE(conn_.exec("SELECT vx_name_terms('ab', 'x')").has_value());
  EXPECT_EQ(name_index_word(std::string(70, 'a')), std::string(64, 'a'));
  EXPECT_EQ(name_index_word("\u0627\u062D"), "\u0627\u062D");
  // Counted in characters: 64 two-byte letters are kept whole.
  std::string arabic;
  // Each letter takes two bytes, so 70 letters make 140 bytes and the cut at 64 letters leaves
  // 128. A cut by bytes would keep only 32 letters.
  for (int i = 0; i < 70; ++i) arabic += "\u062D";
  EXPECT_EQ(name_index_word(arabic).size(), 128u);
}

TEST_F(SqlFunctions, DigitSuffixesGiveTailsOfAtLeastThreeCharacters) {
  struct Case {
    std::optional<std::string> input;
    std::string suffixes;
  };
  // A text of n characters gives n - 2 suffixes once n reaches 3: ten digits give eight, and two
  // give none.
  const Case cases[] = {
      {"1001234567",
       R"(["1001234567","001234567","01234567","1234567","234567","34567","4567","567"])"},
      {"123", R"(["123"])"},
      {"12", "[]"},
      {std::nullopt, "[]"},
      {"", "[]"},
      // Not normalised: Arabic-Indic digits stay as they are, one character each.
      {"\u0661\u0662\u0663", "[\"\u0661\u0662\u0663\"]"},
      {"\u0661\u0662", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("SELECT vx_digit_suffixes(?1)", c.input), c.suffixes) << c.input.value_or("NULL");
  }
}

TEST_F(SqlFunctions, ResultsAreJsonThatSqliteReads) {
  EXPECT_EQ(call("SELECT group_concat(value, '|') FROM json_each(vx_name_terms(?1))", "abc de"), "abc|bc|de");
  // The plus sign counts as a character: 13 characters give 11 suffixes.
  EXPECT_EQ(call("SELECT count(*) FROM json_each(vx_digit_suffixes(?1))", "+201001234567"), "11");
  // JSON forbids raw control characters inside strings, so the 0x01 byte must not reach the result
  // unescaped.
  EXPECT_EQ(call("SELECT json_valid(vx_name_terms(?1))", std::string("a\x01\nb", 4)), "1");
}

TEST_F(SqlFunctions, ArgumentsOtherThanTextOrNullFailTheStatement) {
  for (const std::string fn : {"vx_normalize", "vx_name_terms", "vx_digit_suffixes"}) {
    for (const std::string arg : {"42", "4.5", "x'00ff'"}) {
      const std::string sql = "SELECT " + fn + "(" + arg + ")";
      auto st = conn_.prepare(sql);
      // Preparing succeeds because the argument's type is examined only when the function is
      // called.
      ASSERT_TRUE(st.has_value()) << sql;
      auto row = st->step();
      ASSERT_FALSE(row.has_value()) << sql;
      ASSERT_TRUE(row.error().message.has_value());
      EXPECT_NE(row.error().message->find(fn), std::string::npos) << *row.error().message;
    }
  }
}

TEST_F(SqlFunctions, DeterministicFunctionsAreAllowedInIndexes) {
  // SQLite admits only deterministic functions in index expressions.
  ASSERT_TRUE(conn_.exec("CREATE TABLE t (name TEXT)").has_value());
  // An index stores the results, so changing what one of these functions returns leaves existing
  // entries out of step until the index is rebuilt.
  EXPECT_TRUE(conn_.exec("CREATE INDEX t_norm ON t (vx_normalize(name))").has_value());
  EXPECT_TRUE(conn_.exec("CREATE INDEX t_terms ON t (vx_name_terms(name))").has_value());
  EXPECT_TRUE(conn_.exec("CREATE INDEX t_digits ON t (vx_digit_suffixes(name))").has_value());
  EXPECT_FALSE(conn_.exec("CREATE INDEX t_id ON t (vx_uuid7())").has_value());
}

}  // namespace
}  // namespace vx::db
