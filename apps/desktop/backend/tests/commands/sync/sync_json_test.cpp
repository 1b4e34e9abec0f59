// The sync screens' records as reply JSON: the clinic's devices and what
// merges left, every member in order and absent values as null.

#include <gtest/gtest.h>

#include "commands/sync/conflicts_json.hpp"
#include "commands/sync/device_json.hpp"

namespace vx::app {
namespace {

// The dumped text is compared rather than the parsed value, since a comparison member by member
// would not notice a changed order. The two trailing members that this row leaves out keep their
// defaults and come out as false and null.
TEST(DeviceJson, WritesEveryMemberInOrderAbsentOnesAsNull) {
  const vx::db::DeviceRow unnamed{"new-device", std::nullopt, "active", std::nullopt, std::nullopt, false, 5};
  EXPECT_EQ(device_row_to_json(unnamed).dump(),
            "{\"id\":\"new-device\",\"name\":null,\"isThisDevice\":false,\"status\":\"active\",\"lastSeenAt\":null,"
            "\"appVersion\":null,\"joinedAt\":5,\"isFormerThisDevice\":false,\"restoredAs\":null}");
  const vx::db::DeviceRow here{"dev-a", "Reception", "retired", 1'700'000'000'000, "1.4.0", true, 1'600'000'000'000};
  EXPECT_EQ(device_row_to_json(here).dump(),
            "{\"id\":\"dev-a\",\"name\":\"Reception\",\"isThisDevice\":true,\"status\":\"retired\","
            "\"lastSeenAt\":1700000000000,\"appVersion\":\"1.4.0\",\"joinedAt\":1600000000000,"
            "\"isFormerThisDevice\":false,\"restoredAs\":null}");
  // The eighth value sets is_former_this_device, while is_this_device stays false: a former
  // identity of this computer is not the current one.
  const vx::db::DeviceRow former{"dev-old", "Reception", "discarded", 5, std::nullopt, false, 2, true};
  EXPECT_EQ(device_row_to_json(former).at("isFormerThisDevice"), true);
  // Seen from another computer, the same row names the computer it became.
  vx::db::DeviceRow left_behind = former;
  // The former flag is cleared and restored_as set, so the row is shown as it looks from
  // elsewhere.
  left_behind.is_former_this_device = false;
  left_behind.restored_as = "dev-new";
  EXPECT_EQ(device_row_to_json(left_behind).at("restoredAs"), "dev-new");
}

TEST(ConflictJson, NumberConflictsListTheirRecordsAndResolution) {
  // The second record's label is plain text to the writer and goes out unchanged, like that of a
  // record that was found.
  const vx::db::NumberConflict open{"c-late", "invoice", "INV-7", {{"inv-1", "INV-7"}, {"missing", "invoices missing"}},
                                    std::nullopt};
  EXPECT_EQ(number_conflict_to_json(open).dump(),
            R"({"id":"c-late","series":"invoice","number":"INV-7","records":[{"id":"inv-1","label":"INV-7"},)"
            R"({"id":"missing","label":"invoices missing"}],"resolution":null})");
  // Empty texts and an empty list stay "" and []; null is kept for the absent resolution of the
  // open conflict above.
  const vx::db::NumberConflict settled{"c-tie-b", "", "", {}, "renumbered the second"};
  EXPECT_EQ(number_conflict_to_json(settled).dump(),
            R"({"id":"c-tie-b","series":"","number":"","records":[],"resolution":"renumbered the second"})");
}

// Lost and current values are already JSON texts. They are written as strings and not parsed, so
// the text "Old" with its own quotes comes out with those quotes escaped.
TEST(ConflictJson, OverwrittenValuesKeepTheirJsonTextsAsStrings) {
  // The cases are a row with every value present, a table name holding a quote that must be
  // escaped, and a row whose empty field stays "" while its absent values become null.
  struct Case {
    vx::db::OverwrittenValue value;
    const char* shown;
  } cases[] = {
      {{"name", "patients", "name_en", "p-1", "3 - Mariam", "\"Old\"", "\"Mariam\"", 900, "Reception"},
       R"({"id":"name","table":"patients","field":"name_en","rowId":"p-1","record":"3 - Mariam",)"
       R"("lostValue":"\"Old\"","currentValue":"\"Mariam\"","writtenAt":900,"writtenOn":"Reception"})"},
      {{"quote", "pat\"ients", "name_en", "p-1", "pat\"ients p-1", "\"Old\"", std::nullopt, 400, std::nullopt},
       R"({"id":"quote","table":"pat\"ients","field":"name_en","rowId":"p-1","record":"pat\"ients p-1",)"
       R"("lostValue":"\"Old\"","currentValue":null,"writtenAt":400,"writtenOn":null})"},
      {{"no-field", "patients", "", "p-1", "3 - Mariam", std::nullopt, std::nullopt, 200, std::nullopt},
       R"({"id":"no-field","table":"patients","field":"","rowId":"p-1","record":"3 - Mariam",)"
       R"("lostValue":null,"currentValue":null,"writtenAt":200,"writtenOn":null})"},
  };
  // The id is printed on a failure to tell which case it was.
  for (const auto& c : cases) EXPECT_EQ(overwritten_value_to_json(c.value).dump(), c.shown) << c.value.id;
}

}  // namespace
}  // namespace vx::app
