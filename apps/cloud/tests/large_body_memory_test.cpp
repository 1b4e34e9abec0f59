// What a large body costs a service process: its pushes and stored files,
// as many at once as it takes in, raise its peak memory by about one copy of
// each (the figure the README's sum of what a process needs rests on), and
// a download of such a file as much again; and once they are answered the
// process gives that memory back.
#include <gtest/gtest.h>

#include <thread>

#include "service_fixture.hpp"
#include "service_process.hpp"

namespace vx::cloudsvc::testing {
namespace {

using LargeBodyMemoryTest = ServiceTest;

constexpr std::size_t kBody = std::size_t{64} << 20;
constexpr int kAtOnce = 4;  // the default `large_bodies`

TEST_F(LargeBodyMemoryTest, LargeBodiesAtOnceCostAboutOneCopyEachAndAreGivenBack) {
  if (!kMemoryFiguresHold) GTEST_SKIP() << "memory figures of a build under AddressSanitizer";
  now_ms_ = wall_clock_ms();
  // Two computers of each of two clinics: a computer holds one large body's
  // place at a time, and a clinic half of them.
  const Clinic c = clinic("owner@clinic.test", vx::core::new_uuid7_text());
  const Clinic d = clinic("owner@other.test", vx::core::new_uuid7_text());
  std::vector<Signer> devices = {c.device, new_signer(), d.device, new_signer()};
  enrol(devices[1], c.token, c.org);
  enrol(devices[3], d.token, d.org);
  const auto device = [&](int i) -> const Signer& { return devices[static_cast<std::size_t>(i % 4)]; };
  const int port = free_loopback_port();
  auto env = service_env(shared_postgres().conninfo(db_), kApiKey, port);
  env.push_back("QUILLORA_SERVICE_WORKERS=8");
  env.push_back("QUILLORA_SERVICE_PUBLIC_URL=http://127.0.0.1:" + std::to_string(port));
  Program service({}, env);
  ASSERT_EQ(port_of(service.line()), port) << service.output();

  const auto push = [&](int i, const std::string& bytes) {
    const std::int64_t now = wall_clock_ms();
    const json meta = {{"id", "b" + std::to_string(i)}, {"origin", "dev-" + std::to_string(i)}, {"from_seq", 0},
                       {"to_seq", 1}, {"created_at", now}, {"max_hlc_ms", now}};
    const std::string body = push_body(meta, bytes);
    return raw_exchange(port, signed_head("sync-push", "application/octet-stream",
                                          auth_value(device(i), "sync-push", now, new_nonce(), body), body.size()) + body,
                        false);
  };
  // Every request thread and database connection has served once.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(status_of(push(100 + i, "small")), 200);
  const long settled = proc_status_kib(service.pid(), "VmHWM");
  ASSERT_GT(settled, 0);

  std::vector<std::string> bodies;
  for (int i = 0; i < kAtOnce; ++i) bodies.push_back(random_bytes(kBody));
  std::vector<std::string> answers(kAtOnce);
  {
    std::vector<std::thread> pushers;
    for (int i = 0; i < kAtOnce; ++i) pushers.emplace_back([&, i] { answers[i] = push(i, bodies[i]); });
    for (auto& t : pushers) t.join();
  }
  for (const std::string& a : answers) ASSERT_EQ(status_of(a), 200) << a.substr(0, 300);
  const long pushed_peak = proc_status_kib(service.pid(), "VmHWM");
  const long after_pushes = proc_status_kib(service.pid(), "VmRSS");
  const double per_push = static_cast<double>(pushed_peak - settled) / (kAtOnce * (kBody >> 10));
  RecordProperty("peak_growth_kib", std::to_string(pushed_peak - settled));
  RecordProperty("copies_per_push_x100", std::to_string(static_cast<long>(per_push * 100)));
  RecordProperty("rss_after_pushes_kib", std::to_string(after_pushes));
  // One copy of each, and what working on it takes beside: well under two.
  EXPECT_LT(per_push, 1.5) << "peak " << pushed_peak << " KiB, " << settled << " KiB before";
  // Given back: no copy of any of them is kept.
  EXPECT_LT(after_pushes, settled + static_cast<long>(kBody >> 10)) << after_pushes << " KiB after";

  // Their downloads, as many at once, from a process of its own (whose peak is
  // theirs alone): each body as it went, for about one copy of each.
  const int reader_port = free_loopback_port();
  auto reader_env = service_env(shared_postgres().conninfo(db_), kApiKey, reader_port);
  reader_env.push_back("QUILLORA_SERVICE_WORKERS=8");
  Program reader({}, reader_env);
  ASSERT_EQ(port_of(reader.line()), reader_port) << reader.output();
  const auto download = [&](int i, const std::string& id) {
    now_ms_ = wall_clock_ms();
    const Reply url = call_json(device(i), "sync-pull", {{"action", "batch"}, {"id", id}});
    const std::string address = url.body.value("url", "");
    const auto path = address.find("/__storage/");
    if (path == std::string::npos) return url.raw;
    const std::string answer = raw_exchange(
        reader_port, "GET " + address.substr(path) + " HTTP/1.1\r\nHost: cloud.test\r\n\r\n", false);
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? answer : answer.substr(at + 4);
  };
  for (int i = 0; i < 8; ++i) ASSERT_EQ(download(i, "b10" + std::to_string(i)), "small");
  const long reader_settled = proc_status_kib(reader.pid(), "VmHWM");
  {
    std::vector<std::thread> readers;
    for (int i = 0; i < kAtOnce; ++i) readers.emplace_back([&, i] { answers[i] = download(i, "b" + std::to_string(i)); });
    for (auto& t : readers) t.join();
  }
  for (int i = 0; i < kAtOnce; ++i) EXPECT_TRUE(answers[i] == bodies[i]) << i << ": " << answers[i].substr(0, 300);
  const long read_peak = proc_status_kib(reader.pid(), "VmHWM");
  const long after_reads = proc_status_kib(reader.pid(), "VmRSS");
  const double per_read = static_cast<double>(read_peak - reader_settled) / (kAtOnce * (kBody >> 10));
  RecordProperty("copies_per_download_x100", std::to_string(static_cast<long>(per_read * 100)));
  RecordProperty("rss_after_downloads_kib", std::to_string(after_reads));
  EXPECT_LT(per_read, 1.5) << "peak " << read_peak << " KiB, " << reader_settled << " KiB before";
  EXPECT_LT(after_reads, reader_settled + static_cast<long>(kBody >> 10)) << after_reads << " KiB after";
}

}  // namespace
}  // namespace vx::cloudsvc::testing
