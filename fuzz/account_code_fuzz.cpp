// Feeds arbitrary JSON answers to the mapping of account refusals: it must
// never crash and must always give one of the program's account codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "vx/cloud/account_code.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> kCodes = {"bad_login",           "account_exists",    "weak_password",
                                               "email_not_confirmed", "too_many_requests", "bad_email",
                                               "auth_error"};
  const auto answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  if (!kCodes.contains(vx::cloud::account_code(answer))) std::abort();
  const std::string message = vx::cloud::service_message(answer);
  for (const char c : message) {
    if (c >= 'A' && c <= 'Z') std::abort();
  }
  return 0;
}
