/*
 * Checks how invoices and receipts get their numbers: a device has a row per series holding its
 * prefix and last issued number, under an id computed from organisation, series and device. The
 * database tests place rows of other devices with other_device_row, then take numbers or set
 * prefixes as the owner, and read the row back. Row ids, number formatting and prefix normalising
 * are tested as plain functions without a database.
 */
#include "vx/db/clinic/number_series.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/billing_fixture.hpp"

namespace vx::db::testing {
namespace {

class NumberSeriesTest : public BillingFixture {
 protected:
  // A row of another device, written as sync brings it.
  void other_device_row(const std::string& device, const std::string& series, const std::string& prefix,
                        std::int64_t last = 1, bool deleted = false) {
    // The row gets a fresh id, not the computed one, so these tests rely on its device_id, series
    // and prefix columns.
    apply_as_remote(
        "INSERT INTO number_series (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
        "series, device_id, prefix, last_issued, deleted_at) SELECT '" + vx::core::new_uuid7_text() +
        "', org_id, 1, '" + device + "', 1, '" + device + "', hlc_last, '" + series + "', '" + device + "', '" +
        prefix + "', " + std::to_string(last) + ", " + (deleted ? "1" : "NULL") + " FROM local_device");
  }

  // Advances the counter as well as returning the formatted number, so the order of calls within a
  // test matters.
  DbResult<std::string> take(Series s) {
    return as(owner(), [&](WriteTx& tx) { return next_series_number(tx, s); });
  }
  DbResult<void> set_prefix(Series s, const std::string& typed) {
    return as(owner(), [&](WriteTx& tx) { return set_number_prefix(tx, s, typed); });
  }
  // Computes the id instead of querying for it. The result is dereferenced unchecked, so the ids
  // passed must be ones number_series_row_id accepts.
  std::string own_row(Series s) { return *number_series_row_id(std::string(kOrgId), s, db_->device_id()); }
  // Rows can only be soft-deleted, and deleted rows count for no prefix.
  void clear_series() { apply_as_remote("UPDATE number_series SET deleted_at = 1"); }
  // Asks on behalf of any device name, without opening a row for it. The reader lock is held in c
  // until the call is done, and an error comes back as its code, so running out of prefixes can be
  // compared like a prefix.
  std::string default_for(Series s, const std::string& device) {
    auto c = db_->lock_reader();
    auto r = default_series_prefix(*c, s, device);
    return r ? *r : outcome(r);
  }
};

// The ids are fixed values because a row is found again by computing its id: a changed derivation
// would no longer lead to rows already stored. The same organisation and device give different ids
// for the two series, and an organisation id that is not a UUID is an error.
TEST(NumberSeriesIds, RowIdsFollowFromTheOrganisationSeriesAndDevice) {
  const std::string org = "01890a5d-ac96-774b-bcce-b302099a8057";
  const std::string device = "01890a5d-ac96-7000-8000-00000000d001";
  EXPECT_EQ(number_series_row_id(org, Series::Invoice, device).value_or(""), "b3513561-6bf8-57c9-876c-e58a51809809");
  EXPECT_EQ(number_series_row_id(org, Series::Receipt, device).value_or(""), "54a8ab99-1b0f-55cc-b807-7a1bf3ea3efc");
  auto bad = number_series_row_id("not-a-uuid", Series::Invoice, device);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(DbErrorKind::NotFound));
}

// Four digits are a minimum width, not a limit: 42 becomes 0042, while 10000 keeps its five
// digits.
TEST(NumberSeriesIds, DocumentNumbersPadToFourDigits) {
  EXPECT_EQ(document_number("R", 1), "R-0001");
  EXPECT_EQ(document_number("D2", 42), "D2-0042");
  EXPECT_EQ(document_number("R", 9999), "R-9999");
  EXPECT_EQ(document_number("R", 10000), "R-10000");
}

// Both series may use R, because prefixes are kept apart per series. Two invoices with one receipt
// between them leave the invoice row at 2.
TEST_F(NumberSeriesTest, EachSeriesCountsApartAndStartsAtR) {
  EXPECT_EQ(take(Series::Invoice).value_or(""), "R-0001");
  EXPECT_EQ(take(Series::Receipt).value_or(""), "R-0001");
  EXPECT_EQ(take(Series::Invoice).value_or(""), "R-0002");
  EXPECT_EQ(q("SELECT series || ':' || prefix || ':' || last_issued FROM number_series WHERE id = '" +
              own_row(Series::Invoice) + "'"),
            "invoice:R:2");
  EXPECT_EQ(q("SELECT device_id FROM number_series WHERE id = '" + own_row(Series::Receipt) + "'"), db_->device_id());
  // Not audited.
  EXPECT_EQ(qi("SELECT count(*) FROM audit_log WHERE tbl = 'number_series'"), 0);
}

// Candidates are tried in the order R, D, D2, D3 and so on up to D99. A prefix counts as used only
// if a live row of another device has it in the same series with the same letter case, so a stored
// "r" leaves R free.
TEST_F(NumberSeriesTest, TheDefaultPrefixIsTheFirstOneNoOtherDeviceUses) {
  struct Row {
    std::string device, series, prefix;
    bool deleted = false;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    std::string want;
  };
  const Case cases[] = {
      {"a second device", {{"dev-A", "invoice", "R"}}, "D"},
      {"a third device", {{"dev-A", "invoice", "R"}, {"dev-B", "invoice", "D"}}, "D2"},
      {"only D in use", {{"dev-B", "invoice", "D"}}, "R"},
      {"the other series", {{"dev-A", "receipt", "R"}}, "R"},
      {"a deleted row", {{"dev-A", "invoice", "R", true}}, "R"},
      {"the asking device's own row", {{"asker", "invoice", "R"}}, "R"},
      {"case counts", {{"dev-A", "invoice", "r"}}, "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows of the previous case are still there and would take prefixes away from this one.
    clear_series();
    for (const Row& r : c.rows) other_device_row(r.device, r.series, r.prefix, 1, r.deleted);
    EXPECT_EQ(default_for(Series::Invoice, "asker"), c.want);
  }

  clear_series();
  other_device_row("dev-R", "receipt", "R");
  other_device_row("dev-D", "receipt", "D");
  // With R and D this uses up 99 prefixes and leaves D99 as the last candidate. Once that is taken
  // too, the answer is an error, not D100.
  for (int n = 2; n <= 98; ++n) other_device_row("dev-" + std::to_string(n), "receipt", "D" + std::to_string(n));
  EXPECT_EQ(default_for(Series::Receipt, "asker"), "D99");
  other_device_row("dev-99", "receipt", "D99");
  EXPECT_EQ(default_for(Series::Receipt, "asker"), "invalid_prefix");
}

// The other device's invoice row stands at 12, yet this device starts at D-0001 and does not go on
// with R-0013. Its receipts still get R, since that row is in the invoice series.
TEST_F(NumberSeriesTest, ADeviceHoldingAnotherDevicesRowsStartsItsOwnPrefix) {
  other_device_row("dev-A", "invoice", "R", 12);
  EXPECT_EQ(take(Series::Invoice).value_or(""), "D-0001");
  EXPECT_EQ(take(Series::Receipt).value_or(""), "R-0001");
}

TEST_F(NumberSeriesTest, NumbersGrowPastFourDigits) {
  // Opens the row; without it the updates below would have nothing to change.
  ASSERT_TRUE(take(Series::Invoice));
  for (auto [last, want] : {std::pair{41, "R-0042"}, std::pair{9999, "R-10000"}}) {
    apply_as_remote("UPDATE number_series SET last_issued = " + std::to_string(last));
    EXPECT_EQ(take(Series::Invoice).value_or(""), want);
  }
}

// Trimming covers Unicode spaces such as U+3000 and U+00A0. Upper-casing comes before the length
// check and can lengthen the text: "ß" becomes SS and passes, "straße" becomes STRASSE and exceeds
// four characters. Accented letters, inner spaces, hyphens and invalid UTF-8 are refused.
TEST(NumberSeriesPrefix, PrefixesAreTrimmedFullyUpperCasedAndChecked) {
  struct Case {
    const char* typed;
    std::string want;  // the stored prefix, or the code
  };
  const Case cases[] = {
      {" ab1 ", "AB1"}, {"\u3000z9\u00a0", "Z9"}, {"\u00df", "SS"}, {"stra\u00dfe", "invalid_prefix"},
      {"abcd", "ABCD"}, {"ABCDE", "invalid_prefix"}, {"A-1", "invalid_prefix"}, {"", "invalid_prefix"},
      {"   ", "invalid_prefix"}, {"\u00c9", "invalid_prefix"}, {"\u00e9", "invalid_prefix"},
      {"A B", "invalid_prefix"}, {"\xff", "invalid_prefix"},
  };
  for (const Case& c : cases) {
    auto r = normalize_prefix(c.typed);
    EXPECT_EQ(r ? *r : outcome(r), c.want) << c.typed;
  }
}

// A refused prefix must not leave a row behind. An accepted one opens the row at last_issued 0, so
// the first number taken is still 0001.
TEST_F(NumberSeriesTest, APrefixSetBeforeTheFirstNumberOpensTheRow) {
  EXPECT_EQ(outcome(set_prefix(Series::Invoice, "A-1")), "invalid_prefix");
  EXPECT_EQ(qi("SELECT count(*) FROM number_series"), 0);
  ASSERT_TRUE(set_prefix(Series::Invoice, " ab1 "));
  EXPECT_EQ(q("SELECT prefix || ':' || last_issued FROM number_series WHERE id = '" + own_row(Series::Invoice) + "'"),
            "AB1:0");
  EXPECT_EQ(take(Series::Invoice).value_or(""), "AB1-0001");
}

// The checks run as format, then use by another device, then lock. Once a number was taken, "B-"
// is therefore invalid and "B" in use, and only a prefix that passes both reports the lock.
TEST_F(NumberSeriesTest, PrefixChecksRunInOrderAndLockAfterTheFirstNumber) {
  other_device_row("dev-B", "invoice", "B");
  other_device_row("dev-C", "receipt", "C");
  other_device_row("dev-E", "invoice", "E", 1, true);
  ASSERT_TRUE(set_prefix(Series::Invoice, "X"));
  ASSERT_TRUE(set_prefix(Series::Invoice, "Y"));  // changeable while nothing was taken
  // Upper-cased to B before the comparison, so it meets dev-B's row.
  EXPECT_EQ(outcome(set_prefix(Series::Invoice, "b")), "prefix_in_use");
  EXPECT_EQ(outcome(set_prefix(Series::Invoice, "C")), "ok");  // the other series' prefix
  EXPECT_EQ(outcome(set_prefix(Series::Invoice, "E")), "ok");  // only a deleted row has it
  EXPECT_EQ(take(Series::Invoice).value_or(""), "E-0001");
  struct Case {
    const char* typed;
    const char* want;
  };
  // Even E, the prefix the row already has, is refused once locked.
  for (const Case& c : {Case{"E", "prefix_locked"}, Case{"Z", "prefix_locked"}, Case{"B", "prefix_in_use"},
                        Case{"B-", "invalid_prefix"}})
    EXPECT_EQ(outcome(set_prefix(Series::Invoice, c.typed)), c.want) << c.typed;
  // The refused calls changed neither the prefix nor the counter.
  EXPECT_EQ(take(Series::Invoice).value_or(""), "E-0002");
}

// These rules sit in update_row itself, so they hold for code that writes the row without going
// through next_series_number.
TEST_F(NumberSeriesTest, TheStoreRefusesLoweringAndIssuingFromAnotherDevicesRow) {
  ASSERT_TRUE(take(Series::Invoice));
  ASSERT_TRUE(take(Series::Invoice));
  const std::string own = own_row(Series::Invoice);
  // Two numbers were taken, so the counter stands at 2 and writing 1 would let number 2 be issued
  // again.
  auto lower = as(owner(), [&](WriteTx& tx) { return update_row(tx, "number_series", own, {{"last_issued", std::int64_t{1}}}); });
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().text(), "document numbers never go backwards");

  other_device_row("dev-B", "invoice", "B", 5);
  const std::string theirs = q("SELECT id FROM number_series WHERE device_id = 'dev-B'");
  // Going from 5 to 6 is no lowering, so it is the row's owner that decides here.
  auto issue = as(owner(), [&](WriteTx& tx) {
    return update_row(tx, "number_series", theirs, {{"last_issued", std::int64_t{6}}});
  });
  ASSERT_FALSE(issue);
  EXPECT_EQ(issue.error().text(), "only the owning device may issue from its number series");
  // The owner rule covers the counter, not the prefix: the same foreign row can be renamed from
  // this device.
  auto rename = as(owner(), [&](WriteTx& tx) {
    return update_row(tx, "number_series", theirs, {{"prefix", std::string("BB")}});
  });
  EXPECT_TRUE(rename) << outcome(rename);
}

}  // namespace
}  // namespace vx::db::testing
