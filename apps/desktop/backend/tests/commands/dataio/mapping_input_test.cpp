// The mapping's JSON form: what reads, the exact reason of what does not, and
// that writing and reading back keep the record and its text.

#include <gtest/gtest.h>

#include <variant>

#include "commands/dataio/mapping_input.hpp"
#include "commands/dataio/migrate_json.hpp"

namespace vx::app {
namespace {

using vx::dataio::DateOrder;
using vx::dataio::ImportAction;
using vx::dataio::ImportField;
using vx::dataio::Mapping;
using Json = nlohmann::ordered_json;

// These four members are valid and end most case texts, so a case spells out only what it tests.
// Their values must agree with what base() yields: `dmy` is set there, while false, `skip` and 30
// are the defaults of Mapping. Changing one here without base() breaks every case that expects a
// record.
const std::string kRest = R"("dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"skip","apptMinutes":30)";

std::string record(const std::string& members) { return "{" + members + "}"; }
// The shared members come last, so a bad member in `members` is met before them. `members` must
// not be empty: the text would then begin with a comma and fail to parse.
std::string with_rest(const std::string& members) { return record(members + "," + kRest); }

// The record that headerRow 2, one name column and kRest read to. Members not set here keep their
// defaults, so the cases also show that absent doctorId and chairId leave those ids unset.
Mapping base() {
  Mapping m;
  m.header_row = 2;
  m.fields = {{ImportField::Name, 0}};
  m.date_order = DateOrder::Dmy;
  return m;
}

// The arguments as sent: the record under "mapping", read with the request's repeats.
std::expected<Mapping, std::string> read_sent(const std::string& text) {
  // The repeats are taken from the raw text because the parsed object holds one value per key:
  // with `"headerRow":2` and later `"headerRow":3`, only the text still shows that there were two.
  const std::string body = R"({"mapping":)" + text + "}";
  const auto repeats = vx::core::repeated_members(body);
  // This path must name the same member that at() picks below, since it tells the reader where in
  // the body the record stands.
  const std::vector<std::string> path = {"mapping"};
  // Json::parse throws on malformed text, so each case has to be well-formed JSON. The refusals
  // tested here concern the members and not the syntax.
  return mapping_from_json(Json::parse(body).at("mapping"), repeats, path);
}

TEST(XlMapping, ReadsOrRefusesWithTheReason) {
  const std::string fields = R"("headerRow":2,"fields":[{"field":"name","column":0}])";
  // Each call starts from a fresh base(), so a case states just its difference and no change leaks
  // into the next one.
  const auto with = [](auto change) {
    Mapping m = base();
    change(m);
    return m;
  };
  // Messages are compared whole, so this list fixes both the accepted words and their order. A new
  // import field has to be added here at the same place.
  const std::string all_words =
      "one of `fileNo`, `name`, `nameAr`, `nameEn`, `gender`, `dob`, `nationalId`, `phone1`, `phone2`, `address`, "
      "`notes`, `category`, `apptDate`, `apptTime`, `apptReason`, `openingBalance`";
  // The alternative held decides the check: a Mapping means the text must read to that record, a
  // string means it must be refused with exactly that message.
  struct Case {
    std::string text;
    std::variant<Mapping, std::string> expected;
  };
  // Numbers are judged by how they are written as well as by value. 4294967295 is the last u32 and
  // reads, 4294967296 is refused as a value, and 2.0 or 1e2 is refused as a type even though it is
  // whole, with 1e2 reported as `100.0`. -0 reads as 0. Keys are case-sensitive: `Fields` counts
  // as an unknown key, so it is ignored beside `fields` and does not stand in for it. When several
  // members are absent, headerRow is named before dateOrder.
  const std::vector<Case> cases = {
      {with_rest(fields), base()},
      {with_rest(R"("headerRow":2,"fields":[])"), with([](Mapping& m) { m.fields.clear(); })},
      {with_rest(fields + R"(,"extra":[1,{"x":2}],"Fields":"no")"), base()},
      {with_rest(R"("headerRow":2,"Fields":[])"), std::string("missing field `fields`")},
      {with_rest(R"("headerRow":2,"fields":[{"field":"name","column":0,"width":9}])"), base()},
      {record(fields + R"(,"dateOrder":"DMY","keepOldNumbers":false,"defaultAction":"skip","apptMinutes":30)"),
       std::string("unknown variant `DMY`, expected one of `auto`, `dmy`, `mdy`, `ymd`")},
      {record(fields + R"(,"dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"system","apptMinutes":30)"),
       std::string("unknown variant `system`, expected one of `create`, `skip`, `merge`")},
      {with_rest(R"("headerRow":2,"fields":[{"field":"Name","column":0}])"),
       "unknown variant `Name`, expected " + all_words},
      {with_rest(R"("headerRow":-1,"fields":[])"), std::string("invalid value: integer `-1`, expected u32")},
      {with_rest(R"("headerRow":-0,"fields":[])"), with([](Mapping& m) { m.header_row = 0, m.fields.clear(); })},
      {with_rest(R"("headerRow":1.0,"fields":[])"), std::string("invalid type: floating point `1.0`, expected u32")},
      {with_rest(R"("headerRow":2.0,"fields":[])"), std::string("invalid type: floating point `2.0`, expected u32")},
      {with_rest(R"("headerRow":1e2,"fields":[])"), std::string("invalid type: floating point `100.0`, expected u32")},
      {with_rest(R"("headerRow":4294967296,"fields":[])"),
       std::string("invalid value: integer `4294967296`, expected u32")},
      {with_rest(R"("headerRow":4294967295,"fields":[])"),
       with([](Mapping& m) { m.header_row = 4294967295u, m.fields.clear(); })},
      {record(fields + R"(,"dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"skip","apptMinutes":"30")"),
       std::string("invalid type: string \"30\", expected u32")},
      {record(fields + R"(,"dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"skip","apptMinutes":0)"),
       with([](Mapping& m) { m.appt_minutes = 0; })},
      {record(fields + R"(,"dateOrder":"dmy","keepOldNumbers":false,"defaultAction":"skip","apptMinutes":100000)"),
       with([](Mapping& m) { m.appt_minutes = 100000; })},
      {record(fields + R"(,"dateOrder":"dmy","keepOldNumbers":1,"defaultAction":"skip","apptMinutes":30)"),
       std::string("invalid type: integer `1`, expected a boolean")},
      {with_rest(fields + R"(,"doctorId":"")"), with([](Mapping& m) { m.doctor_id = ""; })},
      {with_rest(fields + R"(,"doctorId":null,"chairId":"c1")"), with([](Mapping& m) { m.chair_id = "c1"; })},
      {with_rest(fields + R"(,"doctorId":5)"), std::string("invalid type: integer `5`, expected a string")},
      {record(R"("fields":[],"keepOldNumbers":true,"defaultAction":"merge","apptMinutes":30)"),
       std::string("missing field `headerRow`")},
      {with_rest(R"("headerRow":0,"fields":[{}])"), std::string("missing field `field`")},
      {with_rest(R"("headerRow":0,"fields":[{"field":"dob"}])"), std::string("missing field `column`")},
      {with_rest(R"("headerRow":0,"fields":{})"), std::string("invalid type: map, expected a sequence")},
      {with_rest(R"("headerRow":0,"fields":[7])"), std::string("invalid type: integer `7`, expected struct FieldMap")},
      {with_rest(R"("headerRow":0,"fields":[{"field":3,"column":0}])"),
       std::string("invalid type: integer `3`, expected variant identifier")},
      // Read as met: the first bad member fails before a later one and before absent ones.
      {record(R"("apptMinutes":"x","headerRow":-1)"), std::string("invalid type: string \"x\", expected u32")},
      {record(R"("headerRow":-1,"apptMinutes":"x")"), std::string("invalid value: integer `-1`, expected u32")},
      {R"([1,2])", std::string("invalid type: sequence, expected struct Mapping")},
      {R"("mapping")", std::string("invalid type: string \"mapping\", expected struct Mapping")},
      // A member given twice, at either level; other keys may repeat.
      {with_rest(fields + R"(,"headerRow":3)"), std::string("duplicate field `headerRow`")},
      {with_rest(R"("headerRow":0,"fields":[{"field":"name","column":0,"column":1}])"),
       std::string("duplicate field `column`")},
      {with_rest(fields + R"(,"extra":1,"extra":2)"), base()},
  };
  // The ASSERT lines end the whole test at the first case with the wrong outcome, so later cases
  // do not run then. The streamed case text tells which one it was.
  for (const auto& c : cases) {
    const auto got = read_sent(c.text);
    if (const auto* m = std::get_if<Mapping>(&c.expected)) {
      // got.error() is evaluated only when the assertion fails, which is when an error exists. The
      // assertion also has to come before `*got` is read.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *m) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), std::get<std::string>(c.expected)) << c.text;
    }
  }
}

TEST(XlMapping, WritesEightMembersAndReadsBack) {
  // An untouched record pins the defaults and shows that unset ids are written as null and not
  // left out.
  Mapping none;
  EXPECT_EQ(mapping_to_json(none).dump(),
            R"({"headerRow":0,"fields":[],"dateOrder":"auto","keepOldNumbers":false,"defaultAction":"skip",)"
            R"("doctorId":null,"chairId":null,"apptMinutes":30})");
  Mapping full;
  full.header_row = 4294967295u;
  // The fields are out of column order and name FileNo twice, so sorting or merging them would
  // change the text. Columns 0 and 4294967295 are the two ends of the range.
  full.fields = {{ImportField::OpeningBalance, 7}, {ImportField::FileNo, 0}, {ImportField::FileNo, 4294967295u}};
  full.date_order = DateOrder::Ymd;
  full.keep_old_numbers = true;
  full.default_action = ImportAction::Merge;
  // An empty id is a value of its own: it must come out as `""` and read back as such, while an
  // unset one is null.
  full.doctor_id = "";
  full.chair_id = "chair-1";
  // Zero must survive and not be taken for a missing value, which would bring back the default of
  // 30.
  full.appt_minutes = 0;
  const std::string text = mapping_to_json(full).dump();
  // Comparing the dumped text also fixes the order of the members, which comparing parsed objects
  // might not.
  EXPECT_EQ(text,
            R"({"headerRow":4294967295,"fields":[{"field":"openingBalance","column":7},{"field":"fileNo","column":0},)"
            R"({"field":"fileNo","column":4294967295}],"dateOrder":"ymd","keepOldNumbers":true,"defaultAction":"merge",)"
            R"("doctorId":"","chairId":"chair-1","apptMinutes":0})");
  // Both directions are checked: the record must equal the one written, and writing it again must
  // give the same text. No list of repeats is passed here, as the value does not come from a
  // request text.
  for (const auto& m : {none, full}) {
    const auto back = mapping_from_json(mapping_to_json(m));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, m);
    EXPECT_EQ(mapping_to_json(*back).dump(), mapping_to_json(m).dump());
  }
}

}  // namespace
}  // namespace vx::app
