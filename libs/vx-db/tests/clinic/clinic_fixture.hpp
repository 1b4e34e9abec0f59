#pragma once
// A store holding a freshly created clinic, for the tests of the clinic's own
// records. Secrets are hashed at most once per test process: the hashing cost
// is fixed, so every user made here reuses the cached hash of its secret.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "store/remote_change.hpp"
#include "store/store_fixture.hpp"
#include "vx/core/kdf_costs.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/secret_hash.hpp"
#include "vx/db/clinic/organization.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db::testing {

// The start of the hashes this test program writes: it links Argon2's
// smallest costs in place of the program's.
inline std::string written_hash_prefix() {
  return vx::core::secret_hash_prefix(vx::core::secret_hash_costs());
}

inline constexpr std::string_view kOrgId = "0194a000-0000-7000-8000-0000000000aa";
inline constexpr std::string_view kOwnerId = "0194a000-0000-7000-8000-0000000000b1";
inline constexpr std::string_view kRecoveryCode = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01";
// Cheap Argon2 costs for the wrapped key of test clinics.
inline constexpr vx::core::KdfParams kCheapWrap{64, 1, 1};

// The hash of `secret`, made once per process.
inline const std::string& cached_hash(const std::string& secret) {
  static std::mutex mu;
  static std::map<std::string, std::string> hashes;
  std::lock_guard lock(mu);
  auto it = hashes.find(secret);
  if (it == hashes.end()) {
    auto h = vx::core::hash_secret(secret);
    EXPECT_TRUE(h);
    it = hashes.emplace(secret, h ? *h : std::string()).first;
  }
  return it->second;
}

// A checked user as validate_new_credentials would give it, with a cached hash.
inline CheckedNewUser checked_user(const std::string& username, const std::string& secret,
                                   SecretKind kind = SecretKind::Pin) {
  CheckedNewUser u;
  u.username = username;
  u.secret_kind = kind;
  u.secret_hash = cached_hash(secret);
  return u;
}

inline vx::core::SecretBytes test_odk() {
  vx::core::SecretBytes odk(32);
  for (std::size_t i = 0; i < 32; ++i) odk[i] = static_cast<std::uint8_t>(0xA0 + i);
  return odk;
}

inline NewOrganization new_org_for(const Db& db) {
  NewOrganization org;
  org.org_id = std::string(kOrgId);
  org.profile.name_ar = "عيادة النيل";
  org.profile.name_en = "Nile Clinic";
  org.device_id = db.device_id();
  org.device_name = "Reception";
  org.org_namespace = *vx::core::parse_uuid(kOrgId);
  org.file_number_start = 1;
  org.owner_id = std::string(kOwnerId);
  org.owner = checked_user("owner", "1234");
  org.settings = org_settings_default();
  org.odk = test_odk();
  auto wrapped = vx::core::wrap_key_with_code(std::span<const std::uint8_t, 32>(org.odk.data(), 32), kRecoveryCode,
                                              kCheapWrap);
  EXPECT_TRUE(wrapped);
  if (wrapped) org.wrapped_odk = *wrapped;
  org.recovery_code = std::string(kRecoveryCode);
  return org;
}

inline Actor creation_actor() { return Actor{std::string(kOwnerId), WriteSource::System}; }

class ClinicFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open();
    ASSERT_TRUE(db_);
    // Set before anything is written: a write stamp never goes back.
    db_->set_clock_offset_ms(clinic_clock_offset_ms());
    auto r = create_organization(*db_, creation_actor(), new_org_for(*db_));
    ASSERT_TRUE(r) << db_error_display(r.error());
    set_change_listener(*db_, [this](const std::vector<std::string>& tables) {
      std::lock_guard lock(notes_mu_);
      notes_.push_back(tables);
    });
  }

  // How far the clinic's clock runs from the computer's, for tests that need
  // their transactions at a given time.
  virtual std::int64_t clinic_clock_offset_ms() const { return 0; }

  // Runs `work` in a write transaction of the owner from the interface.
  template <class F>
  auto as_owner(F&& work) {
    return with_write_tx(*db_, Actor{std::string(kOwnerId), WriteSource::Ui}, std::forward<F>(work));
  }

  // Makes a user in its own transaction; gives the new id.
  std::string add_user(const std::string& username, const std::string& secret, bool owner = false) {
    std::string id = vx::core::new_uuid7_text();
    auto r = as_owner([&](WriteTx& tx) { return create_user(tx, id, checked_user(username, secret), owner); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return id;
  }

  std::string q(const std::string& sql) {
    auto c = db_->lock_reader();
    return query_text(*c, sql);
  }
  std::int64_t qi(const std::string& sql) {
    auto c = db_->lock_reader();
    return query_int(*c, sql);
  }

  // Runs `sql` as a change arriving by sync from another device: the local
  // rule triggers stand aside, as they do while remote changes are applied.
  void apply_as_remote(const std::string& sql) { ASSERT_TRUE(vx::db::testing::apply_as_remote(*db_, sql)); }

  std::vector<std::vector<std::string>> notes() {
    std::lock_guard lock(notes_mu_);
    return notes_;
  }

  std::unique_ptr<Db> db_;
  std::mutex notes_mu_;
  std::vector<std::vector<std::string>> notes_;
};

// A validation refusal as its code, with "|" and its limit after it when it
// names one; any other error as its display.
inline std::string refusal_text(const DbError& e) {
  if (!e.is(DbErrorKind::Validation)) return db_error_display(e);
  return e.limit() ? e.text() + "|" + std::to_string(*e.limit()) : e.text();
}

// The validation code of a failed result (refusal_text), "ok" for success.
template <class T>
std::string outcome(const DbResult<T>& r) {
  return r ? std::string("ok") : refusal_text(r.error());
}

}  // namespace vx::db::testing
