/*
 * Answers requests for a small code-hosting API entirely from memory. Demo::Handle takes the one
 * mutex, serves release attachments and logins itself, and requires a credential for the other API
 * paths before passing the decoded path segments, query and JSON body to State::route. That method
 * answers for users, organisations and searches across repositories, then finds the named
 * repository and hands the remaining segments to repoRoute. Records are JSON objects built by
 * seed() in the constructor and edited in place, so a change made by one request is seen by the
 * next and lasts as long as the Demo object.
 */
#include "forge/demo.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace forge {

using json = nlohmann::ordered_json;

namespace {

// ---- small helpers ----

std::string urlDecode(const std::string& s) {
  // Works left to right and turns each escape into one byte. A percent sign without two hex digits
  // after it is copied as it stands, so "100%" comes back unchanged while "a%20b" becomes "a b".
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      // Path segments go through this function too, so a plus sign means a space there as well as
      // in the query.
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // Both digits were checked above, so stoi has something valid to convert; "%2F" gives the
      // character 47, a slash.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits; the loop's own increment then passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Builds a name-to-value map in which the first occurrence of a name wins: "page=2&page=5" yields
// page 2. A name without an equals sign gets an empty value, and a pair with an empty name is
// dropped.
std::map<std::string, std::string> parseQuery(const std::string& raw) {
  std::map<std::string, std::string> q;
  size_t start = 0;
  while (start < raw.size()) {
    size_t amp = raw.find('&', start);
    if (amp == std::string::npos) amp = raw.size();
    std::string pair = raw.substr(start, amp - start);
    size_t eq = pair.find('=');
    // Splitting comes before decoding, so an encoded "&" or "=" stays part of the name or value.
    // Without an equals sign eq is npos, and substr then takes the whole pair.
    std::string k = urlDecode(pair.substr(0, eq));
    std::string v = eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
    if (!k.empty() && !q.count(k)) q[k] = v;
    start = amp + 1;
  }
  return q;
}

// Cuts the path at slashes and decodes each piece afterwards, so "%2F" stays inside its segment.
// The first character is skipped unread; callers must pass a leading slash. "/a/b" gives "a" and
// "b".
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segs;
  size_t start = 1;
  // Using <= keeps an empty last segment: "/a/" gives "a" and "", which therefore does not match
  // the pattern "a". An empty path gives no segments.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    segs.push_back(urlDecode(path.substr(start, slash - start)));
    start = slash + 1;
  }
  return segs;
}

using Params = std::map<std::string, std::string>;

// Matches segments against a pattern such as "v1/:owner/:repo/issues"; ":name" captures one.
bool matchPath(const std::vector<std::string>& segs, const std::string& pattern, Params& p) {
  // The pattern goes through the same splitter as the request, so a slash is put in front for it
  // to skip.
  std::vector<std::string> pat = splitPath("/" + pattern);
  // Captures stand for exactly one segment, so differing lengths can be rejected before comparing.
  if (pat.size() != segs.size()) return false;
  // Captures are gathered locally and moved into p only after the whole pattern matches. A failed
  // match leaves p as it was, and a successful one replaces its former contents.
  Params captured;
  for (size_t i = 0; i < pat.size(); i++) {
    if (!pat[i].empty() && pat[i][0] == ':') {
      // The key is the pattern segment without its colon: matching "users/lina" against
      // "users/:login" stores login = "lina".
      captured[pat[i].substr(1)] = segs[i];
    } else if (pat[i] != segs[i]) {
      return false;
    }
  }
  p = std::move(captured);
  return true;
}

Response answer(const json& body, int status = 200) { return Json(body.dump(), status); }

// The code goes out twice, as the HTTP status and as the status member of the body.
Response failure(int status, const std::string& message) {
  return answer(json{{"status", status}, {"message", message}}, status);
}

// Refuses a request that was understood but breaks a rule, such as a duplicate name. The HTTP
// status stays 200, so a client has to read the -1 in the body to notice it.
Response forgeRefusal(const std::string& message) {
  return answer(json{{"status", -1}, {"message", message}});
}

// Success without a record to return; status 0 is the counterpart of the -1 in forgeRefusal.
Response ok(const std::string& message) {
  return answer(json{{"status", 0}, {"message", message}});
}

// Accepts a string only if the number uses it up completely: "12" gives 12, while "12x" gives the
// fallback. Empty and out-of-range text makes stol throw, which also ends in the fallback.
long toLong(const std::string& s, long fallback) {
  try {
    size_t used = 0;
    long v = std::stol(s, &used);
    return used == s.size() ? v : fallback;
  } catch (...) {
    return fallback;
  }
}

// Deterministic 40-digit hexadecimal commit ids.
std::string fakeSha(const std::string& seed) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The hash state lives outside the loop, so later digits depend on the earlier rounds as well as
  // on the seed.
  uint64_t h = 1469598103934665603ull;
  // One 64-bit round supplies 16 digits, so 40 digits take three rounds: 16, 16 and 8.
  for (int round = 0; out.size() < 40; round++) {
    // The round number is appended to the seed, so each pass mixes in different text.
    for (char c : seed + std::to_string(round)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Takes four bits at a time, lowest first, each picking one hex digit.
    for (int i = 0; i < 16 && out.size() < 40; i++) out += hex[(h >> (i * 4)) & 15];
  }
  return out;
}

// Derives the minute from the other two values so that times vary yet repeat from run to run:
// stamp(3, 10) has minute (21 + 10) % 60 = 31 and gives "2026-11-03 10:31".
std::string stamp(int day, int hour) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-11-%02d %02d:%02d", day, hour, (day * 7 + hour) % 60);
  return buf;
}

}  // namespace

// Holds the data and the request logic behind Demo. The methods work on the fields without
// locking, so they count on the caller holding mu, except for seed(), which runs during
// construction.
struct Demo::State {
  // One repository with everything listed under it. Vector order is the order in which a listing
  // is served, since nothing sorts on output. Copying a Repo copies its lists and assets too,
  // which forking relies on.
  struct Repo {
    json info;
    std::vector<json> issues, pulls, releases, branches, commits, builds, milestones, labels,
        webhooks, protected_branches;
    std::map<std::string, std::string> assets;  // "release/name" -> content
  };

  // Must be filled before seed() runs, because the login, origin and benchmark size shape the
  // seeded records.
  DemoOptions opt;
  // Taken once in Handle and held until the response is built. A std::mutex is not recursive, so
  // nothing called from Handle may lock it again.
  std::mutex mu;
  // The first entry is the account that requests act as; see me(). The list is filled by seed()
  // and does not grow later, which keeps pointers from findUser usable.
  std::vector<json> users;
  std::vector<json> orgs;
  std::map<std::string, Repo> repos;  // "owner/repo"
  // Session ids handed out by login. They are not removed, so a session stays valid for the
  // lifetime of this object.
  std::set<std::string> sessions;
  // Shared source of ids for records created at run time. It starts above the seeded ids, the
  // highest of which is 5004, so new ids do not collide with them. Login also draws from it to
  // vary session ids.
  long next_id = 9000;
  // Content of the optional benchmark download, kept apart from the per-repository assets and
  // empty when the option is zero.
  std::string big_asset;

  // Returns a copy of the first user. It needs a non-empty list, which seed() guarantees, and is
  // independent of which login opened the session.
  json me() const { return users.front(); }

  // Requires "owner" and "repo" in p, because at() throws when a key is absent; route() sets both
  // before calling. The pointer refers to a map node, so it survives insertions but not the
  // erasure of that repository.
  Repo* repo(const Params& p) {
    auto it = repos.find(p.at("owner") + "/" + p.at("repo"));
    return it == repos.end() ? nullptr : &it->second;
  }

  // Returns a pointer to the stored record, or null for an unknown login.
  json* findUser(const std::string& login) {
    for (auto& u : users)
      if (u["login"] == login) return &u;
    return nullptr;
  }

  // Looks up a record by comparing its field as text, because ids taken from a URL are strings
  // while stored ids are integers: "102" matches the number 102. The first match wins and null
  // means none. The result points into the vector, so adding or removing elements can invalidate
  // it.
  static json* byField(std::vector<json>& list, const char* key, const std::string& value) {
    for (auto& item : list) {
      const json& v = item[key];
      if ((v.is_string() && v.get<std::string>() == value) ||
          (v.is_number_integer() && std::to_string(v.get<long>()) == value)) {
        return &item;
      }
    }
    return nullptr;
  }

  // A page of `items` under `key`, with the forge's paging members.
  static json page(const std::vector<json>& items, const char* key,
                   const std::map<std::string, std::string>& q) {
    // A missing or malformed page counts as 1, and zero or negative values are raised to 1, so the
    // start index below cannot be negative.
    long pageNo = std::max(1L, toLong(q.count("page") ? q.at("page") : "", 1));
    // The default is 20 entries; limit=500 is cut to 100 and limit=0 is raised to 1.
    long limit = std::clamp(toLong(q.count("limit") ? q.at("limit") : "", 20), 1L, 100L);
    json list = json::array();
    // With 12 items and limit 5, page 3 covers indexes 10 and 11. A page past the end gives an
    // empty list instead of an error.
    for (long i = (pageNo - 1) * limit; i < static_cast<long>(items.size()) && i < pageNo * limit;
         i++) {
      list.push_back(items[static_cast<size_t>(i)]);
    }
    // total_count is the number of items before paging, so a client can work out how many pages
    // there are. Filters have to be applied before calling page().
    return json{{"status", 0},
                {"total_count", items.size()},
                {"page", pageNo},
                {"limit", limit},
                {key, list}};
  }

  void seed();
  Response route(const Request& req, const std::vector<std::string>& segs,
                 const std::map<std::string, std::string>& q, const json& body);
  Response repoRoute(Repo& r, const std::string& method, const std::vector<std::string>& rest,
                     const Params& p, const std::map<std::string, std::string>& q,
                     const json& body, bool v1);
  bool authorised(const Request& req, const std::map<std::string, std::string>& q) const;
};

// The options are stored before seed() runs because seeding reads them.
Demo::Demo(DemoOptions options) : state_(std::make_unique<State>()) {
  state_->opt = std::move(options);
  state_->seed();
}

// Defined here because destroying the owned State needs its complete type, which is known only in
// this source file.
Demo::~Demo() = default;

// ---- seed data ----

void Demo::State::seed() {
  // The first row becomes the acting account. Its login is replaced with the configured one below,
  // while its name and mail stay as given.
  const char* people[][3] = {{"mirvo", "Mirvo Demo", "mirvo@quorvik.example"},
                             {"lina", "Lina Park", "lina@quorvik.example"},
                             {"tomas", "Tomas Erd", "tomas@quorvik.example"},
                             {"yun", "Yun Hale", "yun@quorvik.example"},
                             {"odile", "Odile Marsh", "odile@quorvik.example"}};
  long uid = 1;
  for (auto& p : people) {
    // The same number is stored as id and user_id, and the creation hour is 8 plus that number, so
    // the first user has hour 9.
    users.push_back(json{{"id", uid},
                         {"user_id", uid},
                         {"login", p[0]},
                         {"name", p[1]},
                         {"mail", p[2]},
                         {"created_at", stamp(1, static_cast<int>(8 + uid))}});
    uid++;
  }
  // Has to come before any use of me(), which reports this login as the owner or author of new
  // records.
  users[0]["login"] = opt.login;

  // Members are stored as logins and resolved through findUser when listed, so the first one must
  // equal the login set just above.
  orgs.push_back(json{{"id", 5001},
                      {"login", "mirvo-lab"},
                      {"name", "mirvo-lab"},
                      {"nickname", "Mirvo Lab"},
                      {"description", "Tools around the Quorvik forge"},
                      {"members", json::array({opt.login, "lina", "tomas", "yun"})},
                      {"created_at", stamp(2, 9)}});

  // Fills in only the descriptive record; issues, branches and the other lists start empty and are
  // added by the caller. Both full_name and the key used in repos must read "owner/name".
  auto makeRepo = [&](const std::string& owner, const std::string& name, long id,
                      const std::string& desc) {
    Repo r;
    r.info = json{{"id", id},
                  {"name", name},
                  {"identifier", name},
                  {"owner", json{{"login", owner}}},
                  {"full_name", owner + "/" + name},
                  {"description", desc},
                  {"private", false},
                  {"visibility", "public"},
                  {"default_branch", "master"},
                  {"category", "manage"},
                  {"forked_from", nullptr},
                  {"created_at", stamp(3, 10)},
                  {"updated_at", stamp(20, 16)}};
    return r;
  };

  Repo cli = makeRepo(opt.login, "quorvik-cli", 100, "Command-line client for the Quorvik forge");
  // Issues below embed copies of these labels, so the labels have to be set first.
  cli.labels = {
      json{{"id", 3001}, {"name", "bug"}, {"color", "#d73a4a"}, {"description", "Something is broken"}},
      json{{"id", 3002}, {"name", "enhancement"}, {"color", "#a2eeef"}, {"description", "New feature or request"}},
      json{{"id", 3003}, {"name", "documentation"}, {"color", "#0075ca"}, {"description", "Docs only"}},
      json{{"id", 3004}, {"name", "good first issue"}, {"color", "#7057ff"}, {"description", "Good for newcomers"}}};
  // The status words "opening" and "closed" are what the category filter of the milestone listing
  // compares with.
  cli.milestones = {
      json{{"id", 101}, {"name", "v0.1"}, {"description", "First public preview"}, {"status", "closed"},
           {"effective_date", "2026-09-30"}, {"issues_count", 3}, {"percent", 100}},
      json{{"id", 102}, {"name", "v0.2"}, {"description", "Batch operations and releases"},
           {"status", "opening"}, {"effective_date", "2026-12-31"}, {"issues_count", 6}, {"percent", 40}},
      json{{"id", 103}, {"name", "v1.0"}, {"description", "Stable command set"}, {"status", "opening"},
           {"effective_date", "2027-03-31"}, {"issues_count", 3}, {"percent", 0}}};
  const char* subjects[] = {"Table output misaligns wide characters",
                            "Add --dry-run to batch commands",
                            "Document the CSV input format",
                            "Login fails behind a proxy",
                            "Support YAML output",
                            "Release download should resume",
                            "Show progress while downloading",
                            "Completion for zsh",
                            "Milestone filter ignores keyword",
                            "Webhook test returns 500",
                            "Typo in help text",
                            "Faster start-up"};
  const char* assignees[] = {"lina", "mirvo", "tomas", "yun"};
  // Labels and assignees cycle every four issues and milestones every three. For i = 5 that means
  // the second label, the second assignee and the third milestone.
  for (int i = 0; i < 12; i++) {
    // Closes i = 0, 4 and 8, which are issues number 1, 5 and 9.
    bool closed = i % 4 == 0;
    json tags = json::array({cli.labels[static_cast<size_t>(i % 4)]});
    json ms = cli.milestones[static_cast<size_t>(i % 3)];
    // An issue has two numbers: id runs from 1001 to 1012, while project_issues_index runs from 1
    // to 12 and is the one used in URLs. The author is the next name after the assignee, wrapping
    // at four, so the two differ.
    cli.issues.push_back(json{{"id", 1000 + i + 1},
                              {"project_issues_index", i + 1},
                              {"subject", subjects[i]},
                              {"description", std::string("Reported while testing: ") + subjects[i]},
                              {"status_id", closed ? 5 : 1},
                              {"status_name", closed ? "closed" : "open"},
                              {"priority_id", 2},
                              {"done_ratio", closed ? 100 : 0},
                              {"assigned_to", json{{"login", assignees[i % 4]}}},
                              {"author", json{{"login", assignees[(i + 1) % 4]}}},
                              {"issue_tags", tags},
                              {"fixed_version", json{{"id", ms["id"]}, {"name", ms["name"]}}},
                              {"journals", json::array()},
                              {"created_at", stamp(4 + i, 9)},
                              {"updated_at", stamp(10 + i, 14)}});
  }
  const char* prTitles[] = {"Align table cells by code points", "Batch close over one connection",
                            "Progress bar for downloads", "Keyring fallback to file"};
  for (int i = 0; i < 4; i++) {
    // The nested issue id, 5001 to 5004, is how comments reach a pull request: posting a journal
    // to issues/5002 finds no issue with that index and lands on the second pull request.
    cli.pulls.push_back(json{{"id", i + 1},
                             {"title", prTitles[i]},
                             {"state", i == 3 ? "merged" : "open"},
                             {"head", "feature/pr-" + std::to_string(i + 1)},
                             {"base", "master"},
                             {"body", std::string("This change: ") + prTitles[i]},
                             {"user", json{{"login", assignees[i]}}},
                             {"issue", json{{"id", 5001 + i}}},
                             {"files", json::array({json{{"filename", "src/output/table.cpp"},
                                                         {"additions", 12 + i},
                                                         {"deletions", 3},
                                                         {"status", "modified"},
                                                         {"patch", "@@ -1,3 +1,4 @@\n+// aligned\n"}}})},
                             {"journals", json::array()},
                             {"created_at", stamp(12 + i, 11)},
                             {"updated_at", stamp(15 + i, 17)}});
  }
  // Carries the previous commit's id from one pass to the next; it is empty for the first commit,
  // which thus gets no parents.
  std::string shaPrev;
  const char* messages[] = {"Initial commit",  "Add the command frame",  "Add output formats",
                            "Add API client",  "Add issue batch commands", "Update README"};
  for (int i = 0; i < 6; i++) {
    // The newest commit has the id the dashboard offers as its example.
    std::string sha = i == 5 ? "4b2e9f7a1c3d5e8f0a6b9c2d4e7f1a3b5c8d0e2f" : fakeSha(messages[i]);
    // Commits are made oldest first so that each can name its parent, but inserted at the front so
    // that the list reads newest first.
    cli.commits.insert(cli.commits.begin(),
                       json{{"sha", sha},
                            {"message", messages[i]},
                            {"author", json{{"name", "Mirvo Demo"}, {"email", "mirvo@quorvik.example"}}},
                            {"parents", shaPrev.empty() ? json::array() : json::array({shaPrev})},
                            {"files", json::array({json{{"filename", i == 5 ? "README.md" : "src/main.cpp"},
                                                        {"status", i == 0 ? "added" : "modified"},
                                                        {"additions", 10 * (i + 1)},
                                                        {"deletions", i}}})},
                            {"created_at", stamp(1 + i * 3, 12)}});
    shaPrev = sha;
  }
  // Needs the finished commit list: index 0 is the newest commit, so master points at it and the
  // other two branches lag by one and two commits.
  cli.branches = {
      json{{"name", "master"}, {"protected", true}, {"last_commit", cli.commits[0]["sha"]}},
      json{{"name", "develop"}, {"protected", false}, {"last_commit", cli.commits[1]["sha"]}},
      json{{"name", "feature/batch-ops"}, {"protected", false}, {"last_commit", cli.commits[2]["sha"]}}};
  // Protection is recorded twice, as this rule and as the flag on the branch. The
  // protected_branches handlers update both, and branch deletion looks at the flag.
  cli.protected_branches = {json{{"branch_name", "master"}, {"enable_push", false}}};
  const char* buildStatus[] = {"success", "failure", "running"};
  for (int i = 0; i < 3; i++) {
    // Builds are numbered 61 to 63 and looked up by number; each refers to one of the three newest
    // commits.
    cli.builds.push_back(json{{"id", 61 + i},
                              {"number", 61 + i},
                              {"status", buildStatus[i]},
                              {"branch", i == 2 ? "develop" : "master"},
                              {"commit", cli.commits[static_cast<size_t>(i)]["sha"]},
                              {"stages", json::array({json{{"number", 1},
                                                           {"name", "build"},
                                                           {"steps", json::array({json{{"number", 1}, {"name", "compile"}},
                                                                                  json{{"number", 2}, {"name", "test"}}})}}})},
                              {"created_at", stamp(18 + i, 10)}});
  }
  cli.webhooks = {json{{"id", 2001},
                       {"url", "http://127.0.0.1:8089/hooks/quorvik"},
                       {"type", "gitea"},
                       {"content_type", "json"},
                       {"http_method", "POST"},
                       {"branch_filter", "*"},
                       {"events", json::array({"push", "pull_request_only"})},
                       {"active", true},
                       {"last_status", "succeed"},
                       {"created_at", stamp(6, 15)}}};

  std::string origin = opt.origin;
  // Stores the content in the repository and returns the matching metadata for the release. The
  // URL ends in owner, repository, release and file name, the four segments Handle splits apart to
  // find the content again.
  auto asset = [&](Repo& r, long release, const std::string& name, std::string content) {
    std::string key = std::to_string(release) + "/" + name;
    // The size must be read here, before the content is moved into the map below.
    json a{{"name", name},
           {"size", content.size()},
           {"download_url", origin + "/attachments/" + r.info["full_name"].get<std::string>() + "/" + key}};
    r.assets[key] = std::move(content);
    return a;
  };
  std::string notes;
  // Produces 200 numbered lines, enough to give the download some length while keeping it easy to
  // compare.
  for (int i = 0; i < 200; i++) notes += "quorvik-cli 0.1.0 line " + std::to_string(i) + "\n";
  json rel1{{"id", 401},
            {"tag_name", "v0.1.0"},
            {"name", "v0.1.0 preview"},
            {"body", "First preview: repositories, issues and pull requests."},
            {"prerelease", true},
            {"target_commitish", "master"},
            {"created_at", stamp(30, 12)}};
  // The asset calls write into cli, so they have to run before cli is moved into repos.
  json assets1 = json::array({asset(cli, 401, "quorvik-cli-0.1.0-linux-amd64.txt", notes),
                              asset(cli, 401, "checksums.txt",
                                    fakeSha("asset") + "  quorvik-cli-0.1.0-linux-amd64.txt\n")});
  // With a size of zero the file is left out of the release and its URL answers 404. Otherwise its
  // URL has a special one-segment form that Handle checks separately.
  if (opt.big_asset_bytes > 0) {
    big_asset.assign(opt.big_asset_bytes, 'q');
    assets1.push_back(json{{"name", "quorvik-cli-bench.bin"},
                           {"size", big_asset.size()},
                           {"download_url", origin + "/attachments/big"}});
  }
  rel1["assets"] = assets1;
  json rel2{{"id", 402},
            {"tag_name", "v0.2.0"},
            {"name", "v0.2.0"},
            {"body", "Batch operations, releases and the dashboard."},
            {"prerelease", false},
            {"target_commitish", "master"},
            {"created_at", stamp(20, 9)}};
  rel2["assets"] = json::array({asset(cli, 402, "CHANGELOG.md", "# 0.2.0\n- batch operations\n")});
  // Release v0.2.0 is placed first, the same end at which newly posted releases are inserted.
  cli.releases = {rel2, rel1};
  // Moves the finished repository into the map; cli must not be read after this.
  repos[opt.login + "/quorvik-cli"] = std::move(cli);

  Repo help = makeRepo(opt.login, "quorvik_help_center", 101, "Help pages for the Quorvik forge");
  // fakeSha gives the same result for the same seed, so the branch and the single commit below
  // agree without sharing a variable.
  help.branches = {json{{"name", "master"}, {"protected", false}, {"last_commit", fakeSha("help")}}};
  help.commits = {json{{"sha", fakeSha("help")}, {"message", "Add the help center"}, {"created_at", stamp(5, 10)}}};
  repos[opt.login + "/quorvik_help_center"] = std::move(help);

  // Owned by the seeded organisation instead of a user, with a branch but no commits or issues.
  Repo ui = makeRepo("mirvo-lab", "forge-ui", 102, "Web interface experiments");
  ui.branches = {json{{"name", "master"}, {"protected", true}, {"last_commit", fakeSha("ui")}}};
  repos["mirvo-lab/forge-ui"] = std::move(ui);

  // Repositories of another account, which the dashboard offers to fork in a batch.
  long otherId = 103;
  for (const char* name : {"alpha", "beta"}) {
    // The id is taken before the increment, giving 103 to alpha and 104 to beta.
    Repo other = makeRepo("octo-team", name, otherId++, std::string("Octo team's ") + name);
    other.branches = {
        json{{"name", "master"}, {"protected", false}, {"last_commit", fakeSha(name)}}};
    repos[std::string("octo-team/") + name] = std::move(other);
  }
}

// ---- request handling ----

bool Demo::State::authorised(const Request& req,
                             const std::map<std::string, std::string>& q) const {
  // Two credentials are accepted: the configured token in the query, or a Cookie header naming a
  // session created by login.
  auto tok = q.find("access_token");
  // An empty configured token switches this way off; without that test, an empty access_token
  // parameter would compare equal to it.
  if (tok != q.end() && !opt.token.empty() && tok->second == opt.token) return true;
  std::string cookie = req.Header("Cookie");
  for (const auto& s : sessions) {
    // A Cookie header can hold several pairs, so the session pair is searched for within the whole
    // string.
    if (cookie.find("_vestamor_session=" + s) != std::string::npos) return true;
  }
  return false;
}

// Order matters: attachments come first because they need no credential, login comes next because
// it creates one, and the check for a credential stands in front of everything passed to route().
Response Demo::Handle(const Request& req) {
  State& st = *state_;
  // Held to the end of the function, so requests run one at a time and the pointers and references
  // used by the handlers cannot be invalidated by another request.
  std::lock_guard<std::mutex> lock(st.mu);

  // Release assets live outside the API and need no credential (public repositories).
  if (req.path.rfind("/attachments/", 0) == 0) {
    // This URL has a single segment after the prefix, so it is tested before the general
    // four-segment form.
    if (req.path == "/attachments/big" && !st.big_asset.empty()) {
      Response r;
      r.body = st.big_asset;
      r.content_type = "application/octet-stream";
      return r;
    }
    std::string rest = req.path.substr(std::string("/attachments/").size());
    // owner/repo/release/name
    std::vector<std::string> segs = splitPath("/" + rest);
    if (segs.size() == 4) {
      auto it = st.repos.find(segs[0] + "/" + segs[1]);
      if (it != st.repos.end()) {
        // Rebuilds the key written by the asset helper in seed(), for example "401/checksums.txt".
        auto a = it->second.assets.find(segs[2] + "/" + segs[3]);
        if (a != it->second.assets.end()) {
          Response r;
          r.body = a->second;
          r.content_type = "application/octet-stream";
          return r;
        }
      }
    }
    // Reached by an attachment path of the wrong shape as well as by an unknown repository,
    // release or file. The answer is plain text, unlike the JSON errors of the API.
    Response nf;
    nf.status = 404;
    nf.body = "Not Found";
    nf.content_type = "text/plain";
    return nf;
  }

  if (req.path.rfind("/api/", 0) != 0) {
    Response nf;
    nf.status = 404;
    nf.body = "Not Found";
    nf.content_type = "text/plain";
    return nf;
  }
  // Drops "/api" but keeps the slash after it, which splitPath expects: "/api/users/me" becomes
  // "/users/me".
  std::string path = req.path.substr(4);
  // The suffix is optional, so "/users/me.json" and "/users/me" reach the same handler. The length
  // test requires something in front of the suffix.
  if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
    path.resize(path.size() - 5);
  }
  auto q = parseQuery(req.query);
  json body;
  if (!req.body.empty()) {
    // The false argument makes the parser return a discarded value instead of throwing, and the
    // next line turns that into a 400 answer.
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return failure(400, "request body is not JSON");
  }
  std::vector<std::string> segs = splitPath(path);
  Params p;

  if (req.method == "POST" && matchPath(segs, "accounts/login", p)) {
    std::string login = body.value("login", "");
    std::string password = body.value("password", "");
    json* u = st.findUser(login);
    // An unset password refuses password logins altogether. An unknown login and a wrong password
    // get the same answer.
    if (!u || st.opt.password.empty() || password != st.opt.password) {
      return answer(json{{"status", -1}, {"message", "invalid login or password"}}, 401);
    }
    // The counter is part of the seed, so two logins by the same user get different sessions. The
    // 40 digits are cut to 32.
    std::string session = fakeSha(login + std::to_string(st.next_id++)).substr(0, 32);
    st.sessions.insert(session);
    Response r = answer(json{{"status", 0},
                             {"login", (*u)["login"]},
                             {"username", (*u)["name"]},
                             {"user_id", (*u)["id"]},
                             {"token", ""}});
    // Only this first cookie is looked at by authorised(); the second carries the first 16 digits
    // of the same id.
    r.headers.push_back({"Set-Cookie", "_vestamor_session=" + session + "; Path=/; HttpOnly"});
    r.headers.push_back({"Set-Cookie", "autologin_pelmora=" + session.substr(0, 16) + "; Path=/"});
    return r;
  }
  // Everything beyond this point may assume that the request carries a valid token or session.
  if (!st.authorised(req, q)) return failure(401, "401 Unauthorized: please log in");
  return st.route(req, segs, q, body);
}

Response Demo::State::route(const Request& req, const std::vector<std::string>& segs,
                            const std::map<std::string, std::string>& q, const json& body) {
  const std::string& m = req.method;
  Params p;
  // A missing search parameter becomes an empty string, which contains() treats as matching
  // everything.
  std::string search = q.count("search") ? q.at("search") : "";
  // A case-sensitive substring test. A value that is not a string matches only when the needle is
  // empty.
  auto contains = [](const json& v, const std::string& needle) {
    return needle.empty() || (v.is_string() && v.get<std::string>().find(needle) != std::string::npos);
  };

  // Users.
  if (m == "GET" && matchPath(segs, "users/me", p)) return answer(me());
  if (m == "GET" && matchPath(segs, "users/list", p)) {
    // Filters into a fresh list first, so total_count in the answer reflects the matches and not
    // the number of users.
    std::vector<json> found;
    for (auto& u : users)
      if (contains(u["login"], search) || contains(u["name"], search)) found.push_back(u);
    return answer(page(found, "users", q));
  }
  if (m == "GET" && matchPath(segs, "users/:login/projects", p)) {
    std::vector<json> found;
    for (auto& [key, r] : repos)
      if (r.info["owner"]["login"] == p["login"]) found.push_back(r.info);
    return answer(page(found, "projects", q));
  }
  // Has to stay below users/me and users/list; placed earlier, it would capture "me" or "list" as
  // a login.
  if (m == "GET" && matchPath(segs, "users/:login", p)) {
    if (json* u = findUser(p["login"])) return answer(*u);
    return failure(404, "user not found");
  }

  // Repositories and organisations at the top level.
  if (m == "GET" && matchPath(segs, "projects", p)) {
    std::string category = q.count("category") ? q.at("category") : "";
    std::vector<json> found;
    for (auto& [key, r] : repos) {
      // A repository is kept if either its name or its description contains the search text.
      if (!contains(r.info["name"], search) && !contains(r.info["description"], search)) continue;
      // The value "manage" acts like no filter, so it also lists forks, whereas "fork" narrows the
      // list to records with that category.
      if (!category.empty() && category != "manage" && r.info["category"] != category) continue;
      found.push_back(r.info);
    }
    return answer(page(found, "projects", q));
  }
  if (m == "GET" && matchPath(segs, "organizations", p)) return answer(page(orgs, "organizations", q));
  if (m == "POST" && matchPath(segs, "organizations", p)) {
    std::string name = body.value("name", "");
    if (name.empty()) return forgeRefusal("organization name is required");
    // The name also serves as a lookup key below, so it has to be unique.
    if (byField(orgs, "name", name)) return forgeRefusal("organization already exists");
    // The signed-in account becomes the only member; login and nickname start out equal to the
    // name.
    json org{{"id", next_id++}, {"login", name}, {"name", name}, {"nickname", name},
             {"description", body.value("description", "")}, {"members", json::array({me()["login"]})},
             {"created_at", stamp(22, 12)}};
    orgs.push_back(org);
    return answer(org);
  }
  // The method is not tested here, so a request other than GET ends in the 404 below instead of
  // being read as a repository path.
  if (matchPath(segs, "organizations/:id", p) || matchPath(segs, "organizations/:id/organization_users", p)) {
    // Tried as an id first and then as a name, so both "5001" and "mirvo-lab" find the seeded
    // organisation.
    json* org = byField(orgs, "id", p["id"]);
    if (!org) org = byField(orgs, "name", p["id"]);
    if (!org || m != "GET") return failure(404, "organization not found");
    // Two segments mean the first pattern matched; the members form has three.
    if (segs.size() == 2) return answer(*org);
    std::vector<json> members;
    for (auto& login : (*org)["members"]) {
      // A member login without a user record is left out of the list.
      if (json* u = findUser(login.get<std::string>())) {
        members.push_back(json{{"id", (*u)["id"]}, {"login", (*u)["login"]}, {"name", (*u)["name"]},
                               {"role", login == me()["login"] ? "owner" : "member"}});
      }
    }
    return answer(page(members, "members", q));
  }
  if (m == "GET" && matchPath(segs, "issues", p)) {
    std::string state = q.count("state") ? q.at("state") : "";
    std::string owner = q.count("owner") ? q.at("owner") : "";
    std::vector<json> found;
    for (auto& [key, r] : repos) {
      if (!owner.empty() && r.info["owner"]["login"] != owner) continue;
      for (auto& is : r.issues) {
        if (!contains(is["subject"], search)) continue;
        if (!state.empty() && is["status_name"] != state) continue;
        // The hit is a copy, so adding the repository name does not change the stored issue.
        json hit = is;
        hit["repository"] = key;
        found.push_back(hit);
      }
    }
    return answer(page(found, "issues", q));
  }

  // Repository paths: /v1/{owner}/{repo}/... and /{owner}/{repo}/...
  bool v1 = !segs.empty() && segs[0] == "v1";
  // Removes the version prefix so that both families look alike from here on:
  // "v1/lina/tool/issues" leaves "lina", "tool" and "issues".
  std::vector<std::string> rest(segs.begin() + (v1 ? 1 : 0), segs.end());
  if (rest.size() < 2) return failure(404, "Not Found");
  p["owner"] = rest[0];
  p["repo"] = rest[1];
  // May be null, which the creation branch needs in order to tell a new name from a taken one; the
  // check for a missing repository therefore comes after it.
  Repo* r = repo(p);
  if (!v1 && rest.size() == 2 && m == "POST") {
    // Create a repository for the signed-in user.
    if (rest[0] != me()["login"]) return forgeRefusal("you can only create repositories for yourself");
    if (r) return forgeRefusal("repository already exists");
    Repo fresh;
    // The display name may come from the body, but the identifier, full_name and map key follow
    // the path, because later requests look the repository up by path.
    fresh.info = json{{"id", next_id++}, {"name", body.value("name", rest[1])},
                      {"identifier", rest[1]}, {"owner", json{{"login", rest[0]}}},
                      {"full_name", rest[0] + "/" + rest[1]},
                      {"description", body.value("description", "")},
                      {"private", body.value("private", false)},
                      {"visibility", body.value("private", false) ? "private" : "public"},
                      {"default_branch", "master"}, {"category", "manage"},
                      {"forked_from", nullptr}, {"created_at", stamp(22, 10)}, {"updated_at", stamp(22, 10)}};
    fresh.branches = {json{{"name", "master"}, {"protected", false}, {"last_commit", fakeSha(rest[1])}}};
    // Copied before the repository is moved into the map, since fresh must not be read afterwards.
    json info = fresh.info;
    repos[rest[0] + "/" + rest[1]] = std::move(fresh);
    return answer(info);
  }
  if (!r) return failure(404, "repository not found");
  // The segments after owner and repository; empty when the request addresses the repository
  // itself.
  std::vector<std::string> tail(rest.begin() + 2, rest.end());
  return repoRoute(*r, m, tail, p, q, body, v1);
}

Response Demo::State::repoRoute(Repo& r, const std::string& m, const std::vector<std::string>& t,
                                const Params& rp, const std::map<std::string, std::string>& q,
                                const json& body, bool v1) {
  // Filled by the is() helper on a successful match. It holds captures from the tail only; owner
  // and repository are in rp.
  Params p;
  // Tests the method before the path, so p changes only when both fit.
  auto is = [&](const char* method, const char* pattern) {
    return m == method && matchPath(t, pattern, p);
  };
  const std::string owner = rp.at("owner"), name = rp.at("repo");

  if (!v1) {
    if (t.empty() && m == "GET") return answer(r.info);
    if (t.empty() && m == "PATCH") {
      // Other keys in the body are ignored, so a client cannot alter the id, owner or full_name
      // this way.
      for (const char* k : {"visibility", "default_branch", "description"}) {
        if (body.contains(k)) r.info[k] = body[k];
      }
      // Keeps the two descriptions of access in step: private is true exactly when visibility is
      // "private".
      if (body.contains("visibility")) r.info["private"] = body["visibility"] == "private";
      return answer(r.info);
    }
    if (t.empty() && m == "DELETE") {
      // Destroys the object that r refers to, so r must not be touched after this line.
      repos.erase(owner + "/" + name);
      return ok("repository deleted");
    }
    if (is("POST", "forks")) {
      // A fork keeps the name and moves to the signed-in account. Forking one's own repository
      // therefore hits the refusal below, because the target is the repository itself.
      std::string target = me()["login"].get<std::string>() + "/" + name;
      if (repos.count(target)) return forgeRefusal("a repository named " + target + " already exists");
      // A full copy including issues, pulls and assets; later changes on either side do not affect
      // the other.
      Repo fork = r;
      fork.info["id"] = next_id++;
      fork.info["owner"] = json{{"login", me()["login"]}};
      fork.info["full_name"] = target;
      fork.info["forked_from"] = owner + "/" + name;
      fork.info["category"] = "fork";
      json info = fork.info;
      repos[target] = std::move(fork);
      return answer(info);
    }
    // Pull requests.
    if (is("GET", "pulls")) {
      // An absent state and "all" both list everything; other values must equal the stored state.
      std::string state = q.count("state") ? q.at("state") : "";
      std::vector<json> found;
      for (auto& pr : r.pulls)
        if (state.empty() || state == "all" || pr["state"] == state) found.push_back(pr);
      return answer(page(found, "pull_requests", q));
    }
    if (is("POST", "pulls")) {
      // The id is the list length plus one, which stays unique because pull requests are never
      // removed from the list. The nested issue id comes from the shared counter, so journal posts
      // can address the new pull request.
      json pr{{"id", static_cast<long>(r.pulls.size()) + 1}, {"title", body.value("title", "")},
              {"state", "open"}, {"head", body.value("head", "")}, {"base", body.value("base", "")},
              {"body", body.value("body", "")}, {"user", json{{"login", me()["login"]}}},
              {"issue", json{{"id", next_id++}}}, {"files", json::array()},
              {"journals", json::array()}, {"created_at", stamp(22, 13)}, {"updated_at", stamp(22, 13)}};
      r.pulls.push_back(pr);
      return answer(pr);
    }
    if (t.size() >= 2 && t[0] == "pulls") {
      // Resolved once for the paths below it, so an unknown id gives 404 before the method or
      // sub-path is considered.
      json* pr = byField(r.pulls, "id", t[1]);
      if (!pr) return failure(404, "pull request not found");
      if (is("GET", "pulls/:id")) return answer(*pr);
      if (is("POST", "pulls/:id/pr_merge")) {
        // Only an open pull request can be merged, so repeating a successful merge is refused.
        if ((*pr)["state"] != "open") return forgeRefusal("pull request is not open");
        (*pr)["state"] = "merged";
        (*pr)["merge_method"] = body.value("do", "merge");
        return ok("合并成功");
      }
      if (is("POST", "pulls/:id/refuse_merge")) {
        (*pr)["state"] = "closed";
        return ok("已拒绝合并");
      }
      if (is("GET", "pulls/:id/files")) {
        json files = (*pr)["files"];
        return answer(json{{"status", 0}, {"total_count", files.size()}, {"files", files}});
      }
      if (is("POST", "pulls/:id/reviews")) {
        // Pull requests are created without a reviews member; indexing it creates a null, which
        // push_back turns into an array.
        json review{{"id", next_id++}, {"body", body.value("body", "")}, {"action", body.value("action", "")},
                    {"user", json{{"login", me()["login"]}}}};
        (*pr)["reviews"].push_back(review);
        return answer(review);
      }
    }
    // Releases.
    if (is("GET", "releases")) return answer(page(r.releases, "releases", q));
    if (is("POST", "releases")) {
      json rel{{"id", next_id++}, {"tag_name", body.value("tag_name", "")}, {"name", body.value("name", "")},
               {"body", body.value("body", "")}, {"target_commitish", body.value("target_commitish", "master")},
               {"prerelease", body.value("prerelease", false)}, {"assets", json::array()},
               {"created_at", stamp(22, 14)}};
      // Goes in at the front so the newest release is listed first.
      r.releases.insert(r.releases.begin(), rel);
      return answer(rel);
    }
    if (is("GET", "releases/:id")) {
      if (json* rel = byField(r.releases, "id", p["id"])) return answer(*rel);
      return failure(404, "release not found");
    }
    if (is("DELETE", "releases/:id")) {
      // Erasing needs an iterator, which byField does not give, so the id is compared as text
      // here.
      auto it = std::find_if(r.releases.begin(), r.releases.end(),
                             [&](const json& x) { return std::to_string(x["id"].get<long>()) == p["id"]; });
      if (it == r.releases.end()) return failure(404, "release not found");
      r.releases.erase(it);
      return Response{.status = 204, .body = "", .content_type = "text/plain"};
    }
    // Protected branches.
    if (is("POST", "protected_branches")) {
      std::string b = body.value("branch_name", "");
      // A rule is made only for an existing branch, because its flag has to be set along with the
      // rule.
      json* br = byField(r.branches, "name", b);
      if (!br) return forgeRefusal("branch " + b + " does not exist");
      (*br)["protected"] = true;
      json rule{{"branch_name", b}, {"enable_push", false}};
      r.protected_branches.push_back(rule);
      return answer(rule);
    }
    if (is("DELETE", "protected_branches/:name")) {
      // Clears the flag and then removes the rules for the name. A name without a branch or rule
      // changes nothing and still gets the success message.
      if (json* br = byField(r.branches, "name", p["name"])) (*br)["protected"] = false;
      std::erase_if(r.protected_branches, [&](const json& x) { return x["branch_name"] == p["name"]; });
      return ok("保护已取消");
    }
    // Builds.
    if (is("GET", "builds")) return answer(page(r.builds, "builds", q));
    if (t.size() >= 2 && t[0] == "builds") {
      // Builds are addressed by number, and one lookup serves logs, restart and stop.
      json* b = byField(r.builds, "number", t[1]);
      if (!b) return failure(404, "build not found");
      if (is("GET", "builds/:b/logs/:stage/:step")) {
        // The log is composed on request: step "1" gives the build text and another step the test
        // text, while the stage is only echoed back.
        std::string out = "+ make " + std::string(p["step"] == "1" ? "build" : "test") + "\n";
        out += p["step"] == "1" ? "[100%] Built target quorvik-cli\n" : "100% tests passed\n";
        return answer(json{{"status", 0}, {"build", (*b)["number"]}, {"stage", p["stage"]},
                           {"step", p["step"]}, {"output", out}});
      }
      // Restart and stop change the status word only; no build runs, so it stays "pending" until
      // another request changes it.
      if (is("POST", "builds/:b/restart")) {
        (*b)["status"] = "pending";
        return answer(*b);
      }
      if (is("DELETE", "builds/:b/stop")) {
        (*b)["status"] = "killed";
        return answer(*b);
      }
    }
    // Changes the status alone; the other milestone operations belong to the /v1 family below.
    if (is("POST", "milestones/:id/update_status")) {
      json* ms = byField(r.milestones, "id", p["id"]);
      if (!ms) return failure(404, "milestone not found");
      (*ms)["status"] = body.value("status", "closed");
      return answer(*ms);
    }
    // Ends the unversioned family here, so its paths cannot fall into the /v1 handlers.
    return failure(404, "Not Found");
  }

  // The /v1 family.
  if (is("GET", "issues")) {
    std::string state = q.count("state") ? q.at("state") : "";
    std::vector<json> found;
    for (auto& x : r.issues)
      if (state.empty() || state == "all" || x["status_name"] == state) found.push_back(x);
    return answer(page(found, "issues", q));
  }
  if (is("POST", "issues")) {
    if (body.value("subject", "").empty()) return forgeRefusal("subject can't be blank");
    long index = 1;
    // Takes one more than the highest index in this repository: 13 after the twelve seeded issues,
    // and 1 when there are none.
    for (auto& x : r.issues) index = std::max(index, x["project_issues_index"].get<long>() + 1);
    // Optional references become null when absent. The value in assigned_to_id is a login, as it
    // is in the assignees request.
    json issue{{"id", next_id++}, {"project_issues_index", index}, {"subject", body["subject"]},
               {"description", body.value("description", "")}, {"status_id", 1}, {"status_name", "open"},
               {"priority_id", body.value("priority_id", 2)}, {"done_ratio", 0},
               {"assigned_to", body.contains("assigned_to_id") ? json{{"login", body["assigned_to_id"]}} : json(nullptr)},
               {"author", json{{"login", me()["login"]}}}, {"issue_tags", json::array()},
               {"fixed_version", body.contains("fixed_version_id") ? json{{"id", body["fixed_version_id"]}} : json(nullptr)},
               {"journals", json::array()}, {"created_at", stamp(22, 15)}, {"updated_at", stamp(22, 15)}};
    r.issues.push_back(issue);
    return answer(issue);
  }
  if (t.size() >= 2 && t[0] == "issues") {
    // The number in the URL is the per-repository index, not the issue's id.
    json* issue = byField(r.issues, "project_issues_index", t[1]);
    // Tried only when no issue has this number; the call to is() also fills p["n"] for the
    // comparison below.
    if (!issue && is("POST", "issues/:n/journals")) {
      // A pull request's conversation is the journal of its issue record.
      for (auto& pr : r.pulls) {
        if (std::to_string(pr["issue"]["id"].get<long>()) == p["n"]) {
          json j{{"id", next_id++}, {"notes", body.value("notes", "")}, {"user", json{{"login", me()["login"]}}},
                 {"created_at", stamp(22, 16)}};
          pr["journals"].push_back(j);
          return answer(j);
        }
      }
    }
    if (!issue) return failure(404, "issue not found");
    if (is("GET", "issues/:n")) return answer(*issue);
    if (is("PATCH", "issues/:n")) {
      if (body.contains("subject")) (*issue)["subject"] = body["subject"];
      if (body.contains("description")) (*issue)["description"] = body["description"];
      // A status that is not a number is skipped. 5 and 1 map to "closed" and "open", while 3
      // would be shown as "status 3".
      if (body.contains("status_id") && body["status_id"].is_number()) {
        long sid = body["status_id"].get<long>();
        (*issue)["status_id"] = sid;
        (*issue)["status_name"] = sid == 5 ? "closed" : sid == 1 ? "open" : "status " + std::to_string(sid);
      }
      if (body.contains("fixed_version_id")) {
        // The id may arrive as a string or a number. dump() turns the number 102 into "102", the
        // text form byField compares with.
        json* ms = byField(r.milestones, "id", body["fixed_version_id"].is_string() ? body["fixed_version_id"].get<std::string>() : body["fixed_version_id"].dump());
        if (!ms) return forgeRefusal("milestone does not exist");
        (*issue)["fixed_version"] = json{{"id", (*ms)["id"]}, {"name", (*ms)["name"]}};
      }
      (*issue)["updated_at"] = stamp(22, 17);
      return answer(*issue);
    }
    if (is("PUT", "issues/:n/assignees")) {
      std::string who = body.value("assigned_to_id", "");
      // The login must belong to a known user before the issue is changed.
      if (!findUser(who)) return forgeRefusal("user " + who + " does not exist");
      (*issue)["assigned_to"] = json{{"login", who}};
      return answer(*issue);
    }
    if (is("POST", "issues/:n/tags")) {
      std::string tag = body.value("tag_id", "");
      json* label = byField(r.labels, "id", tag);
      if (!label) return forgeRefusal("label " + tag + " does not exist");
      json& tags = (*issue)["issue_tags"];
      // Adding a label the issue already carries leaves a single copy and still reports success.
      bool has = std::any_of(tags.begin(), tags.end(), [&](const json& x) { return x["id"] == (*label)["id"]; });
      // Stores a copy of the label, so later edits to the label do not reach issues that already
      // have it.
      if (!has) tags.push_back(*label);
      return ok("标签已添加");
    }
    if (is("DELETE", "issues/:n/tags/:tag")) {
      json& tags = (*issue)["issue_tags"];
      for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (std::to_string((*it)["id"].get<long>()) == p["tag"]) {
          // Erasing invalidates the iterator, which is why the function returns at once instead of
          // continuing the loop.
          tags.erase(it);
          return ok("标签已移除");
        }
      }
      return forgeRefusal("the issue has no label " + p["tag"]);
    }
    if (is("POST", "issues/:n/journals")) {
      json j{{"id", next_id++}, {"notes", body.value("notes", "")}, {"user", json{{"login", me()["login"]}}},
             {"created_at", stamp(22, 16)}};
      (*issue)["journals"].push_back(j);
      return answer(j);
    }
  }
  // Branches.
  if (is("GET", "branches")) return answer(page(r.branches, "branches", q));
  if (is("POST", "branches")) {
    // The new branch starts from master unless the request names another source.
    std::string nb = body.value("new_branch_name", ""), from = body.value("old_branch_name", "master");
    json* src = byField(r.branches, "name", from);
    if (!src) return forgeRefusal("branch " + from + " does not exist");
    if (byField(r.branches, "name", nb)) return forgeRefusal("branch " + nb + " already exists");
    // Takes over the source's last commit but not its protection.
    json b{{"name", nb}, {"protected", false}, {"last_commit", (*src)["last_commit"]}};
    r.branches.push_back(b);
    return answer(b);
  }
  if (is("POST", "branches/delete")) {
    std::string b = body.value("branch_name", "");
    json* br = byField(r.branches, "name", b);
    if (!br) return forgeRefusal("branch " + b + " does not exist");
    // Protection has to be lifted through the protected_branches request before a branch can be
    // deleted.
    if ((*br)["protected"] == true) return forgeRefusal("branch " + b + " is protected");
    // Compares with the separate string b, because br points into the list being rearranged here.
    std::erase_if(r.branches, [&](const json& x) { return x["name"] == b; });
    return ok("删除成功");
  }
  // Commits.
  if (is("GET", "commits")) return answer(page(r.commits, "commits", q));
  if (is("GET", "commits/:sha/files") || is("GET", "commits/:sha/diff")) {
    // Ids are matched by prefix, so a shortened id works, while an empty one finds nothing. The
    // loop does not stop at a hit, so if several commits share the prefix the last in the list
    // wins.
    json* c = nullptr;
    for (auto& x : r.commits)
      if (x["sha"].get<std::string>().rfind(p["sha"], 0) == 0 && !p["sha"].empty()) c = &x;
    if (!c) return failure(404, "commit not found");
    if (t.back() == "files") {
      // page() takes a vector, so the JSON array is copied into one first.
      json out = page(std::vector<json>((*c)["files"].begin(), (*c)["files"].end()), "files", q);
      out["sha"] = (*c)["sha"];
      return answer(out);
    }
    std::string diff;
    // Builds one diff block per file, with the commit message as the context line and a fixed
    // added line.
    for (auto& f : (*c)["files"]) {
      std::string fn = f["filename"];
      diff += "diff --git a/" + fn + " b/" + fn + "\n--- a/" + fn + "\n+++ b/" + fn +
              "\n@@ -1 +1,2 @@\n " + (*c)["message"].get<std::string>() + "\n+// changed\n";
    }
    return answer(json{{"status", 0}, {"sha", (*c)["sha"]}, {"diff", diff}});
  }
  if (is("GET", "blame")) {
    std::string file = q.count("filepath") ? q.at("filepath") : "";
    if (file.empty()) return forgeRefusal("filepath is required");
    json parts = json::array();
    int line = 1;
    // Gives one line per commit, newest first and numbered from 1, whatever file is asked for.
    for (auto& c : r.commits) {
      parts.push_back(json{{"sha", c["sha"]}, {"line", line}, {"author", "Mirvo Demo"},
                           {"content", "# " + file + " line " + std::to_string(line)}});
      line++;
    }
    return answer(json{{"status", 0}, {"filepath", file}, {"blame_parts", parts}});
  }
  // Milestones.
  if (is("GET", "milestones")) {
    // The category is compared with the milestone's status, so "opening" and "closed" are the
    // useful values; the keyword narrows the result further.
    std::string cat = q.count("category") ? q.at("category") : "";
    std::string kw = q.count("keyword") ? q.at("keyword") : "";
    std::vector<json> found;
    for (auto& x : r.milestones)
      if ((cat.empty() || x["status"] == cat) && (kw.empty() || x["name"].get<std::string>().find(kw) != std::string::npos))
        found.push_back(x);
    return answer(page(found, "milestones", q));
  }
  if (is("POST", "milestones")) {
    // Starts as "opening" with no issues and no progress; these three values are not read from the
    // body.
    json ms{{"id", next_id++}, {"name", body.value("name", "")}, {"description", body.value("description", "")},
            {"status", "opening"}, {"effective_date", body.value("effective_date", "")},
            {"issues_count", 0}, {"percent", 0}};
    r.milestones.push_back(ms);
    return answer(ms);
  }
  if (t.size() == 2 && t[0] == "milestones") {
    json* ms = byField(r.milestones, "id", t[1]);
    if (!ms) return failure(404, "milestone not found");
    if (is("GET", "milestones/:id")) return answer(*ms);
    if (is("PATCH", "milestones/:id")) {
      // Only these three fields can be edited here; status has its own request.
      for (const char* k : {"name", "description", "effective_date"})
        if (body.contains(k)) (*ms)[k] = body[k];
      return answer(*ms);
    }
    if (is("DELETE", "milestones/:id")) {
      // The predicate uses the id from the path instead of ms, since ms points into the list being
      // compacted.
      std::erase_if(r.milestones, [&](const json& x) { return std::to_string(x["id"].get<long>()) == t[1]; });
      return ok("删除成功");
    }
  }
  // Labels.
  if (is("GET", "issue_tags")) {
    std::string kw = q.count("keyword") ? q.at("keyword") : "";
    std::vector<json> found;
    for (auto& x : r.labels)
      if (kw.empty() || x["name"].get<std::string>().find(kw) != std::string::npos) found.push_back(x);
    return answer(page(found, "issue_tags", q));
  }
  if (is("POST", "issue_tags")) {
    std::string n = body.value("name", "");
    if (n.empty()) return forgeRefusal("name can't be blank");
    // Label names are kept unique on creation, compared exactly and case-sensitively.
    if (byField(r.labels, "name", n)) return forgeRefusal("label " + n + " already exists");
    json l{{"id", next_id++}, {"name", n}, {"color", body.value("color", "#F17013")},
           {"description", body.value("description", "")}};
    r.labels.push_back(l);
    return answer(l);
  }
  if (t.size() == 2 && t[0] == "issue_tags") {
    json* l = byField(r.labels, "id", t[1]);
    if (!l) return failure(404, "label not found");
    if (is("PATCH", "issue_tags/:id")) {
      for (const char* k : {"name", "color", "description"})
        if (body.contains(k)) (*l)[k] = body[k];
      return answer(*l);
    }
    if (is("DELETE", "issue_tags/:id")) {
      // Issues hold their own copies of labels, so a deleted label remains on issues that carried
      // it.
      std::erase_if(r.labels, [&](const json& x) { return std::to_string(x["id"].get<long>()) == t[1]; });
      return ok("删除成功");
    }
  }
  // Webhooks.
  if (is("GET", "webhooks")) return answer(page(r.webhooks, "webhooks", q));
  if (is("POST", "webhooks")) {
    if (body.value("url", "").empty()) return forgeRefusal("url can't be blank");
    // Starts from the whole request body, so additional settings sent by the client are kept; the
    // members set below then replace any sent under the same names.
    json h = body;
    h["id"] = next_id++;
    h.erase("secret");  // a stored secret is never shown again
    // Reads body, because the secret has already been erased from h.
    h["has_secret"] = body.contains("secret");
    h["last_status"] = nullptr;
    h["created_at"] = stamp(22, 18);
    r.webhooks.push_back(h);
    return answer(h);
  }
  if (t.size() >= 2 && t[0] == "webhooks") {
    json* h = byField(r.webhooks, "id", t[1]);
    if (!h) return failure(404, "webhook not found");
    if (is("GET", "webhooks/:id")) return answer(*h);
    if (is("PUT", "webhooks/:id")) {
      // Copies the members that were sent and leaves the rest alone, so a partial update is
      // enough.
      for (auto& [k, v] : body.items())
        if (k != "secret") (*h)[k] = v;
      // The flag is only ever raised here: an update without a secret leaves it as it was.
      if (body.contains("secret")) (*h)["has_secret"] = true;
      return answer(*h);
    }
    if (is("DELETE", "webhooks/:id")) {
      std::erase_if(r.webhooks, [&](const json& x) { return std::to_string(x["id"].get<long>()) == t[1]; });
      return ok("删除成功");
    }
    if (is("POST", "webhooks/:id/tests")) {
      // Deliveries are recorded, never sent: the demonstration stays on this machine.
      (*h)["last_status"] = "succeed";
      // The reply is made up from the stored record, with a fixed response status of 200.
      return answer(json{{"status", 0}, {"message", "测试推送已发送"}, {"webhook_id", (*h)["id"]},
                         {"delivered_to", (*h)["url"]}, {"response_status", 200}});
    }
  }
  // Also reached when an issue, milestone, label or webhook was found but the method or sub-path
  // fits none of its handlers.
  return failure(404, "Not Found");
}

}  // namespace forge
