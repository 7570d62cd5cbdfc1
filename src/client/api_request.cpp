#include "client/api_request.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/concurrent_run.h"
#include "client/paginate.h"
#include "output/value.h"
#include "text/text.h"
#include "transfer/http.h"
#include "transfer/weburl.h"

namespace qv::client {

namespace {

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
Result<transfer::http::Headers> parseHeaders(const std::vector<std::string>& items) {
  transfer::http::Headers headers;
  for (const std::string& item : items) {
    size_t colon = item.find(':');
    std::string name =
        colon == std::string::npos ? "" : std::string(text::TrimASCIISpace(item.substr(0, colon)));
    bool breaksLine = item.find_first_of("\r\n") != std::string::npos;
    if (colon == std::string::npos || !isHeaderName(name) || breaksLine) {
      return Fail("invalid header " + transfer::Quote(item) + ": expected key:value");
    }
    headers.emplace_back(name, text::TrimASCIISpace(item.substr(colon + 1)));
  }
  return headers;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// With --paginate: moves a query written into the path into `query`, and leaves out `page`,
// which the page loop sets.
Status preparePaging(std::string& path, std::optional<transfer::Query>& query) {
  if (!query) query.emplace();
  transfer::URLParts parts = transfer::SplitURL(path);
  if (parts.has_query) {
    if (Status st = transfer::ParseQuery(parts.query, *query); !st.ok()) {
      return Error::Wrap("invalid query string", st.error());
    }
    path = parts.head + parts.fragment;
  }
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

  Result<Envelope> Send(Client& c, int64_t page) const {
    transfer::Query q = query;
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
Status fetchAhead(Client& c, ConcurrentRun& run, const PageRequest& request, Pagination& pages) {
  const int64_t first = pages.NextPage(), last = pages.AnnouncedPages();
  if (pages.Done() || first > last) return {};
  auto count = static_cast<size_t>(last - first + 1);
  size_t workers = std::min(count, static_cast<size_t>(run.Jobs()));
  std::vector<Client> others;
  for (size_t w = 1; w < workers; ++w) others.push_back(c.NewWorker());

  std::mutex mu;
  std::condition_variable added;
  std::map<int64_t, Result<Envelope>> fetched;  // not yet added, by page
  Status failure;
  bool stop = false;
  run.ForEach(workers, count, [&](size_t worker, size_t index) {
    const int64_t page = first + static_cast<int64_t>(index);
    {
      std::unique_lock lock(mu);
      added.wait(lock, [&] { return stop || page < pages.NextPage() + run.Limit(); });
      if (stop) return;
    }
    std::optional<Result<Envelope>> answer;
    try {
      answer.emplace(request.Send(worker == 0 ? c : others[worker - 1], page));
    } catch (...) {
      // The pages behind this one would wait for it for ever.
      std::lock_guard lock(mu);
      stop = true;
      added.notify_all();
      throw;
    }
    std::lock_guard lock(mu);
    fetched.emplace(page, std::move(*answer));
    for (auto next = fetched.find(pages.NextPage()); !stop && next != fetched.end();
         next = fetched.find(pages.NextPage())) {
      Result<Envelope> got = std::move(next->second);
      fetched.erase(next);
      if (!got) {
        failure = got.error();
      } else {
        failure = pages.Add(*got);
      }
      stop = !failure.ok() || pages.Done();
    }
    added.notify_all();
  });
  return failure;
}

// The request, or with --paginate every page of it joined into one envelope. A forge failure on
// any page is the answer (printed as a failure envelope); nothing is printed of the pages before.
Result<Envelope> send(Client& c, const std::string& method, const std::string& path,
                      const Value* body, std::optional<transfer::Query>& query,
                      const transfer::http::Headers& headers, bool paginate, int jobs) {
  const transfer::Query* q = query ? &*query : nullptr;
  if (!paginate) return c.Do(method, path, body, q, headers);
  std::shared_ptr<ConcurrentRun> run;
  if (jobs > 1) {
    run = std::make_shared<ConcurrentRun>(jobs);
    c.JoinConcurrentRun(run);
  }
  PageRequest request{method, path, body, *query, headers};
  Result<Envelope> first = request.Send(c, 1);
  if (!first) return first;
  auto limit = query->find("limit");
  Pagination pages(std::move(*first),
                   limit == query->end() || limit->second.empty() ? "" : limit->second.front());
  if (run) {
    if (Status st = fetchAhead(c, *run, request, pages); !st.ok()) return st.error();
  }
  while (!pages.Done()) {
    Result<Envelope> page = request.Send(c, pages.NextPage());
    if (!page) return page;
    if (Status st = pages.Add(*page); !st.ok()) return st.error();
  }
  return pages.Result();
}

}  // namespace

Status CheckAPIPaging(const std::string& method, bool paginate) {
  if (paginate && upper(method) != "GET") return Fail("--paginate requires GET");
  return {};
}

Result<Envelope> SendAPIRequest(Client& c, const APIRequest& request) {
  std::string method = upper(request.method);
  std::string path = request.path;
  if (path.empty() || path[0] != '/') path = "/" + path;
  if (Status st = CheckAPIPaging(method, request.paginate); !st.ok()) return st.error();

  std::optional<Value> body;
  if (!request.body.empty()) {
    std::string why;
    body = output::ParseJSON(request.body, &why);
    if (!body) return Fail("invalid JSON body: " + why);
    if (body->IsNull()) body.reset();
  }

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
    if (!err.api) return err;
    return output::ErrorEnvelope(Value::Number(static_cast<double>(err.api->code)),
                                 err.api->message, "");
  }
  return env;
}

}  // namespace qv::client
