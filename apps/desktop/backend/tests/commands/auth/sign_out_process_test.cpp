// Leaving the clinic across the restart of the real program: refused without
// the owner's PIN or the recovery code (nothing moves, wrong secrets meet the
// sign-in throttle), and with either the command leaves the marker while the
// store stays in use, and the restarted program sets the clinic's files aside
// and starts on a new, empty store.

#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "state/markers.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

constexpr const char* kPin = "2468";

std::vector<fs::path> set_aside_folders(const fs::path& data) {
  std::vector<fs::path> found;
  for (const std::string& name : names_in(data))
    if (name.starts_with("signed-out-")) found.push_back(data / name);
  return found;
}

// Sets a clinic up, finishes its sheet and signs out; gives its recovery code.
std::string seed_clinic(Running& app) {
  if (app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kPin)}}).status != 200) return "";
  const std::string code = app.post("recovery_sheet").body.value("recoveryCode", "");
  if (app.post("recovery_skip").status != 200 || app.post("auth_logout").status != 200) return "";
  return code;
}

TEST(SignOutProcess, OnlyTheOwnersPinOrTheRecoveryCodeSetsTheClinicAside) {
  TempDir root;
  const fs::path data = root.path() / "Quillora";
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  const std::string code = seed_clinic(app);
  ASSERT_EQ(code.size(), 29u);
  const std::string old_key = read_file(data / "keys" / "db.key");

  // Refused proofs: nothing is written; the wrong PINs and the wrong code
  // count in the throttle that sign-in meets.
  EXPECT_EQ(app.post("auth_sign_out_clinic").code(), "bad_credentials");
  std::string wrong_code = code;
  wrong_code[0] = wrong_code[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(app.post("auth_sign_out_clinic", {{"recoveryCode", wrong_code}}).code(), "recovery_mismatch");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(app.post("auth_sign_out_clinic", {{"username", "owner"}, {"secret", "1111"}}).code(), "bad_credentials");
  }
  EXPECT_EQ(app.post("auth_sign_out_clinic", {{"username", "owner"}, {"secret", kPin}}).code(), "too_many_attempts");
  EXPECT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).code(), "too_many_attempts");
  EXPECT_FALSE(fs::exists(data / kSignOutMarker));
  // A restart with no marker moves nothing, and begins with no failed attempts.
  ASSERT_TRUE(app.restart());
  EXPECT_TRUE(set_aside_folders(data).empty());
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "complete");

  // The owner's PIN, typed in Eastern Arabic digits.
  auto left = app.post("auth_sign_out_clinic", {{"username", "owner"}, {"secret", "\u0662\u0664\u0666\u0668"}});
  EXPECT_EQ(left.status, 200) << left.text;
  EXPECT_EQ(left.text, "null");
  EXPECT_EQ(read_file(data / kSignOutMarker), "1");
  EXPECT_TRUE(fs::exists(data / "db" / "dental.db"));  // nothing moves before the restart
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "complete");
  ASSERT_TRUE(app.restart());
  auto boot = app.post("bootstrap").body;
  EXPECT_EQ(boot.at("setupState"), "needsSetup");
  EXPECT_EQ(boot.at("orgId"), nullptr);
  EXPECT_EQ(boot.at("session"), nullptr);
  EXPECT_FALSE(fs::exists(data / kSignOutMarker));
  auto aside = set_aside_folders(data);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(fs::exists(aside[0] / "db" / "dental.db"));
  EXPECT_TRUE(fs::exists(aside[0] / "db" / "dental.db.recovery"));
  EXPECT_EQ(read_file(aside[0] / "keys" / "db.key"), old_key);
  // The new start made a store of its own, as on a computer without a clinic.
  const std::string new_key = read_file(data / "keys" / "db.key");
  EXPECT_FALSE(new_key.empty());
  EXPECT_NE(new_key, old_key);

  // A new clinic there, left with its recovery code as typed from the sheet.
  const std::string second_code = seed_clinic(app);
  ASSERT_EQ(second_code.size(), 29u);
  std::string typed = second_code;
  for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(app.post("auth_sign_out_clinic", {{"recoveryCode", typed}}).status, 200);
  ASSERT_TRUE(app.restart());
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "needsSetup");
  EXPECT_EQ(set_aside_folders(data).size(), 2u);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace vx::app
