#pragma once
// The migration commands through the dispatcher, with scripted dialogs and
// files the tests write: workbooks and CSV texts, picked and analysed as the
// wizard does, and the job-progress events the commands send.

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "commands/dataio/dataio_group.hpp"
#include "scripted_dialogs.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::app::testing {

inline constexpr const char* kNotAnalyzed =
    R"({"code":"import_not_analyzed","message":"validation failed: import_not_analyzed"})";

class MigrateCommandsFixture : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table = migrate_session_commands();
    for (const CommandEntry& e : migrate_review_commands()) table.push_back(e);
    return table;
  }

  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = folder_.root() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // A workbook whose sheets hold `rows` rows each under the titles Name and Phone.
  std::filesystem::path workbook(const std::string& name, const std::vector<std::pair<std::string, int>>& sheets,
                    bool with_meta = false) {
    vx::xlsx::OutputWorkbook book;
    for (const auto& [sheet_name, rows] : sheets) {
      vx::xlsx::OutputSheet s;
      s.name = sheet_name;
      s.columns = {{"Name", 20, false, vx::xlsx::ColumnKind::Text}, {"Phone", 14, false, vx::xlsx::ColumnKind::Text}};
      for (int i = 0; i < rows; ++i)
        s.rows.push_back({vx::xlsx::output::Text{"Patient " + std::to_string(i)}, vx::xlsx::output::Text{"0100" + std::to_string(1000000 + i)}});
      book.sheets.push_back(std::move(s));
    }
    if (with_meta) book.meta = {{"kind", "export"}};
    auto bytes = vx::xlsx::write_xlsx(book);
    EXPECT_TRUE(bytes);
    return file(name, bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
  }

  CommandAnswer pick(const nlohmann::json& chosen) {
    dialogs_.script(nlohmann::json::array({chosen}));
    return call("migrate_pick", {{"title", "Choose a file"}});
  }

  // The job-progress payloads sent since the last call.
  std::vector<std::string> progress_events() {
    std::vector<std::string> found;
    while (auto event = events_->next(std::chrono::milliseconds(0)))
      if (event->name == "job-progress") found.push_back(event->data);
    return found;
  }

  static nlohmann::json name_mapping() {
    return {{"headerRow", 0},          {"fields", nlohmann::json::array({{{"field", "name"}, {"column", 0}}})},
            {"dateOrder", "dmy"},      {"keepOldNumbers", false},
            {"defaultAction", "skip"}, {"doctorId", nullptr},
            {"chairId", nullptr},      {"apptMinutes", 30}};
  }

  // Picks `csv` as a file and analyses it with `mapping`; the analysis's answer.
  CommandAnswer pick_and_analyze(const std::string& csv, const nlohmann::json& mapping) {
    auto picked = pick(file("sheet.csv", csv).string());
    EXPECT_TRUE(picked.value) << picked.raw;
    auto analysed = call("migrate_analyze", {{"mapping", mapping}});
    EXPECT_TRUE(analysed.value) << analysed.raw;
    return analysed;
  }

  ScriptedDialogs dialogs_{folder_.root()};
};


}  // namespace vx::app::testing
