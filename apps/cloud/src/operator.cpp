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

}  // namespace

int run_operator_command(const Config& config, const std::vector<std::string>& args, std::istream& in,
                         std::ostream& out, std::ostream& err) {
  if (args.size() == 4 && args[0] == "account" && args[1] == "create" && args[2] == "--email") {
    return create_account_command(config, args[3], in, out, err);
  }
  err << "usage: quillora-cloud [--config FILE] account create --email ADDRESS  (the password on standard input)\n";
  return 2;
}

}  // namespace vx::cloudsvc
