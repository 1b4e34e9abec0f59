// The computer that gives out file numbers restores its own backup with
// "Replace everything", beside a second computer of the clinic and the
// running cloud (the stand-in or the service). The restore gives it a new
// identity, so the numbering still sits with its former one and the cloud
// does not know it: every answer says so, the takeover names the cloud's
// real refusal, and the way back (the owner's escrow sign-in, then the
// takeover) leads to a new patient file and a sync that brings back what it
// had sent before the restore.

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

class RestoredIssuerProcess : public TwoComputersProcess {};

// Whether the recent files come to hold one of that name (the clinic has a
// few); the search catches up with what a sync applied in its own time.
bool has_patient(Running& app, const std::string& name) {
  return wait_for(
      [&] {
        const Answer found = app.post("patients_search", {{"query", ""}});
        for (const Json& item : found.body.at("items"))
          if (item.at("nameEn") == name) return true;
        return false;
      },
      kSyncPatience);
}

// The device entry of `id` in an answer's list; null when it is not listed.
Json entry(const Json& devices, const std::string& id) {
  for (const Json& d : devices)
    if (d.at("id") == id) return d;
  return nullptr;
}

TEST_F(RestoredIssuerProcess, TheRestoredIssuerSaysWhyItIsStuckAndTheStepsBringItBack) {
  Running& a = *a_;
  Running& b = *b_;
  const ProgramDialogs& dialogs = *dialogs_;
  const auto backup = backup_file();

  // The backup, then a file the cloud and the other computer receive.
  dialogs.answer(backup);
  ASSERT_EQ(a.post("backup_save_as", {{"title", "Save"}}).status, 200);
  ASSERT_EQ(a.post("patients_create", patient_named("Amal")).status, 200);
  ASSERT_TRUE(synced(a));
  ASSERT_TRUE(synced(b));
  ASSERT_TRUE(has_patient(b, "Amal"));

  ASSERT_TRUE(replaced_from_backup(a, dialogs, backup));

  // A new identity, the numbering with the former one, the cloud not knowing it.
  const Json overview = a.post("issuer_overview").body;
  const Json& status = overview.at("status");
  EXPECT_EQ(status.at("issuerDeviceId"), device_);
  EXPECT_EQ(status.at("isIssuer"), false);
  const Json restored = overview.at("restoredFrom");
  ASSERT_TRUE(restored.is_object()) << overview.dump();
  EXPECT_EQ(restored.at("deviceId"), device_);
  EXPECT_EQ(restored.at("numbering"), true);
  EXPECT_EQ(restored.at("connected"), false);
  const Json former = entry(overview.at("devices"), device_);
  ASSERT_TRUE(former.is_object());
  EXPECT_EQ(former.at("isFormerThisDevice"), true);
  EXPECT_EQ(former.at("isThisDevice"), false);
  EXPECT_EQ(former.at("status"), "discarded") << "no computer offers it the numbering any more";
  std::string renewed;
  for (const Json& d : overview.at("devices"))
    if (d.at("isThisDevice") == true) renewed = d.at("id");
  ASSERT_FALSE(renewed.empty());
  ASSERT_NE(renewed, device_);
  EXPECT_EQ(former.at("restoredAs"), renewed);
  EXPECT_EQ(a.post("sync_status").body.at("restoredFrom"), restored);

  EXPECT_EQ(a.post("patients_create", patient_named("Basma")).code(), "not_issuer");
  EXPECT_EQ(sync_now_once_free(a).code(), "cloud_device_not_introduced");
  // The cloud answered, and refused a computer it does not know: so it says.
  auto refused = a.post("issuer_takeover", {{"secret", kOwnerPin}, {"withoutCloud", false}});
  EXPECT_EQ(refused.code(), "cloud_device_not_introduced") << refused.text;
  EXPECT_EQ(a.post("issuer_overview").body.at("status").at("issuerDeviceId"), device_);

  // The owner connects it under Security, then takes the numbering over.
  EXPECT_EQ(a.post("sync_status").body.at("lastError"), "cloud_device_not_introduced");
  auto connected = a.post("escrow_enable", kOwnerLogin);
  ASSERT_EQ(connected.status, 200) << connected.text;
  // The sync state no longer waits for that step, before any run.
  EXPECT_EQ(a.post("sync_status").body.at("lastError"), nullptr);
  EXPECT_EQ(a.post("issuer_overview").body.at("restoredFrom").at("connected"), true) << "the first step is done";
  auto taken = a.post("issuer_takeover", {{"secret", kOwnerPin}, {"withoutCloud", false}});
  ASSERT_EQ(taken.status, 200) << taken.text;
  EXPECT_EQ(taken.body.at("status").at("issuerDeviceId"), renewed);
  EXPECT_EQ(taken.body.at("status").at("isIssuer"), true);
  EXPECT_EQ(taken.body.at("restoredFrom").at("numbering"), false);
  // Its former self is never a target, whatever is sent.
  EXPECT_EQ(a.post("issuer_handoff_begin", {{"targetDeviceId", device_}}).code(), "handoff_to_self");

  auto basma = a.post("patients_create", patient_named("Basma"));
  ASSERT_EQ(basma.status, 200) << basma.text;
  ASSERT_TRUE(synced(a));
  EXPECT_TRUE(has_patient(a, "Amal")) << "what was sent before the restore came back with the sync";

  // The other computer takes the new identity as the issuer.
  ASSERT_TRUE(synced(b));
  EXPECT_TRUE(has_patient(b, "Basma"));
  const Json seen_by_b = b.post("issuer_overview").body;
  EXPECT_EQ(seen_by_b.at("status").at("issuerDeviceId"), renewed);
  EXPECT_EQ(seen_by_b.at("restoredFrom"), nullptr);
  EXPECT_EQ(entry(seen_by_b.at("devices"), device_).at("status"), "discarded");
  // The row it left behind is that computer before its restore there too, not any computer no longer in use.
  EXPECT_EQ(entry(seen_by_b.at("devices"), device_).at("restoredAs"), renewed);
  EXPECT_EQ(entry(seen_by_b.at("devices"), device_).at("isFormerThisDevice"), false);
  EXPECT_EQ(entry(seen_by_b.at("devices"), renewed).at("status"), "active");
}

}  // namespace
}  // namespace vx::app::testing
