// The program itself: --check-config, the start, the operator's account
// command, two processes serving one database, and the HTTP library's own
// bounds answered in the service's form.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>
#include <thread>

#include "cloud_standin/certificates.hpp"
#include "refusal_form.hpp"
#include "request_bounds.hpp"
#include "service_fixture.hpp"
#include "service_process.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/cloud_snapshot.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

// Runs the service's program as child processes against the test's own database and judges them
// from outside, by exit status, output, HTTP answers and what the database holds. env() gives the
// settings that lead to that database; a test adds or replaces entries and hands them to Program.
// A command that ends is judged through wait() and output(). A serving process first prints a line
// holding its address, and the tests read that line before they connect. Processes started from
// the same env() share sessions and sign-in counts through the database alone.
class ProcessTest : public ServiceTest {
 protected:
  // Builds a new list at each call, so a test may change its copy without touching the settings of
  // another process.
  std::vector<std::string> env() const { return service_env(shared_postgres().conninfo(db_), kApiKey); }
};

// A configuration that is valid but gets less than it asks is told: an
// upload bound below what the program itself sends (its largest stored file
// would never go up), and more connections than the limit on open files
// leaves room for (with what the process will keep instead).
TEST_F(ProcessTest, CheckConfigWarnsOfWhatAValidConfigurationGetsLessOf) {
  // The file's size, as the program's store and sync make their largest uploads.
  static_assert(kLargestProgramFile == vx::db::BLOB_FILE_MAX_BYTES);
  // Snapshots are uploaded too, so the 51 MiB in the warning is the largest upload only while they
  // stay within the stored file's bound. If either limit moves, the compile stops here.
  static_assert(vx::sync::kSnapshotMaxBytes <= kLargestProgramFile);
  const std::string below_file = "upload_max_mib: 50 is below 51, the program's largest stored file";
  // 1,024 less the 16 workers' and 64 more.
  const std::string fewer = "connections: 944 at most, not 4096: the limit on open files (1024, ";
  // Asking for exactly the number that fits draws no warning, so the upload-bound cases can be
  // seen alone. Without this entry the default of 4096 stands and its warning comes as well.
  const std::string room = "QUILLORA_SERVICE_CONNECTIONS=944";
  // Each under a limit of 1,024 open files, which any machine allows.
  const struct {
    const char* name;
    std::vector<std::string> settings;
    // Left empty, the output must be the one line that calls the configuration valid.
    std::vector<std::string> warnings;
  } cases[] = {
      {"an upload bound of 50", {"QUILLORA_SERVICE_UPLOAD_MAX_MIB=50", room}, {below_file}},
      {"an upload bound of 51, and as many connections as there is room for", {"QUILLORA_SERVICE_UPLOAD_MAX_MIB=51", room}, {}},
      {"the defaults", {}, {fewer}},
      {"both", {"QUILLORA_SERVICE_UPLOAD_MAX_MIB=50"}, {below_file, fewer}},
  };
  for (const auto& c : cases) {
    auto e = env();
    e.insert(e.end(), c.settings.begin(), c.settings.end());
    // The last argument is the child's limit on open files. With it fixed at 1,024, the 944 in the
    // warning does not depend on the machine's own limit.
    Program check({"--check-config"}, e, {}, {}, QUILLORA_CLOUD_BIN, 1024);
    // A warning does not make the configuration invalid, so the exit status is 0 with or without
    // one.
    EXPECT_EQ(check.wait(), 0) << c.name << ": " << check.output();
    EXPECT_NE(check.output().find("configuration valid"), std::string::npos) << c.name << ": " << check.output();
    for (const std::string& warning : c.warnings) {
      EXPECT_NE(check.output().find("configuration: " + warning), std::string::npos) << c.name << ": " << check.output();
    }
    // The count catches a warning that no case asked for: with both warnings the output is 1 + 2 =
    // 3 lines, and at an upload bound of 51 with room for the connections it is 1.
    EXPECT_EQ(std::count(check.output().begin(), check.output().end(), '\n'), 1 + c.warnings.size())
        << c.name << ": " << check.output();
  }
}

// Prepares files, databases, a role and a held port, then runs --check-config once for each case.
// Real starts follow, since a start reports the same faults with an exit status of its own.
TEST_F(ProcessTest, CheckConfigChecksTheFilesTheDatabaseAndThePlaceholders) {
  vx::test_support::TempDir dir;
  auto identity = standin::make_tls_identity();
  // A second identity gives a key that is well formed but belongs to another certificate, so the
  // mismatch is the only thing wrong with it.
  auto other = standin::make_tls_identity();
  ASSERT_TRUE(identity.has_value() && other.has_value());
  const auto write = [&](const char* name, const std::string& text) {
    const auto path = dir.path() / name;
    // The temporary stream is destroyed at the end of this statement, which closes the file, so a
    // child given the path finds the whole text.
    std::ofstream(path) << text;
    return path.string();
  };
  const std::string cert = write("cert.pem", standin::certificate_pem(identity->server_cert.get()));
  const std::string key = write("key.pem", standin::private_key_pem(identity->server_key.get()));
  const std::string wrong_key = write("other-key.pem", standin::private_key_pem(other->server_key.get()));
  // The placeholder stands on the file's first line, so the message must point at this path
  // followed by ":1".
  const std::string sample = write("sample.conf", "api_key = REPLACE-WITH-openssl-rand-hex-16\n");
  // Has to stay without a schema to the end of the test: the check may only tell what it would
  // migrate, and the failed start further down is judged by the same database.
  const std::string empty_db = shared_postgres().fresh_database();
  // Taken from the migrations themselves, so the expected texts stay right when one is added.
  const std::string newest = std::to_string(schema_migrations().back().version);
  // A role of its own on databases where it may, and may not, make temporary tables.
  const std::string role = "cloud-no-temp";
  // The hyphens in the name make the double quotes necessary, here and in the GRANT below.
  shared_postgres().exec("CREATE ROLE \"" + role + "\" LOGIN");
  const std::string no_temp_db = shared_postgres().fresh_database(), temp_db = shared_postgres().fresh_database();
  // PostgreSQL lets PUBLIC make temporary tables in a new database, so a role has that right until
  // it is revoked. It is taken from PUBLIC in both databases, which leaves the role's own GRANT as
  // the only difference between them.
  ASSERT_TRUE(shared_postgres().exec("REVOKE TEMPORARY ON DATABASE " + no_temp_db + " FROM PUBLIC"));
  ASSERT_TRUE(shared_postgres().exec("REVOKE TEMPORARY ON DATABASE " + temp_db + " FROM PUBLIC"));
  ASSERT_TRUE(shared_postgres().exec("GRANT TEMPORARY ON DATABASE " + temp_db + " TO \"" + role + "\""));
  const auto as_role = [&](const std::string& db) {
    return "QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo(db) + " user=" + role;
  };
  // The certificate is entry 0 and the key entry 1, so a case can keep one and replace the other
  // with a faulty path.
  const std::vector<std::string> tls = {"QUILLORA_SERVICE_TLS_CERT=" + cert, "QUILLORA_SERVICE_TLS_KEY=" + key};
  // A port held by a listening socket of the test's own.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in held{};
  held.sin_family = AF_INET;
  held.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t held_length = sizeof held;
  // The port in held is still 0, so the system picks a free one and no fixed number can clash with
  // something on the machine.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&held), sizeof held), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  // Writes the chosen port back into held. The length goes in as the size of the buffer, so it
  // must be set before the call.
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&held), &held_length), 0);
  // The port is kept in network byte order and has to be turned round before it is written into a
  // setting or a message.
  const int taken_port = ntohs(held.sin_port);
  struct Case {
    const char* name;
    // Left empty, no --config argument is given and the settings come from the environment alone.
    std::string file;
    std::vector<std::string> more;
    // With --check-config, 0 is a valid configuration, even one whose database is still to be
    // migrated, and 2 is one that is refused.
    int status;
    std::vector<std::string> names;  // what the output must hold
  };
  const Case cases[] = {
      {"migrated database", "", {}, 0, {"current (version " + newest + ")"}},
      {"empty database", "", {"QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo(empty_db)}, 0,
       {"will migrate from 0 to " + newest}},
      {"TLS of its own", "", {tls[0], tls[1], "QUILLORA_SERVICE_LISTEN=0.0.0.0", "QUILLORA_SERVICE_PUBLIC_URL=https://cloud.test"},
       0, {"current"}},
      {"the sample's placeholder", sample, {"QUILLORA_SERVICE_API_KEY="}, 2, {"api_key", sample + ":1"}},
      {"a placeholder in the environment", "", {"QUILLORA_SERVICE_API_KEY=REPLACE-WITH-openssl-rand-hex-16"}, 2,
       {"QUILLORA_SERVICE_API_KEY", "api_key"}},
      {"a role without the TEMP privilege", "", {as_role(no_temp_db)}, 2,
       {"database: \"" + role + "\" may not create temporary tables in " + no_temp_db +
        ", which every upload over 1 MiB needs: GRANT TEMPORARY ON DATABASE " + no_temp_db + " TO \"" + role + "\""}},
      {"a role granted it", "", {as_role(temp_db)}, 0, {"will migrate from 0 to " + newest}},
      {"no server at the socket", "", {"QUILLORA_SERVICE_DATABASE=host=" + dir.path().string() + " dbname=x"}, 2,
       {"database: cannot connect"}},
      {"no such database", "", {"QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo("no_such_database")}, 2,
       {"database: cannot connect", "no_such_database"}},
      {"missing certificate", "", {"QUILLORA_SERVICE_TLS_CERT=" + dir.path().string() + "/none.pem", tls[1]}, 2,
       {"tls_cert: " + dir.path().string() + "/none.pem: No such file or directory"}},
      {"missing key", "", {tls[0], "QUILLORA_SERVICE_TLS_KEY=" + dir.path().string() + "/none.pem"}, 2,
       {"tls_key: " + dir.path().string() + "/none.pem: No such file or directory"}},
      {"a port another process holds", "", {"QUILLORA_SERVICE_PORT=" + std::to_string(taken_port)}, 2,
       {"listen: cannot listen on 127.0.0.1:" + std::to_string(taken_port) + ": Address already in use"}},
      // As on a server whose service holds the port: the edit's own faults are told.
      {"a misnamed database on a port another process holds", "",
       {"QUILLORA_SERVICE_PORT=" + std::to_string(taken_port),
        "QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo("no_such_database")},
       2, {"database: cannot connect", "no_such_database"}},
      {"a missing key on a port another process holds", "",
       {"QUILLORA_SERVICE_PORT=" + std::to_string(taken_port), tls[0],
        "QUILLORA_SERVICE_TLS_KEY=" + dir.path().string() + "/none.pem"},
       2, {"tls_key: " + dir.path().string() + "/none.pem: No such file or directory"}},
      {"a key not the certificate's", "", {tls[0], "QUILLORA_SERVICE_TLS_KEY=" + wrong_key}, 2,
       {"tls_key: " + wrong_key + " is not the key of " + cert, "values mismatch"}},
      {"public_url over http off loopback", "",
       {tls[0], tls[1], "QUILLORA_SERVICE_LISTEN=0.0.0.0", "QUILLORA_SERVICE_PUBLIC_URL=http://cloud.test"}, 2,
       {"QUILLORA_SERVICE_PUBLIC_URL", "public_url: an https:// origin"}},
  };
  for (const Case& c : cases) {
    // Connections that any limit on open files has room for: the answer is the one line.
    auto e = env();
    e.push_back("QUILLORA_SERVICE_CONNECTIONS=256");
    for (const std::string& more : c.more) {
      // A variable given empty is taken out: the file's value stands.
      const std::string name = more.substr(0, more.find('='));
      // Takes the old entry out first, or the list would hold two values for one name. The "="
      // belongs to the match, so a longer name that merely begins the same way stays.
      std::erase_if(e, [&](const std::string& v) { return v.starts_with(name + "="); });
      if (!more.ends_with("=")) e.push_back(more);
    }
    std::vector<std::string> args = {"--check-config"};
    // Replaces the whole argument list, so --config and its path come before --check-config.
    if (!c.file.empty()) args = {"--config", c.file, "--check-config"};
    Program check(args, e);
    EXPECT_EQ(check.wait(), c.status) << c.name << ": " << check.output();
    for (const std::string& name : c.names) {
      EXPECT_NE(check.output().find(name), std::string::npos) << c.name << ": " << check.output();
    }
    // One line, and no secret in it; on a pipe, no journal priority before it.
    EXPECT_EQ(std::count(check.output().begin(), check.output().end(), '\n'), 1) << c.name << ": " << check.output();
    EXPECT_FALSE(check.output().starts_with("<")) << c.name << ": " << check.output();
    EXPECT_EQ(check.output().find(hex32('b')), std::string::npos) << c.name;
  }
  // A start with the wrong key stops before the schema is touched, naming the file.
  auto e = env();
  // Turns the start to the database that has no schema yet, where any migration would leave a
  // trace.
  std::erase_if(e, [](const std::string& v) { return v.starts_with("QUILLORA_SERVICE_DATABASE="); });
  e.push_back("QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo(empty_db));
  e.push_back(tls[0]);
  e.push_back("QUILLORA_SERVICE_TLS_KEY=" + wrong_key);
  Program start({}, e);
  // A start that fails exits with 1, where --check-config answers 2 for the same wrong key.
  EXPECT_EQ(start.wait(), 1);
  EXPECT_TRUE(start.output().starts_with("cannot start: tls_key: " + wrong_key)) << start.output();
  // Needs a connection of its own, because sql() asks the test's usual database and not this one.
  auto conn = PgConnection::open(shared_postgres().conninfo(empty_db));
  ASSERT_TRUE(conn.has_value());
  // to_regclass gives null for a table that does not exist instead of failing, so true here means
  // that no migration has run.
  EXPECT_TRUE(conn->exec("SELECT to_regclass('schema_version') IS NULL")->boolean(0, 0));

  // A start on a port another process holds says why it cannot listen.
  auto busy = env();
  busy.push_back("QUILLORA_SERVICE_PORT=" + std::to_string(taken_port));
  Program blocked({}, busy);
  EXPECT_EQ(blocked.wait(), 1);
  EXPECT_NE(blocked.output().find("cannot listen on 127.0.0.1:" + std::to_string(taken_port) + ": Address already in use"),
            std::string::npos)
      << blocked.output();
  ::close(holder);

  // With standard error the journal's stream (as systemd names it), the
  // line is led by its priority.
  const std::string log_file = (dir.path() / "journal.log").string();
  // Creates the file before the child starts, because its device and inode numbers must be known
  // in time for the child's environment.
  std::ofstream(log_file).flush();
  struct stat st {};
  ASSERT_EQ(::stat(log_file.c_str(), &st), 0);
  auto journal = env();
  journal.push_back("QUILLORA_SERVICE_TLS_CERT=" + dir.path().string() + "/none.pem");
  journal.push_back(tls[1]);
  // systemd gives this variable as device:inode of the stream. The child's output goes to this
  // same file, so the numbers agree with its standard error and it takes the stream for the
  // journal's.
  journal.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  Program in_journal({"--check-config"}, journal, {}, log_file);
  EXPECT_EQ(in_journal.wait(), 2);
  std::ifstream logged(log_file);
  std::string line;
  std::getline(logged, line);
  // The 3 in the prefix is the syslog level for errors.
  EXPECT_TRUE(line.starts_with("<3>configuration: tls_cert: ")) << line;
}

// Sends hand-written bytes over a socket, since a client library would not send most of these
// malformed requests. Cases just within a bound stand beside those over it, to show that the
// former do reach the service.
TEST_F(ProcessTest, TheLibrarysOwnRefusalsComeInTheServicesForm) {
  Program service({}, env());
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  // Only the request line and the Host header: a case adds its own headers, the blank line and the
  // body.
  const std::string signed_call = "POST /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.test\r\n";
  struct Case {
    const char* name;
    std::string request;
    bool close_after;
    const char* status;
    // Null where the case leaves the code open; the answer must still hold some error that is not
    // empty.
    const char* code;
  };
  const Case cases[] = {
      {"a header over the bound", signed_call + "x-vx-auth: VX1 " + std::string(20'000, 'a') +
                                      "\r\nContent-Length: 2\r\n\r\n{}",
       false, "HTTP/1.1 400 ", "bad_request"},
      {"a header under it reaches the service", signed_call + "x-vx-auth: VX1 " + std::string(7'000, 'a') +
                                                   "\r\nContent-Length: 2\r\n\r\n{}",
       false, "HTTP/1.1 401 ", "bad_auth"},
      {"a body over the bound", signed_call + "Content-Length: 300000000\r\n\r\n{}", false, "HTTP/1.1 413 ",
       "too_large"},
      {"headers over their bound together", [&] {
         std::string many = signed_call;
         // Each header has the 7,000 characters that the case above shows to be accepted, so only
         // their sum can be refused: ten lines of 7,011 bytes and two of 7,012 make 84,134.
         for (int i = 0; i < 12; ++i) many += "x-pad-" + std::to_string(i) + ": " + std::string(7'000, 'a') + "\r\n";
         return many + "Content-Length: 2\r\n\r\n{}";
       }(),
       false, "HTTP/1.1 400 ", "bad_request"},
      {"a malformed request line", "POST\r\nHost: cloud.test\r\n\r\n", false, "HTTP/1.1 400 ", "bad_request"},
      {"an address over the bound", "GET /" + std::string(9'000, 'a') + " HTTP/1.1\r\nHost: cloud.test\r\n\r\n",
       false, "HTTP/1.1 414 ", "bad_request"},
      {"a method no route takes", "PATCH /functions/v1/sync-pull HTTP/1.1\r\nHost: cloud.test\r\nContent-Length: 0\r\n\r\n",
       false, "HTTP/1.1 ", nullptr},
      {"two lengths that differ", signed_call + "Content-Length: 2\r\nContent-Length: 30\r\n\r\n{}", false,
       "HTTP/1.1 400 ", "bad_request"},
      {"the same length twice reaches the service", signed_call + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       false, "HTTP/1.1 401 ", "bad_auth"},
      {"a length that is no number", signed_call + "Content-Length: 2x\r\n\r\n{}", false, "HTTP/1.1 400 ",
       "bad_request"},
      {"a compressed body", signed_call + "Content-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}", false,
       "HTTP/1.1 415 ", "unsupported_encoding"},
      {"an account route's bound", "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\n"
                                   "Content-Length: 70000\r\n\r\n{}",
       false, "HTTP/1.1 413 ", "too_large"},
      {"an account route's unreadable request", "POST /auth/v1/token HTTP/1.1\r\nHost: cloud.test\r\n"
                                                "Content-Length: 1\r\nContent-Length: 2\r\n\r\n{}",
       false, "HTTP/1.1 400 ", "bad_request"},
  };
  for (const Case& c : cases) {
    const std::string answer = raw_exchange(port, c.request, c.close_after);
    EXPECT_TRUE(answer.starts_with(c.status)) << c.name << ": " << answer.substr(0, 200);
    const auto body_at = answer.find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos) << c.name << ": " << answer.substr(0, 200);
    // With false as the last argument a body that is not JSON gives a discarded value instead of
    // an exception, and the check for an object below reports it under the case's name.
    const json body = json::parse(answer.substr(body_at + 4), nullptr, false);
    ASSERT_TRUE(body.is_object()) << c.name << ": " << answer.substr(0, 300);
    if (c.code != nullptr) {
      EXPECT_EQ(body.value("error", ""), c.code) << c.name;
    }
    EXPECT_FALSE(body.value("error", "").empty()) << c.name;
    // One form on every route: the function client's "error" and the
    // account client's fields beside it.
    const int status = std::atoi(c.status + 9);
    // The number begins after the nine characters of "HTTP/1.1 ", so "HTTP/1.1 413 " gives 413.
    // The case without a code would give 0 and is left out, as are the 401 answers, which come
    // from the service's signature check.
    if (c.code != nullptr && status != 401) expect_service_refusal(answer, status, c.code, c.name);
    EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << c.name;
  }
}

TEST_F(ProcessTest, AStartedProcessHoldsItsWorkersDatabaseConnectionsBeforeItsFirstRequest) {
  std::vector<std::string> e = env();
  // A number chosen by the test, so the expected count does not rest on the default.
  e.push_back("QUILLORA_SERVICE_WORKERS=5");
  Program service({}, e);
  ASSERT_GT(port_of(service.line()), 0);
  // One for each request thread, and the one the schema was brought up to date on.
  const auto sessions = sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                            "AND backend_type = 'client backend' AND pid <> pg_backend_pid()");
  // The query leaves out its own connection and PostgreSQL's background processes, so five workers
  // give 5 + 1 = 6. No request has been sent by then, so connections opened only on first use
  // would be missing.
  EXPECT_EQ(sessions.integer(0, 0), 6);
}

// Half of the tries go to each process, 24 and 24. A limit counted inside each process would let
// up to 20 through, so staying within ten shows that the two count together.
TEST_F(ProcessTest, SignInsInFlightAtOnceThroughTwoProcessesGetAtMostTenPasswordChecks) {
  Program create({"account", "create", "--email", "owner@clinic.test"}, env(), "a long password\n");
  ASSERT_EQ(create.wait(), 0) << create.output();
  Program first({}, env()), second({}, env());
  const int ports[2] = {port_of(first.line()), port_of(second.line())};
  ASSERT_TRUE(ports[0] > 0 && ports[1] > 0);
  constexpr int kTries = 48;
  // Must equal the number of threads: each arrives once, and with a higher count they would wait
  // for ever.
  std::latch ready(kTries);
  std::atomic<int> checked{0}, held_back{0};
  std::vector<std::thread> tries;
  for (int i = 0; i < kTries; ++i) {
    tries.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", ports[i % 2]);
      // Password checks running at once can make an answer slow. A try that timed out would be
      // counted as neither result and break the sum at the end.
      client.set_read_timeout(120);
      // Comes after the client is set up and just before the request, so the tries set off
      // together rather than as their threads happen to start.
      ready.arrive_and_wait();
      auto r = client.Post("/auth/v1/token?grant_type=password", {{"apikey", kApiKey}},
                           R"({"email":"owner@clinic.test","password":"a wrong password"})", "application/json");
      // 400 means that the password was checked and found wrong, 429 that the try was turned away
      // without a check.
      if (r && r->status == 400) ++checked;
      if (r && r->status == 429) ++held_back;
    });
  }
  for (auto& t : tries) t.join();
  EXPECT_LE(checked.load(), 10);
  // At least one check must have taken place, or a service that turned everyone away would pass.
  EXPECT_GE(checked.load(), 1);
  // Accounts for each try: with ten checked, the other 38 must have been held back. A lost
  // connection or any other status makes the sum fall short.
  EXPECT_EQ(checked.load() + held_back.load(), kTries);
}

TEST_F(ProcessTest, AnOperatorsAccountSignsInOnEitherOfTwoProcesses) {
  // The password goes in on standard input, and the address has capitals that the later steps
  // leave out.
  Program create({"account", "create", "--email", "Owner@Clinic.test"}, env(), "a long password\n");
  ASSERT_EQ(create.wait(), 0) << create.output();
  EXPECT_EQ(create.output().find("a long password"), std::string::npos);
  // The same address in small letters counts as the same account, so this is refused with 1. The
  // sign-in below still uses the first password, which shows that the refusal did not replace it.
  Program again({"account", "create", "--email", "owner@clinic.test"}, env(), "another password\n");
  EXPECT_EQ(again.wait(), 1);
  Program weak({"account", "create", "--email", "new@clinic.test"}, env(), "short\n");
  // A password that is too short gives 2, which tells a wrong input apart from an account that
  // already exists.
  EXPECT_EQ(weak.wait(), 2);

  Program first({}, env()), second({}, env());
  const json a = json::parse(first.line(), nullptr, false), b = json::parse(second.line(), nullptr, false);
  ASSERT_TRUE(a.is_object() && b.is_object());
  // The address comes from the first line each process printed, so both can run side by side on
  // ports the test need not know.
  httplib::Client one(a.value("url", "")), two(b.value("url", ""));
  const httplib::Headers key = {{"apikey", kApiKey}};
  auto signed_in = one.Post("/auth/v1/token?grant_type=password", key,
                            R"({"email":"owner@clinic.test","password":"a long password"})", "application/json");
  ASSERT_TRUE(signed_in);
  ASSERT_EQ(signed_in->status, 200) << signed_in->body;
  const std::string token = json::parse(signed_in->body).value("access_token", "");
  // The other process knows the session: it is in the database, not in a process.
  auto user = two.Get("/auth/v1/user", {{"apikey", kApiKey}, {"authorization", "Bearer " + token}});
  ASSERT_TRUE(user);
  EXPECT_EQ(user->status, 200);
  EXPECT_EQ(json::parse(user->body).value("email", ""), "owner@clinic.test");
}

}  // namespace
}  // namespace vx::cloudsvc::testing
