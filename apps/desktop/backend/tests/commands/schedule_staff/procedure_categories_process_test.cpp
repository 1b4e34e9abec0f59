// Procedure categories and the starter catalogue through the real program
// over its loopback transport: each step's reply and the topics it announces
// on the event stream, then the catalogue a first starter load leaves.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "data_fixture.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// The names are Json and not strings so that a case can pass null, which the command must tell
// apart from a text of spaces.
Json category(Json name_ar, Json name_en, bool active = true) {
  return {{"nameAr", std::move(name_ar)}, {"nameEn", std::move(name_en)}, {"active", active}};
}

// Flattens a list to one comparable line without its ids, which differ on every run. A category
// without an English name, followed by an inactive one called Implants, gives
// "null|Implants(off)".
std::string names(const Json& list) {
  std::string out;
  for (const auto& c : list) {
    out += (out.empty() ? "" : "|") + (c["nameEn"].is_null() ? std::string("null") : c["nameEn"].get<std::string>()) +
           (c["active"].get<bool>() ? "" : "(off)");
  }
  return out;
}

TEST(ProcedureCategoriesProcess, CategoryCommandsAndTheStarterLoadAnnounceWhatTheyWrote) {
  TempDir root;
  auto app = std::make_unique<Running>(root.path(), std::vector<std::string>{});
  ASSERT_TRUE(app->ready());
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", "97531")}}).status, 200);
  // The organisation exists but recovery_skip has not been called, so the starter load is still
  // stopped and writes nothing that the empty list below would show.
  EXPECT_EQ(app->post("procedures_load_starter").code(), "setup_required");
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  auto events = app->events();
  ASSERT_TRUE(events->open());

  // Declared before the steps because their lambdas capture both by reference: a create fills the
  // id in when it runs, and later steps read it then.
  std::string first, second;
  // The steps depend on each other and must run in this order. `run` is a function so that its
  // arguments are built at its turn; built with the table, `first` and `second` would still be
  // empty.
  struct Step {
    const char* label;
    std::function<Answer()> run;
    std::string expect;  // the reply's code, or its text when it succeeds
    std::vector<std::string> topics;
  } steps[] = {
      {"an empty list", [&] { return app->post("procedure_categories_list", {{"includeInactive", true}}); }, "[]", {}},
      {"create with only an English name",
       [&] {
         // Only a 200 sets the id. After a failed create it stays empty, and the later steps using
         // it fail too, since an empty id answers not_found.
         auto a = app->post("procedure_category_save", {{"input", category(nullptr, " Surgery ")}});
         if (a.status == 200) first = a.body.get<std::string>();
         return a;
       },
       "id", {"[\"procedure_categories\"]"}},
      {"create with a null id",
       [&] {
         auto a = app->post("procedure_category_save", {{"id", nullptr}, {"input", category("أطفال", nullptr)}});
         if (a.status == 200) second = a.body.get<std::string>();
         return a;
       },
       "id", {"[\"procedure_categories\"]"}},
      {"an empty id is no create", [&] { return app->post("procedure_category_save", {{"id", ""}, {"input", category(nullptr, "X")}}); },
       "not_found", {}},
      {"an unknown id", [&] { return app->post("procedure_category_save", {{"id", kNoRow}, {"input", category(nullptr, "X")}}); },
       "not_found", {}},
      {"names of spaces", [&] { return app->post("procedure_category_save", {{"input", category("  ", nullptr)}}); },
       "name_required", {}},
      {"an input without active",
       [&] { return app->post("procedure_category_save", {{"input", {{"nameEn", "X"}}}}); }, "refused", {}},
      {"a missing includeInactive", [&] { return app->post("procedure_categories_list"); }, "refused", {}},
      {"rename and switch off, answered with the id as sent",
       [&] { return app->post("procedure_category_save", {{"id", first}, {"input", category(nullptr, "Implants", false)}}); },
       "same id", {"[\"procedure_categories\"]"}},
      {"the active list leaves it out",
       [&] {
         // The reply's text is replaced by the flattened names so that the common text comparison
         // can be used. The expected "null" is therefore the one active category's missing English
         // name, not a JSON null.
         auto a = app->post("procedure_categories_list", {{"includeInactive", false}});
         a.text = names(a.body);
         return a;
       },
       "null", {}},
      {"the full list keeps the creation order",
       [&] {
         // Adds to the names whether each nameAr came back right: "ar" for the Arabic text of the
         // second category, "null" for the first, which never had one. Any other value turns into
         // "?".
         auto a = app->post("procedure_categories_list", {{"includeInactive", true}});
         a.text = names(a.body) + " " + (a.body[1]["nameAr"] == "أطفال" ? "ar" : "?") + " " +
                  (a.body[0]["nameAr"].is_null() ? "null" : "?");
         return a;
       },
       "Implants(off)|null ar null", {}},
      {"deleting a category with no procedures", [&] { return app->post("procedure_category_delete", {{"id", second}}); },
       "null", {"[\"procedure_categories\"]"}},
      {"deleting it again", [&] { return app->post("procedure_category_delete", {{"id", second}}); }, "not_found", {}},
      {"deleting an inactive one", [&] { return app->post("procedure_category_delete", {{"id", first}}); }, "null",
       {"[\"procedure_categories\"]"}},
      {"the first starter load", [&] { return app->post("procedures_load_starter"); }, "29",
       {"[\"procedure_categories\",\"procedures_catalog\"]"}},
      {"a second starter load", [&] { return app->post("procedures_load_starter"); }, "0", {}},
  };
  // `expect` holds either one of three marker words or a literal. The markers are tested first:
  // "refused" wants status 400, "id" a string of any value, "same id" the id kept from the first
  // create. A literal is compared with the text on 200 and with the error code otherwise.
  for (const auto& s : steps) {
    auto a = s.run();
    if (s.expect == "refused") {
      EXPECT_EQ(a.status, 400) << s.label << " " << a.text;
    } else if (s.expect == "id") {
      EXPECT_EQ(a.status, 200) << s.label << " " << a.text;
      EXPECT_TRUE(a.body.is_string()) << s.label;
    } else if (s.expect == "same id") {
      EXPECT_EQ(a.body, first) << s.label << " " << a.text;
    } else if (a.status == 200) {
      EXPECT_EQ(a.text, s.expect) << s.label;
    } else {
      EXPECT_EQ(a.code(), s.expect) << s.label << " " << a.text;
    }
    // A step without topics waits 100 ms for silence, while the others wait for their event.
    // Reading after every step ties an event to the step that caused it.
    EXPECT_EQ(s.topics.empty() ? events->data_changed(std::chrono::milliseconds(100)) : events->data_changed(),
              s.topics)
        << s.label;
  }

  // The starter catalogue, in its own order after the deleted categories.
  auto listed = app->post("procedure_categories_list", {{"includeInactive", true}});
  // Only the nine starter categories are left, because both categories made above were deleted
  // before the load. An "(off)" in this line would also show one loaded as inactive.
  EXPECT_EQ(names(listed.body),
            "Diagnostic & preventive|Restorative|Endodontics|Periodontics|Oral surgery|Prosthodontics|Orthodontics|"
            "Cosmetic|Pediatric");
  auto procedures = app->post("procedures_list", {{"includeInactive", true}});
  // The size must match the load's answer of 29. It also stops the test before the loop if the
  // listing is short.
  ASSERT_EQ(procedures.body.size(), 29u);
  std::map<std::string, Json> by_name;
  for (const auto& p : procedures.body) {
    // What the starter rows have in common: no code, a price of 0 for the clinic to fill in,
    // active, not exempt from VAT, and an Arabic name beside the English one.
    EXPECT_TRUE(p["code"].is_null());
    EXPECT_EQ(p["defaultPricePt"], 0);
    EXPECT_EQ(p["active"], true);
    EXPECT_EQ(p["vatExempt"], false);
    EXPECT_FALSE(p["nameAr"].is_null());
    // Keyed by English name, so the expected table need not follow the listing's order. The table
    // has 29 different names and the listing 29 rows, so finding every name leaves no room for an
    // extra or doubled procedure.
    by_name[p["nameEn"].get<std::string>()] = p;
  }
  // name | scope | chart effect | minutes | category position
  const char* expected[] = {
      "Examination & consultation|mouth|-|20|0",
      "Dental X-ray (periapical)|tooth|-|10|0",
      "Panoramic X-ray|mouth|-|10|0",
      "Scaling & polishing|mouth|-|45|0",
      "Fluoride application|mouth|-|15|0",
      "Fissure sealant|tooth|-|20|0",
      "Composite filling|surface|filling|45|1",
      "Amalgam filling|surface|filling|40|1",
      "Glass ionomer filling|surface|filling|30|1",
      "Root canal treatment|tooth|rct|60|2",
      "Root canal re-treatment|tooth|rct|75|2",
      "Pulpotomy|tooth|-|30|2",
      "Deep cleaning (per quadrant)|mouth|-|45|3",
      "Gingivectomy|tooth|-|30|3",
      "Simple extraction|tooth|missing|30|4",
      "Surgical extraction|tooth|missing|45|4",
      "Wisdom tooth removal|tooth|missing|60|4",
      "Dental implant|tooth|implant|60|4",
      "Porcelain crown|tooth|crown|45|5",
      "Zirconia crown|tooth|crown|45|5",
      "Bridge unit|tooth|bridge|45|5",
      "Complete denture|arch|-|60|5",
      "Partial denture|arch|-|60|5",
      "Orthodontic appliance (per arch)|arch|-|60|6",
      "Orthodontic follow-up|mouth|-|20|6",
      "Teeth whitening|mouth|-|60|7",
      "Veneer|tooth|-|45|7",
      "Stainless steel crown (primary)|tooth|crown|30|8",
      "Primary tooth extraction|tooth|missing|20|8",
  };
  // Category ids are new on every load, so the table gives a category by its index in the list
  // checked above: "Dental implant" ends in 4, which is "Oral surgery".
  std::map<std::string, int> position;
  for (std::size_t i = 0; i < listed.body.size(); ++i) position[listed.body[i]["id"].get<std::string>()] = int(i);
  for (const std::string row : expected) {
    // The name is what stands before the first bar; the remaining columns are checked by
    // rebuilding the whole row.
    const std::string name = row.substr(0, row.find('|'));
    ASSERT_TRUE(by_name.contains(name)) << name;
    const Json& p = by_name[name];
    // Writes the stored procedure in the table's own form, with "-" for a null chart effect, for
    // example "Pulpotomy|tooth|-|30|2". One comparison then covers all columns, and a failure
    // prints both rows.
    const std::string got = name + "|" + p["scope"].get<std::string>() + "|" +
                            (p["chartEffect"].is_null() ? "-" : p["chartEffect"].get<std::string>()) + "|" +
                            std::to_string(p["defaultDurationMin"].get<int>()) + "|" +
                            std::to_string(position[p["categoryId"].get<std::string>()]);
    EXPECT_EQ(got, row);
  }
  EXPECT_EQ(by_name["Dental implant"]["nameAr"], "زراعة سن");
  // Index 2 in the checked order is "Endodontics", which three of the expected procedures belong
  // to.
  const std::string endodontics = listed.body[2]["id"];

  // Deleting a starter category detaches its procedures.
  EXPECT_EQ(app->post("procedure_category_delete", {{"id", endodontics}}).text, "null");
  // Both tables stand in a single event because the procedures change as well. Deleting a category
  // without procedures, above, announced procedure_categories alone.
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{"[\"procedure_categories\",\"procedures_catalog\"]"});

  ASSERT_EQ(app->post("auth_lock").status, 200);
  // Both commands get the same arguments. The list needs includeInactive, as its refusal above
  // shows, or it would fail on its arguments instead of answering "locked".
  for (const char* command : {"procedure_categories_list", "procedures_load_starter"})
    EXPECT_EQ(app->post(command, {{"includeInactive", true}}).code(), "locked") << command;
}

}  // namespace
}  // namespace vx::app
