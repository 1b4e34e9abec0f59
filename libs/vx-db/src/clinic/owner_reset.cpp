/*
 * Gives an owner a new PIN or password after proof by recovery code or by the key itself. The user
 * lookup, the rule for the new secret and the proof all come before hashing, and the database is
 * written last, so a refused request stores no new secret. The user is then read again, so the
 * caller gets the stored state.
 */
#include "vx/db/clinic/owner_reset.hpp"

#include "vx/core/secret_hash.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

namespace {

constexpr std::size_t kOdkBytes = 32;

// Visitor for RecoverySecret: a proof that does not match gives false, a check that could not be
// carried out gives an error.
struct ProofCheck {
  Db& db;
  DbResult<bool> operator()(const RecoveryCodeText& code) const { return recovery_code_opens_odk(db, code.code); }
  DbResult<bool> operator()(const vx::core::SecretBytes& key) const {
    // The fixed-size span below requires exactly this length; building it from a key of another
    // size would be undefined behaviour.
    if (key.size() != kOdkBytes) return false;
    return odk_matches(db, std::span<const std::uint8_t, kOdkBytes>(key.data(), kOdkBytes));
  }
};

}  // namespace

DbResult<User> reset_owner_secret(Db& db, std::string_view typed_username, const RecoverySecret& proof,
                                  SecretKind kind, std::string_view new_secret) {
  const std::string username = normalize_username(typed_username);
  auto users = list_users(db);
  if (!users) return std::unexpected(users.error());
  const User* owner = nullptr;
  for (const User& u : *users) {
    if (u.username == username && u.active) {
      owner = &u;
      break;
    }
  }
  // An unknown name, an inactive user and a user who is not an owner all get the same answer.
  if (owner == nullptr || !owner->is_owner) return std::unexpected(DbError::validation("not_an_owner"));
  if (auto rule = validate_secret(kind, new_secret); !rule) return std::unexpected(rule.error());

  auto opens = std::visit(ProofCheck{db}, proof);
  if (!opens) return std::unexpected(opens.error());
  if (!*opens) return std::unexpected(DbError::validation("recovery_mismatch"));

  auto hash = vx::core::hash_secret(new_secret);
  if (!hash) return std::unexpected(DbError(hash.error()));
  const std::string owner_id = owner->id;
  // The owner being reset is also the actor of the write.
  auto stored = with_write_tx(db, Actor{owner_id, WriteSource::Ui},
                              [&](WriteTx& tx) { return set_user_secret(tx, owner_id, kind, *hash); });
  if (!stored) return std::unexpected(stored.error());
  return user_get(db, owner_id);
}

}  // namespace vx::db
