/*
 * Reads the build manifest and lists the scripts and style sheets to preload for the entry page
 * and the given modules. One walk collects the entry's chunks and a second the modules' chunks,
 * both sharing one set of visited keys so that no chunk is listed twice. The resulting lists can
 * then be written as the value of a Link header.
 */
#include "shell/entry_preloads.hpp"

#include <optional>
#include <set>

#include <nlohmann/json.hpp>

namespace vx::app {

namespace {

using Json = nlohmann::json;

// The manifest keys of `key`'s chunk and every chunk it imports, depth first.
void walk(const Json& manifest, const std::string& key, std::set<std::string>& seen, std::vector<std::string>& order) {
  // Marking the key before following its imports ends the walk on circular imports and skips a
  // chunk already reached by another way.
  if (!seen.insert(key).second) return;
  const auto chunk = manifest.find(key);
  if (chunk == manifest.end() || !chunk->is_object()) return;
  if (const auto imports = chunk->find("imports"); imports != chunk->end() && imports->is_array()) {
    for (const Json& i : *imports)
      if (i.is_string()) walk(manifest, i.get<std::string>(), seen, order);
  }
  // Added after its imports, so a chunk that imports a and b is listed as a, b, then itself. Keys
  // the manifest lacks are never added.
  order.push_back(key);
}

}  // namespace

EntryPreloads entry_preloads(std::string_view manifest_json, std::span<const std::string_view> modules) {
  EntryPreloads out;
  // Parsing without exceptions gives a discarded value for bad text, which the object check below
  // turns into an empty result.
  const Json manifest = Json::parse(manifest_json, nullptr, false);
  if (!manifest.is_object()) return out;
  // What the entry page loads anyway.
  std::set<std::string> seen;
  std::vector<std::string> entry;
  // Must come before the modules' walk: it fills the shared set, so chunks the entry already loads
  // are left out of the modules' list.
  walk(manifest, "index.html", seen, entry);
  std::vector<std::string> order;
  for (std::string_view m : modules) walk(manifest, std::string(m), seen, order);
  // When the modules add nothing, the result is wholly empty and the entry's own files are not
  // listed either.
  if (order.empty()) return out;
  // The entry's own files first: the browser opens six connections to the
  // program, and the entry's script and the style sheets it waits for, which
  // come before any screen, would else wait behind the screen's chunks.
  std::set<std::string> sheets;
  for (const std::string& key : entry) {
    // This lookup cannot throw, because walk lists only keys it has found in the manifest.
    const Json& chunk = manifest.at(key);
    if (const auto file = chunk.find("file"); file != chunk.end() && file->is_string())
      out.scripts.push_back("/" + file->get<std::string>());
    if (const auto css = chunk.find("css"); css != chunk.end() && css->is_array())
      for (const Json& c : *css)
        if (c.is_string() && sheets.insert(c.get<std::string>()).second) out.style_sheets.push_back("/" + c.get<std::string>());
  }
  for (const std::string& key : order) {
    const auto chunk = manifest.find(key);
    if (chunk == manifest.end() || !chunk->is_object()) continue;
    if (const auto file = chunk->find("file"); file != chunk->end() && file->is_string())
      out.scripts.push_back("/" + file->get<std::string>());
    if (const auto css = chunk->find("css"); css != chunk->end() && css->is_array())
      for (const Json& c : *css)
        if (c.is_string() && sheets.insert(c.get<std::string>()).second) out.style_sheets.push_back("/" + c.get<std::string>());
  }
  return out;
}

EntryPreloads carried_entry_preloads(const CarriedAssets& assets, std::span<const std::string_view> modules) {
  const std::optional<std::string> manifest = assets.read(kBuildManifestPath);
  return manifest ? entry_preloads(*manifest, modules) : EntryPreloads{};
}

std::string preload_link_header(const EntryPreloads& preloads) {
  std::string out;
  const auto add = [&](const std::string& path, std::string_view kind) {
    // The separator goes before each item but the first, so no comma is left at the end.
    if (!out.empty()) out += ", ";
    out += "<" + path + ">; " + std::string(kind) + "; crossorigin";
  };
  for (const std::string& s : preloads.style_sheets) add(s, "rel=preload; as=style");
  for (const std::string& s : preloads.scripts) add(s, "rel=modulepreload");
  return out;
}

}  // namespace vx::app
