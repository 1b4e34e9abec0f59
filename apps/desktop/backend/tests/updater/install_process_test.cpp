// Installing over the transport, from an installation in a temporary folder
// (the program copied under versions/<its version>, `current` linking to
// it), with the stand-in's feed serving the next version packed and signed
// by scripts/release: the switch in this process, every refused release
// leaving the installation as it was, kills at random moments, and the
// installs and backups at the close.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <map>
#include <random>
#include <regex>

#include "data_fixture.hpp"
#include "file_tree.hpp"
#include "kill_on_file.hpp"
#include "next_release_suite.hpp"
#include "release_archive_writer.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "update_feed_fixture.hpp"
#include "vx/core/hex.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::testing::ArchiveItem;
using vx::platform::testing::file_item;
using vx::platform::testing::write_tar;


std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class InstallProcess : public NextReleaseSuite {
 protected:
  void SetUp() override {
    NextReleaseSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(serve_feed(*cloud_, ""));
  }

  void make_clinic(Running& app) {
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
  }

  void check_finds(Running& app, const std::string& version) {
    const Answer checked = app.post("update_check");
    ASSERT_EQ(checked.status, 200) << checked.text;
    ASSERT_EQ(checked.body["available"]["version"], version) << checked.text;
  }

  // Installs the next version from fresh installations until one is killed
  // the moment `watched` gets a file `matches` names (at most five tries,
  // stopping once `landed` says the kill left what the test looks for).
  void kill_installs_when(const fs::path& watched, const std::function<bool(const std::string&)>& matches,
                          const std::function<bool()>& landed) {
    for (int attempt = 0; attempt < 5 && !landed(); ++attempt) {
      make_installation();
      auto app = start();
      ASSERT_TRUE(app->ready());
      if (attempt == 0) {
        make_clinic(*app);
      } else {
        ASSERT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
      }
      check_finds(*app, kNext);
      fs::create_directories(watched);
      std::future<Answer> install;
      kill_when_file_appears(*app, watched, matches,
                             [&] { install = std::async(std::launch::async, [&] { return app->post("update_install_now"); }); });
      install.wait();
    }
  }

  std::vector<std::string> update_lines() const { return update_log_lines(data()); }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const std::string& name : names_in(install_root() / "versions")) {
      if (name.starts_with(".")) out.push_back(name);
    }
    return out;
  }
};

TEST_F(InstallProcess, TheNextVersionTakesThisProcessOverAndKeepsThePreviousOne) {
  auto app = start();
  make_clinic(*app);
  publish_next();
  check_finds(*app, kNext);
  // The program may go before its answer is out.
  const Answer answer = app->post("update_install_now");
  EXPECT_TRUE(answer.status == 0 || (answer.status == 200 && answer.text == "null")) << answer.text;
  // The same process prints the new version's launch line.
  ASSERT_TRUE(app->readmit());
  EXPECT_EQ(::kill(app->pid(), 0), 0);
  const Answer status = app->post("update_status");
  EXPECT_EQ(status.body["currentVersion"], kNext) << status.text;
  EXPECT_EQ(status.body["justUpdated"], kNext) << status.text;

  EXPECT_EQ(current_link(), std::string("versions/") + kNext);
  EXPECT_TRUE(fs::exists(install_root() / "versions" / kTestVersion / "bin" / "quillora"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  // The pre-update backup is named by the rule and reads back whole.
  const std::regex name_rule(std::string("pre-update-") + kTestVersion + "-to-" + kNext + R"(-\d+\.qlbak)");
  std::vector<std::string> backups;
  for (const std::string& n : names_in(data() / "pre-update")) {
    if (std::regex_match(n, name_rule)) backups.push_back(n);
  }
  ASSERT_EQ(backups.size(), 1u) << "the marker was read and removed by the new version";
  EXPECT_FALSE(fs::exists(data() / "pre-update" / "pre-update.json"));
  Beside store(root_.path());
  ASSERT_TRUE(store.open());
  const std::vector<std::uint8_t> key = vx::core::from_hex(store.text("SELECT lower(hex(odk)) FROM org_keys")).value();
  auto read = vx::db::read_backup_file(data() / "pre-update" / backups[0], std::span<const std::uint8_t, 32>(key.data(), 32), {});
  EXPECT_TRUE(read) << vx::db::db_error_display(read.error());

  EXPECT_EQ(update_lines(), (std::vector<std::string>{"INFO  update available version=" + std::string(kNext),
                                                      "INFO  update pre-update backup written",
                                                      "INFO  update downloading",
                                                      "INFO  update installing",
                                                      std::string("INFO  update updated from=") + kTestVersion +
                                                          " to=" + kNext}));
}

TEST_F(InstallProcess, EveryRefusedReleaseLeavesTheInstallationAsItWas) {
  auto app = start();
  make_clinic(*app);
  const auto before = tree_of(install_root());

  // A release signed with another key is refused by the check already.
  auto other_keys = minisign_cli::KeyPair::make();
  ASSERT_TRUE(other_keys);
  ASSERT_TRUE(publish_release(*cloud_, *other_keys, release("99.0.1")));
  EXPECT_EQ(app->post("update_check").body["lastError"], "update_signature");
  EXPECT_EQ(update_lines().back(), "WARN  update check failed kind=signature");
  EXPECT_EQ(app->post("update_install_now").code(), "update_none");

  auto program = [](const std::string& version, int status) {
    return file_item("bin/quillora", "#!/bin/sh\necho 'Quillora " + version + "'\nexit " + std::to_string(status) + "\n", 0755);
  };
  std::vector<ArchiveItem> many;
  for (int i = 0; i < 10'001; ++i) many.push_back(vx::platform::testing::folder_item("share/d" + std::to_string(i)));
  const struct {
    const char* name;
    std::vector<std::uint8_t> archive;  // what the signature covers
    std::function<void(ReleaseSpec&)> serve;  // what the feed sends instead, if anything
    std::function<void(const ReleaseSpec&)> fault;
    const char* kind;
  } cases[] = {
      {"a flipped byte", write_tar({program("99.0.2", 0)}), [](ReleaseSpec& s) { s.archive[s.archive.size() / 2] ^= 1; },
       nullptr, "signature"},
      {"filler past the size", write_tar({program("99.0.3", 0)}), nullptr,
       [&](const ReleaseSpec& s) { ASSERT_TRUE(cloud_->fault("feed-file:" + s.file, "bytes", {{"n", 1 << 24}})); },
       "other"},
      {"another genuine release's archive", write_tar({program("99.0.4", 0)}),
       [&](ReleaseSpec& s) { s.archive = as_text(write_tar({program("99.0.3", 0)})); }, nullptr, "signature"},
      {"a name climbing out", write_tar({program("99.0.5", 0), file_item("../x", "x")}), nullptr, nullptr, "other"},
      {"a link", write_tar({program("99.0.6", 0), {"share", ArchiveItem::Kind::Symlink, 0777, "/tmp"}}), nullptr,
       nullptr, "other"},
      {"a set-uid file", write_tar({file_item("bin/quillora", "#!/bin/sh\necho 'Quillora 99.0.7'\n", 04755)}), nullptr,
       nullptr, "other"},
      {"10,001 entries", [&] {
         auto items = many;
         items.push_back(program("99.0.8", 0));
         return write_tar(items);
       }(), nullptr, nullptr, "other"},
      {"a program that ends with 1", write_tar({program("99.0.9", 1)}), nullptr, nullptr, "other"},
      {"a program naming another version", write_tar({program("99.0.1", 0)}), nullptr, nullptr, "other"},
  };
  int n = 10;
  for (const auto& c : cases) {
    ReleaseSpec spec = release("99.0." + std::to_string(n++));
    ASSERT_FALSE(c.archive.empty()) << c.name;
    spec.archive = as_text(c.archive);
    const std::string manifest = signed_manifest(*cloud_, *keys_, spec);
    ReleaseSpec served = spec;
    if (c.serve) c.serve(served);
    ASSERT_TRUE(serve_feed(*cloud_, manifest, served)) << c.name;
    check_finds(*app, spec.version);
    if (c.fault) c.fault(spec);
    const Answer answer = app->post("update_install_now");
    EXPECT_EQ(answer.code(), std::string_view(c.kind) == "signature" ? "update_signature" : "update_failed")
        << c.name << ": " << answer.text;
    EXPECT_EQ(update_lines().back(), std::string("ERROR update install failed kind=") + c.kind) << c.name;
    EXPECT_EQ(tree_of(install_root()), before) << c.name;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.name;
    // The release stays found for another try.
    EXPECT_EQ(app->post("update_status").body["available"]["version"], spec.version) << c.name;
  }
  EXPECT_FALSE(fs::exists(install_root() / "x"));
  EXPECT_FALSE(fs::exists(root_.path() / "x"));
}

TEST_F(InstallProcess, KilledAtAnyMomentTheNextStartRunsOneWholeVersionOnAWholeStore) {
  publish_next();
  std::mt19937 random(20240601);
  // An install here takes about a second; kills land across the backup, the
  // download, the unpack, the switch and the new version's start.
  std::uniform_int_distribution<int> moment_ms(0, 1'500);
  std::map<std::string, int> versions_run;
  for (int round = 0; round < 20; ++round) {
    make_installation();
    {
      auto app = start();
      ASSERT_TRUE(app->ready()) << round;
      if (round == 0) {
        make_clinic(*app);
      } else {
        ASSERT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200) << round;
      }
      check_finds(*app, kNext);
      auto install = std::async(std::launch::async, [&] { return app->post("update_install_now"); });
      std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
      app->kill_now();
      install.wait();
    }
    auto next = start();
    ASSERT_TRUE(next->ready()) << "round " << round << ": current is " << current_link();
    const std::string version = next->post("update_status").body["currentVersion"].get<std::string>();
    EXPECT_TRUE(version == kTestVersion || version == kNext) << version;
    EXPECT_EQ(current_link(), "versions/" + version) << round;
    ++versions_run[version];
    EXPECT_EQ(next->stop(), 0) << round;
    Beside store(root_.path());
    ASSERT_TRUE(store.open()) << round;
    EXPECT_EQ(store.text("PRAGMA integrity_check"), "ok") << round;
  }
  // Shown for whoever tunes the moments: both outcomes should occur.
  for (const auto& [version, count] : versions_run) std::cout << version << ": " << count << " starts\n";
}

// A kill inside the pre-update backup leaves its working file, and its
// snapshot (a copy of the database) in the program's own folder; the next
// start removes them.
TEST_F(InstallProcess, APreUpdateBackupKilledMidwayLeavesNoWorkingFileAfterTheNextStart) {
  publish_next();
  const fs::path folder = data() / "pre-update";
  auto working = [&] {
    std::vector<std::string> out;
    for (const std::string& n : names_in(folder))
      if (vx::db::is_backup_working_file_name(n)) out.push_back(n);
    return out;
  };
  kill_installs_when(folder, [](const std::string& n) { return vx::db::is_backup_working_file_name(n); },
                     [&] { return !working().empty(); });
  if (HasFatalFailure()) return;
  ASSERT_FALSE(working().empty()) << "no kill landed inside the backup";
  {
    auto next = start();
    ASSERT_TRUE(next->ready());
    EXPECT_EQ(next->stop(), 0);
  }
  EXPECT_EQ(working(), std::vector<std::string>{});
  // Its snapshot, in the program's own folder, goes with it.
  for (const std::string& n : names_in(data() / "working")) EXPECT_FALSE(vx::db::is_backup_working_file_name(n)) << n;
}

// A kill inside the unpack leaves part of the release beside the versions;
// the next start removes it and runs the version `current` still names.
TEST_F(InstallProcess, AnUnpackKilledMidwayLeavesNoPartialReleaseAfterTheNextStart) {
  publish_next();
  const fs::path versions = install_root() / "versions";
  // The unpack's folder is made first and takes its name only at the end.
  kill_installs_when(versions, [](const std::string& n) { return n.starts_with(".incoming-"); },
                     [&] { return !leftovers().empty(); });
  if (HasFatalFailure()) return;
  ASSERT_FALSE(leftovers().empty()) << "no kill landed inside the unpack";
  EXPECT_EQ(current_link(), std::string("versions/") + kTestVersion);
  {
    auto next = start();
    ASSERT_TRUE(next->ready());
    EXPECT_EQ(next->post("update_status").body["currentVersion"], kTestVersion);
    EXPECT_EQ(next->stop(), 0);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(names_in(versions), std::vector<std::string>{kTestVersion});
}

TEST_F(InstallProcess, AtTheCloseTheScheduledInstallComesFirstAndEveryOtherCaseEndsWithZero) {
  const Json on_close = {{"enabled", true}, {"mode", "onClose"}, {"timeMin", 1260}, {"keepDaily", 7}, {"keepWeekly", 4}};
  const fs::path backups = data() / "backups" / "auto";
  auto count_backups = [&] {
    std::size_t n = 0;
    for (const std::string& name : names_in(backups)) n += name.ends_with(".qlbak") ? 1 : 0;
    return n;
  };
  {
    // Feed down at the close: the program ends with 0 and nothing changes.
    auto app = start();
    make_clinic(*app);
    publish_next();
    check_finds(*app, kNext);
    ASSERT_EQ(app->post("update_schedule", {{"onClose", true}}).body["scheduledOnClose"], true);
    ASSERT_TRUE(cloud_->fault("feed-file:" + next_file_, "drop"));
    EXPECT_EQ(app->stop(), 0);
    EXPECT_EQ(update_lines().back(), "ERROR update install failed kind=network");
    EXPECT_EQ(current_link(), std::string("versions/") + kTestVersion);
  }
  {
    // A schedule that a check without a release cleared: the exit backup runs.
    auto app = start();
    ASSERT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    ASSERT_EQ(app->post("backup_config_save", {{"config", on_close}}).status, 200);
    publish_next();
    check_finds(*app, kNext);
    ASSERT_EQ(app->post("update_schedule", {{"onClose", true}}).body["scheduledOnClose"], true);
    ASSERT_TRUE(publish_release(*cloud_, *keys_, release(kTestVersion)));
    EXPECT_EQ(app->post("update_check").body["scheduledOnClose"], false);
    EXPECT_EQ(app->stop(), 0);
    EXPECT_EQ(count_backups(), 1u);
    EXPECT_EQ(current_link(), std::string("versions/") + kTestVersion);
  }
  {
    // Scheduled, with backups on close: SIGTERM installs, takes no exit
    // backup, and the new version takes the process over.
    auto app = start();
    publish_next();
    check_finds(*app, kNext);
    ASSERT_EQ(app->post("update_schedule", {{"onClose", true}}).body["scheduledOnClose"], true);
    app->signal(SIGTERM);
    ASSERT_TRUE(app->readmit());
    EXPECT_EQ(app->post("update_status").body["currentVersion"], kNext);
    EXPECT_EQ(current_link(), std::string("versions/") + kNext);
    EXPECT_EQ(count_backups(), 1u) << "the install's own backup is the only one";
  }
}

}  // namespace
}  // namespace vx::app
