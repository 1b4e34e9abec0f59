// reimport_pick and reimport_apply over the real program: an untouched export
// changes nothing, an edited copy is previewed and applied with its progress
// events, and the import session keeps its analysis through a refused pick,
// is emptied by an apply and is closed to a locked session.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "temp_dir.hpp"
#include "vx/xlsx/workbook_reader.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
namespace fs = std::filesystem;

// Gives the exact data text of one progress event, so that events compare as plain strings. The
// key order and the missing spaces matter: step(200, 450) is
// {"done":200,"job":"reimport","total":450}.
std::string step(int done, int total) {
  return R"({"done":)" + std::to_string(done) + R"(,"job":"reimport","total":)" + std::to_string(total) + "}";
}

// A read workbook written again as a spreadsheet program would save it:
// the same sheets and cells, "_meta" kept as its pairs.
void save_again(const vx::xlsx::ReadWorkbook& book, const fs::path& to) {
  namespace out = vx::xlsx::output;
  vx::xlsx::OutputWorkbook again;
  for (const auto& sheet : book.sheets) {
    if (sheet.name == "_meta") {
      // Row 0 is the header of the pairs and is skipped. Each later row must hold text in its
      // first two cells, as std::get throws on any other cell type.
      for (std::size_t r = 1; r < sheet.rows.size(); ++r)
        again.meta.emplace_back(std::get<vx::xlsx::Text>(sheet.rows[r][0]).text,
                                std::get<vx::xlsx::Text>(sheet.rows[r][1]).text);
      // The pairs travel in again.meta, so "_meta" must not be added to the sheets as well.
      continue;
    }
    vx::xlsx::OutputSheet s;
    s.name = sheet.name;
    std::size_t width = 1;
    // The widest row sets the column count, not the header alone, so a data row longer than the
    // header still has a column for each of its cells.
    for (const auto& row : sheet.rows) width = std::max(width, row.size());
    // These labels ("c0", "c1" and so on) are placeholders. The header loop below replaces one
    // only where the header cell is text.
    for (std::size_t c = 0; c < width; ++c) s.columns.push_back({"c" + std::to_string(c), 12, c == 0, {}});
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      std::vector<vx::xlsx::OutputCell> cells;
      for (const auto& cell : sheet.rows[r]) {
        // Each cell type is mapped to its output twin. Whatever matches none of them becomes an
        // empty cell instead of being dropped, because a dropped cell would move the rest of the
        // row one column to the left.
        if (const auto* t = std::get_if<vx::xlsx::Text>(&cell)) cells.push_back(out::Text{t->text});
        else if (const auto* n = std::get_if<vx::xlsx::Number>(&cell)) cells.push_back(out::Number{n->value});
        else if (const auto* b = std::get_if<vx::xlsx::Bool>(&cell)) cells.push_back(out::Bool{b->value});
        else if (const auto* d = std::get_if<vx::xlsx::Date>(&cell)) cells.push_back(out::DateTime{d->year, d->month, d->day, d->seconds});
        else cells.push_back(out::Empty{});
      }
      s.rows.push_back(std::move(cells));
    }
    // The header row comes from the column labels.
    for (std::size_t c = 0; c < sheet.rows[0].size(); ++c)
      if (const auto* t = std::get_if<vx::xlsx::Text>(&sheet.rows[0][c])) s.columns[c].label = t->text;
    again.sheets.push_back(std::move(s));
  }
  auto bytes = vx::xlsx::write_xlsx(again);
  // A failed ASSERT leaves only this helper, not the calling test. The file is then not written,
  // and the caller goes on without it.
  ASSERT_TRUE(bytes);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a caller hands the path to the program.
  std::ofstream(to, std::ios::binary) << *bytes;
}

// The export at `from` with `count` new patients (a name and a mobile each)
// on its patients sheet, saved again at `to`.
void save_with_new_patients(const fs::path& from, int count, const fs::path& to) {
  auto book = vx::xlsx::read_workbook(from);
  ASSERT_TRUE(book);
  for (auto& sheet : book->sheets) {
    if (sheet.name != "patients") continue;
    for (int i = 0; i < count; ++i) {
      // Only two of the 15 cells are filled. The id in cell 0 stays unset, and the previews count
      // such rows as patients to create.
      vx::xlsx::Row row(15);
      row[4] = vx::xlsx::Text{"Patient " + std::to_string(i)};
      // Starting from 10000000 keeps the number at eleven digits and different for each patient: i
      // = 0 gives 01010000000 and i = 4999 gives 01010004999.
      row[8] = vx::xlsx::Text{"010" + std::to_string(10000000 + i)};
      sheet.rows.push_back(std::move(row));
    }
  }
  save_again(*book, to);
}

// A new clinic on the running program, past its recovery sheet.
void set_up_clinic(Running& app) {
  // These ASSERTs return from the helper alone, which is why the tests call it inside
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "2468")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
}

// One program and one import session run through the whole test, so the order of the calls is part
// of it: each apply answers for what the last accepted pick left behind, and each pick takes the
// next path from the dialog script.
TEST(ReimportProcess, PickPreviewApplyAndTheSession) {
  TempDir root;
  ScriptedDialogs dialogs(root.path());
  Running app(root.path(), {"QUILLORA_DIALOGS=" + (root.path() / "dialogs.json").string(),
                            "QUILLORA_DIALOGS_LOG=" + (root.path() / "dialogs.log").string()});
  ASSERT_NO_FATAL_FAILURE(set_up_clinic(app));
  // The event stream is opened before any work starts, so that the progress of the first jobs is
  // not missed.
  auto events = app.events();
  ASSERT_TRUE(events->open());
  // The same answer is expected twice: before anything was analysed, and again after a successful
  // apply.
  const std::string not_analyzed = R"({"code":"import_not_analyzed","message":"validation failed: import_not_analyzed"})";
  EXPECT_EQ(app.post("reimport_apply").text, not_analyzed);

  const fs::path dir = root.path() / "out";
  fs::create_directories(dir);
  const fs::path plain = dir / "plain.xlsx";
  {
    // A well-formed workbook with one sheet and no meta pairs. It can be read, so its refusal is
    // about not being an export and not about a broken file.
    vx::xlsx::OutputWorkbook other;
    other.sheets.push_back({"Sheet1", {{"name", 12, false, {}}}, {{vx::xlsx::output::Text{"x"}}}, false});
    std::ofstream(plain, std::ios::binary) << *vx::xlsx::write_xlsx(other);
  }
  // The answers are used up in order: the export's save path, a closed dialog (null), the
  // untouched export, the foreign workbook, the edited copy. The last file does not exist yet; it
  // is written just before the pick that opens it.
  dialogs.script(Json::array({(dir / "clinic.xlsx").string(), nullptr, (dir / "clinic.xlsx").string(), plain.string(),
                              (dir / "edited.xlsx").string()}));
  ASSERT_EQ(app.post("export_run", {{"labels", Json::object()}, {"rtl", true}, {"title", "Save"}}).status, 200);
  // Takes the export's own progress off the stream, so that the checks below see only events of
  // the re-import.
  progress_of(*events);

  // A closed dialog is no error: the answer is null, and no analysis starts, so no progress event
  // follows.
  EXPECT_EQ(app.post("reimport_pick", {{"title", "Open the export"}}).text, "null");
  EXPECT_TRUE(progress_of(*events, std::chrono::milliseconds(300)).empty());

  auto untouched = app.post("reimport_pick", {{"title", "Open the export"}});
  ASSERT_EQ(untouched.status, 200) << untouched.text;
  EXPECT_EQ(untouched.body.at("fileName"), "clinic.xlsx");
  EXPECT_EQ(untouched.body.at("create"), 0);
  EXPECT_EQ(untouched.body.at("update"), 0);
  EXPECT_EQ(untouched.body.at("errors"), 0);
  EXPECT_EQ(untouched.body.at("blocked"), nullptr);
  EXPECT_EQ(untouched.body.at("sheets").size(), 14u);
  // The raw text is compared as well, because the parsed body would not show a change in the order
  // of the fields.
  EXPECT_TRUE(untouched.text.starts_with(R"({"fileName":"clinic.xlsx","sheets":[{"key":"patients","name":"patients","create":0,"update":0,"unchanged":0,"protected":0,"errors":0,"notHere":0},)"))
      << untouched.text;
  std::vector<std::string> want;
  // The analysis reports from 0 to 13 inclusive, which makes 14 events, the first one before
  // anything is done.
  for (int i = 0; i <= 13; ++i) want.push_back(step(i, 13));
  EXPECT_EQ(progress_of(*events), want);

  // Not an export: refused, and the re-import session stays.
  EXPECT_EQ(app.post("reimport_pick", {{"title", "Open the export"}}).code(), "import_not_our_export");
  // This applies the analysis of the untouched export, which shows that the refused pick in
  // between did not replace it. With no row to write there is no progress event either.
  auto nothing = app.post("reimport_apply");
  EXPECT_EQ(nothing.text, R"({"created":0,"updated":0})");
  EXPECT_TRUE(progress_of(*events, std::chrono::milliseconds(300)).empty());
  // A successful apply emptied the session.
  EXPECT_EQ(app.post("reimport_apply").text, not_analyzed);

  // An edited copy: 450 new patients.
  save_with_new_patients(dir / "clinic.xlsx", 450, dir / "edited.xlsx");
  auto edited = app.post("reimport_pick", {{"title", "Open the export"}});
  ASSERT_EQ(edited.status, 200) << edited.text;
  EXPECT_EQ(edited.body.at("create"), 450);
  EXPECT_EQ(edited.body.at("errors"), 0) << edited.text;
  // Clears the events of the analysis, so that the list compared after the apply holds the apply's
  // events alone.
  progress_of(*events);
  auto applied = app.post("reimport_apply");
  ASSERT_EQ(applied.status, 200) << applied.text;
  EXPECT_EQ(applied.text, R"({"created":450,"updated":0})");
  // The write reports after every 200 rows and once more at the end: 450 rows give 200, 400 and
  // 450.
  EXPECT_EQ(progress_of(*events), (std::vector<std::string>{step(200, 450), step(400, 450), step(450, 450)}));
  auto search = app.post("audit_list", {{"filter", {{"tbl", "import"}}}});
  ASSERT_EQ(search.status, 200) << search.text;
  // Both shapes of the answer are accepted, a bare array or an object with "entries".
  const Json& entries = search.body.is_array() ? search.body : search.body.at("entries");
  // Two applies succeeded, but there is one entry: the apply that created and updated nothing left
  // none.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("newValue").get<std::string>(),
            R"({"created":450,"file":"edited.xlsx","sheets":[{"created":450,"sheet":"patients","updated":0}],"updated":0})");

  // Locked: no dialog.
  const auto asked = dialogs.requests().size();
  ASSERT_EQ(app.post("auth_lock").status, 200);
  EXPECT_EQ(app.post("reimport_pick", {{"title", "Open the export"}}).code(), "locked");
  EXPECT_EQ(app.post("reimport_apply").code(), "locked");
  // The count was taken before the lock, so an equal count shows that the refused pick was turned
  // away before its dialog opened.
  EXPECT_EQ(dialogs.requests().size(), asked);
  // Request 0 was the export's save dialog, so request 1 is the first pick.
  EXPECT_EQ(dialogs.requests()[1].at("routine"), "ask_open_path");
  // The clinic speaks Arabic: so does the file type's name, as the title does.
  EXPECT_EQ(dialogs.requests()[1].at("filters").dump(), R"([{"name":"مصنف Excel","extensions":["xlsx"]}])");
}

// Another window's import_cancel while 5,000 new patients are written: the
// write stops at its next check and rolls back, the cancel empties the
// session, and the clinic holds none of the rows.
TEST(ReimportProcess, ACancelDuringALargeApplyWritesNothing) {
  TempDir root;
  ScriptedDialogs dialogs(root.path());
  Running app(root.path(), {"QUILLORA_DIALOGS=" + (root.path() / "dialogs.json").string(),
                            "QUILLORA_DIALOGS_LOG=" + (root.path() / "dialogs.log").string()});
  ASSERT_NO_FATAL_FAILURE(set_up_clinic(app));
  auto events = app.events();
  ASSERT_TRUE(events->open());
  const fs::path dir = root.path() / "out";
  fs::create_directories(dir);
  // The third path is for a second export at the end, which is used to count what the clinic
  // really holds.
  dialogs.script(Json::array({(dir / "clinic.xlsx").string(), (dir / "edited.xlsx").string(),
                              (dir / "after.xlsx").string()}));
  ASSERT_EQ(app.post("export_run", {{"labels", Json::object()}, {"rtl", true}, {"title", "Save"}}).status, 200);
  save_with_new_patients(dir / "clinic.xlsx", 5000, dir / "edited.xlsx");
  auto picked = app.post("reimport_pick", {{"title", "Open the export"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  ASSERT_EQ(picked.body.at("create"), 5000);
  progress_of(*events);

  Answer applied;
  // The post blocks until the apply has answered, so it needs a thread of its own while this one
  // reads events and sends the cancel. The answer is written by that thread and may be read only
  // after the join.
  std::thread apply([&] { applied = app.post("reimport_apply"); });
  // The cancel goes out once the write has begun: at its first progress event.
  bool cancelled = false;
  // The loop also ends when no event comes within 60 seconds. The flag then stays false and fails
  // the test after the join.
  while (auto e = events->next(std::chrono::seconds(60))) {
    // Name and data must both match, so the cancel goes out after the first 200 of the 5000 rows,
    // with most of the write still ahead.
    if (e->name != "job-progress" || e->data != step(200, 5000)) continue;
    EXPECT_EQ(app.post("import_cancel").text, "null");
    cancelled = true;
    break;
  }
  // The join has to come before the next ASSERT: a fatal failure returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  apply.join();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(applied.text, R"({"code":"import_cancelled","message":"validation failed: import_cancelled"})");
  // Raising the cancel counter alone, as ReimportCancel does, keeps the analysis. The
  // import_cancel command also drops it, so this second apply finds nothing.
  EXPECT_EQ(app.post("reimport_apply").code(), "import_not_analyzed");
  auto audit = app.post("audit_list", {{"filter", {{"tbl", "import"}}}});
  ASSERT_EQ(audit.status, 200) << audit.text;
  EXPECT_TRUE((audit.body.is_array() ? audit.body : audit.body.at("entries")).empty()) << audit.text;
  auto after = app.post("export_run", {{"labels", Json::object()}, {"rtl", true}, {"title", "Save"}});
  ASSERT_EQ(after.status, 200) << after.text;
  const Json& sheets = after.body.at("summary").at("sheets");
  ASSERT_FALSE(sheets.empty());
  // The key is checked first, so that the row count below is known to be that of the patients. The
  // clinic had none before, so 0 means that not even the first 200 rows stayed.
  EXPECT_EQ(sheets[0].at("key"), "patients");
  EXPECT_EQ(sheets[0].at("rows"), 0) << after.text;
}

// The clinic exports, changes one patient's phone and note in the program,
// and edits only the other patient's name in the workbook: the preview
// updates the other patient and names the first one's two columns, and the
// apply leaves them as the program has them.
TEST(ReimportProcess, ChangesMadeAfterTheExportAreNamedNotReverted) {
  TempDir root;
  ScriptedDialogs dialogs(root.path());
  Running app(root.path(), {"QUILLORA_DIALOGS=" + (root.path() / "dialogs.json").string(),
                            "QUILLORA_DIALOGS_LOG=" + (root.path() / "dialogs.log").string()});
  ASSERT_NO_FATAL_FAILURE(set_up_clinic(app));
  const auto create = [&](const char* name, const char* phone, const char* notes) {
    auto made = app.post("patients_create", {{"input", {{"nameEn", name}, {"phones", {{{"number", phone}}}}, {"notes", notes}}}});
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a lambda that returns a
    // value. An answer without an id gives an empty string.
    EXPECT_EQ(made.status, 200) << made.text;
    return made.body.value("id", std::string());
  };
  // Both patients are made before the export, so each has a row with an id in the workbook.
  const std::string changed_here = create("Hany Fouad", "01000000102", "Old note");
  const std::string renamed_there = create("Rana Samir", "01000000103", "");
  const fs::path dir = root.path() / "out";
  fs::create_directories(dir);
  dialogs.script(Json::array({(dir / "clinic.xlsx").string(), (dir / "edited.xlsx").string()}));
  ASSERT_EQ(app.post("export_run", {{"labels", Json::object()}, {"rtl", true}, {"title", "Save"}}).status, 200);

  // The name is sent unchanged; only the phone and the note now differ from the exported row.
  auto update = app.post("patients_update", {{"id", changed_here},
                                             {"input", {{"nameEn", "Hany Fouad"},
                                                        {"phones", {{{"number", "01222222102"}}}},
                                                        {"notes", "Allergic to latex"}}}});
  ASSERT_EQ(update.status, 200) << update.text;
  auto book = vx::xlsx::read_workbook(dir / "clinic.xlsx");
  ASSERT_TRUE(book);
  // Stays 0 if the patient is not found, which no data row can have as its number.
  std::uint32_t changed_row = 0;
  for (auto& sheet : book->sheets) {
    if (sheet.name != "patients") continue;
    for (std::size_t r = 1; r < sheet.rows.size(); ++r) {
      const auto* id = std::get_if<vx::xlsx::Text>(&sheet.rows[r][0]);
      // Cell 0 is the id and cell 4 the English name. This is the only cell edited in the
      // workbook.
      if (id && id->text == renamed_there) sheet.rows[r][4] = vx::xlsx::Text{"Rana Samir Adel"};
      // Sheet rows are counted from 1 with the header as row 1, so the first patient, at index 1,
      // is row 2.
      if (id && id->text == changed_here) changed_row = static_cast<std::uint32_t>(r + 1);
    }
  }
  ASSERT_NE(changed_row, 0u);
  // The other patient's row is saved with the phone and note it had at the export. Writing them
  // back would undo the update made in the program.
  save_again(*book, dir / "edited.xlsx");

  auto picked = app.post("reimport_pick", {{"title", "Open the export"}});
  ASSERT_EQ(picked.status, 200) << picked.text;
  // The two patients are counted apart: the renamed one as an update, the one changed in the
  // program as kept. Such a row is named as an issue but is not an error, so it does not add to
  // the error count.
  EXPECT_EQ(picked.body.at("update"), 1) << picked.text;
  EXPECT_EQ(picked.body.at("errors"), 0) << picked.text;
  EXPECT_EQ(picked.body.at("kept"), 1) << picked.text;
  const std::string issues = R"("issues":[{"sheet":"patients","row":)" + std::to_string(changed_row) +
                             R"(,"code":"changed_since_export","column":"phones,notes"}])";
  EXPECT_NE(picked.text.find(issues), std::string::npos) << picked.text;
  auto applied = app.post("reimport_apply");
  EXPECT_EQ(applied.text, R"({"created":0,"updated":1})");
  auto kept = app.post("patients_get", {{"id", changed_here}});
  ASSERT_EQ(kept.status, 200) << kept.text;
  EXPECT_EQ(kept.body.at("notes"), "Allergic to latex");
  // The number comes back in international form, with +20 in place of the leading 0. The exported
  // 01000000102 would have read +201000000102.
  EXPECT_EQ(kept.body.at("phones").at(0).at("e164"), "+201222222102") << kept.text;
  EXPECT_EQ(app.post("patients_get", {{"id", renamed_there}}).body.at("nameEn"), "Rana Samir Adel");
}

}  // namespace
}  // namespace vx::app
