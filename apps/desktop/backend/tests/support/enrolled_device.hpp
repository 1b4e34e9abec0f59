#pragma once
// Test support: the device of a stopped program made known to the running
// cloud under a clinic (by the clinic's owner's escrow call), and the
// variables that point a started program at that cloud.

#include <filesystem>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "store_beside.hpp"
#include "vx/cloud/signed.hpp"

namespace vx::app::testing {

// Introduces the device of the stopped program under `root` to the clinic
// `org`, whose owner's account the cloud fixture added.
inline bool enrol(vx::cloud::testing::TestCloud& cloud, const std::filesystem::path& root,
                  const std::string& org) {
  Beside store(root);
  if (!store.open()) return false;
  auto signer = vx::cloud::load_device_signer(store.db());
  return signer && cloud.enrol(*signer, org);
}

// QUILLORA_CLOUD_URL, _KEY and _CA of the running cloud.
inline std::vector<std::string> standin_env(const standin::StandinProcess& process) {
  return {"QUILLORA_CLOUD_URL=" + process.url(), "QUILLORA_CLOUD_KEY=" + process.api_key(),
          "QUILLORA_CLOUD_CA=" + process.ca_file()};
}

}  // namespace vx::app::testing
