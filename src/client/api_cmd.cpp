// `quorvik-cli api <METHOD> <PATH>`: one arbitrary request to the forge's API, printed as an
// envelope. A forge failure is printed as a failure envelope on standard output (exit 0); every
// other failure is the command's error.
#include "client/api_cmd.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cmdutil.h"
#include "client/client.h"
#include "client/http.h"
#include "client/weburl.h"
#include "output/envelope.h"
#include "output/value.h"

namespace qv {

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

bool isHeaderName(const std::string& name) {
  static const std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        kSpecials.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// "key:value" split at the first colon, both sides trimmed.
Result<http::Headers> parseHeaders(const std::vector<std::string>& items) {
  http::Headers headers;
  for (const std::string& item : items) {
    size_t colon = item.find(':');
    std::string name = colon == std::string::npos ? "" : trim(item.substr(0, colon));
    bool breaksLine = item.find_first_of("\r\n") != std::string::npos;
    if (colon == std::string::npos || !isHeaderName(name) || breaksLine) {
      return Error{"invalid header " + client::Quote(item) + ": expected key:value", {}};
    }
    headers.emplace_back(name, trim(item.substr(colon + 1)));
  }
  return headers;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Status runAPI(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string method = upper(args[0]);
  std::string path = args[1];
  if (path.empty() || path[0] != '/') path = "/" + path;
  Result<std::string> format = cmdutil::ResolveFormat();
  if (!format) return format.error();

  Result<client::Client> created = client::Client::New();
  if (!created) return created.error();
  client::Client& c = *created;
  c.Debug = cmdutil::Debug;

  std::optional<Value> body;
  if (std::string text = cmd.GetString("body"); !text.empty()) {
    std::string why;
    body = ParseJSON(text, &why);
    if (!body) return Error{"invalid JSON body: " + why, {}};
    if (body->IsNull()) body.reset();
  }

  std::optional<client::Query> query;
  if (std::string text = cmd.GetString("query"); !text.empty()) {
    query.emplace();
    if (Status st = client::ParseQuery(text, *query)) {
      return Error::Wrap("invalid query string", *st);
    }
  }

  Result<http::Headers> headers = parseHeaders(cmd.GetStringList("header"));
  if (!headers) return headers.error();

  Result<Envelope> env =
      c.Do(method, path, body ? &*body : nullptr, query ? &*query : nullptr, *headers);
  if (!env) {
    const Error& err = env.error();
    if (!err.api) return err;
    Envelope failure =
        ErrorEnvelope(Value::Number(static_cast<double>(err.api->code)), err.api->message, "");
    return PrintTo(stdout, failure, *format);
  }
  return PrintTo(stdout, *env, *format);
}

}  // namespace

std::unique_ptr<cli::Command> NewAPICmd() {
  auto cmd =
      std::make_unique<cli::Command>("api <METHOD> <PATH>", "Make raw API requests to Quorvik");
  cmd->long_help =
      "Send arbitrary HTTP requests to the Quorvik API. Authentication is injected "
      "automatically.";
  cmd->example =
      "  quorvik-cli api GET /users/me\n"
      "  quorvik-cli api GET /projects --query 'page=1&limit=10'\n"
      "  quorvik-cli api POST /:owner/:repo/issues --body "
      "'{\"subject\":\"Bug\",\"description\":\"...\"}'";
  cmd->exact_args = 2;
  using Type = cli::FlagSpec::Type;
  cmd->AddFlag({.name = "body", .usage = "Request body (JSON string)"});
  cmd->AddFlag({.name = "query", .usage = "Query parameters (key=val&key2=val2)"});
  cmd->AddFlag(
      {.name = "header", .usage = "Additional headers (key:value)", .type = Type::StringList});
  cmd->run = runAPI;
  return cmd;
}

}  // namespace qv
