/*
 * Checks that print preferences survive the trip to JSON text and back, and to the local key-value
 * store and back. Writing has one exact form, compared character by character, while reading
 * accepts missing optional parts and unknown members. Text that cannot be read gives no value from
 * the parser, and the store's loader turns that into empty preferences instead of an error.
 */
#include "vx/db/print/print_prefs.hpp"

#include <gtest/gtest.h>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/store/app_kv.hpp"

namespace vx::db {
namespace {

using testing::ClinicFixture;

TEST(PrintPrefsJsonTest, WritesCompactJsonWithMapsInByteOrder) {
  PrintPrefs prefs;
  // Entries go in out of order to show the sorting. By bytes, "Office" comes before "office" and
  // both before the Arabic name, whose UTF-8 bytes are all higher than ASCII.
  prefs.last["receipt"] = {std::nullopt, "a5"};
  prefs.last["invoice"] = {"Office \"Laser\"", "a4"};
  prefs.printers["office"] = {2, -1.5, 98};
  prefs.printers["Office"] = {0, 0, 90};
  prefs.printers["طابعة\\1"] = {-0.0, 20, 150};
  EXPECT_EQ(print_prefs_to_json_text(prefs),
            R"({"last":{"invoice":{"printer":"Office \"Laser\"","paper":"a4"},"receipt":{"printer":null,"paper":"a5"}},)"
            R"("printers":{"Office":{"offsetTopMm":0.0,"offsetSideMm":0.0,"scalePct":90},)"
            R"("office":{"offsetTopMm":2.0,"offsetSideMm":-1.5,"scalePct":98},)"
            R"("طابعة\\1":{"offsetTopMm":-0.0,"offsetSideMm":20.0,"scalePct":150}}})");
  // Equality treats -0.0 and 0.0 as the same, so only the text comparison above proves that the
  // sign is kept.
  EXPECT_EQ(print_prefs_from_json_text(print_prefs_to_json_text(prefs)), prefs);
  EXPECT_EQ(print_prefs_to_json_text(PrintPrefs{}), R"({"last":{},"printers":{}})");
}

TEST(PrintPrefsJsonTest, ReadsLenientlyWhereWritingIsExact) {
  // "last" is absent and reads as empty, the whole number 2 is taken as 2.0, and the unknown "x"
  // and "extra" are skipped, even though "extra" repeats a name inside.
  auto p = print_prefs_from_json_text(
      R"( {"printers":{"P":{"offsetTopMm":2,"offsetSideMm":-1.5,"scalePct":100,"x":1}},"extra":[{"a":1,"a":2}]} )");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->last.empty());
  EXPECT_EQ(p->printers.at("P"), (PrinterAdjust{2.0, -1.5, 100}));

  // A missing printer reads as none and is written back as an explicit null.
  auto only_paper = print_prefs_from_json_text(R"({"last":{"card":{"paper":"a6"}}})");
  ASSERT_TRUE(only_paper);
  EXPECT_EQ(only_paper->last.at("card"), (LastPrint{std::nullopt, "a6"}));
  EXPECT_EQ(print_prefs_to_json_text(*only_paper), R"({"last":{"card":{"printer":null,"paper":"a6"}},"printers":{}})");

  // A name repeated inside a map: the later entry wins.
  auto twice = print_prefs_from_json_text(
      R"({"printers":{"P":{"offsetTopMm":1,"offsetSideMm":1,"scalePct":90},"P":{"offsetTopMm":3,"offsetSideMm":0,"scalePct":80}}})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->printers.at("P"), (PrinterAdjust{3, 0, 80}));
}

TEST(PrintPrefsJsonTest, UnreadableValues) {
  // One bad entry spoils the whole text: the first case has a valid "last" but is still refused.
  // scalePct must be a whole number that is not negative and fits 32 bits; 4294967296 is 2^32, one
  // too many.
  const char* cases[] = {
      R"({"printers":{"P":{"offsetTopMm":1,"offsetSideMm":1}},"last":{"card":{"paper":"a6"}}})",  // no scalePct
      R"({"printers":{"P":{"offsetTopMm":1,"offsetSideMm":1,"scalePct":98.5}}})",
      R"({"printers":{"P":{"offsetTopMm":1,"offsetSideMm":1,"scalePct":-5}}})",
      R"({"printers":{"P":{"offsetTopMm":1,"offsetSideMm":1,"scalePct":4294967296}}})",
      R"({"printers":{"P":{"offsetTopMm":"1","offsetSideMm":1,"scalePct":100}}})",
      R"({"last":null})",
      R"({"last":{"card":null}})",
      R"({"last":{"card":{"paper":4}}})",
      R"({"last":{},"last":{}})",                              // repeated in the record
      R"({"last":{"card":{"paper":"a6","paper":"a5"}}})",      // repeated in an entry
      R"({"last":{}} x)",
      R"(not json)",
      R"([])",
  };
  for (const char* text : cases) EXPECT_FALSE(print_prefs_from_json_text(text)) << text;
}

class PrintPrefsStoreTest : public ClinicFixture {};

TEST_F(PrintPrefsStoreTest, SavesOutsideTransactionsAndLoadsBack) {
  auto empty = load_print_prefs(*db_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, PrintPrefs{});

  PrintPrefs prefs;
  // An empty printer name must come back as empty text, distinct from no printer at all.
  prefs.last["test"] = {"", "thermal80"};
  prefs.printers["Office"] = {1.25, 0, 100};
  // Drops earlier notices, so the emptiness checked below speaks for the save alone.
  notes_.clear();
  ASSERT_TRUE(save_print_prefs(*db_, prefs));
  EXPECT_TRUE(notes().empty());  // no change notice
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'print.prefs'"), print_prefs_to_json_text(prefs));
  auto loaded = load_print_prefs(*db_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, prefs);

  // A damaged value reads as nothing stored.
  {
    // The braces release the writer before the preferences are loaded again.
    auto c = db_->lock_writer();
    ASSERT_TRUE(app_kv_upsert(*c, kPrintPrefsKey, R"({"printers":{"P":{"offsetTopMm":1,"offsetSideMm":1}}})"));
  }
  // The load still succeeds, so damaged preferences cost the user the saved choices but do not
  // surface as an error.
  auto damaged = load_print_prefs(*db_);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(*damaged, PrintPrefs{});
}

}  // namespace
}  // namespace vx::db
