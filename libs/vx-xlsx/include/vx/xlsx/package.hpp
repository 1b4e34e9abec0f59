#pragma once
// A workbook package read from its ZIP archive: the office-document
// relationship, the workbook part's sheet list and relationships, the shared
// strings, the date styles, and each worksheet into a ReadSheet.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/zip_reader.hpp"

namespace vx::xlsx {

// One relationship of the workbook part ("External" targets are dropped).
struct Relationship {
  std::string id;
  std::string rel_type;
  std::string target;
};

// One sheet element of the workbook part.
struct SheetEntry {
  std::string name;
  std::string rel_id;
  bool hidden = false;
};

// The sheets of a workbook package, each worksheet part read at most once.
std::expected<std::vector<ReadSheet>, XlError> parse_xlsx_xml(const ZipArchive& archive, const ReadLimits& limits);

// The package path of relationship `target` against folder `base` ("" for
// the package root); none when ".." climbs out of the package.
std::optional<std::string> resolve_part_path(std::string_view base, std::string_view target);

// The resolved target of the first relationship whose type ends with
// `type_suffix`, else `default_path`.
std::string part_path_for_type(const std::vector<Relationship>& relationships, std::string_view base,
                               std::string_view type_suffix, std::string_view default_path);

}  // namespace vx::xlsx
