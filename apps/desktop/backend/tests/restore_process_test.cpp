// A replace restore across the restart of the real program: staged by the
// command, put in place by the next start, which opens the restored clinic
// and records the restore once; on this computer behind the typed clinic
// name, and on a new computer with another machine key and the recovery code.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

constexpr const char* kPin = "97531";

Json form(const char* name_en) { return {{"nameEn", name_en}, {"phones", Json::array()}}; }

// The two files through which a test drives the program's file dialogs: the script supplies
// answers, the log receives what was asked.
struct Dialogs {
  fs::path script, log;
  std::vector<std::string> env() const { return {"QUILLORA_DIALOGS=" + script.string(), "QUILLORA_DIALOGS_LOG=" + log.string()}; }
  // Overwrites the script with a single answer, so it is called again before each command that
  // opens a dialog.
  void answer(const fs::path& chosen) const { std::ofstream(script) << Json::array({chosen.string()}).dump(); }
};

std::size_t patient_count(Running& app) { return app.post("patients_search", {{"query", ""}}).body.at("items").size(); }

// Other backup actions may be listed under the same table, so the entries are narrowed to restores
// by their operation.
std::vector<Json> restore_audit(Running& app) {
  std::vector<Json> out;
  for (const Json& e : app.post("audit_list", {{"filter", {{"tbl", "backup"}}}}).body) {
    if (e.at("op") == "restore_backup") out.push_back(e);
  }
  return out;
}

TEST(RestoreProcess, AReplaceIsPutInPlaceByTheNextStart) {
  TempDir root;
  const Dialogs dialogs{root.path() / "dialogs.json", root.path() / "dialogs.log"};
  const fs::path file = root.path() / "monday.qlbak";
  // Declared outside the block because the second computer needs the code after the first program
  // has ended.
  std::string code;
  {
    Running app(root.path(), dialogs.env());
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kPin)}}).status, 200);
    code = app.post("recovery_sheet").body.at("recoveryCode");
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    // Amal is created before the backup and Basma after it. A count of 1 therefore means the
    // restored data and 2 the program's own.
    ASSERT_EQ(app.post("patients_create", {{"input", form("Amal Hassan")}}).status, 200);
    dialogs.answer(file);
    ASSERT_EQ(app.post("backup_save_as", {{"title", "Save"}}).status, 200);
    ASSERT_EQ(app.post("patients_create", {{"input", form("Basma Adel")}}).status, 200);
    ASSERT_EQ(patient_count(app), 2u);

    dialogs.answer(file);
    auto picked = app.post("restore_pick", {{"title", "Choose a backup file"}});
    ASSERT_EQ(picked.status, 200) << picked.text;
    EXPECT_EQ(picked.body.at("sameOrg"), true);
    // Part of the name is not enough. The refusal keeps the picked file, so the next call can
    // confirm without picking again.
    EXPECT_EQ(app.post("restore_apply", {{"mode", "replace"}, {"confirm", "al"}}).code(), "restore_confirm_mismatch");
    // The typed name is compared without regard to case or outer spaces: " AL NOOR " matches "Al
    // Noor".
    auto applied = app.post("restore_apply", {{"mode", "replace"}, {"confirm", " AL NOOR "}});
    ASSERT_EQ(applied.status, 200) << applied.text;
    EXPECT_EQ(applied.body.at("restart"), true);
    // Until the restart the program works on its own data.
    EXPECT_EQ(patient_count(app), 2u);

    ASSERT_TRUE(app.restart());
    // The restart ends the session; the owner and PIN are those stored in the backup.
    ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).status, 200);
    EXPECT_EQ(patient_count(app), 1u);
    auto audit = restore_audit(app);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].at("field"), "replace");
    EXPECT_FALSE(fs::exists(root.path() / "Quillora" / "restore-pending"));
    // A second start must find nothing pending, or it would restore and record again.
    ASSERT_TRUE(app.restart());
    ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).status, 200);
    EXPECT_EQ(restore_audit(app).size(), 1u);
  }

  // A new computer: its own data folder and machine key, no clinic.
  TempDir other;
  const Dialogs there{other.path() / "dialogs.json", other.path() / "dialogs.log"};
  std::vector<std::string> env = there.env();
  // With a different machine key the backup cannot be opened directly, which is why the recovery
  // code is asked for below.
  env.push_back("QUILLORA_MACHINE_KEY=" + (other.path() / "machine.key").string());
  Running app(other.path(), env);
  ASSERT_TRUE(app.ready());
  there.answer(file);
  auto picked = app.post("restore_pick", {{"title", "Choose a backup file"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  EXPECT_EQ(picked.body.at("needsCode"), true);
  EXPECT_EQ(picked.body.at("freshInstall"), true);
  // Choosing the file is not enough here: until restore_inspect has received the code, applying is
  // refused.
  EXPECT_EQ(app.post("restore_apply", {{"mode", "replace"}}).code(), "backup_needs_code");
  auto opened = app.post("restore_inspect", {{"code", code}});
  ASSERT_EQ(opened.status, 200) << opened.text;
  EXPECT_EQ(opened.body.at("info").at("counts").at("patients"), 1);
  // A merge needs the same clinic on both sides, and this computer has none.
  EXPECT_EQ(app.post("restore_apply", {{"mode", "merge"}}).code(), "backup_other_org");
  // With no clinic to overwrite, no name has to be typed, and there is no earlier data for a
  // safety file.
  auto applied = app.post("restore_apply", {{"mode", "replace"}, {"confirm", nullptr}});
  ASSERT_EQ(applied.status, 200) << applied.text;
  EXPECT_EQ(applied.body.at("safetyFile"), nullptr);
  ASSERT_TRUE(app.restart());
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "complete");
  // The PIN chosen on the first computer works here, since the accounts came with the backup.
  ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).status, 200);
  EXPECT_EQ(patient_count(app), 1u);
}

}  // namespace
}  // namespace vx::app
