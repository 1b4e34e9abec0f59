// The README's lines for publishing an update, as a vendor runs them: the
// key pair made (its secret half outside the source tree), the next version
// packed with its manifest by
// scripts/release, copied where the lines copy it on the web server (here a
// folder the stand-in's https feed serves, trusted through the test's
// authority), then found and installed by an installed program given the
// feed's two settings.
//
// A line is changed only where it names the vendor's machine: the feed's
// host is the stand-in's, the web server's folder is a temporary one, `scp`
// copies with `cp`, the program packed is the build's next version (the
// same program under a later version), and the archive is packed at the
// fastest level. The two cmake lines are read, not run: they would
// configure a second tree and compile the whole program again. Each setting
// they give must be one the build defines, and their values, as the shell
// makes them, reach the program through the two variables, which it takes
// into the same updater settings as the build's values; that the build's
// values land there, a program the build links once more with a test feed
// built in shows (quillora-with-feed, the last case here).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "next_release_suite.hpp"
#include "running_program.hpp"
#include "update_feed_fixture.hpp"
#include "vx/test_support/readme_lines.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

constexpr const char* kHost = "https://updates.example.org";
constexpr const char* kServerFolder = "updates.example.org:/srv/updates";

using vx::test_support::replaced_all;

// `line` run by sh in `folder` with `home` as the vendor's home folder (what
// `~` names): its status and what it wrote.
vx::platform::CapturedRun shell_in(const fs::path& folder, const std::string& line, const fs::path& home) {
  auto done = vx::platform::run_capture({"sh", "-c", "cd \"$1\" && eval \"$2\" 2>&1", "sh", folder.string(), line},
                                        std::chrono::minutes(5), {"HOME=" + home.string()});
  if (!done) return vx::platform::CapturedRun{.out = "cannot start sh: " + done.error().text};
  return *done;
}

// The words of `args` as the shell makes them in `folder` (its $(...) run).
std::vector<std::string> shell_words(const fs::path& folder, const std::string& args, const fs::path& home) {
  const auto printed = shell_in(folder, "set -- " + args + " && printf '%s\\n' \"$@\"", home);
  std::vector<std::string> words;
  std::istringstream in(printed.out);
  for (std::string w; std::getline(in, w);) words.push_back(w);
  return words;
}

// Whether git, in the source tree, ignores `path` (relative to the tree's top).
bool ignored_by_git(const std::string& path) {
  auto checked = vx::platform::run_capture(
      {"git", "-C", source_dir().string(), "check-ignore", "--no-index", "-q", "--", path}, std::chrono::minutes(1));
  EXPECT_TRUE(checked && (checked->exit_status == 0 || checked->exit_status == 1)) << "git cannot say of " << path;
  return checked && checked->exit_status == 0;
}

class ReadmePublish : public InstallationSuite {};

TEST_F(ReadmePublish, TheReadmesLinesPublishAReleaseThatTheProgramOnTheirFeedFindsAndInstalls) {
  std::map<std::string, std::vector<std::string>> lines;  // by their command
  for (const std::string& line : vx::test_support::readme_code_lines(source_dir() / "README.md", "## Publishing an update")) {
    for (const char* command : {"minisign ", "cmake ", "scripts/release ", "scp "}) {
      if (line.starts_with(command)) lines[command].push_back(line);
    }
  }
  ASSERT_EQ(lines["minisign "].size(), 1u);
  ASSERT_EQ(lines["cmake "].size(), 2u);
  ASSERT_EQ(lines["scripts/release "].size(), 1u);
  ASSERT_EQ(lines["scp "].size(), 2u);
  // The vendor's source tree and home folder, apart.
  TempDir vendor;
  const fs::path tree = vendor.path() / "tree";
  const fs::path home = vendor.path() / "home";
  fs::create_directories(tree);
  fs::create_directories(home);

  // The key pair: its secret half outside the tree, for the owner alone.
  auto made = shell_in(tree, lines["minisign "][0], home);
  ASSERT_EQ(made.exit_status, 0) << lines["minisign "][0] << ": " << made.out;
  const fs::path secret = home / ".minisign" / "quillora.key";
  ASSERT_TRUE(fs::is_regular_file(secret)) << made.out;
  EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(secret.parent_path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);

  // The build's settings: each one the build defines, the feed's two as the program takes them.
  const std::string configure = lines["cmake "][0];
  std::map<std::string, std::string> settings;
  for (const std::string& word : shell_words(tree, configure.substr(6), home)) {
    if (!word.starts_with("-D")) continue;
    const auto eq = word.find('=');
    ASSERT_NE(eq, std::string::npos) << word;
    settings[word.substr(2, eq - 2)] = word.substr(eq + 1);
  }
  const std::string cache = read_file(fs::path(QUILLORA_BIN).parent_path().parent_path() / "CMakeCache.txt");
  for (const auto& [name, value] : settings) {
    EXPECT_NE(cache.find("\n" + name + ":"), std::string::npos) << "the build has no setting " << name;
  }
  ASSERT_TRUE(settings.contains("VX_UPDATE_ENDPOINT") && settings.contains("VX_UPDATE_PUBKEY")) << configure;
  const std::string endpoint = settings["VX_UPDATE_ENDPOINT"];
  const std::string pubkey = settings["VX_UPDATE_PUBKEY"];
  EXPECT_EQ(pubkey, minisign_cli::base64(read_file(tree / "quillora.pub")));
  ASSERT_TRUE(endpoint.starts_with(std::string(kHost) + "/")) << endpoint;
  EXPECT_NE(configure.find("-B build"), std::string::npos) << configure;
  EXPECT_NE(lines["cmake "][1].find("--build build --target quillora"), std::string::npos) << lines["cmake "][1];

  // The release of the next version, with its manifest.
  std::string pack = lines["scripts/release "][0];
  ASSERT_NE(pack.find("--program build/bin/quillora "), std::string::npos) << pack;
  pack = replaced_all(pack, "--program build/bin/quillora ", std::string("--program ") + QUILLORA_NEXT_BIN + " ");
  pack = replaced_all(pack, "scripts/release ", (source_dir() / "scripts" / "release").string() + " ");
  pack = replaced_all(pack, kHost, cloud_->url()) + " --level 1";
  auto packed = shell_in(tree, pack, home);
  ASSERT_EQ(packed.exit_status, 0) << pack << ": " << packed.out;
  // What the lines leave in the tree is what git ignores there, and no secret.
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    EXPECT_NE(entry.path().extension(), ".key") << entry.path();
    // A folder is named with its slash: git cannot look at one outside its tree.
    const std::string in_tree = fs::relative(entry.path(), tree).string() + (entry.is_directory() ? "/" : "");
    if (in_tree == "quillora.pub") continue;  // the public half, meant to be committed
    EXPECT_TRUE(ignored_by_git(in_tree)) << in_tree << " would show as untracked";
  }
  EXPECT_TRUE(ignored_by_git("quillora.key")) << "a key left in the tree by older lines would show";

  // Copied where the lines copy it, into the web server's folder.
  const fs::path web = vendor.path() / "srv-updates";
  for (std::string copy : lines["scp "]) {
    ASSERT_NE(copy.find(kServerFolder), std::string::npos) << copy;
    copy = "cp " + replaced_all(copy.substr(4), kServerFolder, web.string());
    fs::create_directories(copy.substr(copy.rfind(' ') + 1));
    auto copied = shell_in(tree, copy, home);
    ASSERT_EQ(copied.exit_status, 0) << copy << ": " << copied.out;
  }
  // What that server serves: the manifest at the feed's address, the archive at the address it names.
  const std::string manifest = read_file(web / endpoint.substr(std::string(kHost).size() + 1));
  const Json read = Json::parse(manifest, nullptr, false);
  ASSERT_TRUE(read.is_object()) << manifest;
  EXPECT_EQ(read.value("version", ""), kNext) << manifest;
  const std::string address = read["platforms"][vx::platform::update_platform()].value("url", "");
  ASSERT_TRUE(address.starts_with(cloud_->url() + "/releases/")) << address;
  const std::string served_path = address.substr(cloud_->url().size() + 1);
  ASSERT_TRUE(fs::exists(web / served_path)) << "the archive is not where the manifest names it: " << served_path;
  ReleaseSpec served = release(kNext);
  served.file = served_path.substr(std::string("releases/").size());
  served.archive = read_file(web / served_path);
  ASSERT_TRUE(serve_feed(*cloud_, manifest, served));

  // An installed program on the feed of those settings.
  auto app = start(replaced_all(endpoint, kHost, cloud_->url()), pubkey);
  ASSERT_TRUE(app->ready());
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  const Answer checked = app->post("update_check");
  ASSERT_EQ(checked.status, 200) << checked.text;
  ASSERT_TRUE(checked.body["available"].is_object()) << checked.text;
  EXPECT_EQ(checked.body["available"]["version"], kNext) << checked.text;
  EXPECT_EQ(checked.body["available"]["notesEn"], "Faster backups") << checked.text;
  EXPECT_EQ(checked.body["available"]["notesAr"], "نسخ احتياطي أسرع") << checked.text;
  EXPECT_TRUE(checked.body["available"]["date"].is_string()) << checked.text;
  // The program may go before its answer is out; the new version takes the process over.
  const Answer answer = app->post("update_install_now");
  EXPECT_TRUE(answer.status == 0 || (answer.status == 200 && answer.text == "null")) << answer.text;
  ASSERT_TRUE(app->readmit());
  EXPECT_EQ(app->post("update_status").body["currentVersion"], kNext);
  EXPECT_EQ(current_link(), std::string("versions/") + kNext);
}

// scripts/release's manifest, read as the program reads a feed's: any notes
// text comes back as it was given, and what the program would refuse (an
// archive's address that is not https, a control character JSON cannot
// carry as written) is refused before anything is packed.
using ReleaseManifest = FeedSuite;

TEST_F(ReleaseManifest, ScriptsReleaseWritesAManifestTheProgramReadsWithTheNotesAsGiven) {
  TempDir out;
  // What it prints: the entry, or with `errors` its complaints too.
  const auto pack = [&](std::vector<std::string> more, bool errors = false) {
    std::vector<std::string> argv = {"bash", "-c", errors ? "exec bash \"$0\" \"$@\" 2>&1" : "exec bash \"$0\" \"$@\"",
                                     (source_dir() / "scripts" / "release").string(), "--program",
                                     QUILLORA_NEXT_BIN, "--key", keys_->secret_key_file().string(), "--pubkey",
                                     keys_->public_key_path().string(), "--url", "https://updates.test/releases",
                                     "--out", out.path().string(), "--level", "1"};
    argv.insert(argv.end(), more.begin(), more.end());
    auto done = vx::platform::run_capture(argv, std::chrono::minutes(2));
    return done ? *done : vx::platform::CapturedRun{};
  };
  const fs::path manifest = out.path() / "latest.json";
  const std::string platform = vx::platform::update_platform();
  const std::string notes = "a \"quoted\" back\\slash,\nanother line\tand a tab, بالعربية";
  for (const auto& given : std::vector<std::optional<std::string>>{notes, std::nullopt}) {
    std::vector<std::string> more = {"--manifest", manifest.string()};
    if (given) more.insert(more.end(), {"--notes", *given});
    const auto packed = pack(more);
    ASSERT_EQ(packed.exit_status, 0) << packed.out;
    auto read = vx::platform::read_update_manifest(read_file(manifest), platform);
    ASSERT_TRUE(read) << read.error() << ": " << read_file(manifest);
    EXPECT_EQ(read->version, kNext);
    EXPECT_EQ(read->notes, given);
    EXPECT_TRUE(read->date_text.has_value());
    EXPECT_EQ(read->entry.url, "https://updates.test/releases/quillora-" + std::string(kNext) + "-" + platform + ".tar.zst");
    // The entry it prints is the manifest's.
    EXPECT_EQ(Json::parse(packed.out, nullptr, false), Json::parse(read_file(manifest))["platforms"]);
  }
  fs::remove_all(out.path());
  fs::create_directories(out.path());
  const struct {
    const char* name;
    std::vector<std::string> more;
    const char* says;
  } refused[] = {
      {"a control character in the notes", {"--manifest", manifest.string(), "--notes", "a bell \a"}, "control character"},
      {"an archive's address over http", {"--manifest", manifest.string(), "--url", "http://updates.test/releases"}, "https://"},
      {"notes without a manifest", {"--notes", "text"}, "--notes goes with --manifest"},
  };
  for (const auto& c : refused) {
    const auto packed = pack(c.more, true);
    EXPECT_EQ(packed.exit_status, 2) << c.name << ": " << packed.out;
    EXPECT_NE(packed.out.find(c.says), std::string::npos) << c.name << ": " << packed.out;
    EXPECT_TRUE(fs::is_empty(out.path())) << c.name << ": something was written";
  }
}

// The two build settings land in the program as the two variables do: the
// same program built with them (the test's feed, where nothing listens, and
// a throwaway key) has an updater that asks that feed, and the build
// without them has none.
TEST(UpdateBuildSettings, AProgramBuiltWithTheTwoSettingsAsksItsFeedAndOneWithoutHasNone) {
  const struct {
    const char* name;
    std::string program;
    bool configured;
  } cases[] = {
      {"built with the settings", QUILLORA_WITH_FEED_BIN, true},
      {"built without them", QUILLORA_BIN, false},
  };
  for (const auto& c : cases) {
    TempDir root;
    Running app(root.path(), {"QUILLORA_MACHINE_KEY=" + (root.path() / "machine.key").string()}, c.program);
    ASSERT_TRUE(app.ready()) << c.name;
    const Answer checked = app.post("update_check");
    ASSERT_EQ(checked.status, 200) << c.name << ": " << checked.text;
    EXPECT_EQ(checked.body["configured"], c.configured) << c.name << ": " << checked.text;
    const std::vector<std::string> lines = update_log_lines(root.path() / "Quillora");
    if (c.configured) {
      EXPECT_EQ(checked.body["lastError"], "update_offline") << c.name << ": " << checked.text;
      EXPECT_EQ(lines, std::vector<std::string>{"WARN  update check failed kind=network"}) << c.name;
    } else {
      EXPECT_TRUE(checked.body["lastError"].is_null()) << c.name << ": " << checked.text;
      EXPECT_EQ(lines, std::vector<std::string>{}) << c.name;
    }
  }
}

}  // namespace
}  // namespace vx::app
