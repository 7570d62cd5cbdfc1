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
#include "client/paginate.h"
#include "client/weburl.h"
#include "output/envelope.h"
#include "output/jq_filter.h"
#include "output/value.h"
#include "util/file_io.h"

namespace qv {

namespace {

// Whitespace-only input leaves b equal to e and yields an empty string.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// Accepts the characters HTTP allows in a token: letters, digits and the listed punctuation. An
// empty name or one with an inner space is refused.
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
    // Splitting at the first colon lets values contain colons: "X-Trace: a:b" gives the name
    // "X-Trace" and the value "a:b". "X-Trace:" is accepted with an empty value.
    size_t colon = item.find(':');
    std::string name = colon == std::string::npos ? "" : trim(item.substr(0, colon));
    // Tests the whole item before trimming, so even a trailing line break is refused. Inside a
    // value, a line break could end the header early and start another one.
    bool breaksLine = item.find_first_of("\r\n") != std::string::npos;
    if (colon == std::string::npos || !isHeaderName(name) || breaksLine) {
      return Error{"invalid header " + client::Quote(item) + ": expected key:value", {}};
    }
    // Appends without looking for an earlier entry, so a repeated name stays in the list as a
    // separate header, in the order given.
    headers.emplace_back(name, trim(item.substr(colon + 1)));
  }
  return headers;
}

// Lets runAPI compare the method with "GET" however it was typed.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The request body text: --body, or the contents of the --input file ("-": standard input).
Result<std::string> bodyText(cli::Command& cmd) {
  // Goes by whether the flag was given, not by its text, so an explicitly empty --input is still
  // treated as a file name and conflicts with --body.
  if (!cmd.Changed("input")) return cmd.GetString("body");
  if (cmd.Changed("body")) return Error{"--input and --body cannot be used together", {}};
  std::string name = cmd.GetString("input");
  if (name != "-") {
    Result<std::string> text = fileio::ReadFile(name);
    if (!text) return Error::Wrap("read --input", text.error());
    return text;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  // fread returns 0 both at the end of input and on an error. Without this check, a body cut short
  // by a read error would be taken as complete.
  if (std::ferror(stdin)) return Error{"read --input: standard input: read error", {}};
  return text;
}

// With --paginate: moves a query written into the path into `query`, and leaves out `page`,
// which the page loop sets.
Status preparePaging(std::string& path, std::optional<client::Query>& query) {
  // Guarantees a query object even when --query was not given; `send` dereferences it without a
  // check when paginating.
  if (!query) query.emplace();
  client::URLParts parts = client::SplitURL(path);
  if (parts.has_query) {
    // A Status converts to true when it holds an error, so this branch is the failure path; an
    // empty Status means success.
    if (Status st = client::ParseQuery(parts.query, *query)) {
      return Error::Wrap("invalid query string", *st);
    }
    // The path is rebuilt without its query, since those keys now travel in `query` and would
    // otherwise be sent twice. "/projects?page=3&limit=10" becomes "/projects" with limit=10, and
    // the loop starts at page 1.
    path = parts.head + parts.fragment;
  }
  query->erase("page");
  return {};
}

// The request, or with --paginate every page of it joined into one envelope. A forge failure on
// any page is the answer (printed as a failure envelope); nothing is printed of the pages before.
Result<Envelope> send(client::Client& c, const std::string& method, const std::string& path,
                      const Value* body, std::optional<client::Query>& query,
                      const http::Headers& headers, bool paginate) {
  // Points at the caller's query object, so changing its "page" entry below is seen by the next
  // request without updating q.
  const client::Query* q = query ? &*query : nullptr;
  if (!paginate) return c.Do(method, path, body, q, headers);
  (*query)["page"] = {"1"};
  Result<Envelope> first = c.Do(method, path, body, q, headers);
  if (!first) return first;
  auto limit = query->find("limit");
  // Takes the first value of "limit", or an empty text when there is none. The first envelope is
  // moved into `pages`, so `first` must not be read afterwards.
  client::Pagination pages(std::move(*first), limit == query->end() || limit->second.empty()
                                                  ? ""
                                                  : limit->second.front());
  // Pagination decides when to stop and which page comes next. A failed request or a page that Add
  // rejects leaves the loop at once, and the pages gathered so far are discarded.
  while (!pages.Done()) {
    (*query)["page"] = {std::to_string(pages.NextPage())};
    Result<Envelope> page = c.Do(method, path, body, q, headers);
    if (!page) return page;
    if (Status st = pages.Add(*page)) return *st;
  }
  return pages.Result();
}

// Checks the format, the filter, the body, the query and the headers before `send`, so a mistake
// in any of them is reported without a request going out. Reading args[0] and args[1] relies on
// exact_args being 2.
Status runAPI(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string method = upper(args[0]);
  std::string path = args[1];
  // Makes the leading slash optional: "users/me" becomes "/users/me", and an empty path becomes
  // "/".
  if (path.empty() || path[0] != '/') path = "/" + path;
  Result<std::string> format = cmdutil::ResolveFormat();
  if (!format) return format.error();
  // Two layers: the Result says whether compiling worked, and the value inside may be empty when
  // there is no filter. Hence `*filter` is tested and `**filter` used in `print`.
  auto filter = cmdutil::CompileFilter(*format);
  if (!filter) return filter.error();
  bool paginate = cmd.GetBool("paginate");
  if (paginate && method != "GET") return Error{"--paginate requires GET", {}};

  Result<client::Client> created = client::Client::New();
  if (!created) return created.error();
  client::Client& c = *created;
  c.Debug = cmdutil::Debug;

  Result<std::string> body_text = bodyText(cmd);
  if (!body_text) return body_text.error();
  std::optional<Value> body;
  // An empty text means no body and skips parsing, so `--body ""` is not a JSON error. A literal
  // null is parsed but then dropped, so it also sends no body.
  if (!body_text->empty()) {
    std::string why;
    body = ParseJSON(*body_text, &why);
    if (!body) return Error{"invalid JSON body: " + why, {}};
    if (body->IsNull()) body.reset();
  }

  std::optional<client::Query> query;
  // An empty --query leaves `query` unset, and `send` then passes a null pointer for it.
  if (std::string text = cmd.GetString("query"); !text.empty()) {
    query.emplace();
    if (Status st = client::ParseQuery(text, *query)) {
      return Error::Wrap("invalid query string", *st);
    }
  }
  // Has to follow both the path fix and the parsing of --query, because it moves keys from the
  // first into the second.
  if (paginate) {
    if (Status st = preparePaging(path, query)) return st;
  }

  Result<http::Headers> headers = parseHeaders(cmd.GetStringList("header"));
  if (!headers) return headers.error();

  Result<Envelope> env = send(c, method, path, body ? &*body : nullptr, query, *headers, paginate);
  // Shared by the success and the failure envelope, so the filter and the output format apply to
  // both.
  auto print = [&](const Envelope& e) {
    if (*filter) return jq::PrintFiltered(stdout, e, **filter);
    return PrintTo(stdout, e, *format);
  };
  if (!env) {
    const Error& err = env.error();
    // An error without `api` did not come as an answer from the forge and is returned as the
    // command's own error. One with it is printed as an envelope, and the command's status is then
    // that of the printing.
    if (!err.api) return err;
    return print(
        ErrorEnvelope(Value::Number(static_cast<double>(err.api->code)), err.api->message, ""));
  }
  return print(*env);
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
  cmd->notes =
      "With `--paginate` the request is sent for `page` 1, 2, ... (every other query key is "
      "kept, also one written into the path) until a page holds fewer items than its `limit`, "
      "the items reach the answer's `total_count`, a page is empty, or the answer holds no list "
      "(the list is found as the table form finds it). One envelope is printed: `data` is the "
      "first page's object with its list holding the items of every page in order; `meta` and "
      "the other members of `data` (`page`, `limit`, `total_count`) are those of the first page, "
      "so `meta.page` is 1 and `meta.total_count` is the forge's count of all items. A page that "
      "repeats the page before (a forge that ignores `page`) fails the command. A page the forge "
      "refuses is printed alone as a failure envelope, as the failure of a single request is; "
      "nothing of the pages before it is printed.\n\n"
      "`--input FILE` reads the request body from FILE (`-`: standard input) and checks and "
      "sends it exactly as a `--body` text; it cannot be combined with `--body`.\n\n"
      "More examples:\n\n"
      "```\n"
      "quorvik-cli api GET /v1/OWNER/REPO/issues --query 'state=all&limit=100' --paginate "
      "--jq '.data.issues | length'\n"
      "echo '{\"subject\":\"Bug\"}' | quorvik-cli api POST /OWNER/REPO/issues --input -\n"
      "```";
  // runAPI indexes its two arguments without checking their number, so this count must change
  // together with it.
  cmd->exact_args = 2;
  using Type = cli::FlagSpec::Type;
  cmd->AddFlag({.name = "body", .usage = "Request body (JSON string)"});
  cmd->AddFlag({.name = "query", .usage = "Query parameters (key=val&key2=val2)"});
  cmd->AddFlag(
      {.name = "header", .usage = "Additional headers (key:value)", .type = Type::StringList});
  cmd->AddFlag({.name = "input",
                .usage = "Read the request body (JSON) from a file, or \"-\" for standard input"});
  cmd->AddFlag({.name = "paginate",
                .usage = "Request every page of a GET list (page 1, 2, ...) and print them as one",
                .default_value = "false",
                .type = Type::Bool});
  cmd->run = runAPI;
  return cmd;
}

}  // namespace qv
