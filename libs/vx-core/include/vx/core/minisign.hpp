#pragma once
// Minisign public keys and signatures, read from the text of their files
// (".pub" and ".minisig") and verified with Ed25519. A signature is either of
// the BLAKE2b-512 hash of the file ("ED", what minisign writes by default) or
// of the file itself ("Ed", its legacy form); its global signature covers the
// signature and the trusted comment, so the comment is as trustworthy as the
// file. Pure; safe from any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vx/core/signing.hpp"

namespace vx::core {

inline constexpr std::size_t MINISIGN_KEY_ID_BYTES = 8;
using MinisignKeyId = std::array<std::uint8_t, MINISIGN_KEY_ID_BYTES>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  Ed25519PublicKey key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers BLAKE2b-512 of the file
  MinisignKeyId key_id{};
  Ed25519Signature signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  Ed25519Signature global_signature{};
};

// The key of a public-key file: an "untrusted comment: " line, then the base64
// of "Ed", the key id and the 32-byte key; a final line break is optional.
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view file_text);
// The same, from the base64 text of the whole file (as a setting carries it).
std::expected<MinisignPublicKey, std::string> decode_minisign_public_key(std::string_view base64_text);

// The signature of a signature file: exactly the four lines "untrusted
// comment: ...", the base64 of "ED" or "Ed", key id and signature, "trusted
// comment: ...", and the base64 of the global signature; a final line break
// is optional.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view file_text);
// The same, from the base64 text of the whole file.
std::expected<MinisignSignature, std::string> decode_minisign_signature(std::string_view base64_text);

// Checks that `signature` was made by `key` (equal key ids) and that its
// global signature covers its signature and trusted comment. The file itself
// is not looked at.
std::expected<void, std::string> verify_minisign_comment(const MinisignPublicKey& key,
                                                         const MinisignSignature& signature);

// verify_minisign_comment, then the signature of `file`.
std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      std::span<const std::uint8_t> file);

}  // namespace vx::core
