// Cancelling a hand-off of the file numbering with the real program over its
// transport and the running cloud (the stand-in or the service). The cancel
// asks the relay first: after the other computer accepted it is refused, so
// the two never give the same numbers; with the relay's answer and nothing
// accepted it goes on; without an answer the owner's word is asked for.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "owner_cloud_clinic.hpp"
#include "restored_pair.hpp"
#include "running_program.hpp"
#include "second_computer.hpp"
#include "store_beside.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

class IssuerHandoffProcess : public OwnerCloudClinic {};

// The cloud settings of the running cloud with an address where nothing
// listens: a cloud that is configured but cannot be reached.
std::vector<std::string> unreachable_cloud_env(const vx::cloud::testing::TestCloud& cloud) {
  int port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) ::close(fd);  // never listened on: connections to it are refused
  EXPECT_NE(port, 0);
  std::vector<std::string> env = cloud.program_env();
  for (std::string& entry : env) {
    if (entry.starts_with("QUILLORA_CLOUD_URL="))
      entry = "QUILLORA_CLOUD_URL=https://127.0.0.1:" + std::to_string(port);
  }
  return env;
}

TEST_F(IssuerHandoffProcess, ACancelAfterTheOtherComputerAcceptedIsRefusedAndOnlyTheNewIssuerNumbers) {
  TempDir b_root;
  const std::string b_device = join_second_computer(cloud_, root_.path(), b_root.path(), org_);
  ASSERT_FALSE(b_device.empty());

  // A first: once its start-up run has ended the clinic is on the relay, so
  // B's start-up run brings it (the owner included) and sends B's own device
  // row. From then on each computer syncs only when asked.
  auto signed_in_a = signed_in();
  Running& a = *signed_in_a;
  ASSERT_TRUE(syncs_only_when_asked(a));
  Running b(b_root.path(), cloud_.program_env());
  ASSERT_TRUE(second_signed_in_manual(b));
  ASSERT_TRUE(synced(a));
  const Json devices = a.post("issuer_overview").body.at("devices");
  bool a_knows_b = false;
  for (const Json& device : devices)
    a_knows_b = a_knows_b || (device.at("id") == b_device && device.at("status") == "active");
  ASSERT_TRUE(a_knows_b) << "A's run brought B's device row: " << devices.dump();

  auto begun = a.post("issuer_handoff_begin", {{"targetDeviceId", b_device}});
  ASSERT_EQ(begun.status, 200) << begun.text;
  const std::int64_t epoch = begun.body.at("status").at("epoch");
  ASSERT_TRUE(synced(a));
  ASSERT_TRUE(synced(b));
  ASSERT_EQ(b.post("issuer_overview").body.at("status").at("handoffToDeviceId"), b_device);
  auto accepted = b.post("issuer_handoff_accept");
  ASSERT_EQ(accepted.status, 200) << accepted.text;
  auto omar = b.post("patients_create", patient_named("Omar"));
  ASSERT_EQ(omar.status, 200) << omar.text;
  ASSERT_TRUE(synced(b));

  // A has not heard from B since: its own copy still shows the hand-off waiting.
  const Json waiting = a.post("issuer_overview").body.at("status");
  ASSERT_EQ(waiting.at("issuerDeviceId"), device_);
  ASSERT_EQ(waiting.at("handoffToDeviceId"), b_device);

  // The cancel's own pull brings the acceptance, and the owner's word does
  // not outweigh it; from then on A's copy knows that B is the issuer.
  auto cancelled = a.post("issuer_handoff_cancel", {{"confirmUnchecked", true}});
  EXPECT_EQ(cancelled.code(), "handoff_accepted") << cancelled.text;
  EXPECT_EQ(cancelled.body.at("message"), "validation failed: handoff_accepted");
  EXPECT_EQ(a.post("issuer_handoff_cancel").code(), "not_issuer");
  const Json status = a.post("issuer_overview").body.at("status");
  EXPECT_EQ(status.at("issuerDeviceId"), b_device);
  EXPECT_EQ(status.at("isIssuer"), false);
  EXPECT_EQ(status.at("handoffToDeviceId"), nullptr);
  EXPECT_EQ(status.at("epoch"), epoch + 1);

  // Only B gives out numbers, and A holds the one B gave.
  EXPECT_EQ(a.post("patients_create", patient_named("Nour")).code(), "not_issuer");
  EXPECT_EQ(a.post("patients_get", {{"id", omar.body.at("id")}}).body.at("fileNumber"), omar.body.at("fileNumber"));
  auto next = b.post("patients_create", patient_named("Rana"));
  ASSERT_EQ(next.status, 200) << next.text;
  EXPECT_EQ(next.body.at("fileNumber"), omar.body.at("fileNumber").get<std::int64_t>() + 1);
}

TEST_F(IssuerHandoffProcess, WithoutTheRelaysAnswerTheOwnerConfirmsBeforeTheCancel) {
  std::string surgery;
  {
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    surgery = store.insert("devices", {{"name", std::string("Surgery 2")}});
  }
  {
    // The relay answers and nothing has accepted: the cancel goes on at once.
    auto signed_in_a = signed_in();
    Running& a = *signed_in_a;
    ASSERT_TRUE(syncs_only_when_asked(a));
    ASSERT_EQ(a.post("issuer_handoff_begin", {{"targetDeviceId", surgery}}).status, 200);
    auto cancelled = a.post("issuer_handoff_cancel");
    ASSERT_EQ(cancelled.status, 200) << cancelled.text;
    EXPECT_EQ(cancelled.body.at("status").at("isIssuer"), true);
    ASSERT_EQ(a.post("issuer_handoff_begin", {{"targetDeviceId", surgery}}).status, 200);
  }

  // The cloud is configured but cannot be reached.
  auto signed_in_a = signed_in(false, unreachable_cloud_env(cloud_));
  Running& a = *signed_in_a;
  EXPECT_EQ(a.post("issuer_overview").body.at("cloudAvailable"), true);
  for (const Json& args : {Json::object(), Json{{"confirmUnchecked", false}}}) {
    auto unchecked = a.post("issuer_handoff_cancel", args);
    EXPECT_EQ(unchecked.code(), "handoff_cancel_unchecked") << args.dump() << " " << unchecked.text;
    EXPECT_EQ(unchecked.body.at("message"), "validation failed: handoff_cancel_unchecked");
    const Json status = a.post("issuer_overview").body.at("status");
    EXPECT_EQ(status.at("handoffToDeviceId"), surgery) << "nothing written";
    EXPECT_EQ(status.at("isIssuer"), false);
  }
  EXPECT_EQ(a.post("patients_create", patient_named("Nour")).code(), "issuer_handoff_pending");

  auto confirmed = a.post("issuer_handoff_cancel", {{"confirmUnchecked", true}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.text;
  EXPECT_EQ(confirmed.body.at("status").at("isIssuer"), true);
  EXPECT_EQ(confirmed.body.at("status").at("handoffToDeviceId"), nullptr);
  auto numbered = a.post("patients_create", patient_named("Nour"));
  EXPECT_EQ(numbered.status, 200) << numbered.text;
}

}  // namespace
}  // namespace vx::app::testing
