#pragma once
// The failures of reading and writing spreadsheet files. The reader and the
// writer fail only with these values; the data commands answer each with its
// code text as the reply's code.

#include <expected>
#include <string_view>

namespace vx::xlsx {

enum class XlError {
  FileTooLarge,       // "xl_file_too_large"
  EmptyFile,          // "xl_empty_file"
  BrokenFile,         // "xl_broken_file"
  NotASpreadsheet,    // "xl_not_a_spreadsheet"
  UnsupportedFormat,  // "xl_unsupported_format"
  PasswordProtected,  // "xl_password_protected"
  TooMuchData,        // "xl_too_much_data"
  TooManyRows,        // "xl_too_many_rows"
  TooManyColumns,     // "xl_too_many_columns"
};

// The code text the interface translates, such as "xl_broken_file".
std::string_view xl_error_code(XlError error);

// Success or the code that ends a read; what every parse step returns.
using XlStatus = std::expected<void, XlError>;

}  // namespace vx::xlsx
