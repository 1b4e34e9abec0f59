#pragma once
// The update feed: the manifest at the feed's https address, the release it
// offers for this platform, and that release's signed archive. A release
// counts only when its minisign signature verifies with the feed's key and
// its trusted comment is exactly "quillora <version> <platform>", so the
// unsigned manifest can neither rename a signed build nor move it to another
// platform. Failure texts name what failed: "network error: ..." (with
// " timed out" for a time-out, and "the server answered status <n> at
// <address>" for an answer other than 200, the address without its query or
// fragment, which may carry a download's token), "manifest json: ...",
// "signature: ...".
// An UpdateFeed is immutable; check and download may run on any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/minisign.hpp"
#include "vx/core/semantic_version.hpp"
#include "vx/platform/http_message.hpp"

namespace vx::platform {

inline constexpr std::size_t kMaxManifestBytes = 1'048'576;
inline constexpr std::uint64_t kMaxReleaseBytes = 268'435'456;
inline constexpr std::chrono::seconds kUpdateTimeout{20};

// "linux-" and the machine the program was built for ("linux-x86_64").
std::string update_platform();

// The manifest's entry of one platform.
struct ReleaseEntry {
  std::string url;        // https
  std::string signature;  // base64 of the whole .minisig file
  std::uint64_t size = 0;
};

struct UpdateManifest {
  std::string version;  // a semantic version
  std::optional<std::string> notes;
  std::optional<std::string> date_text;  // release_date_text of pub_date
  ReleaseEntry entry;
};

// Reads the manifest {"version", "notes"?, "pub_date"?, "platforms":
// {"<platform>": {"url", "signature", "size"}}}: a repeated member anywhere,
// a missing or mistyped member, an entry-less platform, a size outside
// 1 … kMaxReleaseBytes, a url that is not https, a version that is no
// semantic version or a malformed date fails with "manifest json: ...".
// Other members are ignored.
std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text, std::string_view platform);

// A release whose trusted comment verified with the feed's key.
struct FeedRelease {
  std::string version;
  vx::core::SemanticVersion parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> date_text;
  ReleaseEntry entry;
  vx::core::MinisignSignature signature;
};

struct UpdateFeedSettings {
  std::string endpoint;  // the manifest's https address
  std::string pubkey;    // base64 of the minisign public-key file
  std::chrono::nanoseconds timeout = kUpdateTimeout;
  std::string platform = update_platform();
};

class UpdateFeed {
 public:
  // Fails when the endpoint is not https or the key does not read.
  static std::expected<UpdateFeed, std::string> build(UpdateFeedSettings settings,
                                                      std::shared_ptr<Transport> transport);

  // The signed release above `running`, none when the feed offers no newer
  // one, or why the check failed.
  std::expected<std::optional<FeedRelease>, std::string> check(const vx::core::SemanticVersion& running) const;

  // The release's archive, taken whole into memory: the download fails at
  // the first byte beyond the entry's size or when it ends short; `arrived`
  // is called once the last byte is in, then the bytes must verify against
  // the release's signature.
  std::expected<std::vector<std::uint8_t>, std::string> download(const FeedRelease& release,
                                                                 const std::function<void()>& arrived = {}) const;

  const UpdateFeedSettings& settings() const { return settings_; }

 private:
  UpdateFeed(UpdateFeedSettings settings, vx::core::MinisignPublicKey key, std::shared_ptr<Transport> transport)
      : settings_(std::move(settings)), key_(key), transport_(std::move(transport)) {}
  std::expected<HttpResponse, std::string> get(const std::string& url, std::size_t bound) const;

  UpdateFeedSettings settings_;
  vx::core::MinisignPublicKey key_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace vx::platform
