// The attachment commands through the dispatcher with scripted dialogs:
// files imported with their types, titles, limits and TIFF previews; the
// list, the viewer's bytes and saved copies; renaming and trashing; and the
// one change event each write sends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tiff_sample.hpp"
#include "patient_commands_fixture.hpp"
#include "refused_files.hpp"
#include "scripted_dialogs.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/imaging/tiff_preview.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Keys = std::vector<std::string>;
namespace fs = std::filesystem;

// Imports real files from a folder of the test and checks the replies, the attachment rows, the
// blobs behind them and the change events. No dialog opens: a test queues the replies beforehand,
// and each command that asks for a path takes the next one, so the script must be set before the
// call. Each row points to its content by hash, which is why rows can share a blob and why a row
// can outlive its file. Events stay queued until taken, so tests empty the queue before checking a
// write's own event.
class AttachmentCommands : public PatientCommandFixture {
 protected:
  void SetUp() override {
    PatientCommandFixture::SetUp();
    patient_ = create(patient_form("Mona Khaled"));
    // Takes the event of creating the patient off the queue, so a test starts with none waiting.
    changed_topics(std::chrono::milliseconds(100));
    fs::create_directories(files_);
  }

  fs::path file(const std::string& name, const std::string& content) {
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the path is returned.
    std::ofstream(files_ / name, std::ios::binary) << content;
    return files_ / name;
  }
  fs::path file(const std::string& name, const std::vector<std::uint8_t>& content) {
    std::ofstream(files_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return files_ / name;
  }
  // A file of `size` bytes that takes no disk space.
  fs::path sized_file(const std::string& name, std::uintmax_t size) {
    // The file has to exist before it can be resized, so an empty one is created and closed first.
    std::ofstream(files_ / name).close();
    fs::resize_file(files_ / name, size);
    return files_ / name;
  }

  CommandAnswer add(const Json& chosen, const std::string& patient = "") {
    // Wraps the choice as a single dialog reply: null cancels, a string is one path, and an array
    // is several paths chosen at once.
    dialogs_.script(Json::array({chosen}));
    return call("attachments_add", {{"patientId", patient.empty() ? patient_ : patient}, {"title", "Add files"}});
  }
  // The row inserted last, so it must be called right after the import it is meant for.
  std::string one_id() { return q("SELECT id FROM attachments ORDER BY rowid DESC LIMIT 1"); }
  Json listed() {
    auto a = call("attachments_list", {{"patientId", patient_}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value.value_or(Json::array());
  }

  ScriptedDialogs dialogs_{folder_.root()};
  // Built from the folder of the base class, which is constructed before the members of this one.
  fs::path files_ = folder_.root() / "chosen";
  std::string patient_;
};

TEST_F(AttachmentCommands, ImportsChosenFilesWithTheirTypesAndTitles) {
  auto cancelled = add(nullptr);
  ASSERT_TRUE(cancelled.value) << cancelled.raw;
  // The reply is the number of files imported, so a cancelled dialog is a success with 0.
  EXPECT_EQ(cancelled.raw, "0");
  EXPECT_EQ(q("SELECT count(*) FROM attachments"), "0");

  struct Case {
    std::string name, mime, kind, title;
  };
  // The type comes from the extension in any letter case, since the contents here are plain text.
  // The title drops only the last extension: "archive.tar.gz" becomes "archive.tar" and "odd."
  // becomes "odd", while ".hidden" keeps its whole name.
  const std::vector<Case> cases = {
      {"Scan.JPG", "image/jpeg", "image", "Scan"},
      {"report.final.PDF", "application/pdf", "pdf", "report.final"},
      {"notes", "application/octet-stream", "other", "notes"},
      {".hidden", "application/octet-stream", "other", ".hidden"},
      {"archive.tar.gz", "application/octet-stream", "other", "archive.tar"},
      {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document", "letter"},
      {"odd.", "application/octet-stream", "other", "odd"},
  };
  Json chosen = Json::array();
  for (const Case& c : cases) chosen.push_back(file(c.name, "content of " + c.name).string());
  changed_topics();
  auto added = add(chosen);
  ASSERT_TRUE(added.value) << added.raw;
  EXPECT_EQ(added.raw, std::to_string(cases.size()));
  // Seven files send seven events, one for each row and not one for the whole import.
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)).size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Joins the columns into one string to compare at once. The size is the 11 characters of
    // "content of " plus the name, so "Scan.JPG" has 19 bytes.
    EXPECT_EQ(q("SELECT mime || '|' || kind || '|' || title || '|' || size_bytes || '|' || patient_id FROM attachments "
                "WHERE original_name = '" + c.name + "'"),
              c.mime + "|" + c.kind + "|" + c.title + "|" + std::to_string(11 + c.name.size()) + "|" + patient_);
  }
  EXPECT_EQ(q("SELECT count(DISTINCT id) FROM attachments"), std::to_string(cases.size()));
  EXPECT_EQ(q("SELECT count(*) FROM attachments WHERE preview_sha256 IS NOT NULL OR notes IS NOT NULL"), "0");

  // The same file twice: two rows over one stored blob.
  const fs::path same = file("same.txt", "twice");
  ASSERT_TRUE(add(Json::array({same.string(), same.string()})).value);
  EXPECT_EQ(q("SELECT count(*) || '/' || count(DISTINCT sha256) FROM attachments WHERE original_name = 'same.txt'"),
            "2/1");

  const auto requests = dialogs_.requests();
  // One request for each import so far: the cancelled one, the seven files and the repeated file.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].dump(),
            R"({"routine":"ask_open_paths","title":"Add files","defaultName":null,"filters":[]})");
}

TEST_F(AttachmentCommands, RefusesWhatCannotBeReadOrIsTooLargeAndKeepsWhatCameBefore) {
  // Counted before the refusals, so a blob left behind by a refused file would show.
  const auto blobs_before = q("SELECT count(*) FROM blob_store");
  ::mkfifo((files_ / "pipe").c_str(), 0600);
  ASSERT_TRUE(make_socket_file(files_ / "socket"));
  // The size limit is passed by one byte here and met exactly further down. A pipe and a socket
  // have no size to check and must be refused as unreadable without waiting for data.
  const std::vector<RefusedFile> cases = {
      {"one byte over", sized_file("big.pdf", vx::db::BLOB_MAX_BYTES + 1), "file_too_large"},
      {"an empty file", file("empty.pdf", ""), "file_empty"},
      {"a missing file", files_ / "gone.pdf", "file_unreadable"},
      {"a folder", files_, "file_unreadable"},
      {"a socket", files_ / "socket", "file_unreadable"},
      {"a pipe", files_ / "pipe", "file_unreadable"},
  };
  expect_each_refused(cases, [&](const std::string& path) { return add(path); });
  EXPECT_EQ(q("SELECT count(*) FROM attachments"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM blob_store"), blobs_before);
  EXPECT_TRUE(changed_topics().empty());

  auto exact = add(sized_file("exact.bin", vx::db::BLOB_MAX_BYTES).string());
  ASSERT_TRUE(exact.value) << exact.raw;
  // The query has no condition because this is the only row: everything before it was refused.
  EXPECT_EQ(q("SELECT size_bytes FROM attachments"), std::to_string(vx::db::BLOB_MAX_BYTES));

  // A, then an unreadable B: A stays, C is never looked at.
  auto partly = add(Json::array({file("a.txt", "A").string(), (files_ / "missing-b").string(),
                                 file("c.txt", "C").string()}));
  EXPECT_EQ(partly.code, "file_unreadable");
  // The underscore matches exactly one character, so only "a.txt" and "c.txt" could appear here
  // and "exact.bin" cannot.
  EXPECT_EQ(q("SELECT group_concat(original_name) FROM attachments WHERE original_name LIKE '_.txt'"), "a.txt");

  // With the patient deleted, a readable file is refused too and leaves no row.
  ASSERT_TRUE(call("patients_delete", {{"id", patient_}}).value);
  auto gone = add(file("late.txt", "late").string());
  EXPECT_EQ(gone.code, "not_found");
  EXPECT_EQ(q("SELECT count(*) FROM attachments WHERE original_name = 'late.txt'"), "0");
}

TEST_F(AttachmentCommands, ASessionGateHoldsEvenWhenTheDialogIsCancelled) {
  // An hour without activity locks the session. The cancelled dialog would otherwise answer 0, so
  // the code "locked" shows that the session is checked even with nothing to import.
  clock_.advance(std::chrono::seconds(3600));
  EXPECT_EQ(add(nullptr).code, "locked");
  EXPECT_EQ(call("attachments_list", {{"patientId", patient_}}).code, "locked");
}

TEST_F(AttachmentCommands, TiffScansGetAPreviewWithinBoundsAndTheViewerReadsIt) {
  vx::imaging::testing::TiffSpec wide{.width = 6000, .height = 3000, .samples = 1};
  wide.value = [](std::uint32_t, std::uint32_t, int) { return 90; };
  // Declares 400 million pixels but carries none, so the size in the header is all there is to
  // judge by.
  const auto declared_huge =
      vx::imaging::testing::make_tiff({.width = 20000, .height = 20000, .samples = 1, .with_pixels = false});
  auto a = add(Json::array({file("wide.tif", vx::imaging::testing::make_tiff(wide)).string(),
                            file("huge.TIFF", declared_huge).string(), file("broken.tif", "II*\0junk").string()}));
  ASSERT_TRUE(a.value) << a.raw;
  EXPECT_EQ(q("SELECT kind || '|' || mime || '|' || (preview_sha256 IS NOT NULL) FROM attachments WHERE title = 'wide'"),
            "image|image/tiff|1");
  // A TIFF without a preview is still imported, but as "other" and not as an image.
  EXPECT_EQ(q("SELECT kind || '|' || (preview_sha256 IS NULL) FROM attachments WHERE title = 'huge'"), "other|1");
  EXPECT_EQ(q("SELECT kind || '|' || (preview_sha256 IS NULL) FROM attachments WHERE title = 'broken'"), "other|1");

  const std::string wide_id = q("SELECT id FROM attachments WHERE title = 'wide'");
  Json list = listed();
  ASSERT_EQ(list.size(), 3u);
  for (const auto& row : list) {
    // The viewer is given the preview, so its type is PNG while the row's own type stays TIFF.
    // Rows without a preview report the stored type.
    if (row["id"] == wide_id) { EXPECT_EQ(row["viewMime"], "image/png"); }
    else EXPECT_EQ(row["viewMime"], "image/tiff");
  }
  auto bytes = call("attachment_read", {{"id", wide_id}});
  // The fixture's call() reads JSON; the raw reply is the PNG itself.
  EXPECT_EQ(bytes.code, "bridge");
  const std::vector<std::uint8_t> png(bytes.raw.begin(), bytes.raw.end());
  // The longer side is reduced to 4096 and the other follows in proportion: 3000 * 4096 / 6000 =
  // 2048.
  EXPECT_EQ(vx::imaging::png_size(png), (vx::imaging::ImageSize{4096, 2048}));
}

TEST_F(AttachmentCommands, ListReadAndCopyFollowTheStoredBlobs) {
  EXPECT_EQ(call("attachments_list", {{"patientId", patient_}}).raw, "[]");
  EXPECT_EQ(call("attachments_list", {{"patientId", "nobody"}}).raw, "[]");
  ASSERT_TRUE(add(file("x-ray.png", "PNGDATA").string()).value);
  const std::string id = one_id();
  auto list = call("attachments_list", {{"patientId", patient_}});
  // Parsed as ordered JSON because the next check covers the order of the members.
  const auto row = Ordered::parse(list.raw)[0];
  EXPECT_EQ(member_names(row), (Keys{"id", "patientId", "kind", "sha256", "mime", "viewMime", "sizeBytes",
                                     "originalName", "title", "notes", "createdAt", "createdByName", "available"}));
  EXPECT_EQ(row["createdByName"], "sara");
  EXPECT_EQ(row["available"], true);
  EXPECT_EQ(call("attachment_read", {{"id", id}}).raw, "PNGDATA");
  EXPECT_EQ(call("attachment_read", {{"id", "no-such-id"}}).code, "not_found");
  EXPECT_EQ(call("attachment_save_copy", {{"id", "no-such-id"}}).code, "not_found");

  // Saving: cancelled, then over an existing file.
  const fs::path target = file("existing.png", "old content that is longer");
  // Two replies for the two calls below: null cancels the first, and the path answers the second.
  dialogs_.script(Json::array({nullptr, target.string()}));
  auto cancelled = call("attachment_save_copy", {{"id", id}});
  EXPECT_EQ(cancelled.raw, "false");
  auto saved = call("attachment_save_copy", {{"id", id}});
  EXPECT_EQ(saved.raw, "true");
  // The old content was longer than these seven bytes, so a copy written over it without
  // shortening the file would leave a tail.
  EXPECT_EQ(vx::platform::read_file_text(target, "copy", 1 << 10).value_or(""), "PNGDATA");
  // The suggested name is the original file name with its extension, not the title.
  EXPECT_EQ(dialogs_.requests().back().dump(),
            R"({"routine":"ask_save_path","title":"","defaultName":"x-ray.png","filters":[]})");

  // In the trash it is no longer listed, but still read by its id.
  ASSERT_TRUE(call("attachment_delete", {{"id", id}}).value);
  EXPECT_EQ(call("attachments_list", {{"patientId", patient_}}).raw, "[]");
  EXPECT_EQ(call("attachment_read", {{"id", id}}).raw, "PNGDATA");

  // The blob removed from this device: not available, and no dialog is shown.
  ASSERT_TRUE(add(file("gone.pdf", "%PDF-gone").string()).value);
  const std::string gone = one_id();
  // Deletes the file directly and leaves the row in place, as on a device that knows the
  // attachment but does not hold its content.
  fs::remove(vx::db::blob_file_path(state_->blobs_dir, q("SELECT sha256 FROM attachments WHERE id = '" + gone + "'")));
  EXPECT_EQ(listed()[0]["available"], false);
  const auto dialogs_before = dialogs_.requests().size();
  EXPECT_EQ(call("attachment_read", {{"id", gone}}).code, "blob_missing");
  EXPECT_EQ(call("attachment_save_copy", {{"id", gone}}).code, "blob_missing");
  // The blob is looked for before the user is asked for a place to save it.
  EXPECT_EQ(dialogs_.requests().size(), dialogs_before);
}

TEST_F(AttachmentCommands, RenameAndDeleteChangeOneRowAndAnnounceItOnce) {
  ASSERT_TRUE(add(file("scan.pdf", "%PDF").string()).value);
  const std::string id = one_id();
  changed_topics(std::chrono::milliseconds(200));

  // A blank title is refused by the command, whereas a missing or null title already fails as an
  // argument.
  EXPECT_EQ(call("attachment_rename", {{"id", id}, {"title", "   "}, {"notes", "n"}}).code, "title_required");
  EXPECT_EQ(call("attachment_rename", {{"id", id}, {"notes", "n"}}).code, "bridge");
  EXPECT_EQ(call("attachment_rename", {{"id", id}, {"title", nullptr}}).code, "bridge");
  EXPECT_EQ(q("SELECT title || '|' || coalesce(notes, '-') FROM attachments"), "scan|-");
  EXPECT_TRUE(changed_topics().empty());

  auto renamed = call("attachment_rename", {{"id", id}, {"title", "  Panoramic  "}, {"notes", " before implant "}});
  ASSERT_TRUE(renamed.value) << renamed.raw;
  EXPECT_EQ(renamed.raw, "null");
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["attachments"])"}));
  // Both fields are trimmed before they are stored.
  EXPECT_EQ(q("SELECT title || '|' || notes FROM attachments"), "Panoramic|before implant");
  ASSERT_TRUE(call("attachment_rename", {{"id", id}, {"title", "Panoramic"}, {"notes", "  "}}).value);
  EXPECT_EQ(q("SELECT coalesce(notes, '<null>') FROM attachments"), "<null>");
  // Sets notes first, so the null after the next call shows that leaving them out clears the old
  // ones and does not keep them.
  ASSERT_TRUE(call("attachment_rename", {{"id", id}, {"title", "Panoramic"}, {"notes", "x"}}).value);
  ASSERT_TRUE(call("attachment_rename", {{"id", id}, {"title", "Panoramic"}}).value);
  EXPECT_EQ(q("SELECT coalesce(notes, '<null>') FROM attachments"), "<null>");
  // Empties the queue of the renames above, so the delete's single event can be compared exactly.
  changed_topics(std::chrono::milliseconds(200));

  auto deleted = call("attachment_delete", {{"id", id}});
  EXPECT_EQ(deleted.raw, "null");
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["attachments"])"}));
  EXPECT_EQ(call("attachment_delete", {{"id", id}}).code, "not_found");
  EXPECT_EQ(call("attachment_delete", {{"id", "never"}}).code, "not_found");
  // A row in the trash can be neither renamed nor deleted again, and these refusals announce
  // nothing.
  EXPECT_EQ(call("attachment_rename", {{"id", id}, {"title", "Again"}}).code, "not_found");
  EXPECT_TRUE(changed_topics().empty());
  // Deleting the attachment keeps its blob record. The inner query has no condition and relies on
  // the table holding a single row.
  EXPECT_EQ(q("SELECT count(*) FROM blob_store WHERE sha256 = (SELECT sha256 FROM attachments)"), "1");
}

TEST_F(AttachmentCommands, FetchingAMissingFileNeedsARecordAndThenSync) {
  ASSERT_TRUE(add(file("scan.pdf", "%PDF").string()).value);
  const std::string id = one_id();
  struct Case {
    const char* kind;
    std::string id;
    const char* code;
  };
  // Only the exact kind "attachment" with a known id gets as far as the missing sync setup. Other
  // spellings and unknown ids stop at "not_found", so the record is looked up first.
  const std::vector<Case> cases = {
      {"attachment", id, "sync_not_configured"},
      {"Image", id, "not_found"},
      {"attachments", id, "not_found"},
      {"image", id, "not_found"},
      {"attachment", "never", "not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(call("blob_fetch", {{"kind", c.kind}, {"id", c.id}}).code, c.code);
  }
  ASSERT_TRUE(call("attachment_delete", {{"id", id}}).value);
  // In the trash the record no longer counts for fetching, although reading by id still works
  // there.
  EXPECT_EQ(call("blob_fetch", {{"kind", "attachment"}, {"id", id}}).code, "not_found");
  EXPECT_EQ(call("blob_fetch", {{"kind", "attachment"}}).code, "bridge");
}

}  // namespace
}  // namespace vx::app
