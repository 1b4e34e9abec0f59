// A discount argument: the object and array forms and every refusal.

#include "commands/shared/discount_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/shared/discount_json.hpp"

namespace vx::app {
namespace {

using vx::core::Discount;

// Each text goes through read_discount, and the row's expected string is compared with the
// discount written back as JSON on success or with the start of the message on refusal. An outcome
// on the wrong side therefore fails by text, without a flag in the row.
TEST(DiscountJson, ReadsTheObjectAndArrayFormsAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::string expected;  // the discount as JSON, or the start of the refusal
  };
  // The value must be an integer token that fits 64 signed bits: 9223372036854775807 passes, and
  // one more is an invalid value, not an invalid type. 1e3 is whole, yet the parser reads it as a
  // floating-point number, so it is refused like 12.5.
  const std::vector<Case> cases = {
      {R"(null)", "null"},
      {R"({"kind":"percent","value":1250,"note":"x"})", R"({"kind":"percent","value":1250})"},
      {R"(["amount",-5])", R"({"kind":"amount","value":-5})"},
      {R"({"kind":"amount","value":9223372036854775807})", R"({"kind":"amount","value":9223372036854775807})"},
      {R"({"kind":"fixed","value":1})", "unknown variant `fixed`"},
      {R"({"kind":"Percent","value":1})", "unknown variant `Percent`"},
      {R"({"kind":"amount","value":12.5})", "invalid type"},
      {R"({"kind":"amount","value":1e3})", "invalid type"},
      {R"({"kind":"amount","value":"5"})", "invalid type"},
      {R"({"kind":"amount","value":9223372036854775808})", "invalid value"},
      {R"({"kind":"amount"})", "missing field `value`"},
      {R"({"value":1})", "missing field `kind`"},
      {R"(["percent"])", "invalid length 1"},
      {R"(["percent",1,2])", "invalid length 3"},
      {R"(5)", "invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_discount(nlohmann::json::parse(c.text));
    if (read) {
      EXPECT_EQ(discount_to_json(*read).dump(), c.expected);
    } else {
      EXPECT_TRUE(read.error().starts_with(c.expected)) << read.error();
    }
    // discount_from_json must succeed for exactly the texts that read_discount accepts.
    std::optional<Discount> out;
    EXPECT_EQ(discount_from_json(nlohmann::json::parse(c.text), out), read.has_value());
  }
}

}  // namespace
}  // namespace vx::app
