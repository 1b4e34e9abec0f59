#include "app/value_text.hpp"

#include <algorithm>
#include <string_view>

namespace vx::app {

namespace {

// Compact JSON written until `limit` bytes; once something does not fit, the
// writer is cut and writes nothing more.
class CutWriter {
 public:
  explicit CutWriter(std::size_t limit) : limit_(limit) {}

  // Every level writes its opening bracket before going down, so the
  // recursion is no deeper than the limit.
  void value(const nlohmann::json& v) {
    if (cut_) return;
    if (v.is_object()) {
      put("{");
      bool first = true;
      for (auto it = v.begin(); it != v.end() && !cut_; ++it) {
        if (!first) put(",");
        first = false;
        string(it.key());
        put(":");
        value(it.value());
      }
      put("}");
    } else if (v.is_array()) {
      put("[");
      bool first = true;
      for (auto it = v.begin(); it != v.end() && !cut_; ++it) {
        if (!first) put(",");
        first = false;
        value(*it);
      }
      put("]");
    } else if (v.is_string()) {
      string(v.get_ref<const std::string&>());
    } else {
      put(v.dump());
    }
  }

  std::string finish() && {
    if (cut_) out_ += "...";
    return std::move(out_);
  }

 private:
  // Only the first bytes of a long text are quoted: the rest would be cut.
  void string(std::string_view text) {
    const bool whole = text.size() <= limit_;
    std::string quoted = nlohmann::json(std::string(text.substr(0, std::min(text.size(), limit_))))
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!whole) quoted.pop_back();
    put(quoted);
    if (!whole) cut_ = true;
  }

  void put(std::string_view text) {
    if (cut_) return;
    if (out_.size() + text.size() <= limit_) {
      out_.append(text);
      return;
    }
    std::size_t room = limit_ - out_.size();
    // Never inside a UTF-8 sequence.
    while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xC0) == 0x80) --room;
    out_.append(text.substr(0, room));
    cut_ = true;
  }

  std::size_t limit_;
  std::string out_;
  bool cut_ = false;
};

}  // namespace

std::string shown_value(const nlohmann::json& value) {
  CutWriter w(kShownValueBytes);
  w.value(value);
  return std::move(w).finish();
}

std::string shown_typed_value(const nlohmann::json& value) {
  return std::string(value.type_name()) + " " + shown_value(value);
}

std::string json_type_text(const nlohmann::json& value) {
  if (value.is_number()) return "number " + value.dump();
  if (value.is_string()) return "string " + shown_value(value);
  if (value.is_boolean()) return "boolean " + value.dump();
  return value.type_name();
}

}  // namespace vx::app
