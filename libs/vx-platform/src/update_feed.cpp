/*
 * Fetches a JSON manifest over https, picks one platform's entry and accepts a release only under
 * a minisign key. `build` decodes that key once; `check` parses the manifest, verifies the signed
 * comment and gives a release only when it is newer than the running one; `download` then holds
 * the archive's bytes against the signature `check` decoded. Errors are text whose prefix names
 * the stage, and `check` and `download` branch on "network error: ", so `get` must keep that
 * prefix exact.
 */
#include "vx/platform/update_feed.hpp"

#include "vx/core/optional_json.hpp"
#include "vx/core/release_date.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::platform {

namespace {

using Json = nlohmann::json;

// Gives the `unexpected` wrapper, so that functions with different value types can return it as it
// is; `optional_text` needs the bare text and unwraps it with `error()`.
std::unexpected<std::string> manifest_error(const std::string& what) { return std::unexpected("manifest json: " + what); }

// The optional text member `name`: absent or null give none.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* name) {
  return vx::core::read_optional_text(object, name, [name](const Json&) {
    return manifest_error(std::string("`") + name + "` is not a string").error();
  });
}

// Absent, null and non-string members share one error. An empty string passes.
std::expected<std::string, std::string> required_text(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return manifest_error(std::string("`") + name + "` is not a string");
  return it->get<std::string>();
}

}  // namespace

// Chosen when compiling: a 32-bit x86 build reports `linux-i686` even on a 64-bit machine.
std::string update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
#error "no update platform name for this machine"
#endif
}

// Stops at the first fault. Only the entry for `platform` is checked, so a malformed entry for
// another platform does no harm.
std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text, std::string_view platform) {
  // With two `url` members in an entry the whole manifest fails, rather than one of them being
  // picked silently.
  auto parsed = vx::core::parse_json_refusing_repeats(text, vx::core::RepeatedKeys::RefusedEverywhere);
  if (!parsed) return manifest_error("not one JSON value without repeated members");
  if (!parsed->is_object()) return manifest_error("not an object");
  const Json& m = *parsed;
  UpdateManifest out;
  auto version = required_text(m, "version");
  if (!version) return std::unexpected(version.error());
  // `check` parses this text again and dereferences the result untested, so it depends on this
  // refusal.
  if (!vx::core::parse_semantic_version(*version)) return manifest_error("`version` is no semantic version");
  out.version = std::move(*version);
  auto notes = optional_text(m, "notes");
  if (!notes) return std::unexpected(notes.error());
  out.notes = std::move(*notes);
  auto date = optional_text(m, "pub_date");
  if (!date) return std::unexpected(date.error());
  // Two layers: the `expected` was tested above, and this asks whether the member was there at
  // all.
  if (*date) {
    auto date_text = vx::core::release_date_text(**date);
    if (!date_text) return manifest_error("`pub_date` is no RFC 3339 date-time");
    out.date_text = std::move(*date_text);
  }
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return manifest_error("`platforms` is not an object");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) return manifest_error("no entry for " + std::string(platform));
  auto url = required_text(*entry, "url");
  if (!url) return std::unexpected(url.error());
  if (!url->starts_with("https://")) return manifest_error("`url` is not an https address");
  auto signature = required_text(*entry, "signature");
  if (!signature) return std::unexpected(signature.error());
  auto size = entry->find("size");
  if (size == entry->end() || !size->is_number_integer()) return manifest_error("`size` is not an integer");
  // The parser keeps negative integers as signed. Read as unsigned, -1 would become
  // 18446744073709551615, so each kind is compared in its own type.
  const bool in_range = size->is_number_unsigned() ? size->get<std::uint64_t>() >= 1 &&
                                                         size->get<std::uint64_t>() <= kMaxReleaseBytes
                                                   : size->get<std::int64_t>() >= 1 &&
                                                         size->get<std::int64_t>() <= std::int64_t{kMaxReleaseBytes};
  if (!in_range) return manifest_error("`size` is outside 1 to " + std::to_string(kMaxReleaseBytes));
  out.entry = ReleaseEntry{std::move(*url), std::move(*signature), size->get<std::uint64_t>()};
  return out;
}

// Later calls use `transport_` and `key_` without testing them; the refusals here are what allows
// that.
std::expected<UpdateFeed, std::string> UpdateFeed::build(UpdateFeedSettings settings,
                                                         std::shared_ptr<Transport> transport) {
  if (!settings.endpoint.starts_with("https://")) return std::unexpected(std::string("the feed address is not https"));
  if (!transport) return std::unexpected(std::string("network error: no transport"));
  auto key = vx::core::decode_minisign_public_key(settings.pubkey);
  if (!key) return std::unexpected("signature: public key: " + key.error());
  return UpdateFeed(std::move(settings), *key, std::move(transport));
}

// An oversized answer gets an error without the network prefix, worded to follow the caller's
// subject: "the archive is " plus "larger than 1000 bytes".
std::expected<HttpResponse, std::string> UpdateFeed::get(const std::string& url, std::size_t bound) const {
  HttpRequest request("GET", url);
  request.timeout = settings_.timeout;
  request.max_response_bytes = bound;
  auto answer = transport_->send(request);
  if (!answer) {
    const TransportError& e = answer.error();
    // Depends on the transport's exact message; with other wording an oversized answer would be
    // reported as a network error.
    if (e.kind == TransportError::Kind::Invalid && e.message == "response too large") {
      return std::unexpected("larger than " + std::to_string(bound) + " bytes");
    }
    std::string text = "network error: " + e.message;
    // 28 is curl's code for a timeout; the added words say so whatever the rest of the message
    // reads.
    if (e.message.find("(curl error 28:") != std::string::npos) text += " timed out";
    return std::unexpected(std::move(text));
  }
  if (answer->status != 200) {
    // The address names which file the feed lacks; its query is left out, as
    // a download's may carry a token.
    const std::string_view address = std::string_view(url).substr(0, url.find_first_of("?#"));
    return std::unexpected("network error: the server answered status " + std::to_string(answer->status) + " at " +
                           std::string(address));
  }
  return std::move(*answer);
}

// Three outcomes: an error, an empty optional when nothing newer is offered, or the release to
// pass to `download`.
std::expected<std::optional<FeedRelease>, std::string> UpdateFeed::check(
    const vx::core::SemanticVersion& running) const {
  auto answer = get(settings_.endpoint, kMaxManifestBytes);
  if (!answer) {
    if (answer.error().starts_with("network error: ")) return std::unexpected(answer.error());
    return manifest_error("the manifest is " + answer.error());
  }
  const std::string_view text(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
  auto manifest = read_update_manifest(text, settings_.platform);
  if (!manifest) return std::unexpected(manifest.error());
  auto signature = vx::core::decode_minisign_signature(manifest->entry.signature);
  if (!signature) return std::unexpected("signature: " + signature.error());
  // Covers the trusted comment alone, as the archive is not here yet. It must come before the
  // comparison below, which relies on that comment being signed.
  if (auto verified = vx::core::verify_minisign_comment(key_, *signature); !verified) {
    return std::unexpected("signature: " + verified.error());
  }
  // Ties the manifest's own version and platform to signed text. An entry offering 1.4.0 with the
  // signature made for 1.3.0 stops here.
  if (signature->trusted_comment != "quillora " + manifest->version + " " + settings_.platform) {
    return std::unexpected(std::string("signature: the signed release is not the one the manifest offers"));
  }
  // The version is copied, not moved, because the next initializer still parses it.
  FeedRelease release{.version = manifest->version,
                      .parsed_version = *vx::core::parse_semantic_version(manifest->version),
                      .notes = std::move(manifest->notes),
                      .date_text = std::move(manifest->date_text),
                      .entry = std::move(manifest->entry),
                      .signature = std::move(*signature)};
  // An equal version counts as nothing new. The signature was checked first, so a bad one is an
  // error even then.
  if (release.parsed_version <= running) return std::optional<FeedRelease>();
  return std::optional<FeedRelease>(std::move(release));
}

std::expected<std::vector<std::uint8_t>, std::string> UpdateFeed::download(const FeedRelease& release,
                                                                           const std::function<void()>& arrived) const {
  // The signed-for entry's size is the bound: with 1000, a longer body fails inside `get` and a
  // shorter one at the comparison below.
  auto answer = get(release.entry.url, static_cast<std::size_t>(release.entry.size));
  if (!answer) {
    if (answer.error().starts_with("network error: ")) return std::unexpected(answer.error());
    return std::unexpected("download: the archive is " + answer.error());
  }
  if (answer->body.size() != release.entry.size) {
    return std::unexpected(std::string("download: the archive ended short of its size"));
  }
  // Tells of arrival, not acceptance: the signature check is still to come and may fail. An empty
  // function is skipped.
  if (arrived) arrived();
  if (auto verified = vx::core::verify_minisign_file(key_, release.signature, answer->body); !verified) {
    return std::unexpected("signature: " + verified.error());
  }
  // A member is not moved implicitly; without `std::move` the whole archive would be copied.
  return std::move(answer->body);
}

}  // namespace vx::platform
