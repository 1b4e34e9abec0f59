// A chunked body's framing followed byte by byte: where it ends, and a size
// past the bound told before its data comes.
#include <gtest/gtest.h>

#include <string>

#include "chunked_body.hpp"

namespace vx::cloudsvc {
namespace {

TEST(ChunkScanTest, FindsTheEndAndRefusesASizePastTheBoundBeforeItsData) {
  using State = ChunkScan::State;
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t bound;
    State state;
    std::size_t used;  // of `bytes`, once the state is reached
  };
  const std::string two = "2\r\nab\r\n";
  const Case cases[] = {
      {"one chunk and the end", two + "0\r\n\r\nGET /next", 16, State::Done, two.size() + 5},
      {"an extension and a trailer", "2;name=v\r\nab\r\n0\r\nX-T: 1\r\n\r\n", 16, State::Done, 27},
      {"no chunk at all", "0\r\n\r\n", 0, State::Done, 5},
      {"not yet all", two + "3\r\nab", 16, State::More, two.size() + 5},
      {"exactly the bound", "a\r\n0123456789\r\n0\r\n\r\n", 10, State::Done, 20},
      {"one chunk past the bound", "b\r\n", 10, State::Over, 1},
      {"the sum past the bound", "6\r\nabcdef\r\n5\r\n", 10, State::Over, 12},
      {"a size of more digits than any number", "fffffffffffffffffffffffff", 1 << 20, State::Over, 6},
      {"a size that is not hex", "g\r\n", 16, State::Bad, 1},
      {"no size", "\r\n", 16, State::Bad, 1},
      {"data not ended by CRLF", "2\r\nabc", 16, State::Bad, 6},
      {"a size line ended by LF alone", "2\nab", 16, State::Bad, 2},
      // Half the bound and 4 KiB: what a body of small chunks needs beside its data.
      {"framing past its share", "1;" + std::string(5000, 'x'), 16, State::Over, 16 / 2 + 4096 + 1},
  };
  for (const Case& c : cases) {
    // Whole, and a byte at a time: the same state, with the same bytes taken.
    ChunkScan whole(c.bound);
    EXPECT_EQ(whole.feed(c.bytes), c.used) << c.name;
    EXPECT_EQ(whole.state(), c.state) << c.name;
    ChunkScan bytewise(c.bound);
    std::size_t used = 0;
    for (char ch : c.bytes) {
      if (bytewise.state() != State::More) break;
      used += bytewise.feed(std::string_view(&ch, 1));
    }
    EXPECT_EQ(used, c.used) << c.name << " byte by byte";
    EXPECT_EQ(bytewise.state(), c.state) << c.name << " byte by byte";
  }
}

}  // namespace
}  // namespace vx::cloudsvc
