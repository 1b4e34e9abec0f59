/*
 * Answers page requests from the brotli streams built into the program. serve_asset turns the
 * request path into a carried path, takes either the stream or its decompressed bytes, then adds
 * the content type and, for pages, the security policy. Lookups are binary searches over a list
 * that the constructor sorts once, and no method shown changes it afterwards. accepts_brotli works
 * apart from the table, on the header text alone.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <brotli/decode.h>

#include "shell/carried_table.hpp"

namespace vx::app {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Lets unique_ptr free the decoder on every way out of decompress, early failures included.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::uint8_t buffer[65536];
  // The whole stream is offered at once, so the decoder asking for more input means it was cut
  // short. Each round refills the 64 KiB buffer while the decoder itself advances next_in and
  // available_in; a file of 150,000 bytes therefore needs at least three rounds.
  while (true) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                &available_out, &next_out, nullptr);
    // Runs before the result is looked at, because the final, successful round can deliver bytes
    // too. What was written is the buffer size less the room left over.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    // Bytes left after the end of the stream make it a failure, so a carried entry must hold
    // exactly one stream.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or a stream that ends early
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the casts. Texts of different length compare unequal.
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                              std::tolower(static_cast<unsigned char>(y)); });
}

// A weight of "q=0" (or "0.0", "0.00", "0.000") refuses the coding.
bool weight_is_zero(std::string_view parameters) {
  // The first parameter that starts with "q=" decides, and others are passed over. "q=0.000" holds
  // only zeros and dots and refuses; "q=0.001" has another digit and does not. An empty value does
  // not refuse.
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view p = trim(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    if (p.size() < 2 || (p[0] != 'q' && p[0] != 'Q') || p[1] != '=') continue;
    const std::string_view value = trim(p.substr(2));
    return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
  }
  return false;
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
  // Kept apart so that an entry naming br outranks the wildcard wherever it stands: "br;q=0, *"
  // gives false and "*;q=0, br" gives true. With neither present the answer is false.
  std::optional<bool> named, any;
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    const std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    const std::string_view coding = trim(item.substr(0, semicolon));
    const bool refused = semicolon != std::string_view::npos && weight_is_zero(item.substr(semicolon + 1));
    if (equals_ignoring_case(coding, "br")) named = !refused;
    if (coding == "*") any = !refused;
  }
  return named.value_or(any.value_or(false));
}

CarriedAssets::CarriedAssets(std::vector<CarriedFile> files, std::vector<std::string> script_hashes)
    : files_(std::move(files)), script_hashes_(std::move(script_hashes)) {
  // find relies on this order for its binary search, so the list is sorted here whatever order it
  // came in.
  std::sort(files_.begin(), files_.end(), [](const CarriedFile& a, const CarriedFile& b) { return a.path < b.path; });
}

const CarriedAssets& CarriedAssets::embedded() {
  // Built on the first call; the language makes that initialisation happen once even when threads
  // race for it. The entries are views into the generated table, so no file bytes are copied.
  static const CarriedAssets table = [] {
    std::vector<CarriedFile> files;
    for (std::size_t i = 0; i < carried::kFileCount; ++i) {
      const carried::Entry& e = carried::kFiles[i];
      files.push_back(CarriedFile{e.path, std::span<const std::uint8_t>(e.begin, e.end)});
    }
    std::vector<std::string> hashes(carried::kScriptHashes, carried::kScriptHashes + carried::kScriptHashCount);
    return CarriedAssets(std::move(files), std::move(hashes));
  }();
  return table;
}

const CarriedFile* CarriedAssets::find(std::string_view path) const {
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const CarriedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound yields the first path not less than the one sought, which may be a different file,
  // hence the equality test. The pointer leads into files_ and lives as long as the table.
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

bool CarriedAssets::contains(std::string_view path) const { return find(path) != nullptr; }

std::optional<std::string> CarriedAssets::read(std::string_view path) const {
  const CarriedFile* f = find(path);
  if (f == nullptr) return std::nullopt;
  return decompress(f->brotli);
}

std::span<const std::uint8_t> CarriedAssets::stream(std::string_view path) const {
  const CarriedFile* f = find(path);
  return f == nullptr ? std::span<const std::uint8_t>() : f->brotli;
}

std::vector<std::string> CarriedAssets::hashes_for_page(std::string_view) const { return script_hashes_; }

std::string resolve_asset_path(const CarriedAssets& assets, std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return "/index.html";
  const std::string path(request_path);
  // For "/login" this tries "/login", "/login.html" and "/login/index.html" in turn. The last
  // fallback below is not checked against the table; if it were absent, serve_asset would answer
  // with status 500.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (assets.contains(candidate)) return candidate;
  }
  return "/index.html";
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  // Module scripts and module workers load only with a JavaScript type.
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
      {".json", "application/json"}, {".png", "image/png"}, {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"}, {".wasm", "application/wasm"},
  };
  for (const Kind& k : kKinds) {
    // Matching includes the dot and is case-sensitive, so ".js" catches neither "a.mjs" nor
    // "a.json" and the order of the table does not matter.
    if (ends_with(path, k.extension)) return k.type;
  }
  return "application/octet-stream";
}

std::string page_security_policy(std::span<const PolicyDirective> policy, std::span<const std::string> hashes,
                                 std::string_view own_origin) {
  std::string text;
  for (const PolicyDirective& d : policy) {
    std::string sources = d.sources;
    if (d.name == "script-src") {
      // The added spaces make the search match 'self' only as a whole source, also when it stands
      // first or last in the list.
      if ((" " + sources + " ").find(" 'self' ") == std::string::npos) sources = "'self' " + sources;
      for (const std::string& h : hashes) sources += " " + h;
    } else if (d.name == "connect-src" && !own_origin.empty()) {
      sources += " ";
      sources += own_origin;
    }
    if (!text.empty()) text += "; ";
    text += d.name + " " + sources;
  }
  return text;
}

AssetReply serve_asset(const CarriedAssets& assets, std::string_view request_path,
                       std::span<const PolicyDirective> policy, std::string_view own_origin, bool as_brotli) {
  const std::string path = resolve_asset_path(assets, request_path);
  AssetReply reply;
  if (as_brotli) reply.brotli = assets.stream(path);
  // An empty stream means either that brotli was not asked for or that the path has none, and both
  // go on to read. When a stream is given, body stays empty, so brotli.empty() tells which of the
  // two holds the content.
  if (reply.brotli.empty()) {
    std::optional<std::string> body = assets.read(path);
    if (!body) {
      reply.status = 500;
      reply.content_type = "text/plain; charset=utf-8";
      reply.body = "asset unavailable";
      return reply;
    }
    reply.body = std::move(*body);
  }
  reply.content_type = std::string(content_type_for(path));
  // Tests the resolved path, not the requested one, so "/" gets its policy as "/index.html".
  if (ends_with(path, ".html")) {
    const std::vector<std::string> hashes = assets.hashes_for_page(path);
    reply.security_policy = page_security_policy(policy, hashes, own_origin);
  }
  return reply;
}

}  // namespace vx::app
