/*
 * Parses minisign public keys and detached signatures and checks them with Ed25519 through
 * libsodium. The decode functions strip an outer base64 layer and pass the text inside to the
 * matching read function, which splits it into lines, checks their number and prefixes, and cuts
 * the decoded bytes at fixed offsets. The resulting key and signature then go to the verify
 * functions. Checking a file starts with checking its trusted comment, so success there covers
 * both. Failures come back as error text, not exceptions.
 */
#include "vx/core/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "vx/core/ids.hpp"

namespace vx::core {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Both binary blocks share one layout: two algorithm letters, the key id, then the key or the
// signature. The offsets used with copy_into depend on it.
constexpr std::size_t kKeyBytes = 2 + MINISIGN_KEY_ID_BYTES + ED25519_PUBLIC_KEY_BYTES;
constexpr std::size_t kSignatureBytes = 2 + MINISIGN_KEY_ID_BYTES + ED25519_SIGNATURE_BYTES;

// The lines of `text` split at "\n"; one final line break ends the last line
// rather than opening an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  // "a\nb\n" gives "a" and "b", and an empty text gives one empty line, so the result always has a
  // first element. A "\r" stays part of its line.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // The views point into `text`, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// The exact size check is what lets callers index and copy at fixed offsets without further bounds
// checks.
std::expected<std::vector<std::uint8_t>, std::string> base64_of(std::string_view text, std::size_t size,
                                                                const char* what) {
  auto bytes = base64_decode_with_alphabet(text, Base64Alphabet::Standard, true);
  if (!bytes || bytes->size() != size) return std::unexpected(std::string(what) + " is not base64 of " +
                                                              std::to_string(size) + " bytes");
  return std::move(*bytes);
}

std::expected<std::string, std::string> file_text_of(std::string_view base64_text, const char* what) {
  auto bytes = base64_decode_with_alphabet(base64_text, Base64Alphabet::Standard, true);
  if (!bytes) return std::unexpected(std::string(what) + " is not base64");
  return std::string(bytes->begin(), bytes->end());
}

// Copies N bytes starting at `at` without a bounds check; `bytes` must hold at least at + N of
// them.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The line count is tested before the prefix, and it also makes lines[1] valid below.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(std::string("bad public key file"));
  auto bytes = base64_of(lines[1], kKeyBytes, "public key");
  if (!bytes) return std::unexpected(bytes.error());
  // "Ed" is the one key type accepted. Whether the file was hashed before signing is told by the
  // signature's letters, not the key's.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(std::string("unsupported public key algorithm"));
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 2 + MINISIGN_KEY_ID_BYTES);
  return key;
}

// Here the whole key file is itself base64, so its second line is decoded twice: once as part of
// the file and once as the key block.
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64_text) {
  auto text = file_text_of(base64_text, "public key file");
  if (!text) return std::unexpected(text.error());
  return read_minisign_public_key(*text);
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The four lines are the untrusted comment, the signature block, the trusted comment and the
  // global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("bad signature file"));
  }
  auto bytes = base64_of(lines[1], kSignatureBytes, "signature");
  if (!bytes) return std::unexpected(bytes.error());
  MinisignSignature sig;
  // "ED" marks a signature over a digest of the file, "Ed" one over the file's own bytes.
  // verify_minisign_file picks its input by this flag.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return std::unexpected(std::string("unsupported signature algorithm"));
  }
  copy_into(sig.key_id, *bytes, 2);
  copy_into(sig.signature, *bytes, 2 + MINISIGN_KEY_ID_BYTES);
  // Only the text after the prefix is kept, because that is what the global signature covers.
  // Trimming or altering it here would make verification fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_of(lines[3], ED25519_SIGNATURE_BYTES, "global signature");
  if (!global) return std::unexpected(global.error());
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64_text) {
  auto text = file_text_of(base64_text, "signature file");
  if (!text) return std::unexpected(text.error());
  return read_minisign_signature(*text);
}

std::expected<void, std::string> verify_minisign_comment(const MinisignPublicKey& key,
                                                         const MinisignSignature& signature) {
  // sodium_init is idempotent and thread-safe; it picks the implementations.
  static const bool initialised = sodium_init() >= 0;
  if (!initialised) return std::unexpected(std::string("the signature library could not start"));
  // Comparing ids first gives a wrong key its own message instead of a plain verification failure.
  if (key.key_id != signature.key_id) return std::unexpected(std::string("made with another key"));
  // The global signature covers the file signature followed directly by the comment text. This
  // ties the comment to that one signature, so it can't be moved to another.
  std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the trusted comment does not verify"));
  }
  return {};
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      std::span<const std::uint8_t> file) {
  // This call also starts libsodium and compares the key ids, so it has to come before the checks
  // below.
  if (auto comment = verify_minisign_comment(key, signature); !comment) return comment;
  int rc = 0;
  if (signature.prehashed) {
    // Minisign's prehash is the unkeyed 64-byte BLAKE2b digest. Another length would give a
    // different digest, and the signature would not match.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), file.data(), file.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected(std::string("the file does not verify"));
  return {};
}

}  // namespace vx::core
