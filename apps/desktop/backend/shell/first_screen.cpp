#include "shell/first_screen.hpp"

#include "shell/html_text.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;

// The marks of the drawn sign-in (src/app/first_screen/marks.ts), in UTF-8.
constexpr std::string_view kClinicMark = "\xEE\x80\x80";   // U+E000
constexpr std::string_view kChoicesMark = "\xEE\x80\x83";  // U+E003

constexpr std::string_view kEmptyRoot = "<div id=\"root\"></div>";
// The build's entry script, as it writes it into the page's head.
constexpr std::string_view kEntryOpen = "<script type=\"module\" crossorigin src=\"";
constexpr std::string_view kEntryClose = "\"></script>";

struct EntryScript {
  std::size_t at = 0, size = 0;
  std::string_view src;
};

// The entry script element at or after `from` and before `until`.
std::optional<EntryScript> entry_script_in(std::string_view page, std::size_t from, std::size_t until) {
  const std::size_t at = page.find(kEntryOpen, from);
  if (at == std::string_view::npos || at >= until) return std::nullopt;
  const std::size_t src = at + kEntryOpen.size();
  const std::size_t end = page.find(kEntryClose, src);
  if (end == std::string_view::npos || end > until) return std::nullopt;
  const std::string_view source = page.substr(src, end - src);
  if (source.empty() || source.find_first_of("\"<>") != std::string_view::npos) return std::nullopt;
  return EntryScript{at, end + kEntryClose.size() - at, source};
}

std::string string_at(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string screen_text(const Json& screens, std::string_view screen, std::string_view language) {
  const auto found = screens.find(screen);
  if (found == screens.end() || !found->is_object()) return {};
  return string_at(*found, language);
}

std::string bilingual(vx::db::Lang language, const std::string& ar, const std::string& en) {
  if (language == vx::db::Lang::Ar) return ar.empty() ? en : ar;
  return en.empty() ? ar : en;
}

void replace_all(std::string& text, std::string_view mark, std::string_view by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

DrawnScreens drawn_screens(std::string_view screens_json, std::string input_script) {
  const Json screens = Json::parse(screens_json, nullptr, false);
  if (!screens.is_object() || input_script.empty()) return {};
  DrawnScreens out{screen_text(screens, "sign-in", "ar"), screen_text(screens, "sign-in", "en"),
                   screen_text(screens, "setup", "ar"), screen_text(screens, "setup", "en"), std::move(input_script)};
  if (out.sign_in_ar.empty() || out.sign_in_en.empty() || out.setup_ar.empty() || out.setup_en.empty() ||
      out.input_script.find("</") != std::string::npos)
    return {};
  return out;
}

DrawnScreens carried_drawn_screens(const CarriedAssets& assets) {
  const std::optional<std::string> screens = assets.read(kDrawnScreensPath);
  std::optional<std::string> script = assets.read(kDrawnInputPath);
  return screens && script ? drawn_screens(*screens, std::move(*script)) : DrawnScreens{};
}

std::optional<FirstScreen> first_screen_of(const Json& bootstrap, const Json& choices) {
  if (!bootstrap.is_object()) return std::nullopt;
  const auto startup = bootstrap.find("startup");
  if (startup == bootstrap.end() || !startup->is_object() || string_at(*startup, "kind") != "ready")
    return std::nullopt;
  if (const auto join = bootstrap.find("joinPending"); join != bootstrap.end() && !(join->is_boolean() && !join->get<bool>()))
    return std::nullopt;
  FirstScreen screen;
  screen.language = string_at(bootstrap, "language") == "en" ? vx::db::Lang::En : vx::db::Lang::Ar;
  const std::string setup = string_at(bootstrap, "setupState");
  if (setup == "needsSetup") {
    screen.kind = FirstScreen::Kind::Setup;
    return screen;
  }
  if (setup != "complete" && setup != "recoveryPending") return std::nullopt;
  if (const auto session = bootstrap.find("session"); session == bootstrap.end() || !session->is_null())
    return std::nullopt;
  if (!choices.is_array() || choices.empty()) return std::nullopt;
  screen.kind = FirstScreen::Kind::SignIn;
  screen.clinic = bilingual(screen.language, string_at(bootstrap, "orgNameAr"), string_at(bootstrap, "orgNameEn"));
  for (const Json& choice : choices) {
    if (!choice.is_object()) return std::nullopt;
    LoginChoiceText text{string_at(choice, "username"),
                         bilingual(screen.language, string_at(choice, "displayNameAr"), string_at(choice, "displayNameEn"))};
    if (text.username.empty()) return std::nullopt;
    screen.choices.push_back(std::move(text));
  }
  return screen;
}

std::string page_with_entry_after_root(std::string_view page) {
  const std::size_t root = page.find(kEmptyRoot);
  if (root == std::string_view::npos) return std::string(page);
  const std::optional<EntryScript> entry = entry_script_in(page, 0, root);
  if (!entry) return std::string(page);
  std::string out;
  out.reserve(page.size());
  out.append(page.substr(0, entry->at));
  out.append(page.substr(entry->at + entry->size, root + kEmptyRoot.size() - (entry->at + entry->size)));
  out.append(page.substr(entry->at, entry->size));
  out.append(page.substr(root + kEmptyRoot.size()));
  return out;
}

std::size_t drawn_screen_at(std::string_view page) { return page.find(kEmptyRoot); }

std::optional<std::string> page_with_screen(std::string_view page, const DrawnScreens& drawn,
                                            const FirstScreen& screen) {
  if (drawn.empty()) return std::nullopt;
  const bool en = screen.language == vx::db::Lang::En;
  std::string markup;
  std::string_view gate;
  if (screen.kind == FirstScreen::Kind::Setup) {
    markup = en ? drawn.setup_en : drawn.setup_ar;
    gate = "setup";
  } else {
    markup = en ? drawn.sign_in_en : drawn.sign_in_ar;
    gate = "sign-in";
    std::string options;
    for (const LoginChoiceText& choice : screen.choices) {
      const std::string user = html_escape(choice.username);
      options += "<option value=\"" + user + "\">" +
                 (choice.name.empty() ? user : html_escape(choice.name) + " (" + user + ")") + "</option>";
    }
    if (markup.find(kChoicesMark) == std::string::npos) return std::nullopt;
    replace_all(markup, kChoicesMark, options);
    replace_all(markup, kClinicMark, html_escape(screen.clinic));
  }
  std::string out(page);
  const std::size_t root = drawn_screen_at(out);
  if (root == std::string::npos) return std::nullopt;
  std::size_t replaced = kEmptyRoot.size();
  std::string recorder = "<script>";
  const std::size_t after = root + kEmptyRoot.size();
  if (const std::optional<EntryScript> entry = entry_script_in(out, after, out.size()); entry && entry->at == after) {
    replaced += entry->size;
    recorder = "<script data-entry=\"" + html_escape(entry->src) + "\">";
  }
  out.replace(root, replaced,
              "<div id=\"root\" data-drawn=\"" + std::string(gate) + "\">" + markup + "</div>" + recorder +
                  drawn.input_script + "</script>");
  if (en) {
    constexpr std::string_view kArabicPage = "<html lang=\"ar\" dir=\"rtl\"";
    if (const std::size_t html = out.find(kArabicPage); html != std::string::npos)
      out.replace(html, kArabicPage.size(), "<html lang=\"en\" dir=\"ltr\"");
  }
  return out;
}

}  // namespace vx::app
