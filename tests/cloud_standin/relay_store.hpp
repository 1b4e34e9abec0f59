#pragma once
// The stand-in's relay: batches, snapshots and stored files per
// organisation, the relay functions that act on them, and the storage behind
// its pre-signed addresses (objects are files under <state>/objects). Not
// thread-safe: the service calls it under its one mutex. For tests only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/cloud_wire/storage_address.hpp"

namespace standin {

struct RelayAnswer {
  int status = 200;
  nlohmann::json body;
};

struct StorageAnswer {
  int status = 200;
  std::string body;
};

// Who calls a relay function, and where its addresses point.
struct RelayCaller {
  std::string device_id;
  std::string org_id;
  std::string origin;  // "https://host:port" of the request
  std::int64_t now_ms = 0;
};

class RelayStore {
 public:
  RelayStore(std::filesystem::path objects_dir, std::vector<std::uint8_t> url_key);

  // "sync-push" with a binary body.
  RelayAnswer push_batch(const RelayCaller& caller, const std::string& body);
  // "sync-pull", "sync-push" (JSON actions), "blob-put", "blob-get",
  // "odk-fetch" and "digest-publish".
  RelayAnswer function(const std::string& name, const RelayCaller& caller, const nlohmann::json& body);
  // A GET or PUT of a storage address (path and query as sent).
  StorageAnswer storage(const std::string& method, const std::string& path, const vx::cloud_wire::StorageQuery& query,
                        const std::string& body, std::int64_t now_ms);

  // Control: the wrapped key set of an organisation.
  RelayAnswer set_org(const nlohmann::json& body);
  // The wrapped key set of an organisation (standard base64), if any.
  std::optional<std::string> wrapped_odk_of(const std::string& org_id) const;
  // Control: flips the middle byte of a stored batch, snapshot or blob.
  RelayAnswer corrupt(const nlohmann::json& body);
  // Control: what one organisation's relay holds (the first one when empty).
  nlohmann::json state(const std::string& org_id) const;

  // "doctor-admin" for the clinic of the owner's account: "add", "list",
  // "set_password", "access" and "remove". Turning the page off or removing
  // a doctor moves the digest to a new version and drops the stored one.
  RelayAnswer doctor_admin(const std::string& org_id, const nlohmann::json& body, std::int64_t now_ms);
  // Control: a doctor account {orgId, email, name?} seeded directly.
  RelayAnswer seed_doctor(const nlohmann::json& body, std::int64_t now_ms);
  // Control: the digest version {orgId, ver} the service holds.
  RelayAnswer set_digest_ver(const nlohmann::json& body);

 private:
  struct Batch {
    std::string id, origin, uploaded_by;
    std::int64_t from_seq = 0, to_seq = 0, created_at = 0, max_hlc_ms = 0;
    std::uint64_t size = 0;
    bool quarantined = false;
  };
  struct Snapshot {
    std::string id;
    std::map<std::string, std::int64_t> vv;
    std::uint64_t size = 0;
    std::string created_by;
    std::int64_t created_at = 0;
  };
  struct Blob {
    std::uint64_t size = 0;
    bool committed = false;
  };
  struct Doctor {
    std::string user_id, email;
    std::optional<std::string> name;
    std::int64_t created_ms = 0;
  };
  struct Org {
    std::vector<Batch> batches;  // in upload order, quarantined ones included
    std::map<std::string, std::int64_t> heads;
    std::optional<Snapshot> snapshot;
    std::map<std::string, std::uint64_t> snapshot_inits;  // id -> size announced
    std::map<std::string, Blob> blobs;
    std::optional<std::string> issuer;
    std::optional<std::int64_t> latest_epoch;  // of the latest granted claim
    std::int64_t issuer_claims = 0;             // claims asked, granted or not
    std::int64_t digest_ver = 1;  // the one version a publish is stored under
    std::optional<std::string> digest_key, digest_payload;  // standard base64, as sent
    std::int64_t digest_publishes = 0;
    std::vector<Doctor> doctors;
    nlohmann::json doctor_actions = nlohmann::json::array();  // as received, passwords as their SHA-256
    std::optional<std::string> wrapped_odk;  // standard base64
  };

  RelayAnswer pull(Org& org, const RelayCaller& caller, const nlohmann::json& body);
  RelayAnswer push_action(Org& org, const RelayCaller& caller, const nlohmann::json& body);
  RelayAnswer blob_put(Org& org, const RelayCaller& caller, const nlohmann::json& body);
  std::string object_name(const std::string& org_id, const std::string& kind, const std::string& id) const;
  std::string address(const RelayCaller& caller, const std::string& method, const std::string& object) const;
  std::filesystem::path object_path(const std::string& object) const { return objects_ / object; }
  std::optional<std::uint64_t> stored_size(const std::string& object) const;

  std::filesystem::path objects_;
  std::vector<std::uint8_t> url_key_;
  std::map<std::string, Org> orgs_;
};

}  // namespace standin
