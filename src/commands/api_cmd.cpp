// `quorvik-cli api <METHOD> <PATH>`: one arbitrary request to the forge's API, printed as an
// envelope. A forge failure is printed as a failure envelope on standard output (exit 0); every
// other failure is the command's error.
#include "commands/api_cmd.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/cmdutil.h"
#include "client/client.h"
#include "client/concurrent_run.h"
#include "client/paginate.h"
#include "output/envelope.h"
#include "output/jq_filter.h"
#include "output/value.h"
#include "text/text.h"
#include "transfer/http.h"
#include "transfer/weburl.h"
#include "util/file_io.h"

namespace qv::commands {

namespace {

// Accepts a non-empty name made of letters, digits and the listed specials. A blank or a colon
// inside the name is refused, as it would change how the header line is read.
bool isHeaderName(const std::string& name) {
  static const std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  for (char c : name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        kSpecials.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// "key:value" split at the first colon, both sides trimmed.
Result<transfer::http::Headers> parseHeaders(const std::vector<std::string>& items) {
  transfer::http::Headers headers;
  for (const std::string& item : items) {
    // Splitting at the first colon lets the value hold others: "X-Time: 10:30" gives the name
    // "X-Time" and the value "10:30".
    size_t colon = item.find(':');
    std::string name =
        colon == std::string::npos ? "" : std::string(text::TrimASCIISpace(item.substr(0, colon)));
    // Looks at the whole item, value included: a line break inside it could end the header and
    // start another one in the request.
    bool breaksLine = item.find_first_of("\r\n") != std::string::npos;
    if (colon == std::string::npos || !isHeaderName(name) || breaksLine) {
      return Error{"invalid header " + transfer::Quote(item) + ": expected key:value", {}};
    }
    headers.emplace_back(name, text::TrimASCIISpace(item.substr(colon + 1)));
  }
  return headers;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The request body text: --body, or the contents of the --input file ("-": standard input).
Result<std::string> bodyText(cli::Command& cmd) {
  // Whether the flag was given decides, not its text, so even an empty --body next to --input is
  // refused.
  if (!cmd.Changed("input")) return cmd.GetString("body");
  if (cmd.Changed("body")) return Error{"--input and --body cannot be used together", {}};
  std::string name = cmd.GetString("input");
  if (name != "-") {
    Result<std::string> text = util::fileio::ReadFile(name);
    if (!text) return Error::Wrap("read --input", text.error());
    return text;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  // fread returns 0 both at the end of the input and on an error; only ferror tells them apart,
  // and without this test a body cut short would be sent as if it were complete.
  if (std::ferror(stdin)) return Error{"read --input: standard input: read error", {}};
  return text;
}

// With --paginate: moves a query written into the path into `query`, and leaves out `page`,
// which the page loop sets.
Status preparePaging(std::string& path, std::optional<transfer::Query>& query) {
  // The query must exist from here on, even when empty, because send dereferences it when
  // paginating.
  if (!query) query.emplace();
  transfer::URLParts parts = transfer::SplitURL(path);
  if (parts.has_query) {
    if (Status st = transfer::ParseQuery(parts.query, *query); !st.ok()) {
      return Error::Wrap("invalid query string", st.error());
    }
    // The query part now lives in `query`, so it is taken out of the path, or its keys would be
    // sent twice. A fragment is kept.
    path = parts.head + parts.fragment;
  }
  // Done after the merge, so a `page` from --query and one written into the path are both removed.
  query->erase("page");
  return {};
}

// One GET of a list, sent for one page after another.
struct PageRequest {
  const std::string& method;
  const std::string& path;
  const Value* body;
  const transfer::Query& query;  // without `page`
  const transfer::http::Headers& headers;

  Result<Envelope> Send(client::Client& c, int64_t page) const {
    transfer::Query q = query;
    // Assigns the whole list of values, so exactly one `page` is sent.
    q["page"] = {std::to_string(page)};
    return c.Do(method, path, body, &q, headers);
  }
};

// With --jobs above 1, the pages the first answer announces, fetched ahead: each worker takes
// the next page as soon as it is free, but never one at or beyond the run's limit past the first
// page not yet added, so that at most limit - 1 pages past a stop are fetched. Whoever brings
// the page that is next in order adds it and those waiting behind it; a stop (a short or empty
// page, the total reached) or a failing page ends the fetching, and pages after it are dropped.
// Pages past the announced ones, if any are still needed, are left to the one-after-another
// loop.
Status fetchAhead(client::Client& c, client::ConcurrentRun& run, const PageRequest& request,
                  client::Pagination& pages) {
  // Page 1 has been added already, so `first` is 2. With 10 pages announced, count is 9 and index
  // 0 stands for page 2.
  const int64_t first = pages.NextPage(), last = pages.AnnouncedPages();
  if (pages.Done() || first > last) return {};
  auto count = static_cast<size_t>(last - first + 1);
  // No more workers than pages: 2 remaining pages with --jobs 8 use 2. Worker 0 sends over `c`
  // itself, hence one client fewer is created than there are workers.
  size_t workers = std::min(count, static_cast<size_t>(run.Jobs()));
  std::vector<client::Client> others;
  for (size_t w = 1; w < workers; ++w) others.push_back(c.NewWorker());

  // Guards `fetched`, `failure`, `stop` and, while the workers run, `pages`. Requests are sent
  // without holding it, otherwise the pages would be fetched one at a time.
  std::mutex mu;
  std::condition_variable added;
  // Pages that arrived before their turn. An error waits here as well, so a failing page 6 does
  // not matter if page 4 turns out to be the last.
  std::map<int64_t, Result<Envelope>> fetched;  // not yet added, by page
  Status failure;
  bool stop = false;
  run.ForEach(workers, count, [&](size_t worker, size_t index) {
    const int64_t page = first + static_cast<int64_t>(index);
    {
      std::unique_lock lock(mu);
      // With a limit of 4 and page 2 next in order, pages 2 to 5 may be sent and page 6 waits
      // until page 2 is added. The limit is asked again at each check, so a lowered one holds for
      // the pages still waiting. The page next in order passes with any limit of at least 1, so
      // the run keeps moving.
      added.wait(lock, [&] { return stop || page < pages.NextPage() + run.Limit(); });
      if (stop) return;
    }
    // Starts empty so that the answer can be made inside the try block and still be used after it.
    std::optional<Result<Envelope>> answer;
    try {
      answer.emplace(request.Send(worker == 0 ? c : others[worker - 1], page));
    } catch (...) {
      // The pages behind this one would wait for it for ever.
      std::lock_guard lock(mu);
      // Set under the lock and followed by a wake-up, so that waiting workers see it and return;
      // the exception then goes on to ForEach.
      stop = true;
      added.notify_all();
      throw;
    }
    std::lock_guard lock(mu);
    fetched.emplace(page, std::move(*answer));
    // Adds as far as the pages are without a gap. If 4 and 5 arrived while 3 was outstanding, they
    // stay in the map, and the worker that brings 3 adds all three. Each Add is expected to move
    // NextPage on, so the lookup is repeated after each one.
    for (auto next = fetched.find(pages.NextPage()); !stop && next != fetched.end();
         next = fetched.find(pages.NextPage())) {
      // Moved out before the erase, which destroys the entry.
      Result<Envelope> got = std::move(next->second);
      fetched.erase(next);
      if (!got) {
        failure = got.error();
      } else {
        failure = pages.Add(*got);
      }
      // Covers a failed request, a page Add rejects and the normal end of the list. Whatever is
      // left in the map after that is never added, which gives the outcome of fetching page after
      // page.
      stop = !failure.ok() || pages.Done();
    }
    // All waiters are woken, not one, because the window may have moved by several pages, and the
    // one woken could be a worker whose page is still too far ahead.
    added.notify_all();
  });
  // OK both when the list ended and when the announced pages ran out; the caller looks at Done()
  // to tell which.
  return failure;
}

// The request, or with --paginate every page of it joined into one envelope. A forge failure on
// any page is the answer (printed as a failure envelope); nothing is printed of the pages before.
Result<Envelope> send(client::Client& c, const std::string& method, const std::string& path,
                      const Value* body, std::optional<transfer::Query>& query,
                      const transfer::http::Headers& headers, bool paginate, int jobs) {
  const transfer::Query* q = query ? &*query : nullptr;
  if (!paginate) return c.Do(method, path, body, q, headers);
  std::shared_ptr<client::ConcurrentRun> run;
  if (jobs > 1) {
    run = std::make_shared<client::ConcurrentRun>(jobs);
    // Comes before the first request, and before fetchAhead takes further workers from `c`, so the
    // run is in place when they are created.
    c.JoinConcurrentRun(run);
  }
  PageRequest request{method, path, body, *query, headers};
  Result<Envelope> first = request.Send(c, 1);
  if (!first) return first;
  // The first `limit` of the query, or "" without one, is what Pagination falls back on when the
  // answer does not state its page size.
  auto limit = query->find("limit");
  client::Pagination pages(std::move(*first), limit == query->end() || limit->second.empty()
                                                  ? ""
                                                  : limit->second.front());
  if (run) {
    if (Status st = fetchAhead(c, *run, request, pages); !st.ok()) return st.error();
  }
  // Serves both ways of fetching: with one job it gets every page after the first, after
  // fetchAhead only those still needed past the announced ones. If the list is already complete it
  // does not run.
  while (!pages.Done()) {
    Result<Envelope> page = request.Send(c, pages.NextPage());
    if (!page) return page;
    if (Status st = pages.Add(*page); !st.ok()) return st.error();
  }
  return pages.Result();
}

// Format, filter, paging and jobs are checked before the client is created and before the body is
// read, so a wrong flag fails without a request and without waiting on standard input.
Status runAPI(cli::Command& cmd, const std::vector<std::string>& args) {
  cli::cmdutil::GlobalFlags globals = cli::cmdutil::GlobalsOf(cmd);
  Result<Format> format = cli::cmdutil::ResolveFormat(globals);
  if (!format) return format.error();
  auto filter = cli::cmdutil::CompileFilter(globals, *format);
  if (!filter) return filter.error();
  bool paginate = cmd.GetBool("paginate");
  if (Status st = CheckAPIPaging(args[0], paginate); !st.ok()) return st;
  Result<int> jobs = client::ParseJobs(cmd.GetString("jobs"));
  if (!jobs) return jobs.error();
  // Tests whether the flag was given, not its value, so `--jobs 1` without --paginate is refused
  // too, while the default is not.
  if (cmd.Changed("jobs") && !paginate) return Error{"--jobs requires --paginate", {}};

  Result<client::Client> created = client::Client::New();
  if (!created) return created.error();
  client::Client& c = *created;
  c.Debug = globals.debug;
  c.DebugOut = cmd.Out();

  Result<std::string> body_text = bodyText(cmd);
  if (!body_text) return body_text.error();
  APIRequest request{.method = args[0],
                     .path = args[1],
                     .body = std::move(*body_text),
                     .query = cmd.GetString("query"),
                     .headers = cmd.GetStringList("header"),
                     .paginate = paginate,
                     .jobs = *jobs};
  Result<Envelope> env = SendAPIRequest(c, request);
  if (!env) return env.error();
  // The outer Result was checked above; the inner value is empty when no filter applies, and then
  // the envelope is printed in the chosen format.
  if (*filter) return output::jq::PrintFiltered(cmd.Out(), *env, **filter);
  return output::PrintTo(cmd.Out(), *env, *format);
}

}  // namespace

// Compares in upper case, so `get` passes. Called by runAPI to fail early, and again by
// SendAPIRequest, which other code can call directly.
Status CheckAPIPaging(const std::string& method, bool paginate) {
  if (paginate && upper(method) != "GET") return Error{"--paginate requires GET", {}};
  return {};
}

// Validates body, query and headers before the first request goes out. A failure comes back in one
// of two ways: a refusal by the forge as a successful Result holding a failure envelope, anything
// else as an error.
Result<Envelope> SendAPIRequest(client::Client& c, const APIRequest& request) {
  std::string method = upper(request.method);
  std::string path = request.path;
  // "users/me" becomes "/users/me", and an empty path becomes "/".
  if (path.empty() || path[0] != '/') path = "/" + path;
  if (Status st = CheckAPIPaging(method, request.paginate); !st.ok()) return st.error();

  // Stays unset for an empty text, so no body is passed on. The JSON text `null` is parsed and
  // then dropped as well, and is treated like no body at all.
  std::optional<Value> body;
  if (!request.body.empty()) {
    std::string why;
    body = output::ParseJSON(request.body, &why);
    if (!body) return Error{"invalid JSON body: " + why, {}};
    if (body->IsNull()) body.reset();
  }

  // Unset means that no separate query is passed and one written into the path stays there; only
  // paging moves it out.
  std::optional<transfer::Query> query;
  if (!request.query.empty()) {
    query.emplace();
    if (Status st = transfer::ParseQuery(request.query, *query); !st.ok()) {
      return Error::Wrap("invalid query string", st.error());
    }
  }
  if (request.paginate) {
    if (Status st = preparePaging(path, query); !st.ok()) return st.error();
  }

  Result<transfer::http::Headers> headers = parseHeaders(request.headers);
  if (!headers) return headers.error();

  Result<Envelope> env = send(c, method, path, body ? &*body : nullptr, query, *headers,
                              request.paginate, request.jobs);
  if (!env) {
    const Error& err = env.error();
    // `api` is set only when the forge itself answered with a failure. A network or input error
    // has no code to show and stays an error.
    if (!err.api) return err;
    // Replaces the whole answer, also when a later page failed, so items from earlier pages are
    // not printed beside the failure.
    return output::ErrorEnvelope(Value::Number(static_cast<double>(err.api->code)),
                                 err.api->message, "");
  }
  return env;
}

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
      "With `--paginate --jobs N` (N from 1 to 16; 1, the default, is the page loop above), "
      "once the first page gives its `total_count` and `limit` the pages they announce are "
      "fetched up to N at a time (never N or more past the first page not yet joined), each "
      "worker over a kept-alive connection of its own, and joined in page order under the same "
      "stop rules, so the envelope is the one of `--jobs 1`; at most N - 1 pages past a stop "
      "are fetched and dropped. Without those two "
      "numbers the pages follow one another. An answer 429 or 503 whose `Retry-After` asks for "
      "at most 60 s is waited out and sent again (at most three times), and halves the pages in "
      "flight for the rest of the run; the credential is looked up once. The `--debug` lines "
      "of pages in flight together are whole lines in the order they happen, not page after "
      "page.\n\n"
      "`--input FILE` reads the request body from FILE (`-`: standard input) and checks and "
      "sends it exactly as a `--body` text; it cannot be combined with `--body`.\n\n"
      "More examples:\n\n"
      "```\n"
      "quorvik-cli api GET /v1/OWNER/REPO/issues --query 'state=all&limit=100' --paginate "
      "--jq '.data.issues | length'\n"
      "echo '{\"subject\":\"Bug\"}' | quorvik-cli api POST /OWNER/REPO/issues --input -\n"
      "```";
  // runAPI reads args[0] and args[1] without a size test and depends on this count.
  cmd->exact_args = 2;
  cmd->AddFlag({.name = "body", .usage = "Request body (JSON string)"});
  cmd->AddFlag({.name = "query", .usage = "Query parameters (key=val&key2=val2)"});
  // A list flag, so it can be repeated; parseHeaders gets the items in one vector.
  cmd->AddFlag(
      {.name = "header", .usage = "Additional headers (key:value)", .kind = cli::Flag::List});
  cmd->AddFlag({.name = "input",
                .usage = "Read the request body (JSON) from a file, or \"-\" for standard input"});
  // The default is text because runAPI passes the value through ParseJobs, which runs even when
  // the flag is absent; the default therefore has to be a value it accepts.
  cmd->AddFlag({.name = "jobs",
                .usage = "With --paginate: how many pages to fetch at once, from 1 to 16, once "
                         "the first page tells how many there are (above 1, the --debug lines of "
                         "different pages interleave)",
                .default_value = "1",
                .values = client::JobsValues()});
  cmd->AddFlag({.name = "paginate",
                .usage = "Request every page of a GET list (page 1, 2, ...) and print them as one",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  cmd->run = runAPI;
  return cmd;
}

}  // namespace qv::commands
