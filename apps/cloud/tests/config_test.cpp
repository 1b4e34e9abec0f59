// The configuration file and environment, and the schema's migrations.
#include <gtest/gtest.h>

#include <fstream>

#include "service_fixture.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

std::vector<std::string> base_env() {
  return {"QUILLORA_SERVICE_DATABASE=host=/tmp dbname=x", std::string("QUILLORA_SERVICE_API_KEY=") + kApiKey,
          "QUILLORA_SERVICE_STORAGE_SECRET=" + hex32('1'), "QUILLORA_SERVICE_SEAL_SECRET=" + hex32('2')};
}

TEST(ConfigTest, AFileAndTheEnvironmentTogetherTheEnvironmentWinning) {
  vx::test_support::TempDir dir;
  const auto file = dir.path() / "cloud.conf";
  std::ofstream(file) << "# the service\nlisten = 127.0.0.1\nport = 9443\ndatabase = host=/run/postgresql dbname=cloud\n"
                      << "api_key = " << kApiKey << "\nstorage_secret = " << hex32('3') << "\nseal_secret = " << hex32('4')
                      << "\nsignup = true\nslow_ms = 250\n";
  auto config = load_config(file.string(), {"QUILLORA_SERVICE_PORT=8080", "OTHER=1"});
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->port, 8080);
  EXPECT_EQ(config->database, "host=/run/postgresql dbname=cloud");
  EXPECT_TRUE(config->signup);
  EXPECT_EQ(config->slow_ms, 250);
  EXPECT_EQ(config->seal_secret.size(), 32u);
  EXPECT_EQ(config->seal_secret[0], 0x44);
}

TEST(ConfigTest, EachFaultNamesItsKeyAndNoSecret) {
  struct Case {
    const char* name;
    std::vector<std::string> more;
    const char* names;
  };
  const Case cases[] = {
      {"short secret", {"QUILLORA_SERVICE_SEAL_SECRET=abcd"}, "seal_secret"},
      {"secret not hex", {"QUILLORA_SERVICE_STORAGE_SECRET=" + std::string(64, 'z')}, "storage_secret"},
      {"no database", {"QUILLORA_SERVICE_DATABASE="}, "database"},
      {"port out of range", {"QUILLORA_SERVICE_PORT=70000"}, "port"},
      {"plain HTTP off loopback", {"QUILLORA_SERVICE_LISTEN=0.0.0.0"}, "listen"},
      {"certificate without key", {"QUILLORA_SERVICE_TLS_CERT=/etc/cert.pem"}, "tls_key"},
      {"unknown setting", {"QUILLORA_SERVICE_COLOUR=red"}, "QUILLORA_SERVICE_COLOUR"},
      {"mail without sender", {"QUILLORA_SERVICE_MAIL_URL=smtp://mail.test"}, "mail_from"},
      {"short publishable key", {"QUILLORA_SERVICE_API_KEY=pk"}, "api_key"},
      {"no slow threshold", {"QUILLORA_SERVICE_SLOW_MS=0"}, "slow_ms"},
      {"no body rate", {"QUILLORA_SERVICE_BODY_MIN_BYTES_PER_S=0"}, "body_min_bytes_per_s"},
      {"no large body at all", {"QUILLORA_SERVICE_LARGE_BODIES=0"}, "large_bodies"},
      {"an upload past 256 MiB", {"QUILLORA_SERVICE_UPLOAD_MAX_MIB=257"}, "upload_max_mib"},
      {"an upload no larger than a signed call", {"QUILLORA_SERVICE_UPLOAD_MAX_MIB=1"}, "upload_max_mib"},
      {"a large body's rate of nothing", {"QUILLORA_SERVICE_LARGE_BODY_MIN_BYTES_PER_S=0"}, "large_body_min_bytes_per_s"},
      {"a budget too small for one held body", {"QUILLORA_SERVICE_UNPROVED_BYTES=1048576"}, "unproved_bytes"},
      {"a budget that is no number", {"QUILLORA_SERVICE_UNPROVED_BYTES=64MiB"}, "unproved_bytes"},
      {"too few connections to serve", {"QUILLORA_SERVICE_CONNECTIONS=8"}, "connections"},
  };
  for (const Case& c : cases) {
    auto env = base_env();
    env.insert(env.end(), c.more.begin(), c.more.end());
    auto config = load_config("", env);
    ASSERT_FALSE(config.has_value()) << c.name;
    EXPECT_NE(config.error().find(c.names), std::string::npos) << c.name << ": " << config.error();
    EXPECT_EQ(config.error().find(hex32('2')), std::string::npos) << c.name;
  }
  EXPECT_FALSE(load_config("/nonexistent/cloud.conf", base_env()).has_value());

  // A file's line is named by its place, and an unknown key by its name too.
  vx::test_support::TempDir dir;
  const auto file = dir.path() / "cloud.conf";
  const struct {
    const char* line;
    std::string names;
  } lines[] = {
      {"colour = red", file.string() + ":2: colour: not a known key"},
      {"just words", file.string() + ":2: not a \"key = value\" line"},
  };
  for (const auto& l : lines) {
    std::ofstream(file) << "# the service\n" << l.line << "\n";
    auto config = load_config(file.string(), base_env());
    ASSERT_FALSE(config.has_value()) << l.line;
    EXPECT_EQ(config.error(), l.names);
  }
}

using MigrationsTest = ServiceTest;

TEST_F(MigrationsTest, AppliedOnceEachAndANewerDatabaseIsRefused) {
  const std::string db = shared_postgres().fresh_database();
  auto conn = PgConnection::open(shared_postgres().conninfo(db));
  ASSERT_TRUE(conn.has_value());
  const std::vector<Migration> two = {{1, "001_a.sql", "CREATE TABLE a (x int)"}, {2, "002_b.sql", "CREATE TABLE b (y int)"}};
  EXPECT_EQ(migrate(*conn, {two[0]}), 1);
  EXPECT_EQ(migrate(*conn, two), 2);
  EXPECT_EQ(migrate(*conn, two), 2);
  EXPECT_FALSE(migrate(*conn, {two[0]}).has_value());
  // A failing migration leaves nothing of itself behind.
  const std::vector<Migration> broken = {two[0], two[1], {3, "003_c.sql", "CREATE TABLE c (z int); SELECT nonsense"}};
  EXPECT_FALSE(migrate(*conn, broken).has_value());
  auto c = conn->exec("SELECT to_regclass('c') IS NULL, (SELECT max(version) FROM schema_version)");
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(c->boolean(0, 0));
  EXPECT_EQ(c->integer(0, 1), 2);

  // The program's own migrations on the test's database.
  EXPECT_EQ(sql("SELECT max(version) FROM schema_version").integer(0, 0), schema_migrations().back().version);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
