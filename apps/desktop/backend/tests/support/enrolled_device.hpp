#pragma once
// Test support: the device of a stopped program made known to the stand-in of
// the cloud service under a clinic, and the variables that point a started
// program at that stand-in.

#include <filesystem>
#include <string>
#include <vector>

#include "cloud_fixture.hpp"
#include "store_beside.hpp"
#include "vx/cloud/signed.hpp"

namespace vx::app::testing {

// Registers the device of the stopped program under `root` with the service.
inline bool enrol(const vx::cloud::testing::CloudStandin& cloud, const std::filesystem::path& root,
                  const std::string& org) {
  Beside store(root);
  if (!store.open()) return false;
  auto signer = vx::cloud::load_device_signer(store.db());
  return signer && cloud.enrol(*signer, org);
}

// QUILLORA_CLOUD_URL, _KEY and _CA of the stand-in.
inline std::vector<std::string> standin_env(const standin::StandinProcess& process) {
  return {"QUILLORA_CLOUD_URL=" + process.url(), "QUILLORA_CLOUD_KEY=" + process.api_key(),
          "QUILLORA_CLOUD_CA=" + process.ca_file()};
}

}  // namespace vx::app::testing
