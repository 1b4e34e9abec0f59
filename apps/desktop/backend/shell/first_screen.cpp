/*
 * Draws the first screen into the entry page's HTML before the page is sent. The build's screens
 * are loaded into DrawnScreens, and first_screen_of decides from the bootstrap answer which one
 * applies, if any. The page is prepared in two steps, first moving the entry script behind the
 * empty root and then moving the replaced style sheets between the two. page_with_screen relies on
 * that layout: it fills the root and hands the addresses of the sheets and the script that follow
 * to the inline recorder script. All of these steps find their places by exact text.
 */
#include "shell/first_screen.hpp"

#include <algorithm>

#include "shell/html_text.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;

// The marks of the drawn sign-in (src/app/first_screen/marks.ts), in UTF-8.
constexpr std::string_view kClinicMark = "\xEE\x80\x80";   // U+E000
constexpr std::string_view kChoicesMark = "\xEE\x80\x83";  // U+E003

// Matched letter for letter: a root element with another attribute or with content does not count,
// and the page functions then leave the page alone or give nothing.
constexpr std::string_view kEmptyRoot = "<div id=\"root\"></div>";
// The build's entry script, as it writes it into the page's head.
constexpr std::string_view kEntryOpen = "<script type=\"module\" crossorigin src=\"";
constexpr std::string_view kEntryClose = "\"></script>";

// A style sheet, as the build writes it into the page's head.
constexpr std::string_view kSheetOpen = "<link rel=\"stylesheet\" crossorigin href=\"";
constexpr std::string_view kSheetClose = "\">";

// A tag found in a page: its offset, its full length from the opening to the closing text, and the
// address inside it. The address is a view into the searched text, so it must be used before that
// text changes.
struct Element {
  std::size_t at = 0, size = 0;
  std::string_view src;
};

// The element `open` … `close` at or after `from` and before `until`, with
// an address between the two.
std::optional<Element> element_in(std::string_view page, std::string_view open, std::string_view close,
                                  std::size_t from, std::size_t until) {
  const std::size_t at = page.find(open, from);
  if (at == std::string_view::npos || at >= until) return std::nullopt;
  const std::size_t src = at + open.size();
  const std::size_t end = page.find(close, src);
  if (end == std::string_view::npos || end > until) return std::nullopt;
  const std::string_view source = page.substr(src, end - src);
  // The closing text may be found beyond the tag's first attribute. A quote or an angle bracket in
  // the address shows that, as in /a.css" media="print, and such a tag is refused.
  if (source.empty() || source.find_first_of("\"<>") != std::string_view::npos) return std::nullopt;
  return Element{at, end + close.size() - at, source};
}

std::optional<Element> entry_script_in(std::string_view page, std::size_t from, std::size_t until) {
  return element_in(page, kEntryOpen, kEntryClose, from, until);
}

std::optional<Element> sheet_in(std::string_view page, std::size_t from, std::size_t until) {
  return element_in(page, kSheetOpen, kSheetClose, from, until);
}

// A missing key and a value that is not a string both give an empty text, so callers have one case
// to test.
std::string string_at(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string screen_text(const Json& screens, std::string_view screen, std::string_view language) {
  const auto found = screens.find(screen);
  if (found == screens.end() || !found->is_object()) return {};
  return string_at(*found, language);
}

// Falls back to the other language when the wanted text is empty, so the result is empty only when
// both are.
std::string bilingual(vx::db::Lang language, const std::string& ar, const std::string& en) {
  if (language == vx::db::Lang::Ar) return ar.empty() ? en : ar;
  return en.empty() ? ar : en;
}

void replace_all(std::string& text, std::string_view mark, std::string_view by) {
  // The search goes on after the inserted text, so a replacement that contains the mark cannot
  // loop forever. The mark itself must not be empty.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

DrawnScreens drawn_screens(std::string_view screens_json, std::string input_script) {
  const Json screens = Json::parse(screens_json, nullptr, false);
  if (!screens.is_object() || input_script.empty()) return {};
  // The values follow the order in which DrawnScreens declares its fields; a change of order there
  // would silently swap languages or screens here.
  DrawnScreens out{screen_text(screens, "sign-in", "ar"), screen_text(screens, "sign-in", "en"),
                   screen_text(screens, "setup", "ar"),   screen_text(screens, "setup", "en"),
                   std::move(input_script),                string_at(screens, "style")};
  if (const auto styled = screens.find("styled"); styled != screens.end() && styled->is_array()) {
    for (const Json& sheet : *styled)
      if (sheet.is_string()) out.styled.push_back(sheet.get<std::string>());
  }
  // A style that could end its element, or that stands in for nothing, is no style.
  if (out.style.find("</") != std::string::npos || out.styled.empty()) {
    out.style.clear();
    out.styled.clear();
  }
  // All four screens are required, which is why DrawnScreens::empty can look at just two of them.
  // The script goes inline, so a text that could close its element rejects everything.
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
  // A missing key passes, but a present one must be exactly false; null or any other type gives no
  // screen.
  if (const auto join = bootstrap.find("joinPending"); join != bootstrap.end() && !(join->is_boolean() && !join->get<bool>()))
    return std::nullopt;
  FirstScreen screen;
  // Arabic is the default: any language text but "en", or none at all, selects it.
  screen.language = string_at(bootstrap, "language") == "en" ? vx::db::Lang::En : vx::db::Lang::Ar;
  const std::string setup = string_at(bootstrap, "setupState");
  // Setup is settled before the session and the choices are looked at, so neither is needed for a
  // new store.
  if (setup == "needsSetup") {
    screen.kind = FirstScreen::Kind::Setup;
    return screen;
  }
  if (setup != "complete" && setup != "recoveryPending") return std::nullopt;
  // The session must be present and null. A missing key does not prove that nobody is signed in,
  // so it gives no screen.
  if (const auto session = bootstrap.find("session"); session == bootstrap.end() || !session->is_null())
    return std::nullopt;
  if (!choices.is_array() || choices.empty()) return std::nullopt;
  screen.kind = FirstScreen::Kind::SignIn;
  screen.clinic = bilingual(screen.language, string_at(bootstrap, "orgNameAr"), string_at(bootstrap, "orgNameEn"));
  for (const Json& choice : choices) {
    if (!choice.is_object()) return std::nullopt;
    LoginChoiceText text{string_at(choice, "username"),
                         bilingual(screen.language, string_at(choice, "displayNameAr"), string_at(choice, "displayNameEn"))};
    // One unusable choice drops the whole screen, so a list with a user missing is not shown.
    if (text.username.empty()) return std::nullopt;
    screen.choices.push_back(std::move(text));
  }
  return screen;
}

std::string page_with_entry_after_root(std::string_view page) {
  const std::size_t root = page.find(kEmptyRoot);
  if (root == std::string_view::npos) return std::string(page);
  const std::optional<Element> entry = entry_script_in(page, 0, root);
  if (!entry) return std::string(page);
  std::string out;
  out.reserve(page.size());
  out.append(page.substr(0, entry->at));
  // With the script at 100, 60 long, and the root at 200, 21 long, the pieces are 0 to 100, then
  // 160 to 221, then the script, then the rest from 221. The length of the page does not change.
  out.append(page.substr(entry->at + entry->size, root + kEmptyRoot.size() - (entry->at + entry->size)));
  out.append(page.substr(entry->at, entry->size));
  out.append(page.substr(root + kEmptyRoot.size()));
  return out;
}

std::string page_with_drawn_style(std::string_view page, const DrawnScreens& drawn) {
  const std::size_t root = page.find(kEmptyRoot);
  if (drawn.style.empty() || root == std::string_view::npos) return std::string(page);
  std::string out, sheets;
  std::size_t from = 0;
  for (std::optional<Element> sheet = sheet_in(page, 0, root); sheet; sheet = sheet_in(page, sheet->at + 1, root)) {
    // A sheet the style does not stand in for is skipped without moving the copy position, so it
    // stays in the head with the text copied later.
    if (std::find(drawn.styled.begin(), drawn.styled.end(), sheet->src) == drawn.styled.end()) continue;
    out.append(page.substr(from, sheet->at - from));
    // The inline style goes in once, at the place of the first removed sheet; the further removed
    // sheets leave nothing behind.
    if (sheets.empty()) out.append("<style>").append(drawn.style).append("</style>");
    sheets.append(page.substr(sheet->at, sheet->size));
    from = sheet->at + sheet->size;
  }
  // No listed sheet was found, so the page keeps its own sheets and gets no inline style.
  if (sheets.empty()) return std::string(page);
  // Copies what is left of the head through the end of the root, so the collected sheets land
  // right behind it, ahead of anything already placed there.
  out.append(page.substr(from, root + kEmptyRoot.size() - from));
  out.append(sheets);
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
      // Names come from the store and go into markup, so they are escaped. User "s1" named "Sara"
      // is shown as "Sara (s1)", and without a name as "s1".
      options += "<option value=\"" + user + "\">" +
                 (choice.name.empty() ? user : html_escape(choice.name) + " (" + user + ")") + "</option>";
    }
    // Without this mark there is no place for the users, so no sign-in is drawn at all.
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
  std::size_t next = after;
  std::string sheets;
  // Takes only sheets that directly follow the root and one another; the first gap, even a line
  // break, ends the run.
  for (std::optional<Element> sheet = sheet_in(out, next, out.size()); sheet && sheet->at == next;
       sheet = sheet_in(out, next, out.size())) {
    sheets += (sheets.empty() ? "" : " ") + html_escape(sheet->src);
    next += sheet->size;
  }
  if (const std::optional<Element> entry = entry_script_in(out, next, out.size()); entry && entry->at == next) {
    // Replaces root, sheets and script as one piece. With the root at 200, 21 long, a sheet of 60
    // and a script of 70, next is 281 and the length is 281 + 70 - 200 = 151. Without a script
    // here, only the root is replaced and the sheets stay in the page.
    replaced = next + entry->size - root;
    recorder = "<script data-entry=\"" + html_escape(entry->src) + "\"" +
               (sheets.empty() ? "" : " data-sheets=\"" + sheets + "\"") + ">";
  }
  // The addresses in the recorder's tag were copied before this point, because the found elements
  // are views into the text being changed.
  out.replace(root, replaced,
              "<div id=\"root\" data-drawn=\"" + std::string(gate) + "\">" + markup + "</div>" + recorder +
                  drawn.input_script + "</script>");
  // The carried page is written for Arabic, so only English needs a change. When the opening tag
  // does not match exactly, it is left as it is.
  if (en) {
    constexpr std::string_view kArabicPage = "<html lang=\"ar\" dir=\"rtl\"";
    if (const std::size_t html = out.find(kArabicPage); html != std::string::npos)
      out.replace(html, kArabicPage.size(), "<html lang=\"en\" dir=\"ltr\"");
  }
  return out;
}

}  // namespace vx::app
