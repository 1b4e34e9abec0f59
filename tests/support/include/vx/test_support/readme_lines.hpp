#pragma once
// The README checks' reading of a README: the code lines of one section, and
// a line changed where it names the operator's machine.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vx::test_support {

// The code lines (indented four spaces, without the indent) of the section
// of `readme` whose heading line ends with `heading`.
inline std::vector<std::string> readme_code_lines(const std::filesystem::path& readme, const std::string& heading) {
  std::ifstream in(readme);
  std::vector<std::string> lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) inside = line.ends_with(heading);
    if (inside && line.starts_with("    ")) lines.push_back(line.substr(4));
  }
  return lines;
}

// `text` with every `from` replaced by `to`.
inline std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace vx::test_support
