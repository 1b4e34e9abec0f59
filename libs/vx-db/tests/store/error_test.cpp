/*
 * Pins down how a SQLite failure becomes a DbError and what text each kind of error shows. A
 * failure built here goes through db_error_from_sqlite, which sorts it into a broken rule or a
 * plain SQLite error, and db_error_display then turns the result into text. The expected texts are
 * compared whole, so a change of wording fails here.
 */
#include <gtest/gtest.h>

#include "vx/db/store/error.hpp"

using vx::db::DbError;
using vx::db::DbErrorKind;
using vx::db::SqliteError;

namespace {
// The codes stay the same for each message, so a difference between two results can come from the
// text alone.
SqliteError failure(std::optional<std::string> msg) {
  return SqliteError{SqliteError::Kind::Failure, 19, 1811, std::move(msg)};
}
}  // namespace

// The mark of a rule is the four bytes "vx: ", space included, at the very start. It is cut from
// the display, so "vx: " alone is a rule with an empty text, while "vx:" stays as it is.
TEST(DbErrorFromSqlite, RulePrefixIsExactBytes) {
  struct Case {
    std::optional<std::string> message;
    bool is_rule;
    std::string display;
  };
  const Case cases[] = {
      {"vx: an issued invoice cannot be changed; void it and issue a new one", true,
       "an issued invoice cannot be changed; void it and issue a new one"},
      {"vx: ", true, ""},
      {"VX: upper case", false, "VX: upper case"},
      {"vx:no space", false, "vx:no space"},
      {"vx:", false, "vx:"},
      {" vx: leading space", false, " vx: leading space"},
      {"NOT NULL constraint failed: t.x", false, "NOT NULL constraint failed: t.x"},
  };
  for (const auto& c : cases) {
    DbError e = vx::db::db_error_from_sqlite(failure(c.message));
    EXPECT_EQ(e.is(DbErrorKind::Rule), c.is_rule) << *c.message;
    EXPECT_EQ(vx::db::db_error_display(e), c.display) << *c.message;
  }
}

TEST(DbErrorFromSqlite, NoRowStaysSqliteAndIsDistinguishable) {
  // A missing row keeps the Sqlite kind, so callers must ask is_no_row() to tell it from a real
  // failure.
  DbError e = vx::db::db_error_from_sqlite(SqliteError{SqliteError::Kind::NoRow, 0, 0, {}});
  EXPECT_TRUE(e.is(DbErrorKind::Sqlite));
  EXPECT_TRUE(e.is_no_row());
  EXPECT_FALSE(vx::db::db_error_from_sqlite(failure(std::nullopt)).is_no_row());
}

TEST(DbErrorDisplay, FixedTexts) {
  struct Case {
    DbError error;
    std::string display;
  };
  const Case cases[] = {
      {DbError::validation("recovery_mismatch"), "validation failed: recovery_mismatch"},
      {DbError::not_found(), "not found"},
      {DbError::forbidden("unknown table"), "forbidden: unknown table"},
      {DbError::wrong_key(), "wrong database key or corrupted database"},
      {DbError::key_missing(), "database key is missing"},
      {DbError::migration_failed("x", 7, true), "migration_failed from_version=7 restored=true: x"},
      {DbError::migration_failed("boom", -1, false), "migration_failed from_version=-1 restored=false: boom"},
      {DbError::key_store("bad magic"), "key store error: bad magic"},
      {DbError(vx::core::CryptoError::Rng), "random number generator failed"},
      {DbError(vx::core::CryptoError::Hash), "hashing failed"},
      {DbError(vx::core::CryptoError::Decrypt), "wrong passphrase or corrupted data"},
      {DbError(vx::core::CryptoError::Format), "unsupported wrapped-key format"},
      {DbError(vx::db::HlcError::Invalid), "invalid HLC string"},
      {DbError(vx::db::HlcError::OutOfRange), "HLC physical time out of range"},
      {DbError(vx::db::JsonError{"bad", 3, 9}), "bad at line 3 column 9"},
      {DbError(vx::db::JsonError{"bad", 0, 9}), "bad"},
      {DbError(failure(std::nullopt)), "constraint failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(vx::db::db_error_display(c.error), c.display);
}
