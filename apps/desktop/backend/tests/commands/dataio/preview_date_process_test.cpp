// migrate_preview_date over the real program: the same answers before setup,
// signed in, locked, signed out and with the store closed, and the bridge's
// texts for missing or wrong arguments.

#include <gtest/gtest.h>

#include <ctime>

#include "running_program.hpp"
#include "temp_dir.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// An empty `date` means that the text cannot be read as a date and the program answers null.
struct Case {
  std::string order, text;
  std::optional<std::string> date;
};

// The table is built when it is asked for, because its last two rows depend on the current year;
// the others are fixed.
std::vector<Case> cases() {
  // The year is taken in UTC. `tm_year` counts from 1900, hence the addition.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int year = utc.tm_year + 1900;
  // Room for two digits and the terminating zero. The remainder by 100 keeps the number within two
  // digits, and "%02d" writes a year such as 2005 as "05".
  char yy[3], next_yy[3];
  std::snprintf(yy, sizeof yy, "%02d", year % 100);
  std::snprintf(next_yy, sizeof next_yy, "%02d", (year + 1) % 100);
  // "auto" reads the day first and turns to the month first when the second number cannot be a
  // month: "05/04/2000" is 5 April, "05/13/2000" is 13 May. A stated order is not swapped that
  // way, so "dmy" refuses "05/13/2000". A four-digit year in front is read as the year even under
  // "mdy". Eight digits depend on the order: "20000312" is a date under "auto", but under "dmy" it
  // would have the month 00. For two-digit years, if the current year were 2030, "30" would mean
  // 2030 and "31" 1931.
  std::vector<Case> out = {
      {"dmy", "31/12/2000", "2000-12-31"},
      {"mdy", "12/31/2000", "2000-12-31"},
      {"auto", "05/04/2000", "2000-04-05"},
      {"auto", "05/13/2000", "2000-05-13"},
      {"auto", "13/05/2000", "2000-05-13"},
      {"dmy", "05/13/2000", std::nullopt},
      {"ymd", "12/03/2000", "2000-03-12"},
      {"mdy", "2000/03/12", "2000-03-12"},
      {"ymd", "2000/13/01", std::nullopt},
      {"dmy", "2000-03-12 10:30", "2000-03-12"},
      {"auto", "2000-03-12T10:30:00", "2000-03-12"},
      {"auto", "2000-03-12t10:30", std::nullopt},
      {"auto", "15/1/2024 10 pm", std::nullopt},
      {"auto", "20000312", "2000-03-12"},
      {"dmy", "20000312", std::nullopt},
      {"auto", "20000312 10:30", std::nullopt},
      {"ymd", "12032000", "2000-03-12"},
      {"auto", "18122000", "2000-12-18"},
      {"auto", "31122000", std::nullopt},
      {"mdy", "12312000", "2000-12-31"},
      {"dmy", "٣١/١٢/٢٠٠٠", "2000-12-31"},
      {"auto", "15.01.2024", "2024-01-15"},
      {"auto", "15،01،2024", "2024-01-15"},
      {"auto", "15\\01\\2024", "2024-01-15"},
      {"mdy", "15 Jan 2024", "2024-01-15"},
      {"ymd", "January 15, 2024", "2024-01-15"},
      {"auto", "15-jan-2024", "2024-01-15"},
      {"auto", "jan15 2024", "2024-01-15"},
      {"dmy", "2024 Jan 5", "2024-01-05"},
      {"auto", "15 يناير 2024", "2024-01-15"},
      {"auto", "15 آب 2024", "2024-08-15"},
      {"auto", "Jan 2024", std::nullopt},
      {"auto", "15th Jan 2024", std::nullopt},
      {"auto", "15jan2024", std::nullopt},
      {"auto", "5/1/124", std::nullopt},
      {"auto", "0015-01-20", std::nullopt},
      {"dmy", "29/02/2024", "2024-02-29"},
      {"dmy", "29/02/2000", "2000-02-29"},
      {"dmy", "29/02/2023", std::nullopt},
      {"dmy", "30/02/2000", std::nullopt},
      {"dmy", "29/02/1900", std::nullopt},
      {"dmy", "1/1/1899", std::nullopt},
      {"dmy", "1/1/2201", std::nullopt},
      {"auto", "", std::nullopt},
      {"dmy", "not a date", std::nullopt},
      {"auto", "10:30", std::nullopt},
      {"dmy", "  31/12/2000  ", "2000-12-31"},
      // Two-digit years: the century that ends with the current year.
      {"dmy", std::string("15/01/") + yy, std::to_string(year) + "-01-15"},
      {"dmy", std::string("15/01/") + next_yy, std::to_string(year + 1 - 100) + "-01-15"},
  };
  return out;
}

// Sends every case to the running program. A text that is no date is a normal answer, status 200
// with null, and a date comes as a JSON string, hence the quotes. The state is part of each
// message, because the same cases run five times.
void expect_answers(Running& app, const std::string& state) {
  for (const auto& c : cases()) {
    auto a = app.post("migrate_preview_date", {{"order", c.order}, {"text", c.text}});
    EXPECT_EQ(a.status, 200) << state << ": " << c.text << " " << a.text;
    EXPECT_EQ(a.text, c.date ? "\"" + *c.date + "\"" : "null") << state << ": " << c.order << " " << c.text;
  }
}

// The order of the steps matters: each one brings the program into the next state, and the same
// answers are expected in all of them, so the command depends neither on a user nor on the store.
TEST(PreviewDateProcess, AnswersInEveryStateOfTheProgram) {
  TempDir root;
  {
    // Lives in its own block so that the first program has ended before a second one starts on the
    // same folder.
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    expect_answers(app, "before setup");
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "2468")}}).status, 200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    expect_answers(app, "signed in");
    ASSERT_EQ(app.post("auth_lock").status, 200);
    expect_answers(app, "locked");
    ASSERT_EQ(app.post("auth_logout").status, 200);
    expect_answers(app, "signed out");
  }
  // Another computer's key: the store stays closed.
  Running closed(root.path(), {"QUILLORA_MACHINE_KEY=" + (root.path() / "other.key").string()});
  ASSERT_TRUE(closed.ready());
  // The login data is that of the clinic created above, so "unavailable" shows that the store is
  // closed and not that the login was wrong. Without this check the last round could run in an
  // ordinary signed-out state.
  ASSERT_EQ(closed.post("auth_login", {{"username", "owner"}, {"secret", "2468"}}).code(), "unavailable");
  expect_answers(closed, "store not open");
}

// The texts are compared in full, because they are the answer that the caller sees.
TEST(PreviewDateProcess, ArgumentErrorsAreTheBridgesTexts) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  struct Bad {
    Json args;
    std::string text;
  };
  // `order` is checked completely before `text`: with both missing the first is named, and a wrong
  // order without any text is reported as the wrong order. The values are matched exactly, so
  // neither capitals nor a leading space are accepted.
  const std::vector<Bad> bad = {
      {Json::object(), "command migrate_preview_date missing required key order"},
      {{{"text", "1/1/2000"}}, "command migrate_preview_date missing required key order"},
      {{{"order", "dmy"}}, "command migrate_preview_date missing required key text"},
      {{{"order", "DMY"}, {"text", "1/1/2000"}},
       "invalid args `order` for command `migrate_preview_date`: unknown variant `DMY`, expected one of `auto`, `dmy`, "
       "`mdy`, `ymd`"},
      {{{"order", "DMY"}}, "invalid args `order` for command `migrate_preview_date`: unknown variant `DMY`, expected "
                            "one of `auto`, `dmy`, `mdy`, `ymd`"},
      {{{"order", " dmy"}, {"text", "1/1/2000"}},
       "invalid args `order` for command `migrate_preview_date`: unknown variant ` dmy`, expected one of `auto`, "
       "`dmy`, `mdy`, `ymd`"},
  };
  for (const auto& b : bad) {
    auto a = app.post("migrate_preview_date", b.args);
    EXPECT_EQ(a.status, 400) << b.args.dump();
    EXPECT_EQ(a.text, b.text) << b.args.dump();
  }
  // For a wrong type just the beginning is compared, up to the colon: it names the argument and
  // the command, and the reason after it is left open.
  auto number = app.post("migrate_preview_date", {{"order", "dmy"}, {"text", 5}});
  EXPECT_EQ(number.status, 400);
  EXPECT_TRUE(number.text.starts_with("invalid args `text` for command `migrate_preview_date`: ")) << number.text;
  auto order_number = app.post("migrate_preview_date", {{"order", 1}, {"text", "x"}});
  EXPECT_EQ(order_number.status, 400);
  EXPECT_TRUE(order_number.text.starts_with("invalid args `order` for command `migrate_preview_date`: ")) << order_number.text;
}

}  // namespace
}  // namespace vx::app
