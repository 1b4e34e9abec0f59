// A computer's name across a restore and a rename, beside a second computer
// of the clinic and the running cloud: the reception computer restores its
// own backup with "Replace everything" and keeps its name under its new
// identity, on itself and on the other computer once both have synced; the
// owner then renames it on the File numbers screen and the other computer
// takes the new name with its next sync.

#include <gtest/gtest.h>

#include <string>

#include "owner_cloud_clinic.hpp"
#include "restored_pair.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "second_computer.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

class RestoredNameProcess : public TwoComputersProcess {};

// The name the overview gives the computer `id`; "<none>" when it is not listed.
std::string name_of(Running& app, const std::string& id) {
  const Json overview = app.post("issuer_overview").body;
  for (const Json& d : overview.at("devices"))
    if (d.at("id") == id) return d.at("name").is_string() ? d.at("name").get<std::string>() : "<null>";
  return "<none>";
}

// Whether `app`'s list comes to name `id` so; a sync applies in its own time.
bool comes_to_name(Running& app, const std::string& id, const std::string& name) {
  return wait_for([&] { return name_of(app, id) == name; }, kSyncPatience);
}

TEST_F(RestoredNameProcess, ARestoredComputerKeepsItsNameAndTheOwnersRenameReachesTheOthers) {
  Running& a = *a_;
  Running& b = *b_;
  const ProgramDialogs& dialogs = *dialogs_;
  const auto backup = backup_file();
  ASSERT_TRUE(comes_to_name(b, device_, "Reception")) << name_of(b, device_);

  dialogs.answer(backup);
  ASSERT_EQ(a.post("backup_save_as", {{"title", "Save"}}).status, 200);
  ASSERT_TRUE(replaced_from_backup(a, dialogs, backup));

  // On itself: the new identity has the name, the former one reads as it.
  std::string renewed;
  const Json restored = a.post("issuer_overview").body;
  for (const Json& d : restored.at("devices"))
    if (d.at("isThisDevice") == true) renewed = d.at("id");
  ASSERT_FALSE(renewed.empty());
  ASSERT_NE(renewed, device_);
  EXPECT_EQ(name_of(a, renewed), "Reception");
  EXPECT_EQ(a.post("bootstrap").body.at("deviceName"), "Reception");

  // On the other computer, once the owner has connected the restored one.
  ASSERT_EQ(a.post("escrow_enable", kOwnerLogin).status, 200);
  ASSERT_TRUE(synced(a));
  ASSERT_TRUE(synced(b));
  EXPECT_TRUE(comes_to_name(b, renewed, "Reception")) << name_of(b, renewed);

  // The owner's rename: checked, then synced as any change of the row.
  EXPECT_EQ(a.post("device_rename", {{"deviceId", renewed}, {"name", " \t"}}).code(), "device_name_required");
  EXPECT_EQ(a.post("device_rename", {{"deviceId", renewed}, {"name", "Front\adesk"}}).code(), "text_not_one_line");
  EXPECT_EQ(a.post("device_rename", {{"deviceId", "no-such-computer"}, {"name", "Desk"}}).code(), "not_found");
  auto renamed = a.post("device_rename", {{"deviceId", renewed}, {"name", "  Front desk "}});
  ASSERT_EQ(renamed.status, 200) << renamed.text;
  EXPECT_EQ(name_of(a, renewed), "Front desk");
  EXPECT_EQ(name_of(a, device_), "Reception") << "the former identity keeps its own name";
  ASSERT_TRUE(synced(a));
  ASSERT_TRUE(synced(b));
  EXPECT_TRUE(comes_to_name(b, renewed, "Front desk")) << name_of(b, renewed);
}

}  // namespace
}  // namespace vx::app::testing
