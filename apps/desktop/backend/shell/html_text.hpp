#pragma once
// Text put into an HTML page the program writes (the recovery sheet, the
// entry page's drawn screen): as text or as a double-quoted attribute value.

#include <string>
#include <string_view>

namespace vx::app {

// `text` with "&", "<", ">" and the double quote replaced by their entities,
// in that order; the apostrophe stays.
std::string html_escape(std::string_view text);

}  // namespace vx::app
