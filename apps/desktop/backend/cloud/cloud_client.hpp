#pragma once
// The cloud client the program starts with. The service is the one of the
// build settings, or the one named by QUILLORA_CLOUD_URL and
// QUILLORA_CLOUD_KEY when both are set; either way a client exists only for
// an https address with a key (nothing turns that rule off) and when the
// process's transport could be set up. QUILLORA_CLOUD_CA names a PEM file of
// authorities the cloud transport trusts instead of the system's store.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vx/cloud/client.hpp"

namespace vx::app {

using vx::cloud::CloudClient;
using vx::cloud::CloudSettings;

struct CloudStart {
  std::string base_url;
  std::string publishable_key;
  std::optional<std::filesystem::path> ca_file;
};

// What the program starts with, from the build settings and the three
// variables (each null when unset).
CloudStart cloud_start(std::string_view build_url, std::string_view build_key, const char* env_url,
                       const char* env_key, const char* env_ca);

// The client of `start`, or nothing when the address is not https, a text is
// empty after trimming, or the transport is unavailable.
std::optional<CloudClient> start_cloud_client(const CloudStart& start);

// The client of the build settings and the process's environment, or nothing.
std::optional<CloudClient> built_in_cloud_client();

// The doctors' page the owner is shown: `build_page`, or the one
// QUILLORA_DOCTORS_PAGE_URL gives (`env_page`, null when unset) when that
// is an https origin without a path, query or fragment.
std::string doctors_page_from(std::string_view build_page, const char* env_page);

// The doctors' page of the build setting and the process's environment.
std::string built_in_doctors_page();

}  // namespace vx::app
