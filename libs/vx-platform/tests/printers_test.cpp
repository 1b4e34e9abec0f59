/*
 * Prints against a test print server and reads back what its queues wrote. One server is shared by
 * the fixture's tests; before each of them SetUp points libcups at its socket and removes the
 * output of two queues, so that a file found there later comes from the test at hand. The printing
 * tests build a PDF in memory, send it with print_pdf and judge the status, the output file or the
 * logs. The list test starts a server of its own, and the sorting and media tests need none.
 */
#include "vx/platform/printers.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "cups/test_print_server.hpp"
#include "vx/platform/subprocess.hpp"

namespace vx::platform {
namespace {

using vx::testing::TestPrintServer;

// A one-page PDF of `width` × `height` points with a correct cross-reference table.
std::string tiny_pdf(int width, int height) {
  // The order matters: the object at index i is written as number i + 1, and references such as "2
  // 0 R" count on it.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Contents 4 0 R >>",
      "<< /Length 0 >>\nstream\n\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte where "N 0 obj" starts: 9 for the
    // first, just past the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // One more than the objects, 5 here, because entry 0 is the head of the free list.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    // A cross-reference entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, "n", a
    // space and the line feed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Empty when pdfinfo could not run, so that the searches in its text fail the test.
std::string pdfinfo(const std::filesystem::path& file) {
  auto run = run_capture({"pdfinfo", file.string()});
  return run ? run->out : std::string();
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points CUPS_SERVER of this process at `socket` (libcups reads it again),
// with a home of no lpoptions of its own.
void use_service(const std::string& socket) {
  ::setenv("CUPS_SERVER", socket.c_str(), 1);
  ::setenv("HOME", std::filesystem::path(socket).parent_path().c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  // Without this libcups keeps the server it already read, and a test would go on talking to an
  // earlier socket.
  cupsSetServer(nullptr);
}

class PrintersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // server_ stays null here; SetUp skips each test before using it, and deleting null does
    // nothing.
    if (!TestPrintServer::available()) return;
    server_ = new TestPrintServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!TestPrintServer::available()) GTEST_SKIP() << "cupsd is not installed";
    ASSERT_TRUE(server_->ok());
    use_service(server_->socket());
    // Collects the error of a removal instead of throwing it; it is not looked at, as a queue that
    // has not printed yet has no output.
    std::error_code ec;
    for (const char* q : {"quillora-test", "office"}) std::filesystem::remove(server_->output(q), ec);
  }
  // An A4 job without its document: the test sets `pdf` itself, and other media where it needs
  // them.
  static PdfPrintJob job(std::string printer, std::uint32_t copies = 1) {
    PdfPrintJob j;
    j.printer = std::move(printer);
    j.title = "Invoice 7";
    j.copies = copies;
    j.media = "iso_a4_210x297mm";
    return j;
  }
  static TestPrintServer* server_;
};
TestPrintServer* PrintersTest::server_ = nullptr;

TEST_F(PrintersTest, PrintsCopiesAsRepeatedPagesOnTheMediaGiven) {
  const std::string pdf = tiny_pdf(420, 595);
  PdfPrintJob j = job("office", 3);
  // The media decides the size expected below, not the 420 × 595 page: 148 mm / 25.4 × 72 = 419.53
  // points and 210 mm gives 595.28. The three copies are expected as three pages of one output
  // file.
  j.media = print_media_for(148, 210);
  j.pdf = pdf;
  auto status = print_pdf(j);
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(*status, PrintStatus::Succeeded);
  const std::string info = pdfinfo(server_->output("office"));
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("419.53 x 595.28 pts"), std::string::npos) << info;
  EXPECT_NE(read_text(server_->log("page_log")).find(" total 3 "), std::string::npos);
}

TEST_F(PrintersTest, TheEmptyNamePrintsOnTheDefault) {
  const std::string pdf = tiny_pdf(595, 842);
  PdfPrintJob j = job("");
  j.pdf = pdf;
  auto status = print_pdf(j);
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(*status, PrintStatus::Succeeded);
  EXPECT_TRUE(std::filesystem::exists(server_->output("quillora-test")));
}

// A printer that cannot print is an answer, not an error: print_pdf must return a value in each
// case, and a stopped queue and an unknown name share one status.
TEST_F(PrintersTest, UnavailableAndFailedPrinters) {
  const std::string pdf = tiny_pdf(595, 842);
  struct Case {
    const char* printer;
    PrintStatus status;
  } cases[] = {
      {"quillora-stopped", PrintStatus::PrinterUnavailable},
      {"no-such-printer", PrintStatus::PrinterUnavailable},
      {"quillora-broken", PrintStatus::OtherError},
  };
  for (const Case& c : cases) {
    PdfPrintJob j = job(c.printer);
    j.pdf = pdf;
    auto status = print_pdf(j);
    ASSERT_TRUE(status) << c.printer << ": " << status.error().text;
    EXPECT_EQ(*status, c.status) << c.printer;
  }
  // Nothing is left waiting in any queue.
  EXPECT_EQ(server_->run({"/usr/bin/lpstat", "-o"}), 0);
  // Empty output alone would not tell an empty queue from an lpstat that failed, hence the exit
  // status checked first.
  auto jobs = run_capture({"/usr/bin/lpstat", "-o"});
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->out, "");
}

TEST(PrinterListTest, DefaultFirstThenByLowerCaseName) {
  if (!TestPrintServer::available()) GTEST_SKIP() << "cupsd is not installed";
  TestPrintServer server(false);
  ASSERT_TRUE(server.ok());
  // Added out of order, with the default last by name, so that neither the order of adding nor the
  // plain sort gives the expected b, A, a2.
  for (const char* name : {"a2", "b", "A"}) ASSERT_TRUE(server.add_queue(name));
  ASSERT_EQ(server.run({vx::testing::kLpadmin, "-d", "b"}), 0);
  use_service(server.socket());
  auto list = list_printers();
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), 3U);
  EXPECT_EQ((*list)[0].name, "b");
  EXPECT_TRUE((*list)[0].is_default);
  EXPECT_EQ((*list)[1].name, "A");
  EXPECT_EQ((*list)[2].name, "a2");
  EXPECT_FALSE((*list)[1].is_default || (*list)[2].is_default);

  // No service behind the socket means an empty list, not an error.
  use_service((server.folder() / "missing.sock").string());
  auto none = list_printers();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(PrinterSortTest, StableOnEqualLowerCase) {
  std::vector<PrinterEntry> entries = {{"office", false}, {"Zeta", false}, {"Office", false}, {"É", false},
                                       {"e", false},      {"Ab", true},    {"ab", false}};
  sort_printer_entries(entries);
  std::string order;
  for (const auto& e : entries) order += e.name + " ";
  // "Ab" and "ab" are equal in lower case and keep the order they came in, as do "office" and
  // "Office". "É" goes last because its first UTF-8 byte, 0xC3, is above that of any ASCII letter.
  EXPECT_EQ(order, "Ab ab e office Office Zeta É ");
}

TEST(PrintMediaTest, IsoNamesElseCustomSizes) {
  EXPECT_EQ(print_media_for(210, 297), "iso_a4_210x297mm");
  EXPECT_EQ(print_media_for(148, 210), "iso_a5_148x210mm");
  EXPECT_EQ(print_media_for(105, 148), "iso_a6_105x148mm");
  EXPECT_EQ(print_media_for(80, 142), "Custom.80x142mm");
  // A fraction is written out only where there is one: 142 stays "142", 101.25 keeps its decimals.
  EXPECT_EQ(print_media_for(80, 101.25), "Custom.80x101.25mm");
}

}  // namespace
}  // namespace vx::platform
