/*
 * Makes and parses UUIDs and converts bytes to and from Base64. New ids are version 7: random
 * bytes and the clock feed uuid7_next, which advances one mutex-guarded state so that ids from
 * this process keep rising. Ids that must be reproducible are version 5, hashed from a namespace
 * and a name built here. The Base64 functions stand apart and share only the alphabet tables.
 */
#include "vx/core/ids.hpp"

#include <sodium.h>
#include <uuid/uuid.h>

#include <chrono>
#include <mutex>

namespace vx::core {

namespace {

// The counter is 42 bits (12 in bytes 6-7, 30 in bytes 8-11); a fresh seed
// uses 41 of them so that at least 2^41 further ids fit in one millisecond.
constexpr std::uint64_t kCounterLimit = std::uint64_t{1} << 42;
constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << 41) - 1;
constexpr std::uint64_t kTimestampMask = (std::uint64_t{1} << 48) - 1;

constexpr char kHexDigits[] = "0123456789abcdef";

constexpr std::string_view kStandardChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view alphabet_chars(Base64Alphabet alphabet) {
  return alphabet == Base64Alphabet::Standard ? kStandardChars : kUrlSafeChars;
}

// Uses random[0] to random[5]; uuid7_next puts random[6] to random[9] in the id's tail, so no
// random byte serves twice.
std::uint64_t seed_counter(const Uuid7Random& random) {
  std::uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v = (v << 8) | random[i];
  return v & kSeedMask;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint64_t system_now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before 1970 would otherwise turn into a huge unsigned timestamp.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The process-wide generator that every new id of this process goes through.
std::mutex g_uuid7_mutex;
// Read and changed only while g_uuid7_mutex is held.
Uuid7State g_uuid7_state;

void random_bytes(std::span<std::uint8_t> out) {
  // sodium_init is idempotent and thread-safe; randombytes_buf blocks until the
  // kernel's pool is ready and otherwise cannot fail (libsodium aborts rather
  // than hand out weak bytes), so an id is never built from predictable bits.
  static const bool initialised = [] { return sodium_init() >= 0; }();
  (void)initialised;
  randombytes_buf(out.data(), out.size());
}

}  // namespace

std::string uuid_to_text(const Uuid& id) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHexDigits[id.bytes[i] >> 4]);
    out.push_back(kHexDigits[id.bytes[i] & 0x0f]);
  }
  return out;
}

// Accepts either letter case and any version or variant, but only the dashed 36-character form.
std::optional<Uuid> parse_uuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex_value(text[i]);
    // Cannot read past the end: the length is fixed, and the stretches between dashes have an even
    // number of digits, so a pair never straddles a dash.
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[byte++] = static_cast<std::uint8_t>((hi << 4) | lo);
    i += 2;
  }
  return id;
}

// Advances state and builds an id from it. The function takes no lock, so callers sharing a state
// must serialise their calls. Ids sort bytewise in the order they were made, because the timestamp
// comes first, then the counter from its highest bits down, with the fixed version and variant
// bits between.
Uuid uuid7_next(Uuid7State& state, std::uint64_t now_ms, const Uuid7Random& random) {
  now_ms &= kTimestampMask;
  if (now_ms > state.last_ms) {
    state.last_ms = now_ms;
    state.counter = seed_counter(random);
  } else {
    // Clock stood still or went back: keep counting on the previous timestamp.
    if (++state.counter >= kCounterLimit) {
      // When the counter is used up, the timestamp runs one millisecond ahead of the last one.
      // Later calls keep counting there until the clock passes it.
      state.last_ms = (state.last_ms + 1) & kTimestampMask;
      state.counter = seed_counter(random);
    }
  }

  const std::uint64_t ts = state.last_ms;
  const std::uint64_t c = state.counter;
  Uuid id;
  for (int i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(ts >> (40 - 8 * i));
  // The high nibble is version 7 and the low one holds counter bits 38 to 41. A counter of 2^41
  // gives 8 here, so the byte is 0x78.
  id.bytes[6] = static_cast<std::uint8_t>(0x70 | ((c >> 38) & 0x0f));
  id.bytes[7] = static_cast<std::uint8_t>(c >> 30);
  // The top two bits are the variant, leaving six for counter bits 24 to 29.
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | ((c >> 24) & 0x3f));
  id.bytes[9] = static_cast<std::uint8_t>(c >> 16);
  id.bytes[10] = static_cast<std::uint8_t>(c >> 8);
  id.bytes[11] = static_cast<std::uint8_t>(c);
  for (int i = 0; i < 4; ++i) id.bytes[12 + i] = random[6 + i];
  return id;
}

Uuid new_uuid7() {
  Uuid7Random random;
  random_bytes(random);
  const std::uint64_t now_ms = system_now_ms();
  // Randomness and time are fetched before locking to keep the lock short. A thread that arrives
  // with an older time is still handled, as uuid7_next then counts on from the stored timestamp.
  std::lock_guard lock(g_uuid7_mutex);
  return uuid7_next(g_uuid7_state, now_ms, random);
}

std::string new_uuid7_text() { return uuid_to_text(new_uuid7()); }

// The same namespace and name give the same id on every run, so a change to how callers build the
// name changes their ids.
Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  Uuid id;
  uuid_generate_sha1(id.bytes.data(), ns.bytes.data(), name.data(), name.size());
  return id;
}

// The key "theme" is hashed as "setting:theme"; the prefix keeps settings apart from other names
// hashed under the same organisation id.
Uuid setting_row_id(const Uuid& org_id, std::string_view key) {
  std::string name = "setting:";
  name.append(key);
  return uuid_v5(org_id, name);
}

// Ordering the two ids by their bytes makes the result the same whichever is passed first.
Uuid pair_row_id(const Uuid& ns, std::string_view prefix, const Uuid& first, const Uuid& second) {
  const bool in_order = first.bytes <= second.bytes;
  const Uuid& smaller = in_order ? first : second;
  const Uuid& larger = in_order ? second : first;
  std::string name(prefix);
  name.push_back(':');
  name.append(uuid_to_text(smaller));
  name.push_back(':');
  name.append(uuid_to_text(larger));
  return uuid_v5(ns, name);
}

std::string base64_encode_with_alphabet(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                                        bool padded) {
  const std::string_view chars = alphabet_chars(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(chars[(v >> 18) & 63]);
    out.push_back(chars[(v >> 12) & 63]);
    out.push_back(chars[(v >> 6) & 63]);
    out.push_back(chars[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte needs two characters and two need three, the missing low bits being zero.
  // The byte 0x4D gives "TQ==", or "TQ" without padding.
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out.push_back(chars[(v >> 18) & 63]);
    out.push_back(chars[(v >> 12) & 63]);
    if (padded) out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(chars[(v >> 18) & 63]);
    out.push_back(chars[(v >> 12) & 63]);
    out.push_back(chars[(v >> 6) & 63]);
    if (padded) out.push_back('=');
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode_with_alphabet(std::string_view text,
                                                                                 Base64Alphabet alphabet,
                                                                                 bool padded) {
  if (padded) {
    // With padding, the length including "=" must be a multiple of four. Only trailing "=" are
    // removed, so one in the middle, or any in unpadded mode, fails later as a bad character.
    if (text.size() % 4 != 0) return std::unexpected(Base64Error::Length);
    std::size_t pads = 0;
    while (!text.empty() && text.back() == '=') {
      text.remove_suffix(1);
      ++pads;
    }
    if (pads > 2) return std::unexpected(Base64Error::Padding);
  }
  // A single leftover character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(Base64Error::Length);

  std::array<std::int8_t, 256> values;
  values.fill(-1);
  const std::string_view chars = alphabet_chars(alphabet);
  for (std::size_t k = 0; k < chars.size(); ++k) values[static_cast<unsigned char>(chars[k])] = static_cast<std::int8_t>(k);

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    const std::int8_t v = values[static_cast<unsigned char>(ch)];
    if (v < 0) return std::unexpected(Base64Error::Character);
    // acc holds the bits not yet written, fewer than eight between rounds. For "TQ", 19 then 16
    // make the 12-bit value 1232; its top eight bits give 0x4D and the remaining four are zero.
    // "TR" would leave 1 behind and be refused below.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Only the canonical encoding is accepted: the unused low bits must be zero.
  if (acc != 0) return std::unexpected(Base64Error::TrailingBits);
  return out;
}

}  // namespace vx::core
