#include "auth/login.h"

#include <cmath>

#include "auth/token_store.h"
#include "auth/transport.h"
#include "config/config.h"
#include "transfer/http.h"
#include "transfer/weburl.h"
#include "util/redact.h"

namespace qv::auth {

namespace {

bool isCookieWanted(const std::string& name) {
  return name == kSessionCookie || name == kAutologinCookie;
}

}  // namespace

std::pair<std::string, std::string> parseSetCookie(const std::string& header) {
  std::string first = header.substr(0, header.find(';'));
  size_t eq = first.find('=');
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  };
  if (eq == std::string::npos) return {trim(first), ""};
  return {trim(first.substr(0, eq)), trim(first.substr(eq + 1))};
}

namespace {

// The integer members of the sign-in answer must be whole numbers.
bool readInteger(const Value& v, long long& out) {
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return false;
  double d = v.AsNumber();
  if (d != std::floor(d) || std::fabs(d) > 9.2e18) return false;
  out = static_cast<long long>(d);
  return true;
}

}  // namespace

Result<LoginResult> decodeLoginResult(const std::string& body) {
  std::string why;
  auto parsed = output::ParseJSON(body, &why);
  if (!parsed) return Error{why.empty() ? "invalid JSON" : why, std::nullopt};
  if (!parsed->IsObject()) return Fail("cannot decode a non-object answer as a login result");
  LoginResult r;
  struct TextField {
    const char* key;
    std::string* out;
  };
  for (TextField f : {TextField{"username", &r.Username}, TextField{"login", &r.Login},
                      TextField{"token", &r.Token}, TextField{"message", &r.Message}}) {
    const Value* v = parsed->Find(f.key);
    if (!v || v->IsNull()) continue;
    if (!v->IsString()) return Fail(std::string("member ") + f.key + " is not a string");
    *f.out = v->AsString();
  }
  struct IntField {
    const char* key;
    long long* out;
  };
  for (IntField f : {IntField{"user_id", &r.UserID}, IntField{"status", &r.Status}}) {
    const Value* v = parsed->Find(f.key);
    if (v && !readInteger(*v, *f.out)) {
      return Fail(std::string("member ") + f.key + " is not an integer");
    }
  }
  return r;
}

Result<Value> GetCurrentUser() {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  transfer::http::Request req;
  req.url = cfg->BaseURL + "/users/me.json";
  HTTPClient client(cfg->BaseURL);
  auto resp = client.Do(req);
  if (!resp) return resp.error();
  if (resp->read_error) return Error{*resp->read_error, std::nullopt};
  if (resp->status != 200) {
    return Error{"HTTP " + std::to_string(resp->status) + ": " + resp->body, std::nullopt};
  }
  std::string why;
  auto user = output::ParseJSON(resp->body, &why);
  if (!user) return Error{why.empty() ? "invalid JSON" : why, std::nullopt};
  if (!user->IsObject()) return Fail("cannot decode a non-object answer as the current user");
  if (const Value* st = user->Find("status"); st && st->IsNumber() && st->AsNumber() < 0) {
    const Value* msg = user->Find("message");
    return Error{msg && msg->IsString() ? msg->AsString() : "", std::nullopt};
  }
  if (!user->Find("login")) return Fail("invalid response: missing login field");
  return std::move(*user);
}

Result<LoginResult> Login(const std::string& username, const std::string& password) {
  auto cfg = config::Load();
  if (!cfg) return Error::Wrap("failed to load config", cfg.error());

  util::redact::RememberSecret(password);  // a forge may echo it in an error
  Value payload = Value::MakeObject();
  payload.Set("login", Value::String(username));
  payload.Set("password", Value::String(password));
  transfer::http::Request req;
  req.method = "POST";
  req.url = cfg->BaseURL + "/accounts/login.json";
  req.body = output::ToCompactJSON(payload);
  transfer::http::SetHeader(req.headers, "Content-Type", "application/json");
  transfer::http::SetHeader(req.headers, "Accept", "*/*");
  if (auto problem = transfer::ParseURLProblem(req.url.Text())) {
    return Error{"failed to create request: " + *problem, std::nullopt};
  }

  transfer::http::CookieJarClient jar;
  auto resp = jar.Send(req);
  if (!resp) return Error::Wrap("request failed", resp.error());
  if (resp->read_error) {
    return Error{"failed to read response: " + *resp->read_error, std::nullopt};
  }
  auto result = decodeLoginResult(resp->body);
  if (!result) return Error::Wrap("failed to parse response", result.error());
  if (result->Status < 0) return Error{result->Message, std::nullopt};

  std::vector<std::string> pairs;
  for (const std::string& header : transfer::http::GetHeaderValues(resp->headers, "Set-Cookie")) {
    auto [name, value] = parseSetCookie(header);
    if (isCookieWanted(name)) pairs.push_back(name + "=" + value);
  }
  if (pairs.empty()) {
    // Cookies set on a redirect before the final answer are only in the jar.
    for (const transfer::http::Cookie& c : jar.Cookies(req.url.Text())) {
      if (isCookieWanted(c.name)) pairs.push_back(c.name + "=" + c.value);
    }
  }
  if (pairs.empty()) return Fail("login succeeded but no auth cookies received");

  std::string credential = "cookie:";
  for (size_t i = 0; i < pairs.size(); i++) credential += (i ? "; " : "") + pairs[i];
  util::redact::RememberSecret(credential);
  if (auto err = StoreToken(credential); !err.ok())
    return Error::Wrap("failed to store credentials", err.error());

  auto user = GetCurrentUser();
  if (!user) {
    // The login fails either way; a credential that cannot be removed changes nothing here.
    (void)DeleteToken();
    return Error{"login failed: credentials not accepted by API (" + user.error().message + ")",
                 std::nullopt};
  }
  return result;
}

}  // namespace qv::auth
