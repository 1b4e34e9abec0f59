// Printing through the real program: print pages in the engine's own headless
// Chromium, previews and saved PDFs, prints on the tests' own print service,
// the print log and the last choices they leave, and no browser left behind.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "cups/test_print_server.hpp"
#include "data_fixture.hpp"
#include "running_program.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/chromium.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::testing::TestPrintServer;

constexpr const char* kPin = "2468";

// A document as the interface renders it: page rule, paper and a marker.
std::string document(const std::string& paper, const std::string& marker, const std::string& page_css,
                     const std::string& main_style = "") {
  // The marker stands in the title and in the only paragraph, so text extracted from a PDF tells
  // which document was rendered.
  return "<!doctype html><html lang=\"en\" dir=\"ltr\"><head><title>Doc " + marker +
         "</title><style id=\"vx-print-css\">" + page_css + " body { margin: 0 }</style></head><body><main class=\"" +
         paper + "\" data-paper=\"" + paper + "\" style=\"" + main_style + "\"><p>" + marker + "</p></main></body></html>";
}

// A missing height is sent as an explicit null, which asks the engine to measure the page.
Json geometry(double width, std::optional<double> height, double top, double right, double bottom, double left) {
  return {{"widthMm", width}, {"heightMm", height ? Json(*height) : Json(nullptr)}, {"marginTopMm", top},
          {"marginRightMm", right}, {"marginBottomMm", bottom}, {"marginLeftMm", left}};
}

Json a4() { return geometry(210, 297, 12, 12, 14, 12); }
Json a5() { return geometry(148, 210, 9, 9, 11, 9); }
// Without a height the roll's length comes from its content; with one, the given length is used as
// it is.
Json roll(std::optional<double> height = std::nullopt) { return geometry(80, height, 2, 4, 6, 4); }

Json doc(const std::string& kind, const std::string& paper, Json doc_id = nullptr, const std::string& language = "en") {
  return {{"docKind", kind}, {"docId", doc_id}, {"docNumber", nullptr}, {"patientId", nullptr},
          {"language", language}, {"paper", paper}, {"isCopy", false}, {"details", nullptr}};
}

Json print_args(const std::string& html, Json page, Json action, Json document_ref) {
  return {{"html", html}, {"page", std::move(page)}, {"action", std::move(action)}, {"doc", std::move(document_ref)}};
}

Json printing(const std::string& printer, int copies) { return {{"kind", "print"}, {"printer", printer}, {"copies", copies}}; }

// A command that could not be run gives empty text, and its exit status is not looked at. Callers
// search the text, so a missing tool shows up as a failed expectation.
std::string run_text(const std::vector<std::string>& argv) {
  auto r = vx::platform::run_capture(argv);
  return r ? r->out : std::string();
}

// "<w> x <h> pts" of a PDF file, and its page count.
std::pair<double, double> page_size_pt(const fs::path& pdf) {
  const std::string info = run_text({"pdfinfo", pdf.string()});
  const auto at = info.find("Page size:");
  // Zero sizes stand for "no answer" and fail the size checks of the callers.
  if (at == std::string::npos) return {0, 0};
  double w = 0, h = 0;
  // The label "Page size:" is 10 characters long, so reading starts right after the colon. If the
  // numbers do not parse, both stay 0.
  std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h);
  return {w, h};
}

// Returns -1 when pdfinfo reports no page count, which no expected count can equal.
int page_count(const fs::path& pdf) {
  const std::string info = run_text({"pdfinfo", pdf.string()});
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// A point is 1/72 inch and an inch is 25.4 mm, so 210 mm is about 595.3 points.
constexpr double kPtPerMm = 72.0 / 25.4;

fs::path write_pdf(const fs::path& folder, const std::string& name, const std::string& base64) {
  // Text that does not decode leaves an empty file, on which the later size and text checks fail.
  // The stream is a temporary, closed at the end of its statement, so the file is complete when
  // its path is returned.
  auto bytes = vx::core::base64_decode_with_alphabet(base64, vx::core::Base64Alphabet::Standard, true);
  const fs::path file = folder / name;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes ? bytes->data() : nullptr),
                                              bytes ? static_cast<std::streamsize>(bytes->size()) : 0);
  return file;
}

// Processes whose command line names an engine profile folder under `cache`.
int engine_browsers(const fs::path& cache) {
  // The prefix matches the profile folders of the engine's browsers only within this test's own
  // cache, so browsers of other tests or of the user are not counted.
  const std::string profile = (cache / "quillora" / "print-").string();
  int found = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // One browser may run as several processes that carry the profile path, so the result counts
    // processes. Callers should test for zero or for at least one, not for an exact number.
    const std::string cmdline = read_file(entry.path() / "cmdline");
    if (cmdline.find(profile) != std::string::npos) ++found;
  }
  return found;
}

// Each test gets its own print service, data folder and running program, with the clinic already
// set up. Logs, preferences and printer output therefore start empty, and a test may count entries
// from zero.
class PrintProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the members need no further check
    // there.
    if (::access(vx::platform::kChromiumPath, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    if (!TestPrintServer::available()) GTEST_SKIP() << "cupsd is not installed";
    // LPDEST and PRINTER are cleared below because CUPS clients let them override the default
    // printer, on which the print with an empty printer name depends. This must happen before the
    // program starts and takes over the environment.
    ASSERT_TRUE(printers_.ok());
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
    dialogs_ = root_.path() / "dialogs.json";
    dialog_log_ = root_.path() / "dialogs.log";
    // Both folders must exist before the program is pointed at them. A HOME of its own keeps the
    // user's personal CUPS settings out of the test.
    fs::create_directories(root_.path() / "home");
    fs::create_directories(root_.path() / "tmp");
    app_ = std::make_unique<Running>(root_.path(), std::vector<std::string>{
                                                       "CUPS_SERVER=" + printers_.socket(),
                                                       "HOME=" + (root_.path() / "home").string(),
                                                       "TMPDIR=" + (root_.path() / "tmp").string(),
                                                       "QUILLORA_DIALOGS=" + dialogs_.string(),
                                                       "QUILLORA_DIALOGS_LOG=" + dialog_log_.string(),
                                                   });
    ASSERT_TRUE(app_->ready());
    // Setup leaves the program signed in: the tests print without a login until one of them logs
    // out.
    ASSERT_EQ(app_->post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", kPin)}}).status, 200);
    ASSERT_EQ(app_->post("recovery_skip").status, 200);
  }
  // Replaces the whole script with a JSON array holding one answer per dialog: a path chooses that
  // file, null cancels.
  void script_dialogs(const Json& answers) { std::ofstream(dialogs_) << answers.dump(); }
  // Asks the program how often a document was logged. An error answer has no number in it, so the
  // conversion throws and fails the test.
  int times(const std::string& kind, const std::string& id) {
    return app_->post("print_times", {{"docKind", kind}, {"docId", id}}).body.get<int>();
  }
  Json prefs() { return app_->post("print_prefs_get").body; }

  TestPrintServer printers_;
  TempDir root_;
  fs::path dialogs_;
  fs::path dialog_log_;
  // Declared last and so destroyed first: the program ends while its folder and the print service
  // still exist.
  std::unique_ptr<Running> app_;
};

TEST_F(PrintProcess, PreviewsAnswerTheirPdfAndHeight) {
  // An A4 page: the given height, its size and text.
  auto a4_preview = app_->post("print_run", print_args(document("a4", "MARKER-A4", "@page { size: 210mm 297mm; margin: 12mm 12mm 14mm 12mm; }"),
                                                       a4(), {{"kind", "preview"}}, doc("invoice", "a4", "INV-1")));
  ASSERT_EQ(a4_preview.status, 200) << a4_preview.text;
  EXPECT_EQ(a4_preview.body["heightMm"], 297.0);
  EXPECT_EQ(a4_preview.body["done"], true);
  const fs::path a4_pdf = write_pdf(root_.path(), "a4.pdf", a4_preview.body["pdfBase64"].get<std::string>());
  auto [w, h] = page_size_pt(a4_pdf);
  // The engine works in other units than millimetres, so sizes are compared within half a
  // millimetre.
  EXPECT_NEAR(w / kPtPerMm, 210, 0.5);
  EXPECT_NEAR(h / kPtPerMm, 297, 0.5);
  EXPECT_NE(run_text({"pdftotext", a4_pdf.string(), "-"}).find("MARKER-A4"), std::string::npos);

  // A roll whose main is 500 CSS px: 132.3 + 2 + 6 + 1, rounded up.
  const std::string roll_doc = document("thermal80", "ROLL", "@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; }",
                                        "display:block;height:500px;margin:0;padding:0");
  // Two previews at once answer their own documents.
  const std::string other_doc = document("thermal80", "OTHER", "@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; }",
                                         "display:block;height:500px;margin:0;padding:0");
  // Runs on its own thread so that both requests are open together. The lambda uses locals by
  // reference; measured.get() below waits for it before they can go away.
  auto measured = std::async(std::launch::async, [&] {
    return app_->post("print_run", print_args(roll_doc, roll(), {{"kind", "preview"}}, doc("receipt", "thermal80")));
  });
  auto given = app_->post("print_run", print_args(other_doc, roll(150), {{"kind", "preview"}}, doc("receipt", "thermal80")));
  auto measured_answer = measured.get();
  ASSERT_EQ(measured_answer.status, 200) << measured_answer.text;
  ASSERT_EQ(given.status, 200) << given.text;
  // At 96 CSS px to the inch, 500 px are 132.29 mm; with the margins of 2 and 6 and the extra 1
  // that makes 141.29, rounded up to 142. The other document has the same 500 px, yet answers 150:
  // a given height is not measured again.
  EXPECT_EQ(measured_answer.body["heightMm"], 142.0);
  EXPECT_EQ(given.body["heightMm"], 150.0);
  struct Expected {
    Answer* answer;
    double height;
    const char* text;
    const char* not_text;
  };
  // Each PDF must hold its own marker and lack the other one, which shows pages mixed up between
  // the two requests. The file roll.pdf is overwritten on each turn.
  for (const Expected& e : {Expected{&measured_answer, 142.0, "ROLL", "OTHER"}, Expected{&given, 150.0, "OTHER", "ROLL"}}) {
    const fs::path pdf = write_pdf(root_.path(), "roll.pdf", e.answer->body["pdfBase64"].get<std::string>());
    auto [rw, rh] = page_size_pt(pdf);
    EXPECT_NEAR(rw / kPtPerMm, 80, 0.5);
    EXPECT_NEAR(rh / kPtPerMm, e.height, 0.5);
    const std::string text = run_text({"pdftotext", pdf.string(), "-"});
    EXPECT_NE(text.find(e.text), std::string::npos);
    EXPECT_EQ(text.find(e.not_text), std::string::npos);
  }
  // A preview is never logged.
  EXPECT_EQ(times("invoice", "INV-1"), 0);
  // The previews also leave no last choice behind, although each named a paper.
  EXPECT_EQ(prefs(), Json::parse(R"({"last":{},"printers":{}})"));

  // The engine's browser goes with the program.
  EXPECT_GE(engine_browsers(root_.path() / "cache"), 1);
  EXPECT_EQ(app_->stop(), 0);
  // Zero means something only because the same search found at least one process before the stop.
  EXPECT_EQ(engine_browsers(root_.path() / "cache"), 0);
}

TEST_F(PrintProcess, SavedPdfsAndPrintsAreLogged) {
  const std::string page_css = "@page { size: 148mm 210mm; margin: 9mm; }";
  // Saved where the dialog says; the suggested names are cleaned.
  script_dialogs({(root_.path() / "receipt.pdf").string(), nullptr, nullptr, nullptr});
  // The first scripted answer is a path and the nulls cancel. Two nulls serve the cancelled saves
  // below; the last is left for the French request, which would use it up if it wrongly opened a
  // dialog.
  auto saved = app_->post("print_run", print_args(document("a5", "SAVED", page_css), a5(),
                                                  {{"kind", "savePdf"}, {"name", "a:b*c"}, {"title", "Save the receipt as PDF"}},
                                                  doc("receipt", "a5", "R-1")));
  ASSERT_EQ(saved.status, 200) << saved.text;
  // The PDF went to the chosen file, so the answer does not carry it a second time.
  EXPECT_EQ(saved.body, Json::parse(R"({"pdfBase64":null,"done":true,"heightMm":210.0})"));
  EXPECT_NE(run_text({"pdftotext", (root_.path() / "receipt.pdf").string(), "-"}).find("SAVED"), std::string::npos);
  // Saving remembers the paper with a null printer. This differs from the empty name further down,
  // which stands for the default printer.
  EXPECT_EQ(prefs()["last"]["receipt"], Json::parse(R"({"printer":null,"paper":"a5"})"));
  EXPECT_EQ(times("receipt", "R-1"), 1);

  // Cancelled: nothing written, nothing logged.
  for (const char* name : {"report.pdf.txt", "\t"}) {
    // These saves use their own document id, so the count of zero below is not disturbed by the
    // saved R-1.
    auto cancelled = app_->post("print_run", print_args(document("a5", "C", page_css), a5(),
                                                        {{"kind", "savePdf"}, {"name", name}}, doc("receipt", "a5", "R-2")));
    EXPECT_EQ(cancelled.body, Json::parse(R"({"pdfBase64":null,"done":false,"heightMm":210.0})")) << cancelled.text;
  }
  EXPECT_EQ(times("receipt", "R-2"), 0);
  // Read after the three dialogs and kept, so that the refused request can be compared against it.
  const std::string log = read_file(dialog_log_);
  // The dialog carries the title the interface gave, and none when it gave none.
  EXPECT_EQ(Json::parse(log.substr(0, log.find('\n'))).at("title"), "Save the receipt as PDF");
  // The quotes make the search match a whole JSON string, not just the tail of a longer name.
  for (const char* name : {"\"a_b_c.pdf\"", "\"report.pdf.txt.pdf\"", "\"_.pdf\""}) {
    EXPECT_NE(log.find(name), std::string::npos) << name << " in " << log;
  }
  // A language the log refuses is refused before any dialog.
  auto french = app_->post("print_run", print_args(document("a5", "F", page_css), a5(),
                                                   {{"kind", "savePdf"}, {"name", "fr"}}, doc("receipt", "a5", "R-3", "fr")));
  EXPECT_EQ(french.code(), "invalid_language");
  // An unchanged log proves that the refusal came before the dialog and not after it.
  EXPECT_EQ(read_file(dialog_log_), log);

  // Printed: copies as repeated pages, one row, the last printer remembered.
  const std::string a4_css = "@page { size: 210mm 297mm; margin: 12mm; }";
  auto printed = app_->post("print_run", print_args(document("a4", "P", a4_css), a4(), printing("quillora-test", 3),
                                                    doc("invoice", "a4", "INV-9")));
  ASSERT_EQ(printed.status, 200) << printed.text;
  EXPECT_EQ(printed.body, Json::parse(R"({"pdfBase64":null,"done":true,"heightMm":297.0})"));
  // The three copies are in the printed document itself, and the print service's page log must
  // agree with that total.
  EXPECT_EQ(page_count(printers_.output("quillora-test")), 3);
  EXPECT_NE(read_file(printers_.log("page_log")).find("total 3"), std::string::npos);
  EXPECT_EQ(times("invoice", "INV-9"), 1);
  EXPECT_EQ(prefs()["last"]["invoice"], Json::parse(R"({"printer":"quillora-test","paper":"a4"})"));

  // Copies brought into 1..99; the empty name is the default printer.
  for (auto [copies, pages] : {std::pair{0, 1}, std::pair{150, 99}}) {
    auto r = app_->post("print_run", print_args(document("a4", "P", a4_css), a4(), printing("office", copies),
                                                doc("invoice", "a4", "INV-C")));
    ASSERT_EQ(r.status, 200) << r.text;
    // The output holds the latest print only: after the run of one page, the count is 99 and not
    // 100.
    EXPECT_EQ(page_count(printers_.output("office")), pages);
  }
  // Without this, the output of the three-copy print would still be there and could be taken for
  // the new one. If the default printer writes nothing, the size below reads as zero.
  fs::remove(printers_.output("quillora-test"));
  auto on_default = app_->post("print_run", print_args(document("a5", "D", page_css), a5(), printing("", 1),
                                                       doc("receipt", "a5", "R-D")));
  ASSERT_EQ(on_default.status, 200) << on_default.text;
  auto [w, h] = page_size_pt(printers_.output("quillora-test"));
  // A5 is 148 by 210 mm, which is 419.5 by 595.3 points.
  EXPECT_NEAR(w, 420, 1);
  EXPECT_NEAR(h, 595, 1);
  // The empty name is remembered as given, not as the printer it led to, so a later change of the
  // default printer is followed.
  EXPECT_EQ(prefs()["last"]["receipt"], Json::parse(R"({"printer":"","paper":"a5"})"));

  // A measured roll prints on its own length.
  const std::string roll_doc = document("thermal80", "R", "@page { size: 80mm 297mm; margin: 2mm 4mm 6mm 4mm; }",
                                        "display:block;height:500px;margin:0;padding:0");
  auto rolled = app_->post("print_run", print_args(roll_doc, roll(), printing("office", 1), doc("receipt", "thermal80")));
  ASSERT_EQ(rolled.status, 200) << rolled.text;
  auto [rw, rh] = page_size_pt(printers_.output("office"));
  EXPECT_NEAR(rw / kPtPerMm, 80, 1);
  // The length is the measured 142 mm, not the 297 mm named in the document's own page rule.
  EXPECT_NEAR(rh / kPtPerMm, 142, 1);

  // Printers that cannot print: an error, no row.
  for (auto [printer, code] : {std::pair{"quillora-stopped", "printer_unavailable"}, std::pair{"no-such", "printer_unavailable"},
                               std::pair{"quillora-broken", "print_failed"}}) {
    // The three failures share one document id, so a single count of zero afterwards covers them
    // all.
    auto r = app_->post("print_run", print_args(document("a4", "X", a4_css), a4(), printing(printer, 1),
                                                doc("invoice", "a4", "INV-X")));
    EXPECT_EQ(r.code(), code) << printer << " " << r.text;
  }
  EXPECT_EQ(times("invoice", "INV-X"), 0);
  auto queued = vx::platform::run_capture({"lpstat", "-h", printers_.socket(), "-o"});
  ASSERT_TRUE(queued);
  // The exit status is needed beside the empty output: an lpstat that failed would also list no
  // jobs. Together they show that the failed prints left nothing in the queue.
  EXPECT_EQ(queued->exit_status, 0);
  EXPECT_EQ(queued->out, "");
}

// Twenty adjustments and a print change the stored preferences at the same time. If one of them
// wrote back an older copy, entries of the others would be lost, and the counts at the end would
// fall short.
TEST_F(PrintProcess, ConcurrentAdjustmentsAndAPrintKeepEveryEntry) {
  std::vector<std::future<Answer>> sent;
  for (int i = 0; i < 20; ++i) {
    // The futures are kept in the vector because a discarded std::async future waits in its
    // destructor, which would send the requests one after another. The index is captured by value
    // since the loop goes on changing it.
    sent.push_back(std::async(std::launch::async, [this, i] {
      return app_->post("print_printer_adjust_set",
                        {{"printer", "P" + std::to_string(i)}, {"adjust", {{"offsetTopMm", 1}, {"offsetSideMm", 0}, {"scalePct", 100}}}});
    }));
  }
  auto printed = app_->post("print_run", print_args(document("a4", "P", "@page { size: 210mm 297mm; margin: 12mm; }"), a4(),
                                                    printing("office", 1), doc("test", "a4")));
  EXPECT_EQ(printed.status, 200) << printed.text;
  // Waiting for every answer here ensures that the preferences below are read after the last
  // write.
  for (auto& f : sent) EXPECT_EQ(f.get().status, 200);
  const Json stored = prefs();
  EXPECT_EQ(stored["printers"].size(), 20U);
  // The print adds the one entry here, under its document kind "test".
  EXPECT_EQ(stored["last"].size(), 1U);

  // Without a session nothing reaches the print service.
  ASSERT_EQ(app_->post("auth_logout").status, 200);
  // Taken after the logout and before the refused calls, so any request they made to the print
  // service would lengthen this log.
  const std::string access_before = read_file(printers_.log("access_log"));
  EXPECT_EQ(app_->post("printers_list").code(), "not_authenticated");
  EXPECT_EQ(app_->post("print_run", print_args("<p>x</p>", a4(), printing("office", 1), doc("test", "a4"))).code(),
            "not_authenticated");
  EXPECT_EQ(read_file(printers_.log("access_log")), access_before);
}

}  // namespace
}  // namespace vx::app
