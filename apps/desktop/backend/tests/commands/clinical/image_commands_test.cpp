// The clinical image commands through the dispatcher with scripted dialogs:
// images imported with their types, titles, limits and TIFF display copies;
// the lists, the viewer's bytes and saved copies; edits and the trash; and
// the one change event each write sends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "picture_bombs.hpp"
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

// Scripts the answers of the file dialogs, sends image commands through the dispatcher and checks
// the reply, the database row, the stored blob files and the announced topics against each other.
// Most tests go through import(), which queues one dialog answer and then calls the command, so
// the answer must be scripted before the call that uses it. Chosen files are written to a folder
// of their own beneath the fixture's root. Events gather until topics() takes them, so a test
// clears those of its preparation before it counts the ones of the write under test.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg body";
// What follows the signature is plain text, so an import that accepts these bytes has not decoded
// a picture.
const std::string kPng = "\x89PNG\r\n\x1a\n png body";
// The topics of one change event as text; three imported images give three of these.
const std::string kImages = R"(["clinical_images"])";

class ImageCommands : public PatientCommandFixture {
 protected:
  // Joins the patient and clinical tables, so that one dispatcher serves patients, visits and
  // images in the same test.
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table = patients_commands();
    for (const CommandEntry& e : clinical_commands()) table.push_back(e);
    return table;
  }

  void SetUp() override {
    PatientCommandFixture::SetUp();
    patient_ = create(patient_form("Mona Khaled"));
    // Throws away the events of creating the patient, which the first topics() of a test would
    // otherwise return.
    changed_topics(std::chrono::milliseconds(100));
    // An ofstream does not create missing folders and fails silently, so the folder has to exist
    // before file() is used.
    fs::create_directories(files_);
  }

  // The temporary stream is destroyed at the end of its statement, so the content is flushed and
  // closed before the path is handed out. Reusing a name replaces the earlier content.
  fs::path file(const std::string& name, const std::string& content) {
    std::ofstream(files_ / name, std::ios::binary) << content;
    return files_ / name;
  }
  // Builds the string from the iterator range, which keeps zero bytes that a C string would end
  // at.
  fs::path file(const std::string& name, const std::vector<std::uint8_t>& content) {
    return file(name, std::string(content.begin(), content.end()));
  }
  // A JPEG-signed file of `size` bytes that takes almost no disk space.
  fs::path sized_jpeg(const std::string& name, std::uintmax_t size) {
    // The signature goes in first and the resize then fills up with zero bytes, so the file passes
    // as a JPEG and its size alone decides.
    file(name, kJpeg);
    fs::resize_file(files_ / name, size);
    return files_ / name;
  }

  // Queues one dialog answer and runs the import. A null answer is a cancelled dialog, a string is
  // one path and an array is several. An empty patient stands for the fixture's own.
  CommandAnswer import(const Json& chosen, const Json& target = {{"kind", "xray"}}, const std::string& patient = "") {
    // The outer array is the script with one entry per dialog. Without it a list of three paths
    // would be read as the answers to three dialogs.
    dialogs_.script(Json::array({chosen}));
    return call("images_import",
                {{"patientId", patient.empty() ? patient_ : patient}, {"target", target}, {"title", "Import images"}});
  }
  // Ordering by rowid follows insertion, so this works even when two images were stored at the
  // same clock time.
  std::string last_id() { return q("SELECT id FROM clinical_images ORDER BY rowid DESC LIMIT 1"); }
  // Returns an empty id after a recorded failure, since ASSERT macros cannot be used in a function
  // that returns a value.
  std::string open_visit(const std::string& patient) {
    auto a = call("visit_create", {{"patientId", patient}, {"input", {{"doctorId", "doc-1"}}}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->get<std::string>() : "";
  }
  // Waits up to 200 ms and takes the events since the last call, so calling it and ignoring the
  // result clears them.
  std::vector<std::string> topics() { return changed_topics(std::chrono::milliseconds(200)); }

  // Both initialisers read folder_, which belongs to the base class and is therefore built before
  // these members.
  ScriptedDialogs dialogs_{folder_.root()};
  fs::path files_ = folder_.root() / "chosen";
  std::string patient_;
};

TEST_F(ImageCommands, MalformedArgumentsAreRefusedBeforeAnyDialog) {
  struct Case {
    const char* command;
    Json args;
    const char* names;  // part of the argument error's text
  };
  // These two wrap the part under test in arguments that are otherwise complete, so the error text
  // must be about that part.
  const auto update = [](Json input) { return Json{{"id", "i"}, {"input", std::move(input)}}; };
  const auto target = [](Json t) { return Json{{"patientId", "p"}, {"target", std::move(t)}, {"title", "T"}}; };
  // 11.0 is refused although it is a whole number, because it arrives as a floating point value.
  // 256 is one past the largest tooth number the argument check lets through: 255 gets past it and
  // is refused later as invalid_tooth. An array target needs its full length, so two entries are
  // too few.
  const std::vector<Case> cases = {
      {"image_update", update({{"kind", "xray"}, {"tooth", 11.0}}), "`tooth`"},
      {"image_update", update({{"kind", "xray"}, {"tooth", "11"}}), "`tooth`"},
      {"image_update", update({{"kind", "xray"}, {"tooth", -1}}), "`tooth`"},
      {"image_update", update({{"kind", "xray"}, {"tooth", 256}}), "`tooth`"},
      {"image_update", update({{"kind", nullptr}}), "`kind`"},
      {"image_update", update({{"title", "x"}}), "`kind`"},
      {"image_update", update({{"kind", "Xray"}}), "`kind`"},
      {"image_update", update({{"kind", "PHOTO"}}), "`kind`"},
      {"image_update", update({{"kind", "photo"}, {"notes", 5}}), "`notes`"},
      {"image_update", {{"id", "i"}}, "input"},
      {"images_import", target({{"tooth", 11}}), "`kind`"},
      {"images_import", target({{"kind", "photo"}, {"visitId", 3}}), "`visitId`"},
      {"images_import", target(Json::array({nullptr, 11})), "length"},
      {"images_import", {{"patientId", "p"}, {"target", {{"kind", "xray"}}}}, "title"},
      {"image_read", {{"id", 5}}, "id"},
      {"images_for_visit", Json::object(), "visitId"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto a = call(c.command, c.args);
    // The code "bridge" marks a failure to read the arguments, as opposed to codes such as
    // invalid_tooth that come from the clinical rules.
    EXPECT_EQ(a.code, "bridge");
    EXPECT_NE(a.raw.find(c.names), std::string::npos) << a.raw;
  }
  // Checked once after the whole table, so a dialog opened by one of the import cases would show
  // up here.
  EXPECT_TRUE(dialogs_.requests().empty());
}

TEST_F(ImageCommands, ImportsChosenImagesWithTheirTypesTitlesAndOneEventEach) {
  // Cancelling is no error: the reply is the number of stored images, zero.
  auto cancelled = import(nullptr);
  EXPECT_EQ(cancelled.raw, "0");
  // An unknown patient is found out only once a file is chosen.
  EXPECT_EQ(import(nullptr, {{"kind", "xray"}}, "nobody").raw, "0");
  EXPECT_TRUE(topics().empty());

  // The array form of the target, with a blank visit: no visit check runs.
  auto three = import(Json::array({file("SCAN.JPG", kJpeg).string(), file("archive.tar.png", kPng).string(),
                                   file("Face.Jpeg", kJpeg + "x").string()}),
                      Json::array({"   ", 11, "photo"}));
  ASSERT_TRUE(three.value) << three.raw;
  EXPECT_EQ(three.raw, "3");
  // The events go out per image and not per call.
  EXPECT_EQ(topics(), (std::vector<std::string>(3, kImages)));
  struct Row {
    std::string name, mime, title;
  };
  // The type is found whatever the case of the extension, and the title is the name without its
  // last extension: "archive.tar.png" becomes "archive.tar".
  for (const Row& r : std::vector<Row>{{"SCAN.JPG", "image/jpeg", "SCAN"},
                                       {"archive.tar.png", "image/png", "archive.tar"},
                                       {"Face.Jpeg", "image/jpeg", "Face"}}) {
    SCOPED_TRACE(r.name);
    // In SQL, joining text with a NULL makes the whole result NULL. The columns expected to be
    // empty are therefore turned into 1 by IS NULL, which gives "image/jpeg|SCAN|photo|11|1|1|1|"
    // and the patient's id for the first row.
    EXPECT_EQ(q("SELECT mime || '|' || title || '|' || kind || '|' || tooth_fdi || '|' || (visit_id IS NULL) || '|' || "
                "(preview_sha256 IS NULL) || '|' || (notes IS NULL) || '|' || patient_id FROM clinical_images "
                "WHERE original_name = '" + r.name + "'"),
              r.mime + "|" + r.title + "|photo|11|1|1|1|" + patient_);
  }
  // Checks the shape of the date, not its value; the count of 3 means that no row lacks one.
  EXPECT_EQ(q("SELECT count(*) FROM clinical_images WHERE taken_on GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'"), "3");

  // The same file twice: two rows over one stored blob.
  const fs::path same = file("same.jpg", kJpeg + "same");
  ASSERT_EQ(import(Json::array({same.string(), same.string()})).raw, "2");
  // Two rows and one distinct hash read as "2/1".
  EXPECT_EQ(q("SELECT count(*) || '/' || count(DISTINCT sha256) FROM clinical_images WHERE original_name = 'same.jpg'"),
            "2/1");

  // The first request belongs to the cancelled import at the top of this test.
  const auto requests = dialogs_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].dump(), R"({"routine":"ask_image_paths","title":"Import images","defaultName":null,)"
                                R"("filters":[{"name":"صور","extensions":["jpg","jpeg","png","tif","tiff"]}]})");
}

TEST_F(ImageCommands, RefusesFilesThatAreNoImageOrCannotBeReadAndKeepsWhatCameBefore) {
  ::mkfifo((files_ / "pipe.jpg").c_str(), 0600);
  // The pipe has no writer, so an ordinary blocking open would hang the test instead of giving
  // file_unreadable. The broken TIFF passes its length of 8 explicitly, since a plain C string
  // would stop at the zero byte after three characters.
  const std::vector<RefusedFile> cases = {
      {"a PNG named jpeg", file("photo.jpeg", kPng), "unsupported_image"},
      {"no extension", file("scan", kJpeg), "unsupported_image"},
      {"only a leading dot", file(".png", kPng), "unsupported_image"},
      {"an unlisted type", file("scan.bmp", "BM....."), "unsupported_image"},
      {"too short for its signature", file("tiny.png", "\x89PN"), "unsupported_image"},
      {"one byte over", sized_jpeg("big.jpg", vx::db::BLOB_MAX_BYTES + 1), "file_too_large"},
      {"a pipe", files_ / "pipe.jpg", "file_unreadable"},
      {"a missing file", files_ / "gone.jpg", "file_unreadable"},
      {"an undecodable TIFF", file("broken.tif", std::string("II*\0junk", 8)), "unreadable_image"},
  };
  // Compared again after the refusals, because a blob stored before a later check failed would
  // remain without a row pointing to it.
  const auto blobs_before = q("SELECT count(*) FROM blob_store");
  expect_each_refused(cases, [&](const std::string& path) { return import(path); });
  EXPECT_EQ(q("SELECT count(*) FROM clinical_images"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM blob_store"), blobs_before);
  EXPECT_TRUE(topics().empty());

  // The limit is inclusive: exactly BLOB_MAX_BYTES is stored, while one byte more was refused
  // above.
  auto exact = import(sized_jpeg("exact.jpg", vx::db::BLOB_MAX_BYTES).string());
  ASSERT_TRUE(exact.value) << exact.raw;
  EXPECT_EQ(q("SELECT size_bytes FROM clinical_images"), std::to_string(vx::db::BLOB_MAX_BYTES));
  // Clears the event of the exact-size import, so that the count at the end of the test covers the
  // mixed call alone.
  topics();

  // A bad second file ends the call: the first stays, the third is not stored.
  auto mixed = import(Json::array({file("first.jpg", kJpeg + "1").string(), file("second.gif", "GIF89a").string(),
                                   file("third.jpg", kJpeg + "3").string()}));
  EXPECT_EQ(mixed.code, "unsupported_image");
  // The reply tells how many of the chosen files were stored and which one stopped the rest.
  const auto told = Json::parse(mixed.raw);
  // The default of -1 keeps a missing member apart from a true count of zero.
  EXPECT_EQ(told.value("imported", -1), 1) << mixed.raw;
  EXPECT_EQ(told.value("fileName", ""), "second.gif") << mixed.raw;
  EXPECT_EQ(q("SELECT count(*) FROM clinical_images WHERE original_name = 'first.jpg'"), "1");
  EXPECT_EQ(q("SELECT count(*) FROM clinical_images WHERE original_name = 'third.jpg'"), "0");
  // One event, for the one file that was stored before the call stopped.
  EXPECT_EQ(topics(), (std::vector<std::string>{kImages}));
}

// Over the clinical bound of 100,000,000 pixels: a PNG or JPEG is kept as
// its file and never decoded here (the viewer shows it as it is); a TIFF,
// decoded for its display copy, is refused from its directory.
TEST_F(ImageCommands, PicturesDeclaringHugeCanvasesAreKeptUndecodedOrRefusedFromTheirHeader) {
  using namespace vx::imaging::testing;
  // 10001 by 10000 is 100,010,000 pixels, 10,000 over the bound.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* code;  // none: imported without a display copy
  } cases[] = {
      {"huge.png", png_declaring(10001, 10000), nullptr},
      {"huge.jpg", jpeg_declaring(10001, 10000), nullptr},
      {"huge.tif", tiff_declaring(10001, 10000), "unreadable_image"},
      {"whole.tif", uniform_tiff(10001, 10000), "unreadable_image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file would be refused for a reason of its own, and so would hide a generator that
    // produced nothing.
    ASSERT_FALSE(c.bytes.empty());
    auto a = import(file(c.name, c.bytes).string());
    if (c.code) {
      EXPECT_EQ(a.code, c.code) << a.raw;
      EXPECT_EQ(q(std::string("SELECT count(*) FROM clinical_images WHERE original_name = '") + c.name + "'"), "0");
    } else {
      ASSERT_TRUE(a.value) << a.raw;
      // A kept picture has no display copy, and its recorded size is the full length of the file.
      EXPECT_EQ(q(std::string("SELECT (preview_sha256 IS NULL) || '|' || size_bytes FROM clinical_images WHERE original_name = '") +
                  c.name + "'"),
                "1|" + std::to_string(c.bytes.size()));
    }
  }
}

TEST_F(ImageCommands, TheTargetIsCheckedAfterTheFileAndTheSessionAfterTheDialog) {
  const std::string other = create(patient_form("Sara Ali"));
  const std::string others_visit = open_visit(other);
  const std::string jpg = file("a.jpg", kJpeg).string();
  struct Case {
    const char* what;
    Json target;
    std::string patient;
    const char* code;
  };
  // The first case breaks two rules at once. Tooth 19 alone gives invalid_tooth, so the answer
  // visit_patient_mismatch shows that the visit is checked before the tooth.
  const std::vector<Case> cases = {
      {"another patient's visit and a bad tooth", {{"kind", "xray"}, {"visitId", others_visit}, {"tooth", 19}}, "",
       "visit_patient_mismatch"},
      {"an unknown visit", {{"kind", "xray"}, {"visitId", "no-visit"}}, "", "not_found"},
      {"tooth 19", {{"kind", "xray"}, {"tooth", 19}}, "", "invalid_tooth"},
      {"an unknown patient", {{"kind", "xray"}}, "nobody", "not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(import(jpg, c.target, c.patient).code, c.code);
  }
  // Before the target, the file itself: a wrong type wins over a bad tooth.
  EXPECT_EQ(import(file("x.bmp", "BM").string(), {{"kind", "xray"}, {"tooth", 19}}).code, "unsupported_image");

  // Once the other patient is merged into this one, new images for the old id are refused and not
  // redirected.
  apply_as_remote("UPDATE patients SET merged_into_id = '" + patient_ + "' WHERE id = '" + other + "'");
  EXPECT_EQ(import(jpg, {{"kind", "xray"}}, other).code, "patient_merged");

  // A visit of the patient, given with white space around it.
  const std::string visit = open_visit(patient_);
  // The visit id is trimmed before it is looked up and stored: the row holds it without the space
  // and line break.
  auto filed = import(jpg, {{"kind", "xray"}, {"visitId", " " + visit + "\n"}, {"tooth", 85}});
  ASSERT_TRUE(filed.value) << filed.raw;
  EXPECT_EQ(q("SELECT visit_id || '|' || tooth_fdi FROM clinical_images"), visit + "|85");

  // Locked while the dialog was open: the gate answers once it has closed.
  clock_.advance(std::chrono::seconds(3600));
  // The same cancelled dialog gives "0" in an open session, so the code "locked" must come from a
  // check made after the dialog.
  EXPECT_EQ(import(nullptr).code, "locked");
  EXPECT_EQ(q("SELECT count(*) FROM clinical_images"), "1");
}

TEST_F(ImageCommands, ListsReadsAndCopiesFollowTheStoredBlobs) {
  EXPECT_EQ(call("images_for_patient", {{"patientId", patient_}}).raw, "[]");
  EXPECT_EQ(call("images_for_visit", {{"visitId", "no-visit"}}).raw, "[]");
  // The width is above the 4096 pixels that the display copy is expected to have, so the copy has
  // to be scaled down.
  vx::imaging::testing::TiffSpec big{.width = 5000, .height = 3000, .samples = 1};
  const auto tiff = vx::imaging::testing::make_tiff(big);
  const std::string visit = open_visit(patient_);
  ASSERT_EQ(import(Json::array({file("Scan 1.tif", tiff).string()}), {{"kind", "xray"}, {"visitId", visit}}).raw, "1");
  const std::string tiff_id = last_id();
  // Moves the clock so that the two images have different creation times and newest-first has a
  // definite order.
  clock_.advance(std::chrono::seconds(1));
  ASSERT_EQ(import(file("face.jpg", kJpeg).string(), {{"kind", "photo"}}).raw, "1");
  const std::string jpeg_id = last_id();

  auto list = call("images_for_patient", {{"patientId", patient_}});
  // The ordered type keeps members as they were sent; the plain Json type sorts its keys, which
  // would make the check of their order below meaningless.
  const auto rows = Ordered::parse(list.raw);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(member_names(rows[0]), (Keys{"id", "patientId", "visitId", "tooth", "kind", "sha256", "mime", "viewMime",
                                         "sizeBytes", "originalName", "title", "notes", "takenOn", "createdAt",
                                         "available"}));
  EXPECT_EQ(rows[0]["id"], jpeg_id);  // newest first
  EXPECT_EQ(rows[0]["viewMime"], "image/jpeg");
  EXPECT_EQ(rows[1]["mime"], "image/tiff");
  EXPECT_EQ(rows[1]["viewMime"], "image/png");
  // The size is that of the imported TIFF, not of the PNG the viewer receives.
  EXPECT_EQ(rows[1]["sizeBytes"], tiff.size());
  EXPECT_EQ(rows[1]["title"], "Scan 1");
  EXPECT_EQ(rows[1]["available"], true);
  const auto by_visit = Ordered::parse(call("images_for_visit", {{"visitId", visit}}).raw);
  ASSERT_EQ(by_visit.size(), 1u);
  EXPECT_EQ(by_visit[0]["id"], tiff_id);

  // The viewer gets the JPEG as imported and the TIFF's PNG copy.
  EXPECT_EQ(call("image_read", {{"id", jpeg_id}}).raw, kJpeg);
  auto shown = call("image_read", {{"id", tiff_id}});
  const std::vector<std::uint8_t> png(shown.raw.begin(), shown.raw.end());
  // 5000 by 3000 is scaled to a width of 4096: 3000 * 4096 / 5000 = 2457.6, which rounds to 2458.
  EXPECT_EQ(vx::imaging::png_size(png), (vx::imaging::ImageSize{4096, 2458}));
  EXPECT_EQ(call("image_read", {{"id", "no-such-id"}}).code, "not_found");
  EXPECT_EQ(call("image_save_copy", {{"id", "no-such-id"}}).code, "not_found");

  // In the trash: no longer listed, still read and saved, byte for byte the TIFF.
  ASSERT_TRUE(call("image_delete", {{"id", tiff_id}}).value);
  EXPECT_EQ(Ordered::parse(call("images_for_visit", {{"visitId", visit}}).raw).size(), 0u);
  EXPECT_EQ(call("image_read", {{"id", tiff_id}}).raw, shown.raw);
  // The target exists already, so the byte comparison below also shows that its old content is
  // fully replaced.
  const fs::path target = file("existing.tif", "old content");
  // Two answers for the two calls that follow: a cancelled dialog gives false, a chosen path gives
  // true.
  dialogs_.script(Json::array({nullptr, target.string()}));
  EXPECT_EQ(call("image_save_copy", {{"id", tiff_id}}).raw, "false");
  EXPECT_EQ(call("image_save_copy", {{"id", tiff_id}}).raw, "true");
  // A failed read turns into an empty vector and so fails the comparison instead of throwing.
  EXPECT_EQ(vx::platform::read_file_bytes(target, "copy", 1 << 26).value_or(std::vector<std::uint8_t>{}), tiff);
  EXPECT_EQ(dialogs_.requests().back().dump(),
            R"({"routine":"ask_save_path","title":"","defaultName":"Scan 1.tif","filters":[]})");

  // The display copy removed from this device: not available, never the TIFF
  // instead; the imported file is still there to save.
  fs::remove(vx::db::blob_file_path(state_->blobs_dir,
                                    q("SELECT preview_sha256 FROM clinical_images WHERE id = '" + tiff_id + "'")));
  // Takes the image out of the trash again, because the list leaves out deleted rows and its
  // "available" flag could not be read otherwise.
  apply_as_remote("UPDATE clinical_images SET deleted_at = NULL WHERE id = '" + tiff_id + "'");
  const auto after = Ordered::parse(call("images_for_visit", {{"visitId", visit}}).raw);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["available"], false);
  EXPECT_EQ(call("image_read", {{"id", tiff_id}}).code, "blob_missing");

  // The JPEG's own blob removed: no dialog is shown for its copy.
  fs::remove(vx::db::blob_file_path(state_->blobs_dir, q("SELECT sha256 FROM clinical_images WHERE id = '" + jpeg_id + "'")));
  // Counted beforehand, as earlier calls in this test have already shown dialogs.
  const auto dialogs_before = dialogs_.requests().size();
  EXPECT_EQ(call("image_save_copy", {{"id", jpeg_id}}).code, "blob_missing");
  EXPECT_EQ(dialogs_.requests().size(), dialogs_before);
}

TEST_F(ImageCommands, StoredOdditiesListAsTheRecordSays) {
  // Rows as another device may send them.
  const std::string id = insert("clinical_images", {{"patient_id", patient_},
                                                    {"visit_id", std::string()},
                                                    {"kind", vx::db::SqlValue()},
                                                    {"sha256", std::string("short")},
                                                    {"mime", std::string("image/png")},
                                                    {"title", std::string()}});
  // Empty values are not all treated alike: a blank visit id stays "", a blank title becomes null,
  // a missing kind reads as "other" and a missing size as 0.
  const auto row = Ordered::parse(call("images_for_patient", {{"patientId", patient_}}).raw).at(0);
  EXPECT_EQ(row["visitId"], "");
  EXPECT_EQ(row["title"], nullptr);
  EXPECT_EQ(row["originalName"], nullptr);
  EXPECT_EQ(row["kind"], "other");
  EXPECT_EQ(row["sizeBytes"], 0);
  EXPECT_EQ(row["available"], false);
  // A malformed hash gives not_found, whereas a well-formed one whose file is gone gives
  // blob_missing in the test above.
  EXPECT_EQ(call("image_read", {{"id", id}}).code, "not_found");
  EXPECT_EQ(call("image_save_copy", {{"id", id}}).code, "not_found");

  // A row without its hash fails the whole list.
  insert("clinical_images", {{"patient_id", patient_}, {"kind", std::string("photo")}});
  // The odd row listed well on its own, so it is the added row that turns the answer into an
  // error.
  EXPECT_EQ(call("images_for_patient", {{"patientId", patient_}}).code, "internal");
}

TEST_F(ImageCommands, UpdatesReplaceAllFiveFieldsAndDeletesKeepTheFile) {
  const std::string visit = open_visit(patient_);
  ASSERT_EQ(import(file("a.jpg", kJpeg).string(), {{"kind", "xray"}, {"visitId", visit}, {"tooth", 11}}).raw, "1");
  const std::string id = last_id();
  topics();
  const auto update = [&](Json input) { return call("image_update", {{"id", id}, {"input", std::move(input)}}); };

  // The title loses the white space at its ends but keeps the two spaces inside. The patientId in
  // the input has no effect: the row stays with its patient.
  auto full = update({{"kind", "photo"}, {"visitId", visit}, {"tooth", 48}, {"title", "  Upper  left \n"},
                      {"notes", "seen"}, {"patientId", "someone-else"}});
  ASSERT_TRUE(full.value) << full.raw;
  EXPECT_EQ(full.raw, "null");
  EXPECT_EQ(q("SELECT kind || '|' || tooth_fdi || '|' || title || '|' || notes || '|' || patient_id "
              "FROM clinical_images"),
            "photo|48|Upper  left|seen|" + patient_);
  EXPECT_EQ(topics(), (std::vector<std::string>{kImages}));

  // The same values again write nothing and still announce.
  const auto audit_before = q("SELECT count(*) FROM audit_log");
  // The title is given in its trimmed form, so it equals the stored one and the audit log does not
  // grow.
  ASSERT_TRUE(update({{"kind", "photo"}, {"visitId", visit}, {"tooth", 48}, {"title", "Upper  left"}, {"notes", "seen"}})
                  .value);
  EXPECT_EQ(q("SELECT count(*) FROM audit_log"), audit_before);
  EXPECT_EQ(topics(), (std::vector<std::string>{kImages}));

  // Values next to the valid ranges, such as 49 after 48 and 86 after 85, and 255, which the
  // argument check still lets through.
  for (int tooth : {0, 10, 19, 20, 49, 50, 56, 86, 89, 90, 255}) {
    SCOPED_TRACE(tooth);
    EXPECT_EQ(update({{"kind", "xray"}, {"tooth", tooth}}).code, "invalid_tooth");
  }
  const std::string other = create(patient_form("Sara Ali"));
  // Again two faults, and again the visit is reported before the tooth.
  EXPECT_EQ(update({{"kind", "xray"}, {"visitId", open_visit(other)}, {"tooth", 19}}).code, "visit_patient_mismatch");
  // The refused updates left the row as it was, with tooth 48.
  EXPECT_EQ(q("SELECT tooth_fdi FROM clinical_images"), "48");

  // Only the kind: the visit, tooth, title and notes are cleared.
  ASSERT_TRUE(update({{"kind", "other"}}).value);
  // coalesce returns its first value that is not NULL, so "cleared" appears only when all four
  // columns are empty.
  EXPECT_EQ(q("SELECT kind || '|' || coalesce(visit_id, tooth_fdi, title, notes, 'cleared') FROM clinical_images"),
            "other|cleared");
  topics();

  const auto sha = q("SELECT sha256 FROM clinical_images");
  ASSERT_TRUE(call("image_delete", {{"id", id}}).value);
  EXPECT_EQ(topics(), (std::vector<std::string>{kImages}));
  // A second deletion, and an update of a deleted image, are answered as if the row did not exist.
  EXPECT_EQ(call("image_delete", {{"id", id}}).code, "not_found");
  EXPECT_EQ(update({{"kind", "xray"}}).code, "not_found");
  EXPECT_EQ(call("image_update", {{"id", "never"}, {"input", {{"kind", "xray"}}}}).code, "not_found");
  // Deleting hides the row but keeps its hash, type and size, and the blob file they describe
  // stays on disk.
  EXPECT_EQ(q("SELECT sha256 || '|' || mime || '|' || size_bytes FROM clinical_images"),
            sha + "|image/jpeg|" + std::to_string(kJpeg.size()));
  EXPECT_TRUE(fs::exists(vx::db::blob_file_path(state_->blobs_dir, sha)));
}

}  // namespace
}  // namespace vx::app
