// The checks a request's header earns before its body keep nothing: they
// run in a read-only transaction, so one that wrote fails loudly, as a
// fault of the service's, rather than have its write undone unseen.
#include <gtest/gtest.h>

#include <mutex>

#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

class ScreenTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    service_ = std::make_unique<Service>(
        config_, *pool_, notices_, [this] { return now_ms_.load(); },
        [this](Priority priority, const std::string& text) {
          std::lock_guard lock(mutex_);
          lines_.push_back(prefixed_line(priority, text));
        });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(ScreenTest, ACheckThatWritesFailsLoudlyInsteadOfHavingItsWriteUndone) {
  const Clinic c = clinic("owner@clinic.test", "org-1");
  // The computers' table read through a function that also writes: what a
  // header's check that wrote would do.
  sql("ALTER TABLE devices RENAME TO devices_kept");
  sql("CREATE TABLE device_reads (n int)");
  sql("CREATE FUNCTION devices_read() RETURNS SETOF devices_kept LANGUAGE sql AS "
      "$$ INSERT INTO device_reads VALUES (1); SELECT * FROM devices_kept $$");
  sql("CREATE VIEW devices AS SELECT * FROM devices_read()");

  const std::string body = json{{"action", "list"}, {"since", json::object()}}.dump();
  const Call head{"POST",
                  "/functions/v1/sync-pull",
                  {},
                  {{"content-type", "application/json"},
                   {"x-vx-auth", auth_value(c.device, "sync-pull", now_ms_.load(), new_nonce(), body)}},
                  "",
                  remote_addr};
  const HeadCheck check = service_->screen(head);
  ASSERT_TRUE(check.refusal.has_value()) << "the check's write was undone unseen";
  EXPECT_EQ(check.refusal->status, 500) << check.refusal->body;
  EXPECT_EQ(json::parse(check.refusal->body, nullptr, false).value("error", ""), "internal") << check.refusal->body;
  const auto logged = lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("<3>internal failure (screen): a header's check wrote: ")) << logged[0];
  EXPECT_NE(logged[0].find("read-only transaction"), std::string::npos) << logged[0];
  EXPECT_EQ(sql("SELECT count(*) FROM device_reads").integer(0, 0), 0);

  // The call served whole may write: the same read passes there and is kept.
  Call whole = head;
  whole.body = body;
  EXPECT_EQ(send(whole).status, 200);
  EXPECT_GT(sql("SELECT count(*) FROM device_reads").integer(0, 0), 0);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
