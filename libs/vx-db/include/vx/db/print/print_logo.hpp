#pragma once
// The clinic's print logo: one picture for the whole clinic, kept as a PNG
// data URL (a JSON string) in the synced organisation setting "print_logo",
// at most 600 × 600 pixels and 409,600 bytes of PNG. NULL after a clear.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

inline constexpr std::string_view kPrintLogoKey = "print_logo";
inline constexpr std::string_view kLogoDataUrlPrefix = "data:image/png;base64,";
// The largest picked file that is decoded at all.
inline constexpr std::size_t kMaxLogoFileBytes = 20'971'520;
// The largest PNG stored.
inline constexpr std::size_t kMaxLogoPngBytes = 409'600;
// The side of the box the logo is shrunk into.
inline constexpr std::uint32_t kLogoBoxPixels = 600;
// The most memory the decoded samples of a picked picture may take.
inline constexpr std::uint64_t kMaxLogoDecodeBytes = 536'870'912;

// Decodes the picked file's bytes (PNG, JPEG or TIFF by content), shrinks
// the picture into the 600-pixel box, encodes it as PNG in its own form and
// stores the data URL in the caller's write transaction; gives the data URL.
// invalid_image for anything that does not decode or encode, logo_too_large
// for a PNG over 409,600 bytes; nothing is written before the store itself.
DbResult<std::string> store_print_logo(WriteTx& tx, std::span<const std::uint8_t> bytes);

// Sets the stored logo to NULL (the row stays, or is made).
DbResult<void> clear_print_logo(WriteTx& tx);

// The text of the stored value when it is one JSON string (white space
// around it allowed), unchanged; none for no live row, NULL or anything
// else. Fails only when the database does.
DbResult<std::optional<std::string>> load_print_logo(Connection& conn);

}  // namespace vx::db
