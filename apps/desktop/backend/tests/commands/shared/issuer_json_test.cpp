// The file-number issuer's state as reply JSON.

#include "commands/shared/issuer_json.hpp"

#include <gtest/gtest.h>

namespace vx::app {
namespace {

// Comparing the dumped text pins the key order as well as the values. That order is not the
// initialiser's: "dev-u" is given second but written fifth, and the closing bool becomes the
// second key, isIssuer.
TEST(IssuerJson, WritesEveryMemberInOrderAPendingHandOffOrNull) {
  vx::db::IssuerState handing{"dev-t", "dev-u", 41, 42, 3, false};
  EXPECT_EQ(issuer_state_to_json(handing).dump(),
            "{\"issuerDeviceId\":\"dev-t\",\"isIssuer\":false,\"lastIssued\":41,\"next\":42,"
            "\"handoffToDeviceId\":\"dev-u\",\"epoch\":3}");
  vx::db::IssuerState issuing{"dev-s", std::nullopt, 0, 1, 1, true};
  EXPECT_EQ(issuer_state_to_json(issuing).dump(),
            "{\"issuerDeviceId\":\"dev-s\",\"isIssuer\":true,\"lastIssued\":0,\"next\":1,"
            "\"handoffToDeviceId\":null,\"epoch\":1}");
}

}  // namespace
}  // namespace vx::app
