// quillora-join-folder <first data folder> <second data folder>
// quillora-join-folder <data folder>
// quillora-join-folder --key <data folder>
// quillora-join-folder --introduce <data folder>   (a JSON request on standard input)
//
// A test tool: joins the second, stopped data folder (a store that belongs
// to no clinic yet) to the clinic of the first, stopped too, with the first's
// organisation key, as a device joining with the key in hand does, and
// prints one JSON line with the organisation and each device's id and public
// key, for the stand-in's "device" control. With one folder it prints that
// folder's device id and public key, to enrol a fresh installation, and for
// a folder of a clinic also the clinic and its code-wrapped key. With --key
// it prints the clinic's organisation key in hex, for tests that make sure
// the key shows up nowhere else. With --introduce it makes the folder's
// computer known to a cloud service as its owner's program does: the owner
// signs in ({"url", "apiKey", "caFile", "email", "password", "totp", "orgId"} read
// from standard input, so no secret is on the command line) and the first
// escrow call carries the clinic's id and the computer's public key; it
// prints the folder's device as the one-folder form does. Never part of the
// program.
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "vx/cloud/account.hpp"
#include "vx/cloud/client.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/platform/http_client.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/file.hpp"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<vx::db::Db> open_folder(const fs::path& folder) {
  auto read = vx::db::read_db_key_file(folder / "keys" / "db.key");
  if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) {
    std::cerr << "cannot read the key of " << folder << "\n";
    return nullptr;
  }
  auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
  auto db = vx::db::open_database((folder / "db" / "dental.db").string(), key.span(), "join-tool");
  if (!db) {
    std::cerr << "cannot open " << folder << ": " << vx::db::db_error_display(db.error()) << "\n";
    return nullptr;
  }
  return std::move(*db);
}

nlohmann::json device_of(vx::db::Db& db) {
  auto signer = vx::cloud::load_device_signer(db);
  if (!signer) return nullptr;
  return {{"deviceId", signer->device_id},
          {"publicKey", vx::core::base64_encode_with_alphabet(signer->public_key, vx::core::Base64Alphabet::Standard, true)}};
}

// The owner's escrow call that introduces the folder's computer; 0 when the service took it.
int introduce(vx::db::Db& db) {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const auto request = nlohmann::json::parse(text, nullptr, false);
  vx::core::secure_zero(text.data(), text.size());
  if (!request.is_object()) {
    std::cerr << "the request on standard input is not a JSON object\n";
    return 2;
  }
  auto signer = vx::cloud::load_device_signer(db);
  if (!signer || !vx::platform::http_global_init()) return 1;
  auto transport = std::make_shared<vx::platform::CurlTransport>(
      vx::platform::HttpSessionOptions{request.value("caFile", "")});
  const auto client = vx::cloud::cloud_client_new(
      vx::cloud::CloudSettings{request.value("url", ""), request.value("apiKey", "")}, transport);
  std::optional<std::string> code;
  if (request.contains("totp") && request["totp"].is_string()) code = request["totp"].get<std::string>();
  auto token = vx::cloud::cloud_sign_in(client, request.value("email", ""), request.value("password", ""), code);
  if (!token) {
    std::cerr << "the owner's sign-in failed: " << (token.error().code.empty() ? token.error().message : token.error().code) << "\n";
    return 1;
  }
  const std::string org = request.value("orgId", vx::db::db_org_id(db).value_or(""));
  auto introduced =
      vx::cloud::escrow_log_call(client, token->view(), *signer, vx::cloud::EscrowIntroduction{org, "Test computer"});
  if (!introduced) {
    std::cerr << "the service refused the computer: " << (introduced.error().code.empty() ? introduced.error().message : introduced.error().code) << "\n";
    return 1;
  }
  std::cout << device_of(db).dump() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: quillora-join-folder <first data folder> [<second data folder>] | --key <data folder> |"
                 " --introduce <data folder>\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  if (argc == 3 && std::string_view(argv[1]) == "--key") {
    auto only = open_folder(argv[2]);
    if (!only) return 1;
    auto keys = vx::sync::load_org_key(*only);
    if (!keys) return 1;
    std::cout << nlohmann::json{{"odkHex", vx::core::to_hex(keys->odk.span())}}.dump() << std::endl;
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--introduce") {
    auto only = open_folder(argv[2]);
    return only ? introduce(*only) : 1;
  }
  if (argc == 2) {
    auto only = open_folder(argv[1]);
    if (!only) return 1;
    nlohmann::json device = device_of(*only);
    if (device.is_null()) return 1;
    // A clinic's folder also tells its clinic and the key wrapped with the
    // recovery code, for the stand-in's "org" control.
    if (const auto org = vx::db::db_org_id(*only)) {
      auto keys = vx::sync::load_org_key(*only);
      if (!keys) return 1;
      device["orgId"] = *org;
      device["wrappedOdk"] =
          vx::core::base64_encode_with_alphabet(keys->wrapped_odk, vx::core::Base64Alphabet::Standard, true);
    }
    std::cout << device.dump() << std::endl;
    return 0;
  }
  auto first = open_folder(argv[1]);
  auto second = open_folder(argv[2]);
  if (!first || !second) return 1;
  const auto org = vx::db::db_org_id(*first);
  auto keys = vx::sync::load_org_key(*first);
  if (!org || !keys) {
    std::cerr << "the first folder belongs to no clinic\n";
    return 1;
  }
  auto joined = vx::sync::join_org_with_key(*second, *org, keys->odk.span(), keys->wrapped_odk, "Second computer",
                                            "join-tool");
  if (!joined) {
    std::cerr << "join failed: " << joined.error().code_text() << "\n";
    return 1;
  }
  const nlohmann::json out = {{"orgId", *org}, {"devices", {device_of(*first), device_of(*second)}}};
  std::cout << out.dump() << std::endl;
  return 0;
}
