#include "vx/xlsx/workbook_reader.hpp"

#include <cerrno>

#include "vx/platform/file_read.hpp"
#include "vx/xlsx/delimited.hpp"
#include "vx/xlsx/package.hpp"
#include "vx/xlsx/xml.hpp"
#include "vx/xlsx/zip_reader.hpp"

namespace vx::xlsx {
namespace {

constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// "EncryptedPackage" in UTF-16LE: the stream an encrypted workbook keeps.
constexpr std::string_view kEncryptedPackage(
    "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);

std::expected<std::vector<ReadSheet>, XlError> read_zip_workbook(std::string_view bytes, const ReadLimits& limits) {
  auto archive = open_zip_archive(bytes, limits);
  if (!archive) return std::unexpected(archive.error());
  if (has_zip_entry(*archive, "xl/workbook.xml")) return parse_xlsx_xml(*archive, limits);
  // A binary workbook has content types too: it is told apart before its
  // main part would be parsed as XML.
  if (has_zip_entry(*archive, "xl/workbook.bin")) return std::unexpected(XlError::UnsupportedFormat);
  const bool open_document = has_zip_entry(*archive, "mimetype");
  if (has_zip_entry(*archive, "[Content_Types].xml") && !open_document) return parse_xlsx_xml(*archive, limits);
  if (open_document) return std::unexpected(XlError::UnsupportedFormat);
  return std::unexpected(XlError::NotASpreadsheet);
}

}  // namespace

std::expected<ReadWorkbook, XlError> read_workbook_bytes(std::string_view bytes, std::string file_name,
                                                         const ReadLimits& limits) {
  if (bytes.size() > limits.max_file_bytes) return std::unexpected(XlError::FileTooLarge);
  if (bytes.empty()) return std::unexpected(XlError::EmptyFile);
  ReadWorkbook result{std::move(file_name), {}};
  if (bytes.starts_with("PK")) {
    auto sheets = read_zip_workbook(bytes, limits);
    if (!sheets) return std::unexpected(sheets.error());
    result.sheets = std::move(*sheets);
  } else if (bytes.starts_with(kOleMagic)) {
    return std::unexpected(bytes.find(kEncryptedPackage) != std::string_view::npos ? XlError::PasswordProtected
                                                                                 : XlError::UnsupportedFormat);
  } else {
    auto sheet = read_delimited_text(bytes, result.file_name, limits);
    if (!sheet) return std::unexpected(sheet.error());
    result.sheets.push_back(std::move(*sheet));
  }
  return result;
}

std::expected<ReadWorkbook, XlError> read_workbook(const std::filesystem::path& path) {
  const ReadLimits limits;
  // Opened without blocking and refused unless regular, so a FIFO picked in
  // the dialog answers at once; the read stops past its bound.
  auto bytes = platform::read_file_text(path, "spreadsheet", limits.max_file_bytes);
  if (!bytes) return std::unexpected(bytes.error().code == EFBIG ? XlError::FileTooLarge : XlError::BrokenFile);
  return read_workbook_bytes(*bytes, replace_invalid_utf8(path.filename().string()), limits);
}

}  // namespace vx::xlsx
