// The real program fed what an attacker on the loopback surface or a careless
// import might send: bodies nested far deeper than any command needs, before
// setup and after, and a patient name of a million characters, created and
// found while the program may not grow past a fixed address-space limit.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "running_program.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

constexpr const char* kPin = "24680";

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The program's virtual size in bytes, from /proc.
std::uint64_t virtual_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

void make_clinic(Running& app) {
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", kPin)}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
}

TEST(RequestBoundsProcess, DeeplyNestedBodiesAreRefusedAndTheProgramLivesOn) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  // Before setup, with only the launch cookie.
  const std::string deep = R"({"input":)" + nested(100'000) + "}";
  auto before = app.post_text("patients_create", deep);
  EXPECT_EQ(before.status, 400);
  EXPECT_EQ(before.text, "invalid args for command `patients_create`: the body is nested deeper than 256 levels");
  EXPECT_EQ(app.post("bootstrap").status, 200);

  make_clinic(app);
  // Within the bound the argument readers refuse the value, showing only its start.
  const struct {
    const char* command;
    std::string body;
  } cases[] = {
      {"patients_create", R"({"input":)" + nested(250) + "}"},
      {"print_run", R"({"html":)" + nested(250) + "}"},
      {"invoice_create_draft", R"({"patientId":"p","input":{"appliesTo":"visit","performedIds":[],"x":)" +
                                   nested(250) + "}}"},
      {"categories_create", R"({"input":{"nameAr":"a","x":)" + nested(250) + R"(,"x":1}})"},
      {"invoice_create_draft", R"({"patientId":"p","input":)" + deep + "}"},
  };
  for (const auto& c : cases) {
    auto a = app.post_text(c.command, c.body);
    EXPECT_TRUE(a.status == 400 || a.status == 422) << c.command << " " << a.status << " " << a.text;
    EXPECT_LT(a.text.size(), 1000u) << c.command;
  }
  EXPECT_EQ(app.post("bootstrap").status, 200);
}

// A name indexes the suffixes of each word's first 64 characters only, also
// for a word of a million characters, which is still found by them.
TEST(RequestBoundsProcess, AMillionCharacterNameIsRefusedAndTheLongestIsCreatedAndFoundInBoundedMemory) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  make_clinic(app);
  // Everything a create needs beyond the program at rest: the body, its parse,
  // the row with its audit and sync entries. An index of every suffix of the
  // word would need hundreds of gigabytes.
  const std::uint64_t at_rest = virtual_bytes(app.pid());
  ASSERT_GT(at_rest, 0u);
  const rlimit limit{at_rest + (768ull << 20), at_rest + (768ull << 20)};
  ASSERT_EQ(::prlimit(app.pid(), RLIMIT_AS, &limit, nullptr), 0);

  // A million characters is refused as too long for a workbook cell; the
  // longest name a file may hold is indexed within the same bound.
  std::string huge = "zahran";
  while (huge.size() < 1'000'000) huge += "abcdefghij";
  auto refused = app.post("patients_create", {{"input", {{"nameEn", "Omar " + huge}, {"phones", Json::array()}}}});
  EXPECT_EQ(refused.code(), "text_too_long") << refused.text.substr(0, 300);
  const std::string word = huge.substr(0, 32'767 - std::string("Omar ").size());
  auto created = app.post("patients_create", {{"input", {{"nameEn", "Omar " + word}, {"phones", Json::array()}}}});
  ASSERT_EQ(created.status, 200) << created.text.substr(0, 300);
  const std::string id = created.body.at("id");
  for (const std::string& query : {word.substr(0, 64), std::string("zahran"), word}) {
    auto found = app.post("patients_search", {{"query", query}, {"limit", 10}});
    ASSERT_EQ(found.status, 200) << found.text.substr(0, 300);
    bool has = false;
    for (const auto& item : found.body.at("items")) has = has || item.at("id") == id;
    EXPECT_TRUE(has) << query.substr(0, 70);
  }
}

}  // namespace
}  // namespace vx::app::testing
