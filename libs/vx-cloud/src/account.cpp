/*
 * Signs an account in with a password and, where a verified TOTP factor exists, trades that first
 * token for a second one through a challenge and a verify request. All requests pass through
 * auth_request, which turns a refusal into an account code, while the callers pick what they need
 * out of a successful answer. Tokens are copied into wiping buffers before the JSON they came in
 * is overwritten, so the order of reading and wiping matters throughout.
 */
#include "vx/cloud/account.hpp"

#include "vx/cloud/account_code.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::cloud {

namespace {

// The text member `name` copied into a wiping buffer.
std::optional<vx::core::SecretBytes> secret_member(const nlohmann::json& answer, std::string_view name) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  return vx::core::SecretBytes(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The sign-in answer's token; the answer's own copies are wiped either way.
CloudResult<vx::core::SecretBytes> take_token(nlohmann::json& answer) {
  // The copy has to come before the wipe, which zeroes the text it is taken from. An answer
  // without a token is wiped too, since it may hold other secrets.
  auto token = secret_member(answer, "access_token");
  wipe_json(answer);
  if (!token) return std::unexpected(CloudError::protocol("no access token"));
  return std::move(*token);
}

// A missing or misshapen list gives no factors, and an entry lacking one of the three texts is
// skipped without failing the sign-in.
std::vector<Factor> read_factors(const nlohmann::json& answer) {
  std::vector<Factor> factors;
  if (!answer.is_object()) return factors;
  auto user = answer.find("user");
  if (user == answer.end() || !user->is_object()) return factors;
  auto list = user->find("factors");
  if (list == user->end() || !list->is_array()) return factors;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    auto type = element.find("factor_type");
    auto status = element.find("status");
    if (id == element.end() || type == element.end() || status == element.end()) continue;
    if (!id->is_string() || !type->is_string() || !status->is_string()) continue;
    factors.push_back(Factor{id->get<std::string>(), type->get<std::string>(), *status == "verified"});
  }
  return factors;
}

CloudResult<nlohmann::json> password_grant(const CloudClient& client, std::string_view email,
                                           std::string_view password) {
  nlohmann::json body = {{"email", std::string(email)}, {"password", std::string(password)}};
  auto answer = auth_request(client, "POST", "token?grant_type=password", body, std::nullopt);
  // The request has finished by now, so the password's JSON copy can go, whether it succeeded or
  // not.
  wipe_json(body);
  return answer;
}

}  // namespace

CloudResult<nlohmann::json> auth_request(const CloudClient& client, std::string_view method, std::string_view path,
                                         const nlohmann::json& body, std::optional<std::string_view> access_token) {
  // The part before "?" is used for logging only: "token?grant_type=password" is logged as "auth
  // token", while the full path still goes into the address. Without a "?", find returns npos and
  // substr keeps the whole path.
  const std::string_view route = path.substr(0, path.find('?'));
  vx::platform::HttpRequest request(std::string(method), service_url(client.settings, "/auth/v1/" + std::string(path)));
  request.add_header("apikey", client.settings.publishable_key);
  request.add_header("content-type", "application/json");
  if (access_token) request.add_header("authorization", "Bearer " + std::string(*access_token));
  auto text = compact_json(body);
  if (!text) return std::unexpected(CloudError::protocol("request is not UTF-8"));
  request.body.assign(text->begin(), text->end());
  // The request has its own copy of the bytes, so this serialised text, which may hold a password
  // or code, is no longer needed.
  vx::platform::wipe_text(*text);

  auto response = cloud_send(client, request, "auth " + std::string(route));
  if (!response) return std::unexpected(response.error());
  auto answer = parse_cloud_response(*response);
  if (!answer) return std::unexpected(answer.error());
  if (answer->success) return std::move(answer->value);
  // The service's answer is not passed on: only the mapped code leaves here.
  std::string code = account_code(answer->value);
  wipe_json(answer->value);
  // The HTTP status is kept beside the mapped code because mfa_verify_totp decides by it.
  return std::unexpected(CloudError::service(std::move(code), nlohmann::json::object(), response->status));
}

CloudResult<vx::core::SecretBytes> password_sign_in(const CloudClient& client, std::string_view email,
                                                    std::string_view password) {
  auto answer = password_grant(client, email, password);
  if (!answer) return std::unexpected(answer.error());
  return take_token(*answer);
}

CloudResult<AccountSession> sign_in_with_factors(const CloudClient& client, std::string_view email,
                                                 std::string_view password) {
  auto answer = password_grant(client, email, password);
  if (!answer) return std::unexpected(answer.error());
  // Factors must be read before take_token, which zeroes every text in the answer, the factor ids
  // included.
  std::vector<Factor> factors = read_factors(*answer);
  auto token = take_token(*answer);
  if (!token) return std::unexpected(token.error());
  return AccountSession{std::move(*token), std::move(factors)};
}

CloudResult<vx::core::SecretBytes> cloud_sign_in(const CloudClient& client, std::string_view email,
                                                 std::string_view password, std::optional<std::string_view> code) {
  auto session = sign_in_with_factors(client, email, password);
  if (!session) return std::unexpected(session.error());
  // The first verified "totp" entry in the answer's order is used. The pointer refers into
  // session->factors, so the session must stay intact until the verification is over.
  const Factor* totp = nullptr;
  for (const Factor& f : session->factors) {
    if (f.verified && f.factor_type == "totp") {
      totp = &f;
      break;
    }
  }
  if (totp == nullptr) return std::move(session->access_token);
  // A code of nothing but white space counts as no code, and "mfa_required" is then returned
  // without a further request.
  const std::string_view trimmed = code ? vx::db::trim_white_space(*code) : std::string_view();
  CloudResult<vx::core::SecretBytes> result =
      trimmed.empty() ? std::unexpected(CloudError::service("mfa_required", nlohmann::json::object(), 401))
                      : mfa_verify_totp(client, session->access_token.view(), totp->id, trimmed);
  // Dropping the session waits until here because the call above borrows both its token and the
  // factor id. The result owns its own token, so it is unaffected.
  drop_account_session(*session);
  return result;
}

CloudResult<vx::core::SecretBytes> mfa_verify_totp(const CloudClient& client, std::string_view access_token,
                                                   std::string_view factor_id, std::string_view code) {
  const std::string factor_path = "factors/" + std::string(factor_id);
  // The service ties a code to a challenge, so one is requested first and its id goes into the
  // verify body. Both requests carry the password sign-in's token.
  auto challenge = auth_request(client, "POST", factor_path + "/challenge", nlohmann::json::object(), access_token);
  if (!challenge) return std::unexpected(challenge.error());
  if (!challenge->is_object() || !challenge->contains("id") || !(*challenge)["id"].is_string()) {
    return std::unexpected(CloudError::protocol("no challenge"));
  }
  nlohmann::json body = {{"challenge_id", (*challenge)["id"].get<std::string>()}, {"code", std::string(vx::db::trim_white_space(code))}};
  auto verified = auth_request(client, "POST", factor_path + "/verify", body, access_token);
  wipe_json(body);
  if (!verified) {
    const CloudError& e = verified.error();
    // Only a refusal of the verify request with 400 or 422 means a wrong code, and both are
    // reported as 400. Other failures, such as being offline or a 429, pass through unchanged, as
    // do refusals of the challenge, so callers can tell them from a mistyped code.
    if (e.kind == CloudError::Kind::Service && (e.status == 400 || e.status == 422)) {
      return std::unexpected(CloudError::service("bad_totp", nlohmann::json::object(), 400));
    }
    return std::unexpected(e);
  }
  return take_token(*verified);
}

CloudResult<void> factor_delete(const CloudClient& client, std::string_view access_token, std::string_view factor_id) {
  // The DELETE still carries a body, the empty object "{}", because auth_request serialises one
  // for every method.
  auto answer = auth_request(client, "DELETE", "factors/" + std::string(factor_id), nlohmann::json::object(),
                             access_token);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

void drop_account_session(AccountSession& session) {
  session.access_token.clear();
  session.factors.clear();
  // clear() destroys the factors but keeps the vector's storage; this asks for that to be released
  // as well.
  session.factors.shrink_to_fit();
}

}  // namespace vx::cloud
