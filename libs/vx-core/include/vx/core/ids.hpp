#pragma once
// Row identifiers: time-ordered version-7 UUIDs for new rows, name-based
// version-5 UUIDs for rows whose identity follows from their content, and the
// two strict base64 text forms used for byte strings.
// All functions are thread-safe; new ids share one process-wide generator so
// that every id made in this process is greater than the one made before it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

// 16 bytes in RFC 9562 layout. Byte order equals the order of the canonical
// text form, since that form is fixed-width lower-case hexadecimal.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// The canonical 36-character form: lower-case hex in groups 8-4-4-4-12.
std::string uuid_to_text(const Uuid& id);

// The UUID of a canonical text (either hex case accepted); none for any other text.
std::optional<Uuid> parse_uuid(std::string_view text);

// The generator state behind version-7 ids: the timestamp and 42-bit counter
// of the last id made.
struct Uuid7State {
  std::uint64_t last_ms = 0;
  std::uint64_t counter = 0;
};

// Random input of one version-7 id: bytes 0-5 seed the counter when a new
// millisecond starts (41 bits are used), bytes 6-9 are the id's last 32 bits.
using Uuid7Random = std::array<std::uint8_t, 10>;

// The next version-7 id for a clock reading of `now_ms` Unix milliseconds,
// advancing `state`. Always greater than the id of the previous call on the
// same state, also when the clock stood still or stepped back.
Uuid uuid7_next(Uuid7State& state, std::uint64_t now_ms, const Uuid7Random& random);

// A new version-7 id from the system clock and the process-wide generator.
Uuid new_uuid7();

// new_uuid7() in canonical text form.
std::string new_uuid7_text();

// The RFC 9562 version-5 UUID of `name`'s UTF-8 bytes in namespace `ns`.
Uuid uuid_v5(const Uuid& ns, std::string_view name);

// The id of an organisation setting row: version 5 of "setting:" + key, the key
// taken exactly as passed.
Uuid setting_row_id(const Uuid& org_id, std::string_view key);

// The id of a row about a pair of rows: version 5 of prefix:smaller:larger, so
// the result does not depend on the order of the two ids.
Uuid pair_row_id(const Uuid& ns, std::string_view prefix, const Uuid& first, const Uuid& second);

// RFC 4648 alphabets: Standard is A-Z a-z 0-9 + /, UrlSafe is A-Z a-z 0-9 - _.
enum class Base64Alphabet { Standard, UrlSafe };

// Why a base64 text was refused.
enum class Base64Error {
  Length,        // padded text not a multiple of 4, or a length no encoding has
  Padding,       // more than two "=" at the end
  Character,     // a character outside the alphabet (also "=" where none belongs)
  TrailingBits,  // leftover bits not zero: not the canonical encoding
};

// The base64 text of `bytes`; `padded` appends "=" to a final partial group.
std::string base64_encode_with_alphabet(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet,
                                        bool padded);

// The bytes of a strict, canonical base64 text; fails on any deviation.
std::expected<std::vector<std::uint8_t>, Base64Error> base64_decode_with_alphabet(std::string_view text,
                                                                                 Base64Alphabet alphabet,
                                                                                 bool padded);

}  // namespace vx::core
