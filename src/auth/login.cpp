/*
 * Password sign-in and the lookup of the current user. Login posts a JSON body through a client
 * with a cookie jar, has DecodeLoginResult turn the answer into a LoginResult, and joins the
 * session cookies picked out by ParseSetCookie into one stored credential. GetCurrentUser takes no
 * credential as an argument, so Login must store the new one before calling it as a check. If that
 * check fails, the stored credential is deleted again and the whole login fails.
 */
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

// The match is exact and case-sensitive; a cookie refused here never becomes part of the
// credential.
bool isCookieWanted(const std::string& name) {
  return name == kSessionCookie || name == kAutologinCookie;
}

}  // namespace

// Cuts at the first ';' and then at the first '=', so a value may itself hold '=': "a=b=c; Path=/"
// gives {"a", "b=c"}. Text without '=' becomes a name with an empty value.
std::pair<std::string, std::string> ParseSetCookie(const std::string& header) {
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
  // Null counts as absent: out keeps the value it had.
  if (v.IsNull()) return true;
  if (!v.IsNumber()) return false;
  double d = v.AsNumber();
  // The bound keeps the cast below within long long, which ends near 9.22e18; a double outside
  // that range would make the cast undefined. 3.5 fails the first test, since its floor is 3.
  if (d != std::floor(d) || std::fabs(d) > 9.2e18) return false;
  out = static_cast<long long>(d);
  return true;
}

}  // namespace

// Absent or null members keep their defaults, so "{}" decodes to a result with status 0. One
// member of the wrong type fails the whole decode.
Result<LoginResult> DecodeLoginResult(const std::string& body) {
  std::string why;
  auto parsed = output::ParseJSON(body, &why);
  if (!parsed) return Fail(why.empty() ? "invalid JSON" : why);
  if (!parsed->IsObject()) return Fail("cannot decode a non-object answer as a login result");
  LoginResult r;
  struct TextField {
    const char* key;
    std::string* out;
  };
  // Each entry points into r, so the loop fills the result in place.
  for (TextField f : {TextField{"username", &r.username}, TextField{"login", &r.login},
                      TextField{"token", &r.token}, TextField{"message", &r.message}}) {
    const Value* v = parsed->Find(f.key);
    if (!v || v->IsNull()) continue;
    if (!v->IsString()) return Fail(std::string("member ") + f.key + " is not a string");
    *f.out = v->AsString();
  }
  struct IntField {
    const char* key;
    long long* out;
  };
  for (IntField f : {IntField{"user_id", &r.user_id}, IntField{"status", &r.status}}) {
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
  req.url = cfg->base_url + "/users/me.json";
  HTTPClient client(cfg->base_url);
  auto resp = client.Do(req);
  if (!resp) return resp.error();
  if (resp->read_error) return Fail(*resp->read_error);
  if (resp->status != 200) {
    return Fail("HTTP " + std::to_string(resp->status) + ": " + resp->body.Text());
  }
  std::string why;
  auto user = output::ParseJSON(resp->body.Text(), &why);
  if (!user) return Fail(why.empty() ? "invalid JSON" : why);
  if (!user->IsObject()) return Fail("cannot decode a non-object answer as the current user");
  // An answer with HTTP 200 can still report failure in its body: {"status":-1,"message":"x"}
  // fails here with the text "x", or with an empty text when message is not a string.
  if (const Value* st = user->Find("status"); st && st->IsNumber() && st->AsNumber() < 0) {
    const Value* msg = user->Find("message");
    return Fail(std::string(msg && msg->IsString() ? msg->AsString() : ""));
  }
  // Only the key's presence is checked; its value may be null or another type, so callers must
  // test it before reading it as a string.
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
  req.url = cfg->base_url + "/accounts/login.json";
  req.body = output::ToCompactJSON(payload);
  transfer::http::SetHeader(req.headers, "Content-Type", "application/json");
  transfer::http::SetHeader(req.headers, "Accept", "*/*");
  if (auto problem = transfer::ParseURLProblem(req.url.Text())) {
    return Fail("failed to create request: " + *problem);
  }

  transfer::http::CookieJarClient jar;
  auto resp = jar.Send(req);
  if (!resp) return Error::Wrap("request failed", resp.error());
  if (resp->read_error) {
    return Fail("failed to read response: " + *resp->read_error);
  }
  auto result = DecodeLoginResult(resp->body.Text());
  if (!result) return Error::Wrap("failed to parse response", result.error());
  // The outcome is judged by the status in the body and, further down, by the cookies; the HTTP
  // status code is not consulted.
  if (result->status < 0) return Fail(result->message);

  std::vector<std::string> pairs;
  for (const std::string& header : transfer::http::GetHeaderValues(resp->headers, "Set-Cookie")) {
    auto [name, value] = ParseSetCookie(header);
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
  // Two cookies a=1 and b=2 give "cookie:a=1; b=2": the separator goes before every pair but the
  // first.
  for (size_t i = 0; i < pairs.size(); i++) credential += (i ? "; " : "") + pairs[i];
  util::redact::RememberSecret(credential);
  // The address the sign-in went to has an origin: the request could not have been sent else.
  auto stored = StoreToken(credential, CredentialOrigin(cfg->base_url));
  if (!stored) return Error::Wrap("failed to store credentials", stored.error());
  result->store = *stored;

  auto user = GetCurrentUser();
  if (!user) {
    // The login fails either way; a credential that cannot be removed changes nothing here.
    (void)DeleteToken();
    return Fail("login failed: credentials not accepted by API (" + user.error().message + ")");
  }
  return result;
}

}  // namespace qv::auth
