#include "operator.hpp"

#include <sodium.h>

#include "accounts.hpp"
#include "migrations.hpp"
#include "service.hpp"

namespace vx::cloudsvc {

namespace {

int create_account_command(const Config& config, const std::string& email, std::istream& in, std::ostream& out,
                           std::ostream& err) {
  std::string password;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  struct Wipe {
    std::string& text;
    ~Wipe() { sodium_memzero(text.data(), text.size()); }
  } wipe{password};
  auto conn = PgConnection::open(config.database);
  if (!conn) {
    err << "cannot reach the database: " << conn.error().message << "\n";
    return 1;
  }
  if (auto migrated = migrate(*conn, schema_migrations()); !migrated) {
    err << "cannot bring the schema up to date: " << migrated.error().message << "\n";
    return 1;
  }
  auto tx = PgTransaction::begin(*conn);
  if (!tx) {
    err << tx.error().message << "\n";
    return 1;
  }
  auto made = create_account(*tx, email, password, wall_clock_ms());
  if (!made) {
    err << "the account was not created: " << made.error().message << "\n";
    return 1;
  }
  if (*made == CreateOutcome::Invalid) {
    err << "the account was not created: give a valid e-mail, and a password of at least 8 characters on standard "
           "input\n";
    return 2;
  }
  if (*made == CreateOutcome::Exists) {
    err << "an account with the e-mail " << normal_email(email) << " exists already\n";
    return 1;
  }
  if (auto done = tx->commit(); !done) {
    err << "the account was not created: " << done.error().message << "\n";
    return 1;
  }
  out << "account created: " << normal_email(email) << "\n";
  return 0;
}

// Refuses every later call the device signs; its clinic's other computers go on.
int revoke_device_command(const Config& config, const std::string& device_id, std::ostream& out, std::ostream& err) {
  auto conn = PgConnection::open(config.database);
  if (!conn) {
    err << "cannot reach the database: " << conn.error().message << "\n";
    return 1;
  }
  if (auto migrated = migrate(*conn, schema_migrations()); !migrated) {
    err << "cannot bring the schema up to date: " << migrated.error().message << "\n";
    return 1;
  }
  auto revoked = conn->exec("UPDATE devices SET revoked_ms = $2 WHERE id = $1 AND revoked_ms IS NULL",
                            {device_id, wall_clock_ms()});
  if (!revoked) {
    err << "the device was not revoked: " << revoked.error().message << "\n";
    return 1;
  }
  if (revoked->affected() != 1) {
    err << "no device " << device_id << " that is not revoked already\n";
    return 1;
  }
  out << "device revoked: " << device_id << "\n";
  return 0;
}

}  // namespace

int run_operator_command(const Config& config, const std::vector<std::string>& args, std::istream& in,
                         std::ostream& out, std::ostream& err) {
  if (args.size() == 4 && args[0] == "account" && args[1] == "create" && args[2] == "--email") {
    return create_account_command(config, args[3], in, out, err);
  }
  if (args.size() == 4 && args[0] == "device" && args[1] == "revoke" && args[2] == "--id") {
    return revoke_device_command(config, args[3], out, err);
  }
  err << "usage: quillora-cloud [--config FILE] account create --email ADDRESS  (the password on standard input)\n"
         "       quillora-cloud [--config FILE] device revoke --id DEVICE\n";
  return 2;
}

}  // namespace vx::cloudsvc
