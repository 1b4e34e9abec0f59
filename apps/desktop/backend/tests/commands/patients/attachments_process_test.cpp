// Attachments and merging through the real program over its loopback
// transport, with scripted dialogs: the requests the dialogs receive, special
// files refused without an endless read, a TIFF too large to decode, raw
// bytes for the viewer, the missing-file fetch, and the tables a merge names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "tiff_sample.hpp"
#include "data_fixture.hpp"
#include "refused_files.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;
namespace fs = std::filesystem;

// Starts the program in a temporary directory and walks one patient's attachments from a refused
// file to a merge, speaking to it only through posted commands and its event stream. Dialog
// answers go in through one file and the dialog requests come back through another. The steps
// build on each other: the refused files must leave an empty list, the two added files supply the
// ids used later, and trashing one of them decides how many attachments the merge moves.
TEST(AttachmentsProcess, DialogsSpecialFilesPreviewsFetchAndMergeOverTheTransport) {
  TempDir root;
  const fs::path queue = root.path() / "dialogs.json";
  const fs::path log = root.path() / "dialogs.log";
  // Both paths are handed over as environment settings at start, while the answers file is
  // rewritten between commands.
  Running app(root.path(), {"QUILLORA_DIALOGS=" + queue.string(), "QUILLORA_DIALOGS_LOG=" + log.string()});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  // The temporary stream closes at the end of the statement, so the answers are on disk before the
  // next command is posted. Opening it also truncates the file, so each call replaces the previous
  // script. The outer array holds one entry per dialog: [["a","b"]] is a single dialog answered
  // with two paths.
  auto script = [&](const Json& answers) { std::ofstream(queue) << answers.dump(); };
  // Reads the whole log again on every call, one JSON object per line, so back() is the latest
  // request. Parsing as ordered_json keeps the member order for the exact text comparisons.
  auto requests = [&] {
    std::vector<nlohmann::ordered_json> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::ordered_json::parse(line));
    return lines;
  };

  // Both patients have 01001234567, which makes them look alike and gives the merge an open pair
  // to deal with. Only the second has 01111111111, the one number the merge has to move.
  const std::string mona =
      app.post("patients_create", {{"input", {{"nameEn", "Mona"}, {"phones", {{{"number", "01001234567"}}}}}}}).body.at("id");
  const std::string other =
      app.post("patients_create", {{"input", {{"nameEn", "Mona K"}, {"phones", {{{"number", "01001234567"}}, {{"number", "01111111111"}}}}}}})
          .body.at("id");
  const fs::path files = root.path() / "files";
  fs::create_directories(files);
  // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
  // here, so a plain open in the program would hang the command instead of answering it.
  ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0600), 0);
  ASSERT_TRUE(make_socket_file(files / "socket"));

  // Special files: refused at once, nothing stored.
  for (const std::string special : {(files / "socket").string(), (files / "pipe").string()}) {
    SCOPED_TRACE(special);
    script(Json::array({special}));
    auto refused = app.post("attachments_add", {{"patientId", other}, {"title", "Add files"}});
    EXPECT_EQ(refused.code(), "file_unreadable") << refused.text;
  }
  // An empty list here also means the count of two further down comes from the next command alone.
  EXPECT_EQ(app.post("attachments_list", {{"patientId", other}}).text, "[]");
  EXPECT_EQ(requests().back().dump(), R"({"routine":"ask_open_paths","title":"Add files","defaultName":null,"filters":[]})");

  // A TIFF declaring 20,000 x 20,000 pixels and a PDF.
  auto huge = vx::imaging::testing::make_tiff({.width = 20000, .height = 20000, .samples = 1, .with_pixels = false});
  // The header declares 400 million pixels but the sample carries none of them, so the file stays
  // small while its stated size is what the program has to judge.
  std::ofstream(files / "huge.tif", std::ios::binary).write(reinterpret_cast<const char*>(huge.data()), static_cast<std::streamsize>(huge.size()));
  std::ofstream(files / "report.pdf") << "%PDF-1.4 report";
  script(Json::array({Json::array({(files / "huge.tif").string(), (files / "report.pdf").string()})}));
  auto added = app.post("attachments_add", {{"patientId", other}, {"title", "Add files"}});
  // The command answers the number of files added, as bare JSON.
  ASSERT_EQ(added.text, "2");
  auto listed = app.post("attachments_list", {{"patientId", other}}).body;
  ASSERT_EQ(listed.size(), 2u);
  std::string pdf_id;
  // The files are told apart by title, which is the file name without its extension, so the test
  // doesn't depend on the order of two rows added by one command. The oversized TIFF is still
  // stored, but as "other".
  for (const auto& a : listed) {
    if (a.at("title") == "huge") { EXPECT_EQ(a.at("kind"), "other"); }
    if (a.at("title") == "report") pdf_id = a.at("id");
  }
  auto bytes = app.post("attachment_read", {{"id", pdf_id}});
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.text, "%PDF-1.4 report");
  // A null entry stands for a dialog closed without a choice. The command then answers false
  // instead of an error, having proposed the original file name with its extension.
  script(Json::array({nullptr}));
  EXPECT_EQ(app.post("attachment_save_copy", {{"id", pdf_id}}).text, "false");
  EXPECT_EQ(requests().back().dump(), R"({"routine":"ask_save_path","title":"","defaultName":"report.pdf","filters":[]})");

  // The missing-file fetch: the kind, then a trashed record.
  EXPECT_EQ(app.post("blob_fetch", {{"kind", "attachment"}, {"id", pdf_id}}).code(), "sync_not_configured");
  // The same id under the kind "attachment" got as far as the sync setup; under this kind no
  // record is found at all.
  EXPECT_EQ(app.post("blob_fetch", {{"kind", "Image"}, {"id", pdf_id}}).code(), "not_found");
  const std::string huge_id = listed[0].at("title") == "huge" ? listed[0].at("id") : listed[1].at("id");
  ASSERT_EQ(app.post("attachment_delete", {{"id", huge_id}}).status, 200);
  // This record answered to the same kind before it was trashed. Getting not_found rather than
  // sync_not_configured shows that the record is looked up before the sync setup is considered.
  EXPECT_EQ(app.post("blob_fetch", {{"kind", "attachment"}, {"id", huge_id}}).code(), "not_found");

  // A merge moving a phone, an attachment and the open pair.
  auto events = app.events();
  ASSERT_TRUE(events->open());
  // Throws away what the earlier commands announced, so the topics read below belong to the merge.
  // The stream has to be open before the merge is posted.
  events->drain();
  Json choices = Json::object();
  for (const char* k : {"nameAr", "nameEn", "gender", "dateOfBirth", "nationalId", "address", "categoryId", "notes"})
    choices[k] = "survivor";
  auto merged = app.post("merge_patients", {{"survivorId", mona}, {"mergedId", other}, {"choices", choices}});
  ASSERT_EQ(merged.status, 200) << merged.text;
  // One phone moves because the survivor already has the shared number, and one attachment moves
  // because the TIFF is in the trash, leaving only the PDF.
  EXPECT_EQ(merged.text, R"({"phones":1,"answers":0,"alerts":0,"attachments":1,"appointments":0,"clinical":0})");
  // One announcement covers the whole merge and names its tables in alphabetical order. Tables
  // with a zero count above, such as appointments, are not in it.
  EXPECT_EQ(events->data_changed(),
            (Topics{R"(["attachments","duplicate_candidates","patient_merges","patient_phones","patients"])"}));
}

}  // namespace
}  // namespace vx::app
