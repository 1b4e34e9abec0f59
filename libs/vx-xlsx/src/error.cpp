/*
 * Gives each read error a fixed text code, through one switch over the enumerators.
 */
#include "vx/xlsx/error.hpp"

namespace vx::xlsx {

std::string_view xl_error_code(XlError error) {
  switch (error) {
    case XlError::FileTooLarge:
      return "xl_file_too_large";
    case XlError::EmptyFile:
      return "xl_empty_file";
    case XlError::BrokenFile:
      return "xl_broken_file";
    case XlError::NotASpreadsheet:
      return "xl_not_a_spreadsheet";
    case XlError::UnsupportedFormat:
      return "xl_unsupported_format";
    case XlError::PasswordProtected:
      return "xl_password_protected";
    case XlError::TooMuchData:
      return "xl_too_much_data";
    case XlError::TooManyRows:
      return "xl_too_many_rows";
    case XlError::TooManyColumns:
      return "xl_too_many_columns";
  }
  // Reached only by a value that matches no case. The switch has no default, so compilers can warn
  // when an enumerator lacks one.
  return "xl_broken_file";
}

}  // namespace vx::xlsx
