/*
 * Turns uploaded picture bytes into a PNG of bounded size and keeps it as a data URL in one
 * organisation setting. Storing runs the whole conversion before the setting is written, so a
 * refused picture leaves the previous logo in place. Clearing writes an empty value under the same
 * key, and loading returns the URL or none.
 */
#include "vx/db/print/print_logo.hpp"

#include <nlohmann/json.hpp>

#include "vx/core/ids.hpp"
#include "vx/imaging/image_codec.hpp"
#include "vx/db/clinic/org_settings.hpp"

namespace vx::db {

using namespace vx::imaging;

DbResult<std::vector<std::uint8_t>> make_logo_png(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_picture(bytes, kMaxLogoDecodeBytes, kMaxLogoPixels);
  if (!decoded) {
    const bool too_large = decoded.error().kind == ImageErrorKind::TooLarge;
    return std::unexpected(DbError::validation(too_large ? "logo_too_large" : "invalid_image"));
  }
  const PictureSize size = fit_within(decoded->width, decoded->height, kLogoBoxPixels);
  std::optional<Picture> shrunk;
  // shrunk stays empty when the picture already fits the box, and the decoded picture is then
  // encoded as it is.
  if (size.width != decoded->width || size.height != decoded->height) {
    shrunk = shrink_picture(*decoded, size);
    decoded->samples = {};  // the source is no longer needed while encoding
  }
  auto png = encode_png(shrunk ? *shrunk : *decoded);
  if (!png) return std::unexpected(DbError::validation("invalid_image"));
  // The input limits do not bound the encoded result, so the PNG is measured as well.
  if (png->size() > kMaxLogoPngBytes) return std::unexpected(DbError::validation("logo_too_large"));
  return std::move(*png);
}

DbResult<std::string> store_print_logo(WriteTx& tx, std::span<const std::uint8_t> bytes) {
  auto png = make_logo_png(bytes);
  if (!png) return std::unexpected(std::move(png.error()));
  std::string url(kLogoDataUrlPrefix);
  url += vx::core::base64_encode_with_alphabet(*png, vx::core::Base64Alphabet::Standard, true);
  // The URL is stored as a JSON string, quotes included, which is why load_print_logo parses it.
  if (auto r = org_setting_set(tx, kPrintLogoKey, nlohmann::json(url).dump()); !r) return std::unexpected(r.error());
  return url;
}

DbResult<void> clear_print_logo(WriteTx& tx) { return org_setting_set(tx, kPrintLogoKey, std::nullopt); }

DbResult<std::optional<std::string>> load_print_logo(Connection& conn) {
  auto stored = org_setting_get(conn, kPrintLogoKey);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<std::string>();
  // Parsing with exceptions off yields a discarded value for bad text. That, like JSON of another
  // type, reads as no logo; only a failed read of the setting is an error.
  const nlohmann::json j = nlohmann::json::parse(**stored, nullptr, false);
  if (j.is_discarded() || !j.is_string()) return std::optional<std::string>();
  return std::optional<std::string>(j.get<std::string>());
}

}  // namespace vx::db
