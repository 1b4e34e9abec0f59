// The large bodies' places: one per sender, half of them per clinic, and
// what is given back taken again.
#include <gtest/gtest.h>

#include <string>

#include "large_places.hpp"

namespace vx::cloudsvc {
namespace {

TEST(LargePlacesTest, OnePerSenderHalfPerClinicAndNoMoreThanThereAre) {
  struct Step {
    const char* name;
    bool take;  // false: give back
    std::string sender, clinic;
    bool taken;
  };
  // Four places: a clinic's share is two.
  const Step steps[] = {
      {"a computer's first", true, "a1", "A", true},
      {"the same computer's second", true, "a1", "A", false},
      {"another computer of its clinic", true, "a2", "A", true},
      {"a third of that clinic, past its share", true, "a3", "A", false},
      {"another clinic's", true, "b1", "B", true},
      {"a computer of no known clinic", true, "new-1", "", true},
      {"one past all the places", true, "c1", "C", false},
      {"the first given back", false, "a1", "A", true},
      {"its clinic's third now", true, "a3", "A", true},
      {"that computer's given back", false, "new-1", "", true},
      {"the first computer again", true, "a1", "A", false},
      {"the other clinic's second", true, "b2", "B", true},
  };
  LargePlaces places(4);
  EXPECT_EQ(places.clinic_share(), 2u);
  for (const Step& s : steps) {
    if (s.take) {
      EXPECT_EQ(places.take(s.sender, s.clinic), s.taken) << s.name;
    } else {
      places.give_back(s.sender, s.clinic);
    }
  }
  // One place: a clinic may have it.
  LargePlaces one(1);
  EXPECT_EQ(one.clinic_share(), 1u);
  EXPECT_TRUE(one.take("a1", "A"));
  EXPECT_FALSE(one.take("b1", "B"));
}

}  // namespace
}  // namespace vx::cloudsvc
