// scripts/install over releases that scripts/release packed and signed with a
// throwaway key, into a temporary home whose name holds a space, quotes and a
// dollar sign (which the menu entry must carry through): the
// files it writes and the validators' word on them, a second run that
// changes nothing, a newer release beside the older one, the program's own
// update keeping the entry right, refusals that leave the home as it was (an
// older release among them), the installer a release carries with its key,
// and the uninstall that leaves the data folder.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "data_fixture.hpp"
#include "file_tree.hpp"
#include "running_program.hpp"
#include "shell/window.hpp"
#include "update_feed_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::platform::CapturedRun;

// Each pair is a path under the hicolor folder and the icon's edge in pixels as text. "0" marks
// the SVG, which has no pixel size to compare and is recognised by its tag.
const char* const kIcons[][2] = {{"scalable/apps/quillora.svg", "0"},
                                 {"48x48/apps/quillora.png", "48"},
                                 {"128x128/apps/quillora.png", "128"},
                                 {"256x256/apps/quillora.png", "256"}};

// A command that could not be run yields a result whose output is the reason, so the expectation
// that fails on it prints why.
CapturedRun run(const std::vector<std::string>& argv) {
  auto done = vx::platform::run_capture(argv, std::chrono::seconds(60));
  if (!done) return CapturedRun{.out = "cannot start " + argv[0] + ": " + done.error().text};
  return *done;
}

// A PNG's width and height from its header, or 0 x 0.
std::pair<unsigned, unsigned> png_size(const std::string& bytes) {
  // The signature takes 8 bytes, the first chunk's length and type 8 more, so the width lies at 16
  // and the height at 20, and 24 bytes are needed to read both. The comparison starts at 1 because
  // byte 0 of the signature is not a letter.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto at = [&](std::size_t i) {
    unsigned n = 0;
    // The numbers are big-endian: 00 00 00 30 gives 48 and 00 00 01 00 gives 256. Without the cast
    // a byte above 7F could be sign-extended and spoil the higher bits.
    for (std::size_t k = 0; k < 4; ++k) n = (n << 8) | static_cast<unsigned char>(bytes[i + k]);
    return n;
  };
  return {at(16), at(20)};
}

// The keys of a desktop entry's main group.
std::map<std::string, std::string> entry_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The split is at the first '=', so a value may hold more of them. A group header has none and
    // is passed over, and groups are not told apart: a key that comes twice keeps its last value.
    const auto eq = line.find('=');
    if (eq != std::string::npos && !line.starts_with("#")) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// An Exec value as a desktop reads it: the string escapes undone, then the
// quoted arguments split and unquoted; "%%" is a percent sign. Empty when
// it breaks the rules (an unclosed quote, a field code).
std::vector<std::string> exec_arguments(const std::string& value) {
  // There are two layers of escaping, and the order matters. Written in the file as "a\\$b" with
  // its quotes, the value becomes "a\$b" after this pass, and the quoting pass below then gives
  // a$b.
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text.push_back(value[i]);
      continue;
    }
    switch (const char c = value[++i]) {
      case 's': text.push_back(' '); break;
      case 'n': text.push_back('\n'); break;
      case 't': text.push_back('\t'); break;
      case 'r': text.push_back('\r'); break;
      case '\\': text.push_back('\\'); break;
      // An unknown escape keeps its backslash, so a \" written with one backslash still reaches
      // the quoting pass as an escaped quote.
      default: text.push_back('\\'); text.push_back(c);
    }
  }
  std::vector<std::string> args;
  std::string arg;
  // Here any says that an argument has begun, even if it has no characters yet: "" counts as one
  // empty argument, while several spaces in a row add none.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Inside quotes a backslash escapes just the four characters listed here; before any other
        // it stands for itself and is kept.
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size() && std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
        arg.push_back(text[++i]);
      } else {
        arg.push_back(c);
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      // std::exchange moves the finished argument out and leaves arg empty for the next one.
      if (any) args.push_back(std::exchange(arg, {}));
      any = false;
    } else {
      arg.push_back(c);
      any = true;
    }
  }
  if (quoted) return {};
  if (any) args.push_back(arg);
  for (std::string& a : args) {
    std::string out;
    // Percent signs are read last, in each unquoted argument: 100%% becomes 100%, while %f or a
    // single % at the end makes the whole value invalid.
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%') {
        out.push_back(a[i]);
      } else if (i + 1 < a.size() && a[i + 1] == '%') {
        out.push_back('%');
        ++i;
      } else {
        return {};
      }
    }
    a = out;
  }
  return args;
}

// The README's line that installs the packages the program runs on, without its indent.
std::string readme_package_line() {
  std::istringstream in(read_file(source_dir() / "README.md"));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("    sudo apt install ")) return line.substr(4);
  }
  // This text does not begin with the install command, so the package test stops at its check of
  // the line and prints it.
  return "(no apt install line in README.md)";
}

// The Debian packages that hold `files`, one asking of dpkg: a file it does
// not know is "(none: <file>)". A file under /lib is listed under /usr/lib
// or the other way round, as the merged /usr has it.
std::set<std::string> packages_of(const std::vector<std::string>& files) {
  // Both spellings of a path go into the question, such as /usr/lib/x and /lib/x, since dpkg knows
  // a file by the one its package was built with. The other is then usually unknown and makes dpkg
  // exit with an error, so the exit status is not looked at and the lines it did print are used.
  std::vector<std::string> argv = {"dpkg", "-S"};
  for (const std::string& file : files) {
    argv.push_back(file);
    argv.push_back(file.starts_with("/usr/") ? file.substr(4) : "/usr" + file);
  }
  std::map<std::string, std::string> owner;  // path: package
  std::istringstream in(run(argv).out);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(": /");
    // The package name may itself hold a colon, so the path is found by ": /". From
    // "libcurl4:amd64: /usr/lib/x" the path is /usr/lib/x, and the name is cut at its first colon
    // or comma, giving libcurl4.
    if (colon == std::string::npos) continue;
    owner[line.substr(colon + 2)] = line.substr(0, line.find_first_of(":,"));
  }
  std::set<std::string> packages;
  for (const std::string& file : files) {
    const std::string other = file.starts_with("/usr/") ? file.substr(4) : "/usr" + file;
    // The path as given is tried first, then its other spelling. Files of one package fall
    // together in the set, and an unknown file stays visible under its own path.
    packages.insert(owner.contains(file) ? owner[file] : owner.contains(other) ? owner[other] : "(none: " + file + ")");
  }
  return packages;
}

// Packs two releases once for the whole suite, the program under test and the next version, while
// every test installs into a home of its own. The tests read the shared archives or copy them
// before changing anything, so they do not depend on the order they run in.
class InstallScript : public FeedSuite {
 protected:
  static void SetUpTestSuite() {
    FeedSuite::SetUpTestSuite();
    // Returning early leaves this_ and next_ empty, and SetUp then fails each test with a message
    // instead of reading a release that is not there. keys_ is tested first, before cloud_ is
    // used.
    if (!keys_ || !cloud_->ok()) return;
    releases_ = std::make_unique<TempDir>();
    const std::string url = cloud_->url() + "/releases/";
    fs::create_directories(releases_->path() / "this");
    fs::create_directories(releases_->path() / "next");
    this_ = pack_release(QUILLORA_BIN, *keys_, url, releases_->path() / "this");
    next_ = pack_release(QUILLORA_NEXT_BIN, *keys_, url, releases_->path() / "next");
    write_file(pubkey(), keys_->public_key_file());
  }
  static void TearDownTestSuite() {
    releases_.reset();
    FeedSuite::TearDownTestSuite();
  }
  void SetUp() override {
    FeedSuite::SetUp();
    // A fatal failure in the base's SetUp ends just that function, so it has to be asked for here
    // before going on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(this_ && next_) << "scripts/release did not pack the releases";
    fs::create_directories(home());
  }

  static fs::path pubkey() { return releases_->path() / "quillora.pub"; }
  // Where a script or the entry leaves this path unquoted, the spaces split it and a shell puts an
  // argument in place of $1; the double quotes would end a quoted string too early.
  fs::path home() const { return tmp_.path() / "clinic pc $1 \"a\""; }
  fs::path prefix() const { return home() / ".local/opt/quillora"; }
  fs::path entry() const { return home() / ".local/share/applications/com.quillora.app.desktop"; }
  fs::path icons() const { return home() / ".local/share/icons/hicolor"; }
  fs::path metainfo() const { return home() / ".local/share/metainfo/com.quillora.app.metainfo.xml"; }
  fs::path command() const { return home() / ".local/bin/quillora"; }
  fs::path data() const { return home() / ".local/share/Quillora"; }
  std::string current_link() const {
    // With an error code a missing link reads as an empty string and the comparison fails plainly,
    // where the other overload would throw.
    std::error_code ec;
    return fs::read_symlink(prefix() / "current", ec).string();
  }

  // scripts/install with `args`, run as the clinic's user in home(): its
  // output and errors together.
  CapturedRun install(const std::vector<std::string>& args, const fs::path& script = source_dir() / "scripts" / "install",
                      const fs::path& folder = ".") const {
    // The variables are taken out so that the folders follow from HOME and nothing lands in the
    // real user's. For bash -c the script is $0 and the folder $1; after the shift "$@" holds just
    // args, so {"--uninstall"} ends as bash <script> --uninstall, started in folder. No path is
    // pasted into the command text, so none needs escaping.
    std::vector<std::string> argv = {"env", "-u", "XDG_DATA_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_CACHE_HOME", "-u", "PROGRAMDATA",
                                     "HOME=" + home().string(), "bash", "-c", "cd \"$1\" && shift && exec bash \"$0\" \"$@\" 2>&1",
                                     script.string(), folder.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  CapturedRun install_release(const PackedRelease& release) const {
    return install({"--pubkey", pubkey().string(), release.archive.string()});
  }

  // What the menu entry's program answers to --version.
  std::string entry_version() const {
    // Follows the entry as a desktop would, with no shell in between: the Exec value has to come
    // apart into exactly one argument, the program's path. A path split at its spaces, or a value
    // that breaks the rules, returns the number of arguments instead of a version, and the
    // comparison fails on that.
    std::vector<std::string> argv = exec_arguments(entry_keys(read_file(entry()))["Exec"]);
    if (argv.size() != 1) return "an Exec line of " + std::to_string(argv.size()) + " arguments";
    argv.push_back("--version");
    return run(argv).out;
  }
  std::string command_version() const { return run({command().string(), "--version"}).out; }

  void expect_valid_files() const {
    const CapturedRun entry_check = run({"desktop-file-validate", entry().string()});
    EXPECT_EQ(entry_check.exit_status, 0) << entry_check.out;
    // Validated without the network, so the result does not hang on whether the addresses in the
    // metainfo can be reached.
    const CapturedRun metainfo_check = run({"appstreamcli", "validate", "--no-net", metainfo().string()});
    EXPECT_EQ(metainfo_check.exit_status, 0) << metainfo_check.out;
  }

  TempDir tmp_;
  // Shared by all tests of the suite, unlike tmp_, which is new for each. pubkey() reads
  // releases_, so it may be called only once that folder is made.
  static inline std::unique_ptr<TempDir> releases_;
  static inline std::optional<PackedRelease> this_;
  static inline std::optional<PackedRelease> next_;
};

// The stages build on one another in one home: install, install the same again, install the newer
// one, uninstall. An early failure that would make the later ones meaningless is therefore an
// ASSERT.
TEST_F(InstallScript, PutsTheReleaseInTheMenuChangesNothingTheSecondTimeAndSwitchesToANewerOne) {
  const CapturedRun first = install_release(*this_);
  ASSERT_EQ(first.exit_status, 0) << first.out;
  EXPECT_EQ(current_link(), std::string("versions/") + kTestVersion);

  const auto keys = entry_keys(read_file(entry()));
  for (const auto& [key, value] : std::map<std::string, std::string>{
           {"Type", "Application"},
           {"Name", "Quillora"},
           {"Name[ar]", "كويلورا"},
           {"Icon", "quillora"},
           {"Categories", "Office;MedicalSoftware;"},
           {"StartupWMClass", kWindowClass},
           {"Terminal", "false"}}) {
    // A missing key is compared as "(none)", so the failure names it; at() alone would throw and
    // end the test.
    EXPECT_EQ(keys.count(key) ? keys.at(key) : "(none)", value) << key;
  }
  for (const char* key : {"GenericName", "GenericName[ar]", "Comment", "Comment[ar]"}) {
    EXPECT_TRUE(keys.count(key) && !keys.at(key).empty()) << key;
  }
  for (const auto& [name, size] : kIcons) {
    const std::string bytes = read_file(icons() / name);
    if (std::string(size) == "0") {
      EXPECT_NE(bytes.find("<svg"), std::string::npos) << name;
    } else {
      const unsigned px = static_cast<unsigned>(std::stoul(size));
      EXPECT_EQ(png_size(bytes), std::make_pair(px, px)) << name;
    }
  }
  expect_valid_files();
  // The command leads through current and not to a version's folder, so it need not change with an
  // update. Only the home is made canonical, because resolving the whole path would follow current
  // as well.
  EXPECT_EQ(fs::read_symlink(command()), fs::canonical(home()) / ".local/opt/quillora/current/bin/quillora");
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kTestVersion + "\n");
  EXPECT_EQ(command_version(), std::string("Quillora ") + kTestVersion + "\n");

  // Taken after the program was started for its version, so the second run of the script is all
  // that lies between the two trees.
  const auto before = tree_of(home());
  const CapturedRun again = install_release(*this_);
  ASSERT_EQ(again.exit_status, 0) << again.out;
  EXPECT_EQ(tree_of(home()), before) << "a second run changed something";

  const std::string entry_text = read_file(entry());
  const CapturedRun newer = install_release(*next_);
  ASSERT_EQ(newer.exit_status, 0) << newer.out;
  EXPECT_EQ(current_link(), std::string("versions/") + kNext);
  EXPECT_EQ(names_in(prefix() / "versions"), (std::vector<std::string>{kTestVersion, kNext}));
  // Apart from the link and the versions nothing may be left here, such as a folder the script
  // worked in.
  EXPECT_EQ(names_in(prefix()), (std::vector<std::string>{"current", "versions"}));
  // The entry names the program through current, so its text stays the same while the version it
  // starts changes.
  EXPECT_EQ(read_file(entry()), entry_text);
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kNext + "\n");
  EXPECT_EQ(command_version(), std::string("Quillora ") + kNext + "\n");

  // The clinic's data and this computer's key to it stay; all else goes.
  write_file(data() / "db" / "dental.db", "the clinic's records");
  write_file(home() / ".config/quillora/machine.key", "key");
  const fs::path profiles = home() / ".cache/quillora";
  write_file(profiles / "window-1/Default/Preferences", "{}");
  // A neighbour in the same cache folder, to show that the uninstall keeps to this program's own
  // part of it.
  write_file(home() / ".cache/other/kept", "another program's");
  const CapturedRun removed = install({"--uninstall"});
  ASSERT_EQ(removed.exit_status, 0) << removed.out;
  // The output has to name both folders: the data that stays and the browser profiles that were
  // removed.
  EXPECT_NE(removed.out.find(data().string()), std::string::npos) << removed.out;
  EXPECT_NE(removed.out.find(profiles.string()), std::string::npos) << removed.out;
  for (const fs::path& gone : {entry(), metainfo(), prefix(), profiles}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_EQ(read_file(home() / ".cache/other/kept"), "another program's");
  // fs::exists follows a link and would also be false for one left dangling after its target went,
  // so the link itself is asked about.
  EXPECT_FALSE(fs::is_symlink(command()));
  for (const auto& [name, size] : kIcons) EXPECT_FALSE(fs::exists(icons() / name)) << name;
  EXPECT_EQ(read_file(data() / "db" / "dental.db"), "the clinic's records");
  EXPECT_EQ(read_file(home() / ".config/quillora/machine.key"), "key");
}

// Here the script makes the installation and the program replaces itself from the feed. The script
// is not run again before the entry and the command are checked, so both have to reach the new
// version through current.
TEST_F(InstallScript, AnUpdateTheProgramInstallsLeavesTheEntryAndTheCommandStartingIt) {
  const CapturedRun installed = install_release(*this_);
  ASSERT_EQ(installed.exit_status, 0) << installed.out;
  TempDir program_data;
  {
    // The program is started through current, as the entry does it, with its data in a folder
    // outside the home. The settings point it at the test's feed and have it accept the key and
    // the certificate authority made for the test.
    Running app(program_data.path(),
                {"QUILLORA_MACHINE_KEY=" + (program_data.path() / "machine.key").string(),
                 "QUILLORA_UPDATE_ENDPOINT=" + feed_endpoint(*cloud_),
                 "QUILLORA_UPDATE_PUBKEY=" + keys_->public_key_base64(), "QUILLORA_CLOUD_CA=" + cloud_->ca_file()},
                (prefix() / "current" / "bin" / "quillora").string());
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    ReleaseSpec spec = release(kNext);
    // The feed serves the very archive that scripts/release packed, under its own file name, and
    // the manifest takes its platforms from the entry written with it, so signature and archive
    // belong together.
    spec.file = next_->archive.filename().string();
    spec.archive = read_file(next_->archive);
    const Json manifest = {{"version", kNext}, {"platforms", Json::parse(next_->entry)}};
    ASSERT_TRUE(serve_feed(*cloud_, manifest.dump(), spec));
    ASSERT_EQ(app.post("update_check").body["available"]["version"], kNext);
    const Answer answer = app.post("update_install_now");
    // Status 0 stands for no answer: the program may have been replaced by the new version before
    // its reply was out.
    EXPECT_TRUE(answer.status == 0 || (answer.status == 200 && answer.text == "null")) << answer.text;
    ASSERT_TRUE(app.readmit());
    EXPECT_EQ(app.post("update_status").body["currentVersion"], kNext);
  }
  EXPECT_EQ(current_link(), std::string("versions/") + kNext);
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kNext + "\n");
  EXPECT_EQ(command_version(), std::string("Quillora ") + kNext + "\n");
  expect_valid_files();

  // What the program's own update left is still the script's to remove.
  const CapturedRun removed = install({"--uninstall"});
  ASSERT_EQ(removed.exit_status, 0) << removed.out;
  EXPECT_FALSE(fs::exists(prefix()));
  // The program's data survives the removal of the installation.
  EXPECT_TRUE(fs::exists(program_data.path() / "Quillora"));
}

// The faulty releases are prepared in a folder outside the home, so making them does not show in
// the comparison of the home's tree.
TEST_F(InstallScript, ARefusedReleaseOrFolderLeavesTheHomeAsItWas) {
  const CapturedRun installed = install_release(*this_);
  ASSERT_EQ(installed.exit_status, 0) << installed.out;
  auto other_keys = minisign_cli::KeyPair::make();
  ASSERT_TRUE(other_keys);
  TempDir odd;
  const auto other = pack_release(QUILLORA_NEXT_BIN, *other_keys, "http://127.0.0.1/", odd.path());
  ASSERT_TRUE(other);
  // A genuine archive beside a genuine signature, but the signature of the other release. Both
  // come from the release key, so what is refused is the content and not the signer.
  const fs::path borrowed = odd.path() / "borrowed" / next_->archive.filename();
  fs::create_directories(borrowed.parent_path());
  fs::copy_file(next_->archive, borrowed);
  fs::copy_file(this_->archive.string() + ".minisig", borrowed.string() + ".minisig");
  const fs::path damaged = odd.path() / "damaged" / next_->archive.filename();
  fs::create_directories(damaged.parent_path());
  std::string damaged_bytes = read_file(next_->archive);
  // Flipping the lowest bit of the middle byte keeps the size and the name, so nothing but the
  // signature check can tell the difference.
  damaged_bytes[damaged_bytes.size() / 2] ^= 1;
  write_file(damaged, damaged_bytes);
  fs::copy_file(next_->archive.string() + ".minisig", damaged.string() + ".minisig");
  // Packed and answering its version, then failing as a program whose
  // libraries are missing does, once it runs from the installation.
  const fs::path broken_program = odd.path() / "broken" / "quillora";
  // $0 is the path the script was started by, which lets one file answer properly while it is
  // packed and fail once it lies under versions. Status 127 is what a program ends with when the
  // loader cannot find a library.
  write_file(broken_program, "#!/bin/sh\ncase \"$0\" in */versions/*) echo 'quillora: error while loading shared "
                             "libraries: libargon2.so.1: cannot open shared object file' >&2; exit 127 ;; esac\n"
                             "echo 'Quillora 99.1.0'\n");
  fs::permissions(broken_program, fs::perms(0755));
  const auto broken = pack_release(broken_program.string(), *keys_, "http://127.0.0.1/", odd.path() / "broken-release");
  ASSERT_TRUE(broken);
  const fs::path unsigned_copy = odd.path() / "unsigned" / next_->archive.filename();
  fs::create_directories(unsigned_copy.parent_path());
  fs::copy_file(next_->archive, unsigned_copy);
  // A folder with a file of the user's own, named as the prefix once to install into and once to
  // remove. The file is written before the tree is taken, so losing it would show as a change.
  const fs::path documents = home() / "Documents";
  write_file(documents / "letter.txt", "dear patient");

  const std::string key = pubkey().string();
  const std::string older = "Quillora " + std::string(kTestVersion) + " is older than the installed Quillora " + kNext +
                            ": nothing was changed; to go back to " + kTestVersion + ", run this again with --downgrade";
  // The newer release must be in place before the cases run, since the last two of them offer the
  // older version and expect to be told so.
  const CapturedRun newer = install_release(*next_);
  ASSERT_EQ(newer.exit_status, 0) << newer.out;
  const std::string changed = "does not match its signature: it was changed or damaged after it was signed; download it";
  // The field says is a part of the expected output, not all of it. The program that does not
  // start appears twice, once for the loader's message and once for the README's package line.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"signed with another key", {"--pubkey", key, other->archive.string()}, "is not signed by the release key"},
      {"another release's signature", {"--pubkey", key, borrowed.string()}, changed},
      {"a changed byte", {"--pubkey", key, damaged.string()}, changed},
      {"a program that does not start", {"--pubkey", key, broken->archive.string()},
       "the release's program does not start: quillora: error while loading shared libraries: libargon2.so.1"},
      {"a program that does not start, its packages", {"--pubkey", key, broken->archive.string()},
       "\n    " + readme_package_line() + "\n"},
      {"no signature beside it", {"--pubkey", key, unsigned_copy.string()}, "no signature at"},
      {"no release key", {"--pubkey", (odd.path() / "none.pub").string(), next_->archive.string()}, "no release key at"},
      {"a folder of other files to install into",
       {"--prefix", documents.string(), "--pubkey", key, next_->archive.string()}, "holds no installation"},
      {"a folder of other files to remove", {"--prefix", documents.string(), "--uninstall"},
       "holds more than an installation"},
      {"no release named", {}, "name a release"},
      {"a folder a menu entry cannot name", {"--prefix", (home() / "100%").string(), "--pubkey", key,
       next_->archive.string()}, "holds a control character or a % sign"},
      {"an older release", {"--pubkey", key, this_->archive.string()}, older},
      {"an older build", {"--from-build", fs::path(QUILLORA_BIN).parent_path().parent_path().string()}, older},
  };
  // One tree serves for all cases, so a trace left by one refusal also shows up in those after it.
  const auto before = tree_of(home());
  for (const auto& c : cases) {
    const CapturedRun refused = install(c.args);
    EXPECT_NE(refused.exit_status, 0) << c.name;
    EXPECT_NE(refused.out.find(c.says), std::string::npos) << c.name << ": " << refused.out;
    EXPECT_EQ(tree_of(home()), before) << c.name;
  }
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kNext + "\n");

  // Asked for, the older one goes back in place.
  const CapturedRun back = install({"--downgrade", "--pubkey", key, this_->archive.string()});
  ASSERT_EQ(back.exit_status, 0) << back.out;
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kTestVersion + "\n");
}

// What a clinic downloads: the archive, its signature and the installer,
// alone in a folder, with no key file anywhere. The installer verifies with
// the key it carries; one changed byte of that key and nothing is installed.
TEST_F(InstallScript, TheInstallerOfAReleaseInstallsItWithTheKeyItCarriesAndNoOther) {
  const fs::path downloads = tmp_.path() / "Downloads";
  fs::create_directories(downloads);
  // No public key file is copied, and the runs below pass no --pubkey, so the key inside the
  // installer is the one there is to verify with.
  for (const fs::path& file : {this_->archive, fs::path(this_->archive.string() + ".minisig"), this_->installer()}) {
    fs::copy_file(file, downloads / file.filename());
  }
  const std::string installer_text = read_file(this_->installer());
  const std::string key_line = "release_key=\"" + minisign_cli::KeyPair::public_line(keys_->public_key_file()) + "\"\n";
  // The line break in front makes sure that the assignment starts a line of its own and is not
  // part of another one or of a comment.
  ASSERT_NE(installer_text.find("\n" + key_line), std::string::npos) << "the installer does not carry the release key";
  // The public key alone: neither the secret key nor its file's comment.
  EXPECT_EQ(installer_text.find("untrusted comment"), std::string::npos);
  EXPECT_EQ(installer_text.find(minisign_cli::KeyPair::public_line(read_file(keys_->secret_key_file()))),
            std::string::npos);

  // One changed letter of the key's base64 (past its algorithm and key id).
  std::string tampered = installer_text;
  // release_key=" is 13 characters long, so this is character 20 of the base64. The 2 bytes of
  // algorithm and 8 of key id end within character 13, which puts the change inside the key itself
  // and leaves the id as it was.
  const std::size_t at = tampered.find(key_line) + std::string("release_key=\"").size() + 20;
  // Whatever letter stands there, it becomes a different one that is still valid base64.
  tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
  const fs::path tampered_installer = tmp_.path() / "tampered" / "quillora-install";
  write_file(tampered_installer, tampered);
  const auto before = tree_of(home());
  // The archive is given by its bare name, so it is found because the script starts in the
  // downloads folder, with the signature beside it.
  const CapturedRun refused =
      install({this_->archive.filename().string()}, tampered_installer, downloads);
  EXPECT_NE(refused.exit_status, 0) << refused.out;
  // The signature names the carried key's id: the key is the same to minisign, the archive is not.
  EXPECT_NE(refused.out.find("does not match its signature: it was changed or damaged"), std::string::npos)
      << refused.out;
  EXPECT_EQ(tree_of(home()), before);

  // Its help names it as it was started.
  const CapturedRun help = install({"--help"}, downloads / "quillora-install", downloads);
  EXPECT_EQ(help.exit_status, 0) << help.out;
  // The usage line has to show the path the installer was started by, and not the script's place
  // in the source tree, which a clinic does not have.
  EXPECT_NE(help.out.find((downloads / "quillora-install").string() + " [--prefix DIR] [--pubkey FILE]"), std::string::npos)
      << help.out;
  EXPECT_EQ(help.out.find("scripts/install"), std::string::npos) << help.out;

  const CapturedRun installed =
      install({this_->archive.filename().string()}, downloads / "quillora-install", downloads);
  ASSERT_EQ(installed.exit_status, 0) << installed.out;
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kTestVersion + "\n");
  expect_valid_files();
  TempDir program_data;
  // Answering --version does not prove that the program can run, so it is started in full, with a
  // data folder and machine key of its own.
  Running app(program_data.path(), {"QUILLORA_MACHINE_KEY=" + (program_data.path() / "machine.key").string()},
              (prefix() / "current" / "bin" / "quillora").string());
  EXPECT_TRUE(app.ready()) << "the installed program did not start";
}

TEST_F(InstallScript, FromABuildTreeTheSameFilesInstallOnceAndChangedOnesReplaceThem) {
  // A build tree as the build leaves it: the program with the icons and the
  // metainfo beside its bin folder.
  const fs::path build = tmp_.path() / "build";
  // The tree is a copy, so the file added further down does not end up in the build that other
  // tests use.
  fs::create_directories(build / "bin");
  fs::copy_file(QUILLORA_BIN, build / "bin" / "quillora");
  fs::permissions(build / "bin" / "quillora", fs::perms(0755));
  // Two steps up from <build>/bin/quillora is <build>, and its share folder holds what belongs
  // beside the program.
  const fs::path built_share = fs::path(QUILLORA_BIN).parent_path().parent_path() / "share";
  fs::create_directories(build / "share");
  for (const char* part : {"icons", "metainfo"}) {
    fs::copy(built_share / part, build / "share" / part, fs::copy_options::recursive);
  }

  const CapturedRun first = install({"--from-build", build.string()});
  ASSERT_EQ(first.exit_status, 0) << first.out;
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kTestVersion + "\n");
  expect_valid_files();
  const auto before = tree_of(home());
  const CapturedRun again = install({"--from-build", build.string()});
  ASSERT_EQ(again.exit_status, 0) << again.out;
  EXPECT_EQ(tree_of(home()), before);

  // The version number stays the same while the files differ, so the script cannot go by the
  // version alone: it has to notice the new file and put it in place.
  write_file(build / "share" / "quillora" / "Help" / "Quillora-Guide-en.pdf", "%PDF");
  const CapturedRun rebuilt = install({"--from-build", build.string()});
  ASSERT_EQ(rebuilt.exit_status, 0) << rebuilt.out;
  EXPECT_EQ(current_link(), std::string("versions/") + kTestVersion);
  EXPECT_EQ(read_file(prefix() / "current" / "share/quillora/Help/Quillora-Guide-en.pdf"), "%PDF");
  // The changed build takes the place of the old one under the same name, with no second folder
  // left beside it.
  EXPECT_EQ(names_in(prefix() / "versions"), (std::vector<std::string>{kTestVersion}));
  EXPECT_EQ(entry_version(), std::string("Quillora ") + kTestVersion + "\n");
}

// The README's package line, which the installer also prints, names the
// package of every library the program is linked with, of those it loads
// by name, and of the browser, and nothing else.
TEST(InstallScriptPackages, TheReadmesPackageLineNamesWhatTheProgramRunsOn) {
  const std::string program = QUILLORA_BIN;
  // readelf gives the libraries the program itself names, and ldd adds where each one lies. The
  // list of ldd alone would bring in the libraries of those libraries, whose packages the README
  // need not name.
  const CapturedRun linked = run(
      {"bash", "-c",
       "set -o pipefail; for l in $(readelf -d \"$1\" | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'); do "
       "ldd \"$1\" | awk -v l=\"$l\" '$1 == l { print $3; found = 1 } END { if (!found) print \"(not found: \" l \")\" }'; done",
       "_", program});
  ASSERT_EQ(linked.exit_status, 0) << linked.out;
  std::vector<std::string> files;
  std::istringstream in(linked.out);
  for (std::string line; std::getline(in, line);) files.push_back(line);
  // A loop over an empty list also ends with status 0, so the number of files shows whether
  // anything was read at all.
  ASSERT_GT(files.size(), 3u) << linked.out;
  // Loaded at run time by name, not linked.
  for (const char* soname : {"libarchive.so.13", "libcurl.so.4", "libcups.so.2", "libX11.so.6"}) {
    // Takes the path at the end of the first line for that name. The tool is called by its full
    // path, because /sbin need not be in a user's PATH.
    const CapturedRun found = run({"bash", "-c", "/sbin/ldconfig -p | awk -v l=\"$1\" '$1 == l { print $NF; exit }'", "_", soname});
    // A library that is not installed goes on as a text no package holds, so it turns up by name
    // in the comparison of the sets.
    files.push_back(found.out.empty() ? std::string("(not found: ") + soname + ")" : found.out.substr(0, found.out.find('\n')));
  }
  files.push_back("/usr/bin/chromium");
  const std::set<std::string> needed = packages_of(files);

  const std::string line = readme_package_line();
  ASSERT_TRUE(line.starts_with("sudo apt install ")) << line;
  std::set<std::string> named;
  std::istringstream words(line.substr(std::string("sudo apt install ").size()));
  for (std::string word; words >> word;) named.insert(word);
  // As sets, the two must agree both ways: a package missing from the line fails and so does one
  // too many, while their order does not matter.
  EXPECT_EQ(named, needed) << line;
}

}  // namespace
}  // namespace vx::app
