/*
 * Resolves functions of the system's math library, singly through SharedLibrary and as a table
 * through bind_library, and calls them: a known result such as cos(0) = 1 shows that the address
 * is the right one. Failures are provoked with library and function names that do not exist, and
 * must come back as error values that name what was missing.
 */
#include "vx/platform/shared_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vx::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// libm is on every system the program runs on, and its functions are plain C.
constexpr const char* kPresent = "libm.so.6";

// Spelled out: <cmath> may overload the names, which decltype cannot pick from.
using MathFunction = double (*)(double);
// The table bind_library fills: the callback pairs each member with the name to look up.
struct MathCalls {
  MathFunction cos;
  MathFunction sqrt;
};

TEST(SharedLibrary, OpensALibraryAndCallsAFunctionItResolves) {
  auto library = SharedLibrary::open(kPresent);
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(library->soname(), kPresent);
  auto cos = library->symbol("cos");
  ASSERT_TRUE(cos) << cos.error();
  // The symbol carries no type, so the cast must match the C signature; the compiler cannot check
  // it.
  EXPECT_EQ(reinterpret_cast<MathFunction>(*cos)(0.0), 1.0);

  // A handle moved away from resolves nothing, rather than searching the
  // whole process under a null handle.
  SharedLibrary moved = std::move(*library);
  EXPECT_TRUE(moved.symbol("cos"));
  EXPECT_FALSE(library->symbol("cos"));
}

TEST(SharedLibrary, FailuresAreValuesWithTheLoadersText) {
  auto missing = SharedLibrary::open("libvx-no-such-library.so.7", SharedLibrary::Unmap::Never);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("libvx-no-such-library.so.7"));

  auto library = SharedLibrary::open(kPresent);
  ASSERT_TRUE(library) << library.error();
  auto symbol = library->symbol("vx_no_such_function");
  ASSERT_FALSE(symbol);
  EXPECT_THAT(symbol.error(), HasSubstr("vx_no_such_function"));
}

// Binding is all or nothing: one missing function fails the whole table.
TEST(SharedLibrary, BindsATableOrNamesEveryFunctionTheLibraryLacks) {
  auto math = bind_library<MathCalls>(kPresent, SharedLibrary::Unmap::OnClose, [](FunctionBinder& bind, MathCalls& c) {
    bind(c.cos, "cos");
    bind(c.sqrt, "sqrt");
  });
  ASSERT_TRUE(math) << math.error();
  EXPECT_EQ((*math)->cos(0.0), 1.0);
  EXPECT_EQ((*math)->sqrt(16.0), 4.0);

  auto partial =
      bind_library<MathCalls>(kPresent, SharedLibrary::Unmap::OnClose, [](FunctionBinder& bind, MathCalls& c) {
        bind(c.cos, "vx_cos_missing");
        bind(c.sqrt, "sqrt");
      });
  ASSERT_FALSE(partial);
  EXPECT_THAT(partial.error(), HasSubstr("libm.so.6 lacks vx_cos_missing"));
  // Only what is missing is named, not the functions that were found.
  EXPECT_THAT(partial.error(), Not(HasSubstr("sqrt")));

  auto none = bind_library<MathCalls>(kPresent, SharedLibrary::Unmap::OnClose, [](FunctionBinder& bind, MathCalls& c) {
    bind(c.cos, "vx_cos_missing");
    bind(c.sqrt, "vx_sqrt_missing");
  });
  ASSERT_FALSE(none);
  // The first miss does not end the binding, so both names are listed, in the order they were
  // bound.
  EXPECT_THAT(none.error(), HasSubstr("vx_cos_missing, vx_sqrt_missing"));

  auto absent = bind_library<MathCalls>("libvx-no-such-library.so.7", SharedLibrary::Unmap::OnClose,
                                        [](FunctionBinder& bind, MathCalls& c) { bind(c.cos, "cos"); });
  ASSERT_FALSE(absent);
  // When the library itself does not open, the error names the library.
  EXPECT_THAT(absent.error(), HasSubstr("libvx-no-such-library.so.7"));
}

}  // namespace
}  // namespace vx::platform
