#pragma once
// What the stand-in serves: the account interface below "/auth/v1/", the
// device-signed functions below "/functions/v1/", and the control surface
// below "/__standin/" that tests use to seed accounts and state, move the
// service's clock and script faults. Every handler takes the one mutex; the
// server calls them from its worker threads.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "feed.hpp"
#include "vx/core/secret_bytes.hpp"
#include "relay_store.hpp"

namespace standin {

struct ServiceSecrets {
  std::string api_key;
  std::string control;
};

class Service {
 public:
  // Stored objects go under `<state>/objects`.
  Service(ServiceSecrets secrets, const std::filesystem::path& state);

  // Routes every request of `server` through this service.
  void install(httplib::Server& server);

 private:
  struct StoredFactor {
    std::string id;
    std::vector<std::uint8_t> secret;
    bool verified = false;  // a verified TOTP factor: the one that asks for a code
    // A factor added through the control "factor" lists its own type and
    // status and never takes part in a sign-in.
    std::string factor_type = "totp";
    std::optional<std::string> status;
  };
  struct Account {
    std::string email;
    std::string password;
    std::string org_id;
    std::string user_id;
    std::vector<StoredFactor> factors;
  };
  struct Session {
    std::string email;
    bool aal2 = false;
    std::int64_t expires_ms = 0;
  };
  struct Challenge {
    std::string factor_id;
    std::string email;
    std::int64_t expires_ms = 0;
  };
  struct Device {
    std::vector<std::uint8_t> public_key;
    std::string org_id;
    std::string name;  // as a release introduced it
  };
  // An escrowed key is kept sealed under `escrow_key_`, bound to its
  // organisation, and opened only to answer a release.
  struct Escrow {
    std::vector<std::uint8_t> sealed_odk;
    std::optional<std::vector<std::uint8_t>> wrapped_odk;
    std::int64_t recovery_gen = 1;
    std::int64_t set_at = 0;    // when the key was deposited, ms
    std::int64_t releases = 0;  // how often it was handed out
    nlohmann::json log = nlohmann::json::array();  // newest first
    std::int64_t next_event = 1;
  };
  // Who an escrow event is about, as the log shows it.
  struct EscrowCaller {
    std::string email;
    std::string device_id;
    std::string ip;
  };
  struct Fault {
    std::string target;
    std::string effect;  // "status", "bytes", "drop", "drop-after", "delay" (feed paths and functions)
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;  // added to a "status" answer
    std::size_t n = 0;
    int times = 1;
    int ms = 0;  // how long "delay" waits before the answer
  };
  struct Outcome {
    int status = 200;
    nlohmann::json body;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  // A feed path: its fault (a delay first), else the feed's bytes or 404.
  void handle_feed(const httplib::Request& req, httplib::Response& res);
  Outcome control(const std::string& name, const nlohmann::json& body);
  Outcome auth(const httplib::Request& req, const std::string& path, const nlohmann::json& body);
  Outcome function(const httplib::Request& req, const std::string& name, const nlohmann::json& body);
  Outcome relay_function(const httplib::Request& req, const std::string& name, const std::string& device_id,
                         const nlohmann::json& body);
  Outcome key_escrow(const std::string& device_id, const std::string& ip, const std::optional<Session>& session,
                     const nlohmann::json& body);
  // Adds an event of `kind` at the head of the organisation's escrow log.
  void log_escrow_event(Escrow& escrow, const std::string& kind, const EscrowCaller& caller, nlohmann::json more);
  // `owner`: the call carries an owner's session, so an escrow call may introduce its signer.
  std::optional<Outcome> check_signature(const httplib::Request& req, const std::string& name, const nlohmann::json& body,
                                         bool owner, std::string& device_id);
  // The key a release or another owner's escrow call names for the device
  // that signed it, when the service does not know that device (a one-time
  // signer, a fresh installation, a clinic's first computer).
  static std::optional<std::vector<std::uint8_t>> introduced_key(const std::string& name, const std::string& device_id,
                                                                 const nlohmann::json& body, bool owner);
  // The release's record: {orgId, purpose, device}, with the introduced
  // device's name and key when the body carries one.
  nlohmann::json release_record(const std::string& org_id, const std::string& purpose, const std::string& device_id,
                                const nlohmann::json& body);
  std::optional<Session> bearer(const httplib::Request& req);
  nlohmann::json session_answer(const Account& account, bool aal2);
  std::optional<Fault> take_fault(const std::string& function, const std::string& action);
  Account* account_of(const std::string& email);
  bool keep_escrowed(const std::string& org_id, std::span<const std::uint8_t> odk);
  std::optional<std::string> escrowed_odk_base64(const std::string& org_id, const Escrow& escrow) const;
  std::int64_t now_ms() const;

  ServiceSecrets secrets_;
  vx::core::SecretBytes escrow_key_;  // drawn at start, never stored
  std::mutex mutex_;
  std::atomic<std::int64_t> clock_offset_ms_{0};
  std::map<std::string, Account> accounts_;      // by e-mail
  std::map<std::string, Session> sessions_;      // by token
  std::map<std::string, Challenge> challenges_;  // by id
  std::map<std::string, Device> devices_;        // by id
  std::map<std::string, std::int64_t> nonces_;   // nonce -> when seen
  std::map<std::string, Escrow> escrows_;        // by organisation
  std::vector<Fault> faults_;
  RelayStore relay_;
  Feed feed_;
  std::map<std::string, std::int64_t> refusals_;  // function refusals by code
  std::map<std::string, std::int64_t> requests_;  // signed function calls by device
  std::map<std::string, std::int64_t> calls_;     // requests by function, "auth" for the sign-in service
  nlohmann::json releases_ = nlohmann::json::array();  // {orgId, purpose, device} of each key release
  nlohmann::json diag_reports_ = nlohmann::json::array();  // {deviceId, contentType, body} of each accepted report
  nlohmann::json last_enrolment_ = nullptr;  // the last factor enrolment's request, as received
};

}  // namespace standin
