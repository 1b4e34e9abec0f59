/*
 * Copies the text in one pass, byte by byte, so the "&" of an entity it adds is never escaped
 * again.
 */
#include "shell/html_text.hpp"

namespace vx::app {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vx::app
