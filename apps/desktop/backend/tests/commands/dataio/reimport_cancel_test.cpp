// A cancel sent while reimport_apply writes: the write stops at its next
// check and rolls back, nothing of the import stays, the analysis stays in the
// session and applies afterwards; a cancel sent before a run never stops it.

#include <gtest/gtest.h>

#include <thread>

#include "command_fixture.hpp"
#include "commands/dataio/reimport_session.hpp"
#include "commands/groups.hpp"
#include "vx/dataio/export.hpp"
#include "vx/dataio/reimport.hpp"
#include "vx/xlsx/workbook_reader.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

class ReimportCancel : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return dataio_commands(); }

  // The analysis of this clinic's export with `chairs` new chairs added.
  vx::dataio::ReimportAnalysis analysis_with_chairs(int chairs) {
    auto built = vx::dataio::build_clinic_export(*db_, {}, false, {}, vx::platform::system_clock());
    EXPECT_TRUE(built);
    auto bytes = vx::xlsx::write_xlsx(built->workbook);
    auto book = vx::xlsx::read_workbook_bytes(*bytes, "x.xlsx", vx::xlsx::ReadLimits{});
    EXPECT_TRUE(book);
    for (auto& sheet : book->sheets)
      if (sheet.name == "chairs")
        for (int i = 0; i < chairs; ++i) sheet.rows.push_back({vx::xlsx::Empty{}, vx::xlsx::Text{"C" + std::to_string(i)}});
    auto a = vx::dataio::analyze_reimport(*db_, book->sheets, book->file_name, {}, {}, vx::platform::system_clock());
    EXPECT_TRUE(a);
    return std::move(*a);
  }
  void keep(vx::dataio::ReimportAnalysis a) {
    std::lock_guard lock(state_->import_session_mutex);
    state_->import_session = std::make_unique<ReimportSession>(std::move(a));
  }
};

TEST_F(ReimportCancel, ACancelDuringTheWriteRollsItBack) {
  create_finished_clinic();
  keep(analysis_with_chairs(5000));
  const std::string before = q("SELECT count(*) FROM chairs");
  // A cancel raised before the apply began does not stop it later.
  state_->import_cancel_requests.fetch_add(1);
  changed_topics();
  CommandAnswer answer;
  std::thread apply([&] { answer = call("reimport_apply"); });
  // The cancel comes with the first progress event, as another window's would.
  bool raised = false;
  while (auto e = events_->next(std::chrono::seconds(30))) {
    if (e->name == "job-progress" && !raised) {
      state_->import_cancel_requests.fetch_add(1);
      raised = true;
      break;
    }
  }
  apply.join();
  ASSERT_TRUE(raised);
  EXPECT_EQ(answer.code, "import_cancelled");
  EXPECT_EQ(answer.raw, R"({"code":"import_cancelled","message":"validation failed: import_cancelled"})");
  EXPECT_EQ(q("SELECT count(*) FROM chairs"), before);
  EXPECT_EQ(q("SELECT count(*) FROM audit_log WHERE tbl = 'import'"), "0");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
  {
    std::lock_guard lock(state_->import_session_mutex);
    EXPECT_NE(dynamic_cast<ReimportSession*>(state_->import_session.get()), nullptr);
  }
  auto again = call("reimport_apply");
  ASSERT_TRUE(again.value) << again.raw;
  EXPECT_EQ(again.raw, R"({"created":5000,"updated":0})");
  EXPECT_EQ(q("SELECT count(*) FROM chairs"), std::to_string(std::stoi(before) + 5000));
}

}  // namespace
}  // namespace vx::app
