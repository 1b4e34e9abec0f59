// Patient search: how each kind of query is recognised and ranked, merged
// patients answered as their survivors, and every statement an index search.

#include "vx/db/patients/patient_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "patient_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// A query and the names it finds, in order.
struct SearchCase {
  const char* what;
  std::string query;
  // Names in the form search() gives them, joined by ", "; an empty string means nothing was
  // found.
  std::string answer;
};

// The patients' numbers overlap: 1234567 is one patient's file number, the start of another's
// national id and a part of two phones. One query can thus show both which kinds of match are made
// and how they rank.
class PatientSearchTest : public PatientFixture {
 protected:
  void SetUp() override {
    PatientFixture::SetUp();
    std::int64_t step_ms = 0;
    // A file number or national id that is not given leaves its column out of the insert. The
    // clock is moved before the patient is added, so each patient gets a later time than the one
    // before.
    const auto p = [&](int n, std::optional<int> file, const char* name, std::optional<std::string> nid = {},
                       std::vector<std::string> phones = {}) {
      ColumnValues cols = {{"name_en", text(name)}};
      if (file) cols.emplace_back("file_number", integer(*file));
      if (nid) cols.emplace_back("national_id", text(*nid));
      // One second apart, so that ordering by updated_at never meets a tie.
      step_ms += 1000;
      db_->set_clock_offset_ms(step_ms);
      add_patient(patient_id(n), cols, phones);
    };
    p(1, 1234, "Sara Ali", {}, {"+201001234567"});
    p(2, 1234567, "Mona Adel");
    p(3, 30, "Phone Holder", {}, {"+201123456789"});
    p(4, 40, "Id Prefix", "12345670000000");
    p(5, 50, "Exact Id", "29001010123467");
    // These 15 digits are the previous patient's 14 and one more. A search by prefix would find
    // both patients, an exact one only the first.
    p(6, 60, "Longer Id", "290010101234670");
    p(8, 88, "Twin Survivor");
    // Added after its survivor, so the merged twin is the later changed of the two when a name
    // query matches both.
    p(7, 77, "Twin Merged");
    set_merged(patient_id(7), patient_id(8));
    p(9, 99, "Gone Away", {}, {"+201009999999"});
    remove("patients", patient_id(9));
    p(10, 100, "Ahmed Hassan");
    p(11, 110, "Ahmed Kamal");
    p(12, 120, "Old Phone", {}, {});
    // The phone is added and deleted again, so its row exists but must not be found. This is also
    // the last patient written, which puts it first in the empty query.
    remove("patient_phones", add_phone(patient_id(12), "+201005555555", {}, 0));
  }
  // The answer as names, a survivor marked with the number it was found by.
  std::string search(const std::string& query, std::uint32_t limit = 50) {
    auto r = search_patients(*db_, query, limit);
    // An error comes back as text in place of the names, so a failing search shows its reason in
    // the comparison.
    if (!r) return db_error_display(r.error());
    EXPECT_GE(r->elapsed_ms, 0.0);
    std::string out;
    for (const auto& b : r->items) {
      if (!out.empty()) out += ", ";
      out += b.name_en.value_or("?");
      if (b.merged_from_file_number) out += " <" + std::to_string(*b.merged_from_file_number);
    }
    return out;
  }
  // The statements a search runs on the reading connection.
  std::vector<std::string> traced(const std::string& query) {
    // The reader's lock lasts only for this statement, and just the connection's address is kept.
    // The search below takes the reader itself, and the trace sees what it runs on that
    // connection.
    Connection* conn = &db_->lock_reader().get();
    StatementTrace trace(*conn);
    search(query);
    return trace.statements();
  }
};

// Shows how a query is sorted into a kind. Digits with spaces, brackets or hyphens are a number,
// while a slash makes the same digits a name query. Leading zeros do not matter to a file number,
// so 0001234 finds 1234. With six words already read, "nomatch" has no effect, and the two Ahmeds
// are listed with the later changed one first.
TEST_F(PatientSearchTest, WhatEachQueryFinds) {
  const std::vector<SearchCase> cases = {
      {"four digits: the file number only", "1234", "Sara Ali"},
      {"leading zeros still a file number", "0001234", "Sara Ali"},
      {"an exact phone in Arabic-Indic digits", "٠١٠٠١٢٣٤٥٦٧", "Sara Ali"},
      {"separators between digits", "(010) 0123-4567", "Sara Ali"},
      {"a slash makes a name query", "010/0123/4567", ""},
      {"file number, then the national id prefix, then the partial phone", "1234567",
       "Mona Adel, Id Prefix, Sara Ali, Phone Holder"},
      {"fourteen digits match a national id exactly, never as a prefix", "29001010123467", "Exact Id"},
      {"a deleted phone finds nothing", "1005555555", ""},
      {"a merged patient found by its old number answers as its survivor", "77", "Twin Survivor <77"},
      {"both found: the survivor once, at the earlier place", "twin", "Twin Survivor"},
      {"two words: only patients with both", "ahmed hassan", "Ahmed Hassan"},
      {"a word inside a name word", "ass", "Ahmed Hassan"},
      {"a seventh word is ignored", "ahmed ahmed ahmed ahmed ahmed ahmed nomatch", "Ahmed Kamal, Ahmed Hassan"},
      {"soft-deleted patients never", "99", ""},
      {"soft-deleted patients never, by name", "gone", ""},
      {"only diacritics: no word, no answer", "\u064E\u0640", ""},
      {"a LIKE wildcard is a plain character", "%", ""},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(c.query), c.answer);
  }
  EXPECT_EQ(traced("\u064E"), std::vector<std::string>{}) << "an empty-word query runs no statement";
  // The 11 characters are the name and the separator after it, which shows that other patients
  // follow in the list.
  EXPECT_EQ(search("  ").substr(0, 11), "Old Phone, ") << "the empty query lists the latest changed first";
  EXPECT_EQ(search("", 0), "Old Phone") << "limit 0 is 1";
}

// A phone's last digits that begin with zeros: dropping the trunk zeros
// would leave too few digits, so the digits are searched as typed.
TEST_F(PatientSearchTest, PartialPhonesBeginningWithZeros) {
  add_patient(patient_id(20), {{"name_en", text("Zero Tail")}, {"file_number", integer(200)}}, {"+201277001122"});
  // Five digits are the least a partial phone needs. Without its zeros 001122 would be 1122, one
  // too few, so all six digits are searched. 01277001 still has seven digits after its zero, so it
  // is searched as 1277001. In 0001122 the typed digits are used as well, but the phone has only
  // two zeros there.
  const std::vector<SearchCase> cases = {
      {"the last six, two zeros first", "001122", "Zero Tail"},
      {"the same in Arabic-Indic digits", "٠٠١١٢٢", "Zero Tail"},
      {"five typed, four after the zero", "01122", "Zero Tail"},
      {"with separators", "00-11 22", "Zero Tail"},
      {"zeros the phone does not hold", "0001122", ""},
      {"four typed digits stay too few", "0112", ""},
      {"enough digits after the trunk zero are searched without it", "01277001", "Zero Tail"},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(c.query), c.answer);
  }
}

// A compound name ("عبد" or "أبو" and the name after it) is found whether it
// was stored or typed as one word or two.
TEST_F(PatientSearchTest, CompoundNamesAreFoundInEitherSpelling) {
  // The patients of SetUp reach 12,000 ms, so starting at 100,000 keeps the new ones later than
  // all of them.
  std::int64_t step_ms = 100'000;
  const auto p = [&](int n, const char* name_ar, const char* label) {
    step_ms += 1000;
    db_->set_clock_offset_ms(step_ms);
    add_patient(patient_id(n), {{"name_ar", text(name_ar)}, {"name_en", text(label)}}, {});
  };
  p(20, "عبدالعزيز محمد", "Joined Aziz");
  p(21, "عبد العزيز محمد", "Split Aziz");
  p(22, "أبوبكر سالم", "Joined Bakr");
  p(23, "أبو بكر سالم", "Split Bakr");
  // Begins with the letters of a compound's first part but is a name of its own; it must neither
  // be split nor be found by the compound queries.
  p(24, "عبده حسن", "Abdo");
  p(25, "عبدالرحمن محمد", "Joined Rahman");
  // Splits an answer into names and sorts them, so the cases below check who is found and not in
  // what order. An empty answer gives an empty list.
  const auto sorted = [](std::string answer) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= answer.size();) {
      std::size_t end = answer.find(", ", at);
      // The last name has no separator after it, so it ends where the text ends; the step of two
      // then goes past the end and stops the loop.
      if (end == std::string::npos) end = answer.size();
      if (end > at) names.push_back(answer.substr(at, end - at));
      at = end + 2;
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::string>;
  const struct {
    const char* what;
    std::string query;
    Names answer;
  } cases[] = {
      {"typed joined", "عبدالعزيز", {"Joined Aziz", "Split Aziz"}},
      {"typed as two words", "عبد العزيز", {"Joined Aziz", "Split Aziz"}},
      {"abu typed joined, with hamza", "أبوبكر", {"Joined Bakr", "Split Bakr"}},
      {"abu as two words, without hamza", "ابو بكر", {"Joined Bakr", "Split Bakr"}},
      {"after another word", "محمد عبدالعزيز", {"Joined Aziz", "Split Aziz"}},
      {"before another word", "عبد العزيز محمد", {"Joined Aziz", "Split Aziz"}},
      {"another compound is not this one", "عبدالرحمن", {"Joined Rahman"}},
      {"both parts needed", "عبد الرحمن", {"Joined Rahman"}},
      {"a name that only begins like one stays itself", "عبده", {"Abdo"}},
      {"the head alone is an ordinary word", "ابو", {"Joined Bakr", "Split Bakr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sorted(search(c.query)), c.answer);
  }
  // Either spelling ranks as a name that begins with the query.
  EXPECT_EQ(search("عبدالعزيز"), "Split Aziz, Joined Aziz");
  // Typed as two words, the query gives the same order as typed joined: Split Aziz, written one
  // second after Joined Aziz, comes first.
  EXPECT_EQ(search("عبد العزيز"), "Split Aziz, Joined Aziz");
}

TEST_F(PatientSearchTest, APageHoldsAtMostTwoHundred) {
  ASSERT_TRUE(as_owner([](WriteTx& tx) -> DbResult<void> {
    // All 205 rows go into one transaction, and the first failed insert ends it with its error.
    // Five rows more than the page limit are enough to show the cut.
    for (int i = 0; i < 205; ++i)
      if (auto r = insert_row(tx, "patients", vx::core::new_uuid7_text(), {{"name_en", text("Many")}}); !r) return r;
    return {};
  }));
  auto r = search_patients(*db_, "many", 500);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->items.size(), 200u);
}

// The index keeps the first 64 characters of a word: the word is found by
// them, whole, or by a part of them, and costs the same as a 64-letter word.
TEST_F(PatientSearchTest, AVeryLongWordIsFoundByItsFirstSixtyFourCharacters) {
  // The word is 64 + 8 + 5,000 = 5,072 letters long, and "kalamata" starts right behind the part
  // that the index keeps.
  const std::string word = std::string(64, 'a') + "kalamata" + std::string(5000, 'b');
  ASSERT_TRUE(as_owner([&](WriteTx& tx) -> DbResult<void> {
    return insert_row(tx, "patients", patient_id(40), {{"name_en", text("Nour " + word)}});
  }));
  const struct {
    const char* what;
    std::string query;
    std::string answer;
  } cases[] = {
      {"its first 64 characters", word.substr(0, 64), "Nour " + word},
      {"the whole word", word, "Nour " + word},
      {"a part inside the first 64", "aaaa", "Nour " + word},
      {"a part only after the first 64", "kalamata", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(search(c.query), c.answer);
  }
  // Taken after the last search, because this lock is held to the end of the test.
  auto conn = db_->lock_reader();
  auto st = conn->prepare("SELECT count(*), max(length(term)) FROM patient_name_index WHERE patient_rowid = "
                          "(SELECT rowid FROM patients WHERE id = ?1)");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_text(1, patient_id(40)));
  ASSERT_TRUE(st->step().value_or(false));
  // Each word is indexed with its endings of two letters or more. The kept 64 letters give endings
  // of 64 down to 2 letters, which is 63 terms, and "nour" gives 3.
  EXPECT_EQ(st->column_int64(0), 63 + 3);  // the long word's terms and nour, our, ur
  EXPECT_EQ(st->column_int64(1), 64);
}

TEST_F(PatientSearchTest, EveryStatementOfEveryQueryKindIsAnIndexSearch) {
  struct Case {
    const char* kind;
    std::string query;
    // How many statements the search may run. Several words or two spellings of a name still take
    // one; only a merged match adds to it, to follow the merge and to read the survivor.
    std::size_t statements;
  };
  const std::vector<Case> cases = {
      {"file number", "1234", 1},
      {"exact phone", "01001234567", 1},
      {"partial phone and national id prefix", "1234567", 1},
      {"exact national id", "29001010123467", 1},
      {"more digits than a file number holds", "12345678901234567890123", 1},
      {"one name word", "ahmed", 1},
      {"several name words", "ahmed hassan", 1},
      {"a compound name typed joined", "عبدالعزيز محمد", 1},
      {"a compound name typed as two words", "محمد عبد العزيز", 1},
      {"merge follow-up and the survivor's brief", "77", 3},
  };
  // Asks for the plans after the tracing has ended, so the plan queries are not counted among the
  // search's own statements.
  auto plans_of = [&](const std::vector<std::string>& statements) {
    std::vector<std::vector<std::string>> plans;
    auto c = db_->lock_reader();
    for (const auto& sql : statements) plans.push_back(query_plan(*c, sql));
    return plans;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto statements = traced(c.query);
    EXPECT_EQ(statements.size(), c.statements);
    // Whichever kind the query is, no step of its plan may read a whole table; a new condition
    // without a matching index would fail here.
    for (const auto& plan : plans_of(statements)) EXPECT_EQ(full_scans(plan), std::vector<std::string>{});
  }
  const auto empty = plans_of(traced(""));
  // Stops before empty[0] is read if there is not exactly one statement.
  ASSERT_EQ(empty.size(), 1u);
  // Walks the updated_at index in order; the one sort is the first phone's, inside the brief.
  EXPECT_EQ(empty[0], (std::vector<std::string>{"SCAN p USING INDEX patients_updated", "CORRELATED SCALAR SUBQUERY 1",
                                                "SEARCH ph USING INDEX patient_phones_patient (patient_id=?)",
                                                "USE TEMP B-TREE FOR ORDER BY"}));
}

}  // namespace
}  // namespace vx::db
