// A sync file export reads the whole store (or months of it) in one read
// transaction: the clinic's other reads are answered while it runs, and the
// file holds the rows as they stood when it began.

#include <gtest/gtest.h>

#include "clinic_rows.hpp"
#include "file_stores.hpp"
#include "store/reads_beside.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync::testing {
namespace {

using vx::db::testing::ReadsBeside;

struct ExportCase {
  const char* what;
  ExportScope scope;
};

TEST(SyncFileExportBeside, OtherReadsAreAnsweredWhileTheExportReads) {
  const ExportCase cases[] = {
      {"the full export", ExportFull{}},
      // The flash drive's export: a delta from what the drive's files hold.
      {"the flash drive's export", ExportSince{VersionVector{}}},
  };
  for (const ExportCase& c : cases) {
    FileStore a, b;
    TempFolder folder;
    for (int n = 1; n <= 20; ++n) add_patient(a.db(), pid(n), "Patient " + std::to_string(n));
    ReadsBeside beside([&] {
      return query_int(a.db(), "SELECT count(*) FROM patients WHERE id = '" + pid(3) + "' AND name_en = 'Patient 3'") ==
             1;
    });
    int reports = 0, answered = 0;
    bool wrote = false;
    const auto progress = [&](std::uint64_t, std::uint64_t) {
      ++reports;
      if (beside.answered_meanwhile()) ++answered;
      // A write committed meanwhile is not in the file: it began before.
      if (!wrote) add_patient(a.db(), pid(99), "Late");
      wrote = true;
    };
    const fs::path file = folder.path() / "clinic.qlsync";
    auto exported = export_sync_file(a.db(), a.blobs(), file, c.scope, progress);
    ASSERT_TRUE(exported) << c.what;
    EXPECT_GT(reports, 0) << c.what;
    EXPECT_EQ(answered, reports) << c.what;
    EXPECT_TRUE(beside.all_read()) << c.what;

    ASSERT_TRUE(import_sync_file(b.db(), b.blobs(), file, {})) << c.what;
    EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM patients"), 20) << c.what;
    EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM patients"), 21) << c.what;
  }
}

}  // namespace
}  // namespace vx::sync::testing
