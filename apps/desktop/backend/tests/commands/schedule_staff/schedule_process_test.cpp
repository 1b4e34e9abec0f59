// A doctor's weekly hours and the schedule exceptions through the real program
// over its loopback transport: arguments refused before the gate with the
// bridge's plain text, the gate in front of every command, the week replaced
// and read back with one data-change event per real change, and the
// exceptions listed, saved and deleted.

#include <gtest/gtest.h>

#include <future>

#include "data_fixture.hpp"
#include "one_program_per_suite.hpp"
#include "running_program.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// The tests in this file save no doctor under this id. The schedule commands accept it all the
// same, so hours and exceptions can be tested without the doctor commands.
constexpr const char* kDoctor = "0190a1b2-0000-7000-8000-000000000001";

// A program with a clinic whose owner is signed in; the sheet skipped when
// `finished`.
std::unique_ptr<Running> clinic(const TempDir& root, bool finished) {
  auto app = std::make_unique<Running>(root.path(), std::vector<std::string>{});
  if (!app->ready()) return nullptr;
  if (app->post("setup_create_org", {{"input", clinic_setup_input("عيادة الشمس", "Sun Clinic", kOwnerPin)}}).status != 200) {
    return nullptr;
  }
  if (finished && app->post("recovery_skip").status != 200) return nullptr;
  return app;
}

// A whole day off for no particular doctor. The dates are passed on unchecked, so the failing
// cases can use it for impossible or reversed ones.
Json off_input(const std::string& from, const std::string& to) {
  return {{"doctorId", nullptr}, {"dateFrom", from}, {"dateTo", to}, {"kind", "off"},
          {"intervals", Json::array()}, {"reason", nullptr}};
}

// One command with its arguments, used where every call of a list must meet the same outcome.
struct Call {
  std::string command;
  Json args;
};

// One valid call of each command.
const std::vector<Call> kValidCalls = {
    {"schedule_weekly", {{"doctorId", kDoctor}}},
    {"schedule_set_weekly", {{"doctorId", kDoctor}, {"intervals", Json::array()}}},
    {"exceptions_list", {{"from", "2024-01-01"}, {"to", "2024-12-31"}}},
    {"exception_save", {{"input", off_input("2024-04-10", "2024-04-12")}}},
    {"exception_delete", {{"id", "0190a1b2-0000-7000-8000-00000000ffff"}}},
};

Json week_of(Json intervals) { return {{"doctorId", kDoctor}, {"intervals", std::move(intervals)}}; }

// Starts from a valid day off and sets a single member, replacing a known one such as `kind` or
// adding an unknown one such as `clientKey`.
Json exception_with(const std::string& key, Json value) {
  Json input = off_input("2024-04-10", "2024-04-12");
  input[key] = std::move(value);
  return {{"input", std::move(input)}};
}

// `key` is the argument the plain text must name. For a fault inside the exception that is the
// outer "input", not the member at fault.
struct Refusal {
  std::string command;
  Json args;
  std::string key;
};

// Each entry spoils one thing: a missing argument, an interval of two values, an object without
// `end`, a negative or fractional minute, a wrong kind of value. Weekday 300 already fails while
// decoding, whereas weekday 8 is decoded and gets invalid_hours in the test below.
std::vector<Refusal> refusals() {
  Json without_intervals = off_input("2024-04-10", "2024-04-12");
  without_intervals.erase("intervals");
  return {
      {"schedule_set_weekly", {{"intervals", Json::array()}}, "doctorId"},
      {"schedule_set_weekly", week_of(Json::array({Json::array({1, 540})})), "intervals"},
      {"schedule_set_weekly", week_of(Json::array({{{"weekday", 1}, {"start", 540}}})), "intervals"},
      {"schedule_set_weekly", week_of(Json::array({Json::array({300, 540, 780})})), "intervals"},
      {"schedule_set_weekly", week_of(Json::array({Json::array({1, -5, 780})})), "intervals"},
      {"schedule_set_weekly", week_of(Json::array({Json::array({1, 540.5, 780})})), "intervals"},
      {"schedule_set_weekly", week_of("x"), "intervals"},
      {"exception_save", {{"input", without_intervals}}, "input"},
      {"exception_save", exception_with("kind", "Off"), "input"},
      {"exception_save", exception_with("intervals", Json::array({Json::array({540})})), "input"},
      {"exception_save", exception_with("intervals", Json::array({{{"start", -5}, {"end", 600}}})), "input"},
      {"exception_save", {{"input", Json::array({nullptr, "2024-04-10", "2024-04-12", "off", Json::array()})}}, "input"},
      {"exception_delete", Json::object(), "id"},
  };
}

// Every refusal is the bridge's plain text naming the key and the command,
// and runs nothing.
void expect_refused_before_the_gate(Running& app, EventReader& events) {
  // Status 400 with plain text is what sets these apart from the commands' own errors, which are
  // 422 with a code in JSON.
  for (const Refusal& r : refusals()) {
    auto a = app.post(r.command, r.args);
    EXPECT_EQ(a.status, 400) << r.command << " " << r.args.dump() << " " << a.text;
    EXPECT_TRUE(a.content_type.starts_with("text/plain")) << a.content_type;
    EXPECT_NE(a.text.find(r.key), std::string::npos) << a.text;
    EXPECT_NE(a.text.find(r.command), std::string::npos) << a.text;
  }
  // One wait after the whole list is enough, since any event at all would mean that a refused call
  // had run.
  EXPECT_TRUE(events.data_changed(std::chrono::milliseconds(200)).empty());
}

void expect_gate(Running& app, const std::string& code) {
  // The calls are valid, so a 422 with the expected code can only come from the state of the
  // session.
  for (const Call& c : kValidCalls) {
    auto a = app.post(c.command, c.args);
    EXPECT_EQ(a.status, 422) << c.command << " " << a.text;
    EXPECT_EQ(a.code(), code) << c.command << " " << a.text;
  }
}

TEST(ScheduleGateProcess, ArgumentsAreDecodedFirstAndTheGateStopsEveryCommand) {
  TempDir root;
  auto app = clinic(root, false);
  ASSERT_TRUE(app);
  auto events = app->events();
  ASSERT_TRUE(events->open());

  // The same refusals are repeated in all four states: setup unfinished, open, locked and signed
  // out. Identical answers in each show that the arguments are decoded before the gate is asked.
  expect_refused_before_the_gate(*app, *events);
  expect_gate(*app, "setup_required");
  ASSERT_EQ(app->post("recovery_skip").status, 200);

  expect_refused_before_the_gate(*app, *events);
  // The looser forms the decoder takes: an interval or a whole exception as an array of its values
  // in order, and objects with unknown members such as `rowId` or `clientKey`, which are ignored.
  const std::vector<Call> accepted = {
      {"schedule_set_weekly", week_of(Json::array({Json::array({1, 540, 780})}))},
      {"schedule_set_weekly", week_of(Json::array({{{"weekday", 2}, {"start", 540}, {"end", 600}, {"rowId", 7}}}))},
      {"exception_save", {{"input", Json::array({nullptr, "2024-04-10", "2024-04-12", "custom",
                                                 Json::array({Json::array({540, 720})}), "x"})}}},
      {"exception_save", exception_with("clientKey", "k")},
  };
  for (const Call& c : accepted) {
    auto a = app->post(c.command, c.args);
    EXPECT_EQ(a.status, 200) << c.command << " " << c.args.dump() << " " << a.text;
  }
  // The second accepted week replaced the first, so nothing of weekday 1 is left, and `rowId` does
  // not come back.
  EXPECT_EQ(app->post("schedule_weekly", {{"doctorId", kDoctor}}).text,
            R"([{"weekday":2,"start":540,"end":600}])");
  // 8 can be decoded but is no weekday, so the command itself refuses it, with 422 and a JSON body
  // instead of the bridge's text.
  auto eight = app->post("schedule_set_weekly", week_of(Json::array({Json::array({8, 540, 780})})));
  EXPECT_EQ(eight.status, 422);
  EXPECT_EQ(eight.text, R"({"code":"invalid_hours","message":"validation failed: invalid_hours"})");
  // Four accepted calls, four events. The refused week in between must not add a fifth.
  EXPECT_EQ(events->data_changed().size(), accepted.size());

  ASSERT_EQ(app->post("auth_lock").status, 200);
  expect_refused_before_the_gate(*app, *events);
  expect_gate(*app, "locked");
  ASSERT_EQ(app->post("auth_logout").status, 200);
  expect_refused_before_the_gate(*app, *events);
  expect_gate(*app, "not_authenticated");
}

// The cases below share one program with its finished clinic: one writes only
// the doctor's week, the other only the exceptions.
struct ScheduleClinic {
  TempDir root;
  std::unique_ptr<Running> app;
};

// Takes itself as a template argument so that the base can find start_shared, which builds the
// clinic the tests share. The tests can share it because they write to different tables.
class ScheduleProcess : public OneProgramPerSuite<ScheduleProcess, ScheduleClinic> {
 public:
  // Gives null when the program or its setup fails, so that no half-finished clinic is handed to
  // the tests.
  static std::unique_ptr<ScheduleClinic> start_shared() {
    auto c = std::make_unique<ScheduleClinic>();
    c->app = clinic(c->root, true);
    return c->app ? std::move(c) : nullptr;
  }

 protected:
  Running* app() { return shared().app.get(); }
};

TEST_F(ScheduleProcess, AWeekIsReplacedAndReadBackWithOneEventPerChange) {
  // The local pointer hides the method of the same name, hence the `this->`.
  Running* app = this->app();
  auto events = app->events();
  ASSERT_TRUE(events->open());

  // An unknown doctor has an empty week and is no error.
  EXPECT_EQ(app->post("schedule_weekly", {{"doctorId", "no such doctor"}}).text, "[]");
  // Sent with the afternoon first. The answer is sorted by weekday and start, and the touching
  // intervals 540-780 and 780-1020 stay two rows.
  auto saved = app->post("schedule_set_weekly", week_of(Json::array({Json::array({1, 780, 1020}), Json::array({1, 540, 780})})));
  EXPECT_EQ(saved.text, "null");
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["doctor_schedules"])"});
  auto week = app->post("schedule_weekly", {{"doctorId", kDoctor}});
  EXPECT_EQ(week.text, R"([{"weekday":1,"start":540,"end":780},{"weekday":1,"start":780,"end":1020}])");

  // The answer saved back is no change.
  EXPECT_EQ(app->post("schedule_set_weekly", week_of(week.body)).text, "null");
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(300)).empty());
  // An empty list clears the week. That is a real change here, since two intervals were stored, so
  // it is announced, unlike the repeated save above.
  EXPECT_EQ(app->post("schedule_set_weekly", week_of(Json::array())).text, "null");
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["doctor_schedules"])"});
  EXPECT_EQ(app->post("schedule_weekly", {{"doctorId", kDoctor}}).text, "[]");

  // Twenty saves at once: the saves run one after the other and the last one
  // to run is the week left, whole.
  std::vector<Json> weeks;
  // Every week carries its own i in its minutes, so no two are alike. For i = 5 it is weekday 6
  // from 305 to 605 and weekday 2 from 700 to 805. The two weekdays of one week always differ, so
  // its intervals cannot overlap.
  for (int i = 0; i < 20; ++i) {
    weeks.push_back(Json::array({{{"weekday", 1 + i % 7}, {"start", 300 + i}, {"end", 600 + i}},
                                 {{"weekday", 1 + (i + 3) % 7}, {"start", 700}, {"end", 800 + i}}}));
  }
  std::vector<std::future<Answer>> sent;
  for (const Json& w : weeks) {
    // std::launch::async makes each call run on its own thread instead of waiting for get(). The
    // week is captured by value, so each task has its own copy.
    sent.push_back(std::async(std::launch::async, [&app, w] { return app->post("schedule_set_weekly", week_of(w)); }));
  }
  // get() waits for each save, so the week is read only once all twenty have been answered.
  for (auto& f : sent) EXPECT_EQ(f.get().text, "null");
  auto left = app->post("schedule_weekly", {{"doctorId", kDoctor}}).body;
  int matching = 0;
  for (const Json& w : weeks) {
    // The stored week comes back ordered by weekday and start, which the sent one need not be: for
    // i = 5 weekday 6 was sent before weekday 2.
    Json sorted = w;
    std::sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
      return std::pair(a["weekday"].get<int>(), a["start"].get<int>()) < std::pair(b["weekday"].get<int>(), b["start"].get<int>());
    });
    if (sorted == left) ++matching;
  }
  // Rows mixed from two saves would match no sent week and give 0. Exactly one match means that
  // one save's week survived complete.
  EXPECT_EQ(matching, 1) << left.dump();
}

// Saves and returns the id. A failure is recorded without ending the test, and the empty id
// returned then makes the caller's comparisons fail as well.
std::string saved_id(Running& app, const Json& args) {
  auto a = app.post("exception_save", args);
  EXPECT_EQ(a.status, 200) << a.text;
  return a.body.is_string() ? a.body.get<std::string>() : "";
}

TEST_F(ScheduleProcess, ExceptionsAreListedSavedAndDeleted) {
  Running* app = this->app();
  auto events = app->events();
  ASSERT_TRUE(events->open());
  const std::string one_event = R"(["schedule_exceptions"])";

  EXPECT_EQ(app->post("exceptions_list", {{"from", "2024-01-01"}, {"to", "2024-12-31"}}).text, "[]");

  const std::string around = saved_id(*app, {{"input", off_input("2024-04-10", "2024-04-12")}});
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{one_event});
  // Input that the save has to tidy: 600-660 lies inside 540-720 and comes first, and the reason
  // has spaces around it. It is read back below as the single interval 540-720 and "Conference".
  Json month = {{"input", {{"doctorId", kDoctor}, {"dateFrom", "2024-04-01"}, {"dateTo", "2024-04-30"},
                           {"kind", "custom"},
                           {"intervals", Json::array({{{"start", 600}, {"end", 660}}, {{"start", 540}, {"end", 720}}})},
                           {"reason", "  Conference  "}}}};
  const std::string whole_month = saved_id(*app, month);
  const std::string single = saved_id(*app, {{"input", off_input("2024-04-11", "2024-04-11")}});
  // Two saves without a read between them leave two events; they are not merged into one.
  EXPECT_EQ(events->data_changed().size(), 2u);

  // All three cover the 11th, as both ends of a range count. They come back by first day, the 1st,
  // the 10th and the 11th, not in the order they were saved.
  EXPECT_EQ(app->post("exceptions_list", {{"from", "2024-04-11"}, {"to", "2024-04-11"}}).text,
            R"([{"id":")" + whole_month + R"(","doctorId":")" + kDoctor +
                R"(","dateFrom":"2024-04-01","dateTo":"2024-04-30","kind":"custom","intervals":[{"start":540,"end":720}],"reason":"Conference"},)"
                R"({"id":")" + around + R"(","doctorId":null,"dateFrom":"2024-04-10","dateTo":"2024-04-12","kind":"off","intervals":[],"reason":null},)"
                R"({"id":")" + single + R"(","doctorId":null,"dateFrom":"2024-04-11","dateTo":"2024-04-11","kind":"off","intervals":[],"reason":null}])");
  // From after to: only what covers every day from the 10th to the 12th.
  auto reversed = app->post("exceptions_list", {{"from", "2024-04-12"}, {"to", "2024-04-10"}}).body;
  // The result fits a test of dateFrom <= to and dateTo >= from. The month (1 <= 10, 30 >= 12) and
  // the three days (10 <= 10, 12 >= 12) pass, while the single 11th fails because 11 is after 10.
  ASSERT_EQ(reversed.size(), 2u);
  EXPECT_EQ(reversed[0]["id"], whole_month);
  EXPECT_EQ(reversed[1]["id"], around);

  // Saving again under the id edits that row; an off day keeps no intervals.
  Json edit = {{"id", single}, {"input", off_input("2024-04-11", "2024-04-11")}};
  // A valid interval on a day of kind "off": it is accepted but dropped, as the empty list read
  // back shows.
  edit["input"]["intervals"] = Json::array({Json::array({540, 600})});
  EXPECT_EQ(saved_id(*app, edit), single);
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{one_event});
  auto listed = app->post("exceptions_list", {{"from", "2024-04-11"}, {"to", "2024-04-11"}}).body;
  // Still three rows, so the edit added none. The edited one is at index 2 because its first day
  // is the latest.
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2]["intervals"], Json::array());

  // Failures answer their code and announce nothing.
  struct Failing {
    Json args;
    std::string code;
  };
  // A custom day must have hours; with an empty list it gets invalid_hours, while a day off is
  // valid without any.
  Json custom_without = off_input("2024-05-01", "2024-05-01");
  custom_without["kind"] = "custom";
  // Each case breaks one rule. 30 February is not a date, though it stands before 1 March as text;
  // 2 March to 1 March are real dates in the wrong order; the last is valid but names a row that
  // does not exist.
  const std::vector<Failing> failing = {
      {{{"input", off_input("2024-02-30", "2024-03-01")}}, "invalid_date"},
      {{{"input", off_input("2024-03-02", "2024-03-01")}}, "invalid_date_range"},
      {{{"input", custom_without}}, "invalid_hours"},
      {{{"id", "0190a1b2-0000-7000-8000-00000000ffff"}, {"input", off_input("2024-05-01", "2024-05-01")}}, "not_found"},
  };
  for (const Failing& f : failing) EXPECT_EQ(app->post("exception_save", f.args).code(), f.code) << f.args.dump();

  // Deleted once, then gone: listed no more, not saved again under its id.
  EXPECT_EQ(app->post("exception_delete", {{"id", single}}).text, "null");
  // Expecting exactly the delete's event also covers the failed saves just before it, whose events
  // would be read here.
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{one_event});
  EXPECT_EQ(app->post("exception_delete", {{"id", single}}).code(), "not_found");
  // A save under the id of a deleted exception neither brings it back nor creates a new one.
  EXPECT_EQ(app->post("exception_save", {{"id", single}, {"input", off_input("2024-04-11", "2024-04-11")}}).code(),
            "not_found");
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(300)).empty());
  // The month and the three days remain; only the deleted single day is missing.
  EXPECT_EQ(app->post("exceptions_list", {{"from", "2024-04-11"}, {"to", "2024-04-11"}}).body.size(), 2u);
}

}  // namespace
}  // namespace vx::app
