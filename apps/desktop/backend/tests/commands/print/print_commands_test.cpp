// The print commands in this process: the print count, the device's print
// preferences and printer calibrations, the print page's two commands, and
// the refusals of print_run that come before any page opens.

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "print/print_engine.hpp"
#include "vx/db/print/print_log.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using nlohmann::json;

// Registers the print commands alone. The engine is not part of the set-up: a test that needs one
// calls manage_engine, which lets another check what happens without it.
class PrintCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return print_commands(); }

  // An engine whose pages are never served: anything that opened one shows.
  std::shared_ptr<PrintEngine> manage_engine() {
    PrintPageHost host{[](const std::string&) { return std::string("about:blank"); }, "http://127.0.0.1:9",
                       "quillora_print_9", [](const std::string&) { return std::string("v"); },
                       [](const std::string&) {}};
    auto engine = std::make_shared<PrintEngine>(std::move(host));
    app_->manage(engine);
    return engine;
  }
  // Writes a log row directly, so prints can be counted without opening a page. The kind is
  // dereferenced unchecked and must be one the parser knows. A failed ASSERT leaves only this
  // helper, not the test that called it.
  void log_print(const char* kind, const char* id) {
    vx::db::PrintLogEntry e;
    e.doc_kind = *vx::db::print_doc_kind_from_text(kind);
    e.doc_id = id;
    e.language = "en";
    e.paper = "a4";
    auto r = vx::db::with_write_tx(*db_, vx::db::Actor{}, [&](vx::db::WriteTx& tx) { return vx::db::insert_print_log(tx, e); });
    ASSERT_TRUE(r);
  }
  CommandAnswer adjust(const json& printer, const json& value) {
    return call("print_printer_adjust_set", {{"printer", printer}, {"adjust", value}});
  }
  // The scale is passed as json and not as a number type, so that a case can send a fraction or a
  // negative value where a whole percentage is expected.
  static json calib(double top, double side, json scale) {
    return {{"offsetTopMm", top}, {"offsetSideMm", side}, {"scalePct", std::move(scale)}};
  }
};

TEST_F(PrintCommandsTest, PrintTimesCountsADocumentsRows) {
  // The kind is checked before the session gate.
  EXPECT_EQ(call("print_times", {{"docKind", "Invoice"}, {"docId", "I"}}).code, "bridge");
  EXPECT_EQ(call("print_times", {{"docKind", "card"}, {"docId", "I"}}).code, "not_authenticated");
  create_finished_clinic();
  // An unknown kind is refused with the list of the accepted ones, still as an argument error
  // although a session now exists.
  auto v = call("print_times", {{"docKind", "void"}, {"docId", "I"}});
  EXPECT_EQ(v.code, "bridge");
  EXPECT_NE(v.message.find("expected one of `invoice`, `receipt`, `statement`, `plan`, `card`, `test`"), std::string::npos);
  log_print("invoice", "INV-7");
  log_print("invoice", "INV-7");
  log_print("receipt", "INV-7");
  // The receipt shares the invoice's id but not its kind, so the count is 2 and not 3. The id is
  // matched untrimmed, which makes " INV-7" another document with no prints.
  EXPECT_EQ(call("print_times", {{"docKind", "invoice"}, {"docId", "INV-7"}}).value, json(2));
  EXPECT_EQ(call("print_times", {{"docKind", "invoice"}, {"docId", " INV-7"}}).value, json(0));
  EXPECT_EQ(call("print_times", {{"docKind", "test"}, {"docId", ""}}).value, json(0));
  EXPECT_EQ(call("print_times", {{"docKind", "card"}}).code, "bridge");
}

TEST_F(PrintCommandsTest, CalibrationsAreCheckedStoredAndRemoved) {
  create_finished_clinic();
  changed_topics();
  EXPECT_EQ(call("print_prefs_get").raw, R"({"last":{},"printers":{}})");
  struct Case {
    json adjust;
    // Offsets may reach 20 mm either way, bounds included, and the scale may go down to 50. A
    // scale of 49 or 151 can be read and then fails the range check, whereas 100.5 and -1 fail
    // earlier, as arguments, because they do not fit the scale's type. The array of two is one
    // value short.
    const char* code;
  } cases[] = {
      {calib(20, -20, 50), ""},
      {calib(20.0001, 0, 100), "invalid_printer_adjust"},
      {calib(0, -20.5, 100), "invalid_printer_adjust"},
      {calib(0, 0, 49), "invalid_printer_adjust"},
      {calib(0, 0, 151), "invalid_printer_adjust"},
      {calib(0, 0, 100.5), "bridge"},
      {calib(0, 0, -1), "bridge"},
      {json::array({1, 2}), "bridge"},
      {json{{"offsetTopMm", 1}, {"scalePct", 100}}, "bridge"},
  };
  // All the cases use one printer name and only the first is accepted, so the stored text below
  // also proves that the refused ones did not overwrite it.
  for (const Case& c : cases) EXPECT_EQ(adjust("Office", c.adjust).code, c.code) << c.adjust.dump();
  // Stored as given, as an array too, an extra member dropped; names untrimmed.
  EXPECT_TRUE(adjust(" office ", json::array({2.5, 0, 98})).value);
  json extra = calib(-1, 3, 120);
  extra["paper"] = "a4";
  EXPECT_TRUE(adjust("", extra).value);
  // Entries are ordered by the bytes of their names: the empty name, then the one starting with a
  // space, then "Office". Offsets are written with a decimal point and the scale without one.
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'print.prefs'"),
            R"({"last":{},"printers":{"":{"offsetTopMm":-1.0,"offsetSideMm":3.0,"scalePct":120},)"
            R"(" office ":{"offsetTopMm":2.5,"offsetSideMm":0.0,"scalePct":98},)"
            R"("Office":{"offsetTopMm":20.0,"offsetSideMm":-20.0,"scalePct":50}}})");
  // Neutral removes the entry, a negative zero counting as zero.
  EXPECT_TRUE(adjust("Office", calib(-0.0, 0, 100)).value);
  // A neutral value for a printer that has no entry succeeds and adds none, so two entries remain:
  // the empty name and " office ".
  EXPECT_TRUE(adjust("Never", calib(0, -0.0, 100)).value);
  auto prefs = call("print_prefs_get");
  ASSERT_TRUE(prefs.value);
  EXPECT_EQ(prefs.value->at("printers").size(), 2U);
  EXPECT_FALSE(prefs.value->at("printers").contains("Office"));
  // A member given twice is an argument error; nothing announces a change.
  auto twice = call("print_printer_adjust_set", json::object(),
                    R"({"printer":"P","adjust":{"offsetTopMm":1,"offsetTopMm":2,"offsetSideMm":0,"scalePct":100}})");
  EXPECT_EQ(twice.code, "bridge");
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(PrintCommandsTest, ThePageCommandsAnswerFromTheJobMap) {
  // Without an engine and with an engine that does not know the job, asking for the page's HTML
  // gives the same internal error.
  EXPECT_EQ(call("print_job_html", {{"job", "j"}}).code, "internal");
  manage_engine();
  EXPECT_EQ(call("print_job_html", {{"job", "j"}}).code, "internal");
  // Reporting an unknown job as ready is no error and may be repeated. The height is still checked
  // as an argument: null or a missing member is refused.
  EXPECT_EQ(call("print_job_ready", {{"job", "j"}, {"heightMm", 12}}).raw, "null");
  EXPECT_EQ(call("print_job_ready", {{"job", "j"}, {"heightMm", 12}}).raw, "null");
  EXPECT_EQ(call("print_job_ready", {{"job", "j"}, {"heightMm", nullptr}}).code, "bridge");
  EXPECT_EQ(call("print_job_ready", {{"job", "j"}}).code, "bridge");
}

TEST_F(PrintCommandsTest, PrintRunRefusesBeforeAnyPageOpens) {
  // Installed before the first call, so the checks at the end can tell whether any of the refused
  // runs started a browser or registered a job.
  auto engine = manage_engine();
  const json page = {{"widthMm", 210}, {"heightMm", 297}, {"marginTopMm", 12}, {"marginRightMm", 12},
                     {"marginBottomMm", 14}, {"marginLeftMm", 12}};
  // Passes the reading of arguments, where a language is just a text. "fr" is turned down only by
  // the log's own check, after the session has been found.
  const json good_doc = {{"docKind", "invoice"}, {"language", "fr"}, {"paper", "a4"}, {"isCopy", false}};
  auto run = [&](json action, json doc, std::optional<std::string> body = std::nullopt) {
    return call("print_run", {{"html", "<p>x</p>"}, {"page", page}, {"action", std::move(action)}, {"doc", std::move(doc)}},
                std::move(body));
  };
  const json save = {{"kind", "savePdf"}, {"name", "x"}};
  // The arguments are well formed here, so this refusal comes from the missing session.
  EXPECT_EQ(run(save, good_doc).code, "not_authenticated");
  create_finished_clinic();
  json no_copy = good_doc;
  no_copy.erase("isCopy");
  json letter = good_doc;
  letter["docKind"] = "letter";
  EXPECT_EQ(run(save, no_copy).code, "bridge");
  EXPECT_EQ(run(save, letter).code, "bridge");
  EXPECT_EQ(run({{"kind", "fax"}}, good_doc).code, "bridge");
  EXPECT_EQ(run({{"kind", "print"}, {"printer", "P"}, {"copies", 2.5}}, good_doc).code, "bridge");
  const std::string twice =
      R"({"html":"x","page":{"widthMm":1,"widthMm":2,"marginTopMm":0,"marginRightMm":0,"marginBottomMm":0,"marginLeftMm":0},)"
      R"("action":{"kind":"preview"},"doc":{"docKind":"test","language":"en","paper":"a4","isCopy":false}})";
  // Parsing keeps only one of the two widthMm members, so the original text is sent along as the
  // body. The message has to name the argument in which the repeated member was found.
  auto repeated = call("print_run", json::parse(twice), twice);
  EXPECT_EQ(repeated.code, "bridge");
  EXPECT_NE(repeated.message.find("`page`"), std::string::npos);
  // The log's own checks, before the page: nothing opened.
  EXPECT_EQ(run(save, good_doc).code, "invalid_language");
  json bad_paper = good_doc;
  // The language is made valid first, so that the check gets past it and reaches the paper.
  bad_paper["language"] = "ar";
  bad_paper["paper"] = "letter";
  EXPECT_EQ(run({{"kind", "print"}, {"printer", "P"}, {"copies", 1}}, bad_paper).code, "invalid_paper");
  // A page no engine can print is no paper either, whatever the action.
  const json preview = {{"kind", "preview"}};
  const json test_doc = {{"docKind", "test"}, {"language", "en"}, {"paper", "a4"}, {"isCopy", false}};
  struct Bad {
    const char* key;
    json value;
  };
  // The two huge values lie outside the 32-bit range and at the edge of the 64-bit one, and 5e-324
  // is the smallest positive double, so a check that rounds or converts first could let them
  // through. A margin may take at most half of its side: 105.5 exceeds half of 210, and 148.6
  // exceeds half of 297, which is 148.5.
  for (const Bad& b : {Bad{"widthMm", 2147483648.0}, Bad{"widthMm", -9223372036854775807.0 - 1}, Bad{"widthMm", 0.5},
                       Bad{"widthMm", 1000.5}, Bad{"heightMm", 5e-324}, Bad{"heightMm", 1001}, Bad{"marginTopMm", -1},
                       Bad{"marginLeftMm", -0.1}, Bad{"marginRightMm", 105.5}, Bad{"marginBottomMm", 148.6}}) {
    json bad = page;
    bad[b.key] = b.value;
    const auto answer = call("print_run", {{"html", "<p>x</p>"}, {"page", bad}, {"action", preview}, {"doc", test_doc}});
    EXPECT_EQ(answer.code, "invalid_paper") << b.key << " " << b.value.dump();
  }
  // Looked at once after every refused run, since a single page opened by any of them would have
  // left a browser process or a job.
  EXPECT_FALSE(engine->browser_pid());
  EXPECT_EQ(engine->job_count(), 0U);
}

TEST(PageGeometry, TheBoundsThemselvesArePrintable) {
  // The values are width, height, then the top, right, bottom and left margins. On a page of 1 by
  // 1 mm a margin of 0.5 is exactly half a side and still passes, as 500 does on the largest page.
  const PageGeometry smallest{1, 1, 0, 0.5, 0.5, 0};
  const PageGeometry largest{1000, 1000, 500, 500, 500, 500};
  // With no height given there is no half to compare with, so the top and bottom margins are
  // limited to 500, while the side margins stay bound to half the width, 40 of 80. A height of 0
  // is not the same as none and is refused.
  const PageGeometry measured{80, std::nullopt, 500, 40, 500, 40};
  EXPECT_TRUE(page_geometry_in_range(smallest));
  EXPECT_TRUE(page_geometry_in_range(largest));
  EXPECT_TRUE(page_geometry_in_range(measured));
  EXPECT_FALSE(page_geometry_in_range(PageGeometry{80, std::nullopt, 500.5, 0, 0, 0}));
  EXPECT_FALSE(page_geometry_in_range(PageGeometry{80, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vx::app
