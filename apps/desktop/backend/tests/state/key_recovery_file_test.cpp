/*
 * Checks that the recovery file is rewritten only when the state holds both the database key and
 * an open store. With either one gone, the refresh still reports success and leaves the old file
 * alone.
 */
#include "state/key_recovery_file.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

class KeyRecoveryFileTest : public CommandFixture {
 protected:
  fs::path recovery_file() const { return folder_.data() / "db" / "dental.db.recovery"; }
};

TEST_F(KeyRecoveryFileTest, WithoutTheKeyOrTheStoreTheFileStaysByteForByte) {
  create_finished_clinic();
  // A file the refresh would replace if it wrote at all.
  write_file(recovery_file(), "an older recovery file");

  {
    // Only the key goes; the store opened by the fixture stays open.
    std::lock_guard lock(state_->db_key_mutex);
    state_->db_key.reset();
  }
  EXPECT_TRUE(refresh_key_recovery_file(*state_));
  EXPECT_EQ(read_file(recovery_file()), "an older recovery file");

  // The other half: this state has a key but was never given an open store.
  AppState closed(folder_.data(), kTestVersion, clock_.clocks());
  closed.db_key = vx::core::SecretBytes(32);
  EXPECT_TRUE(refresh_key_recovery_file(closed));
  EXPECT_EQ(read_file(recovery_file()), "an older recovery file");
}

TEST_F(KeyRecoveryFileTest, WithBothTheFileIsWrittenAgain) {
  create_finished_clinic();
  write_file(recovery_file(), "an older recovery file");
  ASSERT_TRUE(refresh_key_recovery_file(*state_));
  EXPECT_NE(read_file(recovery_file()), "an older recovery file");
  // Changed bytes alone could be a broken file, so it is also read back.
  EXPECT_TRUE(vx::db::read_recovery_file(folder_.data()));
}

}  // namespace
}  // namespace vx::app
