/*
 * Hashes secrets with Argon2 into PHC strings and checks secrets against such strings. A new hash
 * stores its own costs and salt, and verification reads them back, so older strings still verify
 * after the program's costs change, within the limits set here. Parsing is strict, and it checks
 * the costs before Argon2 runs with them. Both directions share run_argon2, which differs only in
 * its inputs and output length.
 */
#include "vx/core/secret_hash.hpp"

#include <argon2.h>
#include <sodium.h>

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vx/core/kdf_costs.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::core {
namespace {

// The defaults of a string without parameters: the costs the program writes.
constexpr std::uint32_t DEFAULT_M = SECRET_HASH_COSTS.m;
constexpr std::uint32_t DEFAULT_T = SECRET_HASH_COSTS.t;
constexpr std::uint32_t DEFAULT_P = SECRET_HASH_COSTS.p;
constexpr std::size_t NEW_SALT_BYTES = 16;
constexpr std::size_t NEW_HASH_BYTES = 32;

// Limits of the accepted PHC strings (field lengths in characters or bytes).
constexpr std::size_t MAX_ALGORITHM_CHARS = 32;
constexpr std::size_t MIN_SALT_CHARS = 11;  // 8 bytes, Argon2's smallest salt
constexpr std::size_t MAX_SALT_CHARS = 64;
// 64 characters of unpadded base64 carry 64 * 6 / 8 = 48 bytes.
constexpr std::size_t MAX_SALT_BYTES = 48;
constexpr std::size_t MIN_HASH_BYTES = 10;
constexpr std::size_t MAX_HASH_BYTES = 64;
constexpr std::size_t MAX_KEYID_BYTES = 8;
constexpr std::size_t MAX_DATA_BYTES = 32;
constexpr std::uint32_t MAX_LANES = 0xFFFFFF;  // Argon2's own lane limit

// The parsed form of a stored string. The initial values stand for what the string leaves out, so
// parsing only overwrites the fields it finds.
struct PhcHash {
  argon2_type type = Argon2_id;
  std::uint32_t version = ARGON2_VERSION_13;
  std::uint32_t m = DEFAULT_M;
  std::uint32_t t = DEFAULT_T;
  std::uint32_t p = DEFAULT_P;
  std::vector<std::uint8_t> data;  // Argon2 associated data
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
};

// Keeps empty parts and returns at least one, even for empty input; parse_phc relies on that when
// it reads fields[0]. The views point into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// A PHC decimal: digits only, no sign, no leading zero, fits 32 bits.
std::optional<std::uint32_t> parse_decimal(std::string_view s) {
  // Ten digits are enough for 4294967295 and keep the sum far below the 64-bit limit, so the loop
  // can't overflow. 4294967296 gets through the loop and fails the range test after it.
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Unpadded standard base64 with canonical trailing bits, at most max_bytes.
std::optional<std::vector<std::uint8_t>> parse_base64(std::string_view s, std::size_t max_bytes) {
  std::vector<std::uint8_t> out(max_bytes);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and reports the position
  // instead of failing. Comparing `end` with the end of the input is therefore what refuses
  // trailing characters.
  if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != s.data() + s.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::optional<argon2_type> parse_algorithm(std::string_view s) {
  if (s.empty() || s.size() > MAX_ALGORITHM_CHARS) return std::nullopt;
  for (const char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  }
  if (s == "argon2id") return Argon2_id;
  if (s == "argon2i") return Argon2_i;
  if (s == "argon2d") return Argon2_d;
  return std::nullopt;
}

// Accepts the parameters in any order, and those left out keep the values `h` already has. On
// false `h` may be partly changed, so the caller has to discard it.
bool parse_params(std::string_view field, PhcHash& h) {
  bool seen_m = false, seen_t = false, seen_p = false, seen_keyid = false, seen_data = false;
  for (const std::string_view pair : split(field, ',')) {
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value = pair.substr(eq + 1);
    // A repeated name would leave the string's meaning ambiguous.
    auto first_time = [](bool& seen) { return !std::exchange(seen, true); };
    if (name == "m" || name == "t" || name == "p") {
      bool& seen = name == "m" ? seen_m : name == "t" ? seen_t : seen_p;
      // Marks the name as seen and fails if it already was, so "m=8,m=16" is refused rather than
      // the last value winning.
      if (!first_time(seen)) return false;
      const auto v = parse_decimal(value);
      if (!v) return false;
      (name == "m" ? h.m : name == "t" ? h.t : h.p) = *v;
    } else if (name == "keyid") {
      // Identifies a server-side key this system never uses; only checked.
      if (!first_time(seen_keyid) || !parse_base64(value, MAX_KEYID_BYTES)) return false;
    } else if (name == "data") {
      if (!first_time(seen_data)) return false;
      auto data = parse_base64(value, MAX_DATA_BYTES);
      if (!data) return false;
      h.data = std::move(*data);
    } else {
      return false;
    }
  }
  return true;
}

// Reads $alg[$v=N][$params]$salt$hash field by field.
std::optional<PhcHash> parse_phc(std::string_view s) {
  // In "$argon2id$v=19$m=65536,t=3,p=4$salt$hash" the leading "$" is dropped and five fields
  // remain. The version and parameters move i to 3, which leaves the two that are required at the
  // end.
  if (s.empty() || s[0] != '$') return std::nullopt;
  const std::vector<std::string_view> fields = split(s.substr(1), '$');
  PhcHash h;
  const auto type = parse_algorithm(fields[0]);
  if (!type) return std::nullopt;
  h.type = *type;

  std::size_t i = 1;
  // A field such as "v=19,m=8" is not taken as a version. It goes on to parse_params, which
  // refuses the name "v".
  if (i < fields.size() && fields[i].starts_with("v=") && fields[i].find(',') == std::string_view::npos) {
    const auto v = parse_decimal(fields[i].substr(2));
    if (!v || (*v != ARGON2_VERSION_10 && *v != ARGON2_VERSION_13)) return std::nullopt;
    h.version = *v;
    ++i;
  }
  // Unpadded base64 has no "=", so this sign tells a parameter field from the salt.
  if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
    if (!parse_params(fields[i], h)) return std::nullopt;
    ++i;
  }
  // i grows only while it is below fields.size(), so the unsigned subtraction can't wrap.
  if (fields.size() - i != 2) return std::nullopt;  // salt and hash, nothing after

  const std::string_view salt = fields[i];
  if (salt.size() < MIN_SALT_CHARS || salt.size() > MAX_SALT_CHARS) return std::nullopt;
  auto salt_bytes = parse_base64(salt, MAX_SALT_BYTES);
  auto hash_bytes = parse_base64(fields[i + 1], MAX_HASH_BYTES);
  if (!salt_bytes || !hash_bytes || hash_bytes->size() < MIN_HASH_BYTES) return std::nullopt;
  h.salt = std::move(*salt_bytes);
  h.hash = std::move(*hash_bytes);

  if (h.m < 8 || h.t < 1 || h.p < 1 || h.p > MAX_LANES) return std::nullopt;
  // Argon2 needs at least 8 KiB for each lane: p=4 requires m=32, so m=16 is refused.
  if (static_cast<std::uint64_t>(h.m) < 8ull * h.p) return std::nullopt;
  // Caps the memory a stored string can make verify_secret allocate.
  if (h.m > SECRET_HASH_MAX_MEMORY_KIB) return std::nullopt;
  return h;
}

// Fills the whole of `out`. Argon2 mixes the output length into its result, so a shorter hash is
// not a prefix of a longer one, and `out` must have the exact length wanted.
bool run_argon2(argon2_type type, std::uint32_t version, std::uint32_t m, std::uint32_t t, std::uint32_t p,
                std::string_view secret, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> data,
                std::span<std::uint8_t> out) {
  // The context holds the length in 32 bits; without this test the cast below would cut off a
  // longer secret.
  if (secret.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  // Argon2 only reads the password, salt and data; the casts are for its C API.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(secret.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(secret.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.ad = data.empty() ? nullptr : const_cast<std::uint8_t*>(data.data());
  ctx.adlen = static_cast<std::uint32_t>(data.size());
  ctx.t_cost = t;
  ctx.m_cost = m;
  ctx.lanes = p;
  // Lanes are computed one after another. The thread count doesn't affect the hash, while the lane
  // count does.
  ctx.threads = 1;
  ctx.version = version;
  // The default flags leave the password buffer untouched, which the const_cast above depends on.
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&ctx, type) == ARGON2_OK;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  // The encoded length from the macro includes a terminating NUL, which libsodium writes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

// 19 is ARGON2_VERSION_13 (0x13) in decimal. It has to agree with the version hash_secret passes
// to run_argon2, or new hashes would not verify.
std::string secret_hash_prefix(const KdfParams& costs) {
  return "$argon2id$v=19$m=" + std::to_string(costs.m) + ",t=" + std::to_string(costs.t) + ",p=" +
         std::to_string(costs.p) + "$";
}

std::expected<std::string, CryptoError> hash_secret(std::string_view secret) {
  if (sodium_init() < 0) return std::unexpected(CryptoError::Rng);
  std::array<std::uint8_t, NEW_SALT_BYTES> salt{};
  // A fresh salt for each call gives equal secrets different strings.
  randombytes_buf(salt.data(), salt.size());
  std::array<std::uint8_t, NEW_HASH_BYTES> hash{};
  // The costs are read once, so the hash and the prefix that describes it can't disagree.
  const KdfParams costs = secret_hash_costs();
  if (!run_argon2(Argon2_id, ARGON2_VERSION_13, costs.m, costs.t, costs.p, secret, salt, {}, hash)) {
    return std::unexpected(CryptoError::Hash);
  }
  std::string out = secret_hash_prefix(costs);
  out += to_base64(salt);
  out += '$';
  out += to_base64(hash);
  // The raw hash is wiped from the stack once its text form exists.
  secure_zero(hash.data(), hash.size());
  return out;
}

// A string that can't be parsed, a failed Argon2 run and a wrong secret all return false, so
// callers can't tell them apart.
bool verify_secret(std::string_view secret, std::string_view stored) {
  const auto h = parse_phc(stored);
  if (!h) return false;
  // Sized from the stored hash so that Argon2 produces the same length, and wiped when it goes out
  // of scope.
  SecretBytes computed(h->hash.size());
  if (!run_argon2(h->type, h->version, h->m, h->t, h->p, secret, h->salt, h->data, computed.span())) {
    return false;
  }
  // equals() compares in constant time once the lengths match.
  return computed.equals(h->hash);
}

}  // namespace vx::core
