#pragma once
// The clinic's print logo: one picture for the whole clinic, kept as a PNG
// data URL (a JSON string) in the synced organisation setting "print_logo",
// at most 600 × 600 pixels and 409,600 bytes of PNG. NULL after a clear.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The largest picture decoded for a logo, by its declared width × height:
// 4,096 × 4,096, nearly seven times the side of the box it is printed from,
// so any real logo passes; a larger canvas is refused from its header.
inline constexpr std::uint64_t kMaxLogoPixels = 4096ull * 4096ull;
// The most memory the decoded samples may take: that picture as 16-bit RGBA.
inline constexpr std::uint64_t kMaxLogoDecodeBytes = kMaxLogoPixels * 4 * 2;

// The logo PNG made of the picked file's bytes (PNG, JPEG or TIFF by
// content): decoded, shrunk into the 600-pixel box and encoded in its own
// form. logo_too_large for a picture declaring more than kMaxLogoPixels
// (refused before any pixel is decoded) and for a PNG over 409,600 bytes;
// invalid_image for anything that does not decode or encode. Pure.
DbResult<std::vector<std::uint8_t>> make_logo_png(std::span<const std::uint8_t> bytes);

// make_logo_png, then the data URL stored in the caller's write
// transaction; gives the data URL. Nothing is written before the store.
DbResult<std::string> store_print_logo(WriteTx& tx, std::span<const std::uint8_t> bytes);

// Sets the stored logo to NULL (the row stays, or is made).
DbResult<void> clear_print_logo(WriteTx& tx);

// The text of the stored value when it is one JSON string (white space
// around it allowed), unchanged; none for no live row, NULL or anything
// else. Fails only when the database does.
DbResult<std::optional<std::string>> load_print_logo(Connection& conn);

}  // namespace vx::db
