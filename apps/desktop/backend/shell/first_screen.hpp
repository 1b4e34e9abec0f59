#pragma once
// The entry page with its first screen already drawn in it: the sign-in form
// with the store's users, or the setup wizard's first step, in the page's
// language, so that the browser shows a usable screen as soon as the page and
// its style sheet are in, before the interface's script is asked for; the
// script then takes the screen over, keeping what the user did on it.
// The screens come from the interface's build (`.vite/first_screens.json`,
// rendered from its own tree), with marks where the store's data goes, and
// the page carries `first_input.js` inline (its hash is the carried file's,
// which the page policy holds), which keeps the buttons pressed meanwhile.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

inline constexpr std::string_view kDrawnScreensPath = "/.vite/first_screens.json";
inline constexpr std::string_view kDrawnInputPath = "/first_input.js";

struct DrawnScreens {
  // Markup inside the page's root element; empty when the build has none.
  std::string sign_in_ar, sign_in_en, setup_ar, setup_en;
  std::string input_script;
  // The rules of the entry page's style sheets that the drawn screens use,
  // put inline in a drawn page's head in place of the sheets it stands in
  // for (their addresses); empty when the build gives none.
  std::string style;
  std::vector<std::string> styled;
  bool empty() const { return sign_in_ar.empty() && setup_ar.empty(); }
};

// The screens of a `first_screens.json` and the recorder's text; nothing for
// a text that does not parse or lacks a screen.
DrawnScreens drawn_screens(std::string_view screens_json, std::string input_script);
// The same from the carried files (nothing without them).
DrawnScreens carried_drawn_screens(const CarriedAssets& assets);

struct LoginChoiceText {
  std::string username;
  std::string name;  // in the page's language, else the other; may be empty
};

// What the page shows first, decided as the interface's start-up gate does.
struct FirstScreen {
  enum class Kind { SignIn, Setup };
  Kind kind = Kind::SignIn;
  vx::db::Lang language = vx::db::Lang::Ar;
  std::string clinic;                   // sign-in only
  std::vector<LoginChoiceText> choices;  // sign-in only
};

// From the bootstrap answer and the login choices as the commands give them:
// the sign-in when setup is done (or its sheet pending) and nobody is signed
// in, with at least one user; the wizard for a new store; nothing for any
// other start (a failed or interrupted start, a join waiting, a session).
std::optional<FirstScreen> first_screen_of(const nlohmann::json& bootstrap, const nlohmann::json& choices);

// `page` (the carried entry page) with its entry script moved from the head
// to right after the empty root element: a page whose screen is drawn then
// loads the script only once that screen is shown (the recorder adds it), and
// one without a drawn screen runs it as the head would have. The page as it
// is when it has no entry script before its root.
std::string page_with_entry_after_root(std::string_view page);

// `page` (the entry page as page_with_entry_after_root leaves it) made to
// carry the drawn screens' style: the style sheets of its head that the
// style stands in for (`drawn.styled`) give way there to it, inline, and come
// right after the root instead, before the entry script. A drawn page then
// paints without waiting for those sheets or matching all of their rules
// (the recorder adds them, then the script), and one without a drawn screen
// loads them before its script runs. The page as it is without a style, or
// without those sheets in its head.
std::string page_with_drawn_style(std::string_view page, const DrawnScreens& drawn);

// Where a drawn screen goes in `page`: the place of its empty root element
// (npos without one). What comes before it is the same in every drawn page
// of the page's own language.
std::size_t drawn_screen_at(std::string_view page);

// `page` (the carried entry page) with `screen` drawn in its root element,
// the document's language and direction set, and the recorder after it; an
// entry script right after the root (page_with_entry_after_root), with the
// style sheets before it (page_with_drawn_style), is left to the recorder to
// add. Nothing when the page has no empty root element or the
// build no screen.
std::optional<std::string> page_with_screen(std::string_view page, const DrawnScreens& drawn,
                                            const FirstScreen& screen);

}  // namespace vx::app
