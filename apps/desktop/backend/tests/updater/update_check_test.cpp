// The update check in this process against the cloud stand-in's feed: the
// outcomes on the update state, the failure kinds its log line names, the
// manifests and signatures it refuses.

#include "updater/update_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "state/app_state.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"
#include "update_feed_fixture.hpp"
#include "vx/diag/redact.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;

// A pre-release as the running version lets the tests offer releases on both sides of it: in
// semantic version order 1.0.0-rc.1 is older, while 2.0.0 and 9.0.0 are newer.
constexpr const char* kRunning = "1.0.0-rc.2";
constexpr std::int64_t kStartMs = 1'700'000'000'000;

class UpdateCheck : public FeedSuite {
 protected:
  void SetUp() override {
    FeedSuite::SetUp();
    // A fatal assertion in the base SetUp only leaves that function. Without this return the lines
    // below would go on to use cloud_ and keys_ after a failed start.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(log_.open());
    app_ = make_app();
    StateClocks clocks = system_state_clocks();
    clocks.wall_ms = [this] { return now_ms_.load(); };
    app_->manage(std::make_shared<AppState>(dir_.path(), kRunning, clocks));
    use_feed(feed_endpoint(*cloud_), keys_->public_key_base64());
  }

  // Registers the updater of this test: the stand-in's feed, trusted by its
  // authority (unless `trusted` is false), with `timeout` in place of 20 s.
  void use_feed(const std::string& endpoint, const std::string& pubkey, bool trusted = true,
                std::chrono::nanoseconds timeout = kUpdaterTimeout) {
    auto shell = std::make_shared<UpdaterShell>();
    shell->settings = {{"endpoints", {endpoint}}, {"pubkey", pubkey}};
    vx::platform::HttpSessionOptions options;
    if (trusted) options.ca_file = cloud_->ca_file();
    UpdaterBuilder inner = feed_updater_builder(kRunning, options);
    // The network work takes 5 s on the test's clock.
    shell->build = [this, inner, timeout](const Json& settings, std::chrono::nanoseconds) {
      now_ms_ += 5'000;
      return inner(settings, timeout);
    };
    // The result is not tested because a second call on the same App is expected to change
    // nothing: the transport cases register their own updater first and then call this again.
    app_->manage(shell);
  }

  // Turns the callback of check_for_update into a plain return value. The promise is shared with
  // the callback, so it lives until the answer is set, whatever thread sets it. EXPECT is used
  // since gtest's ASSERT cannot stand in a function that returns a value.
  UpdateStatus check() {
    auto done = std::make_shared<std::promise<UpdateStatus>>();
    auto answer = done->get_future();
    check_for_update(*app_, [done](UpdateStatus s) { done->set_value(std::move(s)); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return answer.get();
  }

  bool publish(const ReleaseSpec& spec) { return publish_release(*cloud_, *keys_, spec); }
  // Hands out the live state without taking a lock. Hold updates_mutex around each use, as the
  // release test does; the UpdateStatus that check() returns is a separate value and needs none.
  UpdateState& state() { return app_state(*app_).updates; }
  // Keeps what follows the first " update " in a log line; 8 is the length of that word with its
  // two spaces. A line ending in " update check failed kind=network" yields "check failed
  // kind=network", and lines without the word are dropped.
  std::vector<std::string> update_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines()) {
      if (line.find(" update ") != std::string::npos) out.push_back(line.substr(line.find(" update ") + 8));
    }
    return out;
  }

  vx::diag::TestLog log_;
  TempDir dir_;
  // Atomic, so that the builder can move it on whatever thread it runs while the test or the
  // state's clock reads it.
  std::atomic<std::int64_t> now_ms_{kStartMs};
  // Declared last and so destroyed first: its clock and updater reach now_ms_ and this fixture
  // through `this`, and its state uses dir_.
  std::unique_ptr<App> app_;
};

// The three checks share one App and must keep this order, as each asserts what the outcome before
// it left behind: a find fills the state, a failure changes only the error and the check time, and
// an answer without a newer release empties it.
TEST_F(UpdateCheck, AReleaseIsKeptAFailureKeepsItAndNoReleaseClearsTheSchedule) {
  ASSERT_TRUE(publish(release("9.0.0")
                          .with_notes(R"({"en":"Faster","ar":"أسرع"})")
                          .with_date("2025-03-01T09:05:00.120+02:00")));
  UpdateStatus found = check();
  ASSERT_TRUE(found.available);
  EXPECT_EQ(found.available->version, "9.0.0");
  EXPECT_EQ(found.available->notes_en, "Faster");
  EXPECT_EQ(found.available->notes_ar, "أسرع");
  // The date is parsed and written anew, not copied: the hour loses its leading zero, the fraction
  // .120 becomes .12, and the offset +02:00 gains seconds.
  EXPECT_EQ(found.available->date, "2025-03-01 9:05:00.12 +02:00:00");
  // The start of the check, not its end 5 s later.
  EXPECT_EQ(found.last_check_ms, kStartMs);
  // This test runs outside an installation: the check says so with the release.
  EXPECT_EQ(found.installed, std::optional<bool>(false));
  EXPECT_FALSE(found.last_error);
  {
    std::lock_guard lock(app_state(*app_).updates_mutex);
    ASSERT_TRUE(state().pending);
    // The size comes from the manifest entry and has to match the fixture's archive, a text of 19
    // bytes.
    EXPECT_EQ(state().pending->release.entry.size, std::string("the release archive").size());
    // Set by hand in the state, so that the next two checks can show when a schedule survives and
    // when it is dropped.
    state().scheduled_on_close = true;
  }

  // The feed goes away: the release and the schedule stay.
  ASSERT_TRUE(cloud_->fault("feed-manifest", "drop"));
  // Read before the check, because building the updater moves the clock on by 5 s. A failed check
  // still records its own start, not that of the last successful one.
  const std::int64_t second_start = now_ms_.load();
  UpdateStatus failed = check();
  ASSERT_TRUE(failed.available);
  EXPECT_EQ(failed.available->version, "9.0.0");
  EXPECT_TRUE(failed.scheduled_on_close);
  EXPECT_EQ(failed.last_error, "update_offline");
  EXPECT_EQ(failed.last_check_ms, second_start);

  // A signed release that is not newer is no release: the schedule goes.
  ASSERT_TRUE(publish(release("1.0.0-rc.1")));
  UpdateStatus none = check();
  EXPECT_FALSE(none.available);
  EXPECT_FALSE(none.scheduled_on_close);
  EXPECT_FALSE(none.last_error);
  {
    std::lock_guard lock(app_state(*app_).updates_mutex);
    EXPECT_FALSE(state().pending);
    EXPECT_FALSE(state().scheduled_on_close);
  }
  // Three checks leave two lines: one that finds no newer release writes nothing under "update".
  EXPECT_EQ(update_lines(), (std::vector<std::string>{"available version=9.0.0", "check failed kind=network"}));
}

// A signature carries a comment naming a version and a platform. Even a genuine signature over the
// right bytes must be refused when that comment does not fit the manifest that offers it.
TEST_F(UpdateCheck, ASignatureMadeForAnotherVersionOrPlatformIsRefused) {
  const struct {
    const char* name;
    ReleaseSpec spec;
  } cases[] = {
      {"an old signed build offered as a new version", release("9.9.9").signed_as("1.0.0-rc.1")},
      {"another platform's build", release("9.9.9").for_platform("linux-riscv64")},
  };
  for (const auto& c : cases) {
    // The manifest names this platform whatever the signature says.
    ReleaseSpec spec = c.spec;
    // Saved before the next line overwrites it: the manifest needs an entry for this platform to
    // be considered at all, while the signature keeps the platform of the case.
    const std::string signed_for = spec.platform;
    spec.platform = vx::platform::update_platform();
    // The first case signs for version 1.0.0-rc.1 while the manifest offers 9.9.9; the second
    // gives "quillora 9.9.9 linux-riscv64" under an entry for this platform.
    const std::string comment = "quillora " + spec.signed_version.value_or(spec.version) + " " + signed_for;
    Json manifest = Json::parse(signed_manifest(*cloud_, *keys_, spec));
    // Replaces only the signature. Version, size and archive stay consistent, so the refusal can
    // come from nothing but the comment.
    manifest["platforms"][spec.platform]["signature"] = keys_->sign_base64(spec.archive, comment).value_or("");
    ASSERT_TRUE(serve_feed(*cloud_, manifest.dump(), spec));
    UpdateStatus status = check();
    EXPECT_FALSE(status.available) << c.name;
    EXPECT_EQ(status.last_error, "update_signature") << c.name;
    EXPECT_EQ(update_lines().back(), "check failed kind=signature") << c.name;
  }
  // A release of another key is refused the same way.
  auto other = minisign_cli::KeyPair::make();
  ASSERT_TRUE(other);
  ASSERT_TRUE(publish_release(*cloud_, *other, release("9.9.9")));
  const UpdateStatus foreign = check();
  EXPECT_FALSE(foreign.available);
  EXPECT_EQ(foreign.last_error, "update_signature");
  EXPECT_EQ(update_lines().back(), "check failed kind=signature");
}

// These failures all give the user the same code, "update_offline"; only the log line tells them
// apart. Each case therefore checks both the code and the full line.
TEST_F(UpdateCheck, TransportFailuresAreNamedByTheirKind) {
  ASSERT_TRUE(publish(release("9.0.0")));
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* kind;
    std::string answer = "";  // what the line says of an HTTP answer
  } cases[] = {
      {"a closed port", [&] { use_feed("https://127.0.0.1:1/latest.json", keys_->public_key_base64()); }, "network"},
      {"a dropped answer", [&] { ASSERT_TRUE(cloud_->fault("feed-manifest", "drop")); }, "network"},
      {"an authority not trusted",
       [&] { use_feed(feed_endpoint(*cloud_), keys_->public_key_base64(), false); }, "network"},
      {"an answer later than the time-out",
       [&] {
         // The time-out of 1 s must stay below the 2,500 ms delay on the next line, otherwise the
         // answer arrives in time and the check succeeds.
         use_feed(feed_endpoint(*cloud_), keys_->public_key_base64(), true, std::chrono::seconds(1));
         ASSERT_TRUE(cloud_->fault("feed-manifest", "delay", {{"ms", 2'500}}));
       },
       "timeout"},
      {"a manifest that is no JSON", [&] { ASSERT_TRUE(serve_feed(*cloud_, "<html>maintenance</html>")); },
       "manifest"},
      {"a server error", [&] { ASSERT_TRUE(cloud_->fault("feed-manifest", "status", {{"status", 503}})); },
       "network", " status=503 address=" + feed_endpoint(*cloud_)},
      // A feed that lacks its file is told apart from one not reached; the
      // query, which may carry a token, stays out of the log.
      {"no such file", [&] { use_feed(cloud_->url() + "/releases/gone.json?token=abc", keys_->public_key_base64()); },
       "network", " status=404 address=" + cloud_->url() + "/releases/gone.json"},
  };
  for (const auto& c : cases) {
    // An App keeps the first updater it is given, so each case needs a new one. It also starts
    // without the release or error of the case before.
    app_ = make_app();
    app_->manage(std::make_shared<AppState>(dir_.path(), kRunning));
    c.arrange();
    // The first updater registered stays: this one counts only where the case set none.
    use_feed(feed_endpoint(*cloud_), keys_->public_key_base64());
    UpdateStatus status = check();
    EXPECT_EQ(status.last_error, "update_offline") << c.name;
    // The expected text goes through the same redaction as the log, so the comparison holds
    // whatever redaction does to the address.
    EXPECT_EQ(update_lines().back(), vx::diag::redact_log_text(std::string("check failed kind=") + c.kind + c.answer))
        << c.name;
  }
}

TEST_F(UpdateCheck, ManifestsThatBreakTheFormatFailTheCheck) {
  ASSERT_TRUE(publish(release("2.0.0")));
  // A release is taken first, so that each broken manifest below can be shown to leave it in
  // place.
  ASSERT_TRUE(check().available);
  const Json good = Json::parse(signed_manifest(*cloud_, *keys_, release("9.0.0")));
  const std::string platform = vx::platform::update_platform();
  // Edits a copy of a valid signed manifest, so that each case breaks one thing and no edit
  // carries over to the next.
  const auto with = [&](const std::function<void(Json&)>& edit) {
    Json m = good;
    edit(m);
    return m.dump();
  };
  // Kept as text because a Json object cannot hold the same member twice; the repeated "version"
  // case has to be spliced together by hand.
  const std::string entry = good["platforms"][platform].dump();
  // Valid JSON one byte over the bound.
  std::string oversized = good.dump();
  // Puts an empty "pad" member before the closing brace. The filler then goes in at size - 2,
  // between its two quotes. If the manifest has 700 bytes, the member makes it 709 and 1,047,868
  // filler bytes bring it to 1,048,577.
  oversized.insert(oversized.size() - 1, ",\"pad\":\"\"");
  oversized.insert(oversized.size() - 2, std::string(vx::platform::kMaxManifestBytes + 1 - oversized.size(), 'x'));
  const struct {
    const char* name;
    std::string manifest;
  } cases[] = {
      {"a repeated member", R"({"version":"9.0.0","version":"9.0.1","platforms":{")" + platform + "\":" + entry + "}}"},
      {"1,048,577 bytes", oversized},
      {"no entry for the platform", with([&](Json& m) { m["platforms"].erase(platform); })},
      {"size 0", with([&](Json& m) { m["platforms"][platform]["size"] = 0; })},
      {"size 268,435,457", with([&](Json& m) { m["platforms"][platform]["size"] = 268'435'457; })},
      {"size 1.5", with([&](Json& m) { m["platforms"][platform]["size"] = 1.5; })},
      {"an http url", with([&](Json& m) { m["platforms"][platform]["url"] = "http://127.0.0.1/x.tar.zst"; })},
      {"version ../x", with([&](Json& m) { m["version"] = "../x"; })},
      {"version 1.0", with([&](Json& m) { m["version"] = "1.0"; })},
      {"pub_date yesterday", with([&](Json& m) { m["pub_date"] = "yesterday"; })},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(serve_feed(*cloud_, c.manifest)) << c.name;
    UpdateStatus status = check();
    // A broken manifest shares the user's code with network failures; the kind in the log line
    // sets it apart.
    EXPECT_EQ(status.last_error, "update_offline") << c.name;
    ASSERT_TRUE(status.available) << c.name;
    EXPECT_EQ(status.available->version, "2.0.0") << c.name;
    EXPECT_EQ(update_lines().back(), "check failed kind=manifest") << c.name;
  }
}

// Uses the updater directly instead of check_for_update. The first half shows the refusal outside
// an installation; since that refusal stops before the download, the second half calls UpdateFeed
// itself to test the bounds.
TEST_F(UpdateCheck, TheDownloadIsBoundedByItsSizeAndVerifiedWhole) {
  const ReleaseSpec spec = release("9.0.0");
  ASSERT_TRUE(publish(spec));
  vx::platform::HttpSessionOptions options;
  options.ca_file = cloud_->ca_file();
  auto updater = feed_updater_builder(kRunning, options)(
      Json{{"endpoints", {feed_endpoint(*cloud_)}}, {"pubkey", keys_->public_key_base64()}}, kUpdaterTimeout);
  ASSERT_TRUE(updater);
  auto found = (*updater)->check();
  // The outer test is that the check succeeded, the inner one that it found a release; a success
  // without one is possible.
  ASSERT_TRUE(found && *found);
  // Outside an installation (this test) the updater says so before it is
  // asked to install, and asks for nothing.
  EXPECT_EQ((*updater)->cannot_install(), "install: this program does not run from an installation");
  // Counted after the check, so an unchanged number after the refusal proves that
  // download_and_install sent no request.
  const std::int64_t requests = feed_requests(*cloud_);
  bool asked = false;
  auto refused = (*updater)->download_and_install(**found, [&] { asked = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "install: this program does not run from an installation");
  EXPECT_FALSE(asked);
  EXPECT_EQ(feed_requests(*cloud_), requests);
  // The download itself, as the updater makes it inside one.
  auto transport = vx::platform::open_http_session(options);
  ASSERT_TRUE(transport);
  auto feed = vx::platform::UpdateFeed::build({.endpoint = feed_endpoint(*cloud_),
                                               .pubkey = keys_->public_key_base64(),
                                               .timeout = kUpdaterTimeout},
                                              std::move(*transport));
  ASSERT_TRUE(feed);
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* failure;
  } cases[] = {
      // A source that would send 1 GiB is cut at the first byte past the size.
      {"filler past the size",
       [&] { ASSERT_TRUE(cloud_->fault("feed-file:" + spec.file, "bytes", {{"n", std::int64_t{1} << 30}})); },
       "download: the archive is larger than "},
      {"an archive that ends short",
       [&] {
         // The manifest is made from the full spec and so states one byte more than the served
         // archive has.
         ReleaseSpec short_spec = spec;
         short_spec.archive.pop_back();
         ASSERT_TRUE(serve_feed(*cloud_, signed_manifest(*cloud_, *keys_, spec), short_spec));
       },
       "download: the archive ended short of its size"},
      {"a flipped byte",
       [&] {
         // Changing one bit keeps the length, so the size checks pass and only the signature can
         // catch it.
         ReleaseSpec flipped = spec;
         flipped.archive[0] ^= 1;
         ASSERT_TRUE(serve_feed(*cloud_, signed_manifest(*cloud_, *keys_, spec), flipped));
       },
       "signature: the file does not verify"},
  };
  for (const auto& c : cases) {
    c.arrange();
    bool arrived = false;
    // The release was read before the cases began, so what they change reaches the download only
    // through the served archive.
    auto installed = feed->download((*found)->release, [&] { arrived = true; });
    ASSERT_FALSE(installed) << c.name;
    // Compared by prefix, because the message for an oversized archive goes on after these words.
    EXPECT_TRUE(installed.error().starts_with(c.failure)) << c.name << ": " << installed.error();
    // Only a whole archive counts as arrived.
    EXPECT_EQ(arrived, std::string_view(c.failure).starts_with("signature")) << c.name;
  }
}

}  // namespace
}  // namespace vx::app
