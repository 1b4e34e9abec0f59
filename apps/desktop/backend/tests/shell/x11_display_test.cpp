// A display connection whose X server goes away while a call is under way:
// the call comes back and the connection is not used again. libX11's exit
// handler returns into its write loop, which never ends once the server has
// gone (a large property change spins a core for ever), and its default
// handlers end the process.

#include "shell/x11_display.hpp"

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "virtual_display.hpp"

namespace vx::app::x11 {
namespace {

using vx::app::testing::VirtualDisplay;

TEST(X11Display, ACallUnderWayWhenTheServerGoesAwayComesBackAndNothingMoreIsSent) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ready());
  auto xlib = load_xlib();
  ASSERT_TRUE(xlib) << xlib.error();
  Connection connection(*xlib, display.name().c_str());
  ASSERT_NE(connection.get(), nullptr);
  ::Window root = None;
  Atom icon = None;
  ASSERT_TRUE(connection.run([&] {
    root = (*xlib)->default_root_window(connection.get());
    icon = (*xlib)->intern_atom(connection.get(), "_NET_WM_ICON", False);
  }));

  // The server goes; the connection learns it only inside the next call, a
  // property far larger than libX11's buffer.
  ASSERT_TRUE(display.kill_now());
  const std::vector<long> values(256 * 256 + 2, 0x7f7f7f7f);
  auto sent = std::async(std::launch::async, [&] {
    return connection.run([&] {
      (*xlib)->change_property(connection.get(), root, icon, XA_CARDINAL, 32, PropModeReplace,
                               reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
      (*xlib)->flush(connection.get());
    });
  });
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the call never came back";
  EXPECT_FALSE(sent.get());
  EXPECT_TRUE(connection.lost());
  // Nothing more is tried, and a property read is none.
  bool ran = false;
  EXPECT_FALSE(connection.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(read_property(connection, root, icon, 1));
}

}  // namespace
}  // namespace vx::app::x11
