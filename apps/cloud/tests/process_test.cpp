// The program itself: --check-config, the operator's account command, and
// two processes serving one database.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "service_fixture.hpp"

extern char** environ;

namespace vx::cloudsvc::testing {
namespace {

// A started quillora-cloud: its output, and SIGTERM with a wait when dropped.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input = {}) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {QUILLORA_CLOUD_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envs = env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("QUILLORA_SERVICE_")) envs.emplace_back(*e);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : envs) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGTERM);
      wait();
    }
    ::close(out_);
    ::close(err_);
  }
  // The first line of standard output (the ready line of a server).
  std::string line() {
    std::string text;
    for (int i = 0; i < 600; ++i) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) <= 0 || c == '\n') break;
      text += c;
    }
    return text;
  }
  // Waits for the end: the exit status, with everything it wrote.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    output_ = drain(out_) + drain(err_);
    return status_;
  }
  const std::string& output() const { return output_; }

 private:
  static std::string drain(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
  std::string output_;
};

class ProcessTest : public ServiceTest {
 protected:
  std::vector<std::string> env() const {
    return {"QUILLORA_SERVICE_DATABASE=" + shared_postgres().conninfo(db_), std::string("QUILLORA_SERVICE_API_KEY=") + kApiKey,
            "QUILLORA_SERVICE_STORAGE_SECRET=" + hex32('a'), "QUILLORA_SERVICE_SEAL_SECRET=" + hex32('b'),
            "QUILLORA_SERVICE_PORT=0"};
  }
};

TEST_F(ProcessTest, CheckConfigValidatesAndExits) {
  Program good({"--check-config"}, env());
  EXPECT_EQ(good.wait(), 0) << good.output();
  auto bad_env = env();
  bad_env.push_back("QUILLORA_SERVICE_SEAL_SECRET=0123");
  Program bad({"--check-config"}, bad_env);
  EXPECT_EQ(bad.wait(), 2);
  EXPECT_NE(bad.output().find("seal_secret"), std::string::npos) << bad.output();
  EXPECT_EQ(bad.output().find(hex32('a')), std::string::npos);
}

TEST_F(ProcessTest, AnOperatorsAccountSignsInOnEitherOfTwoProcesses) {
  Program create({"account", "create", "--email", "Owner@Clinic.test"}, env(), "a long password\n");
  ASSERT_EQ(create.wait(), 0) << create.output();
  EXPECT_EQ(create.output().find("a long password"), std::string::npos);
  Program again({"account", "create", "--email", "owner@clinic.test"}, env(), "another password\n");
  EXPECT_EQ(again.wait(), 1);
  Program weak({"account", "create", "--email", "new@clinic.test"}, env(), "short\n");
  EXPECT_EQ(weak.wait(), 2);

  Program first({}, env()), second({}, env());
  const json a = json::parse(first.line(), nullptr, false), b = json::parse(second.line(), nullptr, false);
  ASSERT_TRUE(a.is_object() && b.is_object());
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
