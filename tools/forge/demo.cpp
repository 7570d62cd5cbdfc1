/*
 * Answers HTTP requests as a small forge kept in memory. The constructor stores the options and
 * seeds users, an organisation and repositories; the seed uses neither clock nor randomness, so
 * equal options give equal data. Handle then serves one request at a time under a lock: release
 * assets first and without a credential, then paths below /api/, where login comes before the
 * credential check and what passes that check goes to State::route. Repositories are keyed by
 * "owner/name" and assets by "release/name", so the parts of a URL lead straight to an entry.
 */
#include "forge/demo.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "forge/demo_state.h"

namespace forge {

namespace demo {

// ---- small helpers ----

namespace {

// Turns "a%20b+c" into "a b c". A percent sign without two hex digits after it stays as it is, so
// "100%" comes back unchanged; checking the digits first also means that std::stoi has a number to
// read.
std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Steps over the two digits; the loop's own i++ steps over the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// The first of several equal keys wins and pairs without a key are dropped: "a=1&a=2&b&=3" gives
// a="1" and b="". Splitting comes before decoding, so an encoded & or = inside a value does not
// cut it.
Query parseQuery(const std::string& raw) {
  Query q;
  size_t start = 0;
  while (start < raw.size()) {
    size_t amp = raw.find('&', start);
    if (amp == std::string::npos) amp = raw.size();
    std::string pair = raw.substr(start, amp - start);
    size_t eq = pair.find('=');
    // Without an equals sign `eq` is npos, and substr(0, npos) takes the whole pair as the key.
    std::string k = urlDecode(pair.substr(0, eq));
    std::string v = eq == std::string::npos ? "" : urlDecode(pair.substr(eq + 1));
    if (!k.empty() && !q.count(k)) q[k] = v;
    start = amp + 1;
  }
  return q;
}

// Expects a leading slash, which it skips without looking at it. Segments are decoded after the
// split, so "/a/b%2Fc" gives "a" and "b/c", the encoded slash staying inside its segment.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segs;
  size_t start = 1;
  // With <= a trailing slash yields a last, empty segment: "/a/" gives "a" and "", and so does not
  // match a pattern of one segment.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    segs.push_back(urlDecode(path.substr(start, slash - start)));
    start = slash + 1;
  }
  return segs;
}

// A pattern segment starting with a colon captures the segment at its place, the others must be
// equal: ":owner/:repo" against "lina", "x" sets owner to "lina" and repo to "x". The counts must
// agree, so a parameter never spans several segments.
bool matchPath(const std::vector<std::string>& segs, const std::string& pattern, Params& p) {
  std::vector<std::string> pat = splitPath("/" + pattern);
  if (pat.size() != segs.size()) return false;
  // Collected apart from `p`, which is replaced only on a full match; a caller can try one pattern
  // after another with the same Params.
  Params captured;
  for (size_t i = 0; i < pat.size(); i++) {
    if (!pat[i].empty() && pat[i][0] == ':') {
      captured[pat[i].substr(1)] = segs[i];
    } else if (pat[i] != segs[i]) {
      return false;
    }
  }
  p = std::move(captured);
  return true;
}

Response answer(const json& body, int status) { return Json(body.dump(), status); }

// The status goes out twice, as the HTTP status and inside the body, unlike forgeRefusal, which
// reports -1 in the body and leaves the HTTP status at the default of `answer`.
Response failure(int status, const std::string& message) {
  return answer(json{{"status", status}, {"message", message}}, status);
}

Response forgeRefusal(const std::string& message) {
  return answer(json{{"status", -1}, {"message", message}});
}

Response ok(const std::string& message) {
  return answer(json{{"status", 0}, {"message", message}});
}

// Accepts a string only when the number reaches to its end: "12" gives 12, while "12x", "" and a
// number too large for long give the fallback. std::stol throws for the last two, hence the catch.
long toLong(const std::string& s, long fallback) {
  try {
    size_t used = 0;
    long v = std::stol(s, &used);
    return used == s.size() ? v : fallback;
  } catch (...) {
    return fallback;
  }
}

// Makes 40 hex digits that look like a commit id and depend on the seed alone, so the same seed
// can be used in two places to name the same commit.
std::string fakeSha(const std::string& seed) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  uint64_t h = 1469598103934665603ull;
  // A round mixes the seed and its own number into `h`, which carries over, and yields up to 16
  // digits, lowest four bits first. Forty digits take three rounds: 16, 16 and 8.
  for (int round = 0; out.size() < 40; round++) {
    for (char c : seed + std::to_string(round))
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    for (int i = 0; i < 16 && out.size() < 40; i++) out += hex[(h >> (i * 4)) & 15];
  }
  return out;
}

// The minutes are derived from day and hour to vary the times: stamp(20, 16) has (140 + 16) % 60 =
// 36 and gives "2026-11-20 16:36". The day is not checked, so callers must stay within 1 to 30.
std::string stamp(int day, int hour) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-11-%02d %02d:%02d", day, hour, (day * 7 + hour) % 60);
  return buf;
}

}  // namespace demo

using namespace demo;

Demo::Demo(DemoOptions options) : state_(std::make_unique<State>()) {
  // The options must be in place before seed(), which reads the login, the origin and the size of
  // the big asset from them.
  state_->opt = std::move(options);
  state_->seed();
}

// Defined here because the unique_ptr needs the complete State type to delete it.
Demo::~Demo() = default;

// ---- seed data ----

void Demo::State::seed() {
  const char* people[][3] = {{"mirvo", "Mirvo Demo", "mirvo@quorvik.example"},
                             {"lina", "Lina Park", "lina@quorvik.example"},
                             {"tomas", "Tomas Erd", "tomas@quorvik.example"},
                             {"yun", "Yun Hale", "yun@quorvik.example"},
                             {"odile", "Odile Marsh", "odile@quorvik.example"}};
  // Also sets the hour of creation, so the accounts are created one hour apart, from 9 to 13
  // o'clock.
  long uid = 1;
  for (auto& p : people) {
    users.push_back(json{{"id", uid},
                         {"user_id", uid},
                         {"login", p[0]},
                         {"name", p[1]},
                         {"mail", p[2]},
                         {"created_at", stamp(1, static_cast<int>(8 + uid))}});
    uid++;
  }
  // The first account takes the configured login, which also owns the main repositories below; its
  // name and mail stay those of the table.
  users[0]["login"] = opt.login;

  orgs.push_back(json{{"id", 5001},
                      {"login", "mirvo-lab"},
                      {"name", "mirvo-lab"},
                      {"nickname", "Mirvo Lab"},
                      {"description", "Tools around the Quorvik forge"},
                      {"members", json::array({opt.login, "lina", "tomas", "yun"})},
                      {"created_at", stamp(2, 9)}});

  // Fills `info` only; labels, issues, branches and the rest stay empty for the caller. The
  // default branch is named "master", so a repository built here needs a branch of that name.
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
  // Labels and milestones come before the issues, which take copies of them by position;
  // reordering these lists changes what the issues carry.
  cli.labels = {json{{"id", 3001},
                     {"name", "bug"},
                     {"color", "#d73a4a"},
                     {"description", "Something is broken"}},
                json{{"id", 3002},
                     {"name", "enhancement"},
                     {"color", "#a2eeef"},
                     {"description", "New feature or request"}},
                json{{"id", 3003},
                     {"name", "documentation"},
                     {"color", "#0075ca"},
                     {"description", "Docs only"}},
                json{{"id", 3004},
                     {"name", "good first issue"},
                     {"color", "#7057ff"},
                     {"description", "Good for newcomers"}}};
  cli.milestones = {json{{"id", 101},
                         {"name", "v0.1"},
                         {"description", "First public preview"},
                         {"status", "closed"},
                         {"effective_date", "2026-09-30"},
                         {"issues_count", 3},
                         {"percent", 100}},
                    json{{"id", 102},
                         {"name", "v0.2"},
                         {"description", "Batch operations and releases"},
                         {"status", "opening"},
                         {"effective_date", "2026-12-31"},
                         {"issues_count", 6},
                         {"percent", 40}},
                    json{{"id", 103},
                         {"name", "v1.0"},
                         {"description", "Stable command set"},
                         {"status", "opening"},
                         {"effective_date", "2027-03-31"},
                         {"issues_count", 3},
                         {"percent", 0}}};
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
  // Position decides the rest. For i = 4 the issue has id 1005 and index 5, is closed, carries the
  // label "bug" and belongs to milestone 4 % 3 = 1, "v0.2". Closed are indexes 1, 5 and 9.
  for (int i = 0; i < 12; i++) {
    bool closed = i % 4 == 0;
    json tags = json::array({cli.labels[static_cast<size_t>(i % 4)]});
    json ms = cli.milestones[static_cast<size_t>(i % 3)];
    cli.issues.push_back(
        json{{"id", 1000 + i + 1},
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
  // `i` indexes the titles and the assignees without wrapping, so the count must not exceed either
  // list. Only the last pull request is merged.
  for (int i = 0; i < 4; i++) {
    cli.pulls.push_back(
        json{{"id", i + 1},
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
  std::string shaPrev;
  const char* messages[] = {"Initial commit", "Add the command frame",    "Add output formats",
                            "Add API client", "Add issue batch commands", "Update README"};
  // Goes from the oldest commit to the newest, since each needs the id of its parent, and inserts
  // at the front, so that commits[0] ends up as the newest.
  for (int i = 0; i < 6; i++) {
    // The newest commit has the id the dashboard offers as its example.
    std::string sha = i == 5 ? "4b2e9f7a1c3d5e8f0a6b9c2d4e7f1a3b5c8d0e2f" : fakeSha(messages[i]);
    cli.commits.insert(
        cli.commits.begin(),
        json{{"sha", sha},
             {"message", messages[i]},
             {"author", json{{"name", "Mirvo Demo"}, {"email", "mirvo@quorvik.example"}}},
             {"parents", shaPrev.empty() ? json::array() : json::array({shaPrev})},
             {"files", json::array({json{{"filename", i == 5 ? "README.md" : "src/main.cpp"},
                                         {"status", i == 0 ? "added" : "modified"},
                                         {"additions", 10 * (i + 1)},
                                         {"deletions", i}}})},
             {"created_at", stamp(1 + i * 3, 12)}});
    // Becomes the parent of the next commit; it is still empty for the first one, which therefore
    // has no parents.
    shaPrev = sha;
  }
  // Needs the finished commit list: the three branches point at the newest commit and the two
  // before it.
  cli.branches = {
      json{{"name", "master"}, {"protected", true}, {"last_commit", cli.commits[0]["sha"]}},
      json{{"name", "develop"}, {"protected", false}, {"last_commit", cli.commits[1]["sha"]}},
      json{{"name", "feature/batch-ops"},
           {"protected", false},
           {"last_commit", cli.commits[2]["sha"]}}};
  // Repeats in its own list what the "protected" field of master says above; the two have to be
  // changed together.
  cli.protected_branches = {json{{"branch_name", "master"}, {"enable_push", false}}};
  const char* buildStatus[] = {"success", "failure", "running"};
  // The builds belong to the three newest commits, one for each status; build 63, the running one,
  // is on develop.
  for (int i = 0; i < 3; i++) {
    cli.builds.push_back(
        json{{"id", 61 + i},
             {"number", 61 + i},
             {"status", buildStatus[i]},
             {"branch", i == 2 ? "develop" : "master"},
             {"commit", cli.commits[static_cast<size_t>(i)]["sha"]},
             {"stages",
              json::array({json{{"number", 1},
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
  // Stores the content in the repository and returns the entry that a release lists. For release
  // 401 the key is "401/checksums.txt", and the URL puts owner and repository before it, which is
  // the form Handle takes apart again.
  auto asset = [&](Repo& r, long release, const std::string& name, std::string content) {
    std::string key = std::to_string(release) + "/" + name;
    json a{{"name", name},
           {"size", content.size()},
           {"download_url",
            origin + "/attachments/" + r.info["full_name"].get<std::string>() + "/" + key}};
    // Moves the content away, so its size has to be taken before, as the entry above does.
    r.assets[key] = std::move(content);
    return a;
  };
  std::string notes;
  for (int i = 0; i < 200; i++) notes += "quorvik-cli 0.1.0 line " + std::to_string(i) + "\n";
  json rel1{{"id", 401},
            {"tag_name", "v0.1.0"},
            {"name", "v0.1.0 preview"},
            {"body", "First preview: repositories, issues and pull requests."},
            {"prerelease", true},
            {"target_commitish", "master"},
            {"created_at", stamp(30, 12)}};
  json assets1 = json::array({asset(cli, 401, "quorvik-cli-0.1.0-linux-amd64.txt", notes),
                              asset(cli, 401, "checksums.txt",
                                    fakeSha("asset") + "  quorvik-cli-0.1.0-linux-amd64.txt\n")});
  // The optional large asset is kept once in the state, outside the repository's assets, and has a
  // fixed path. With a size of 0 it is not listed, and Handle answers 404 for that path.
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
  cli.releases = {rel2, rel1};
  // Moved in last, since `cli` must not be used afterwards. The key is the "owner/name" that
  // Handle rebuilds from an asset's URL.
  repos[opt.login + "/quorvik-cli"] = std::move(cli);

  Repo help = makeRepo(opt.login, "quorvik_help_center", 101, "Help pages for the Quorvik forge");
  // The branch tip and the commit below agree because both derive their id from the seed "help".
  help.branches = {
      json{{"name", "master"}, {"protected", false}, {"last_commit", fakeSha("help")}}};
  help.commits = {json{
      {"sha", fakeSha("help")}, {"message", "Add the help center"}, {"created_at", stamp(5, 10)}}};
  repos[opt.login + "/quorvik_help_center"] = std::move(help);

  Repo ui = makeRepo("mirvo-lab", "forge-ui", 102, "Web interface experiments");
  ui.branches = {json{{"name", "master"}, {"protected", true}, {"last_commit", fakeSha("ui")}}};
  repos["mirvo-lab/forge-ui"] = std::move(ui);

  // Repositories of another account, which the dashboard offers to fork in a batch.
  long otherId = 103;
  // The ids continue after 102, the last one used above: alpha is 103 and beta 104.
  for (const char* name : {"alpha", "beta"}) {
    Repo other = makeRepo("octo-team", name, otherId++, std::string("Octo team's ") + name);
    other.branches = {
        json{{"name", "master"}, {"protected", false}, {"last_commit", fakeSha(name)}}};
    repos[std::string("octo-team/") + name] = std::move(other);
  }
}

// ---- request handling ----

bool Demo::State::authorised(const Request& req,
                             const std::map<std::string, std::string>& q) const {
  // Accepts either the configured token as a query parameter or a session cookie. An empty
  // configured token switches the first way off, so an empty access_token does not pass.
  auto tok = q.find("access_token");
  if (tok != q.end() && !opt.token.empty() && tok->second == opt.token) return true;
  // The whole Cookie header is searched, because the session may stand among other cookies, such
  // as the second one that the login sets.
  std::string cookie = req.Header("Cookie");
  for (const auto& s : sessions) {
    if (cookie.find("_vestamor_session=" + s) != std::string::npos) return true;
  }
  return false;
}

Response Demo::Handle(const Request& req) {
  State& st = *state_;
  // Held until the answer is built, including the call of route. The mutex is not recursive, so
  // code running below must not enter Handle again.
  std::lock_guard<std::mutex> lock(st.mu);

  // Release assets live outside the API and need no credential (public repositories).
  if (req.path.rfind("/attachments/", 0) == 0) {
    // Comes before the general lookup, as "big" is a single segment. Without a big asset the
    // request goes on and ends in the 404 below.
    if (req.path == "/attachments/big" && !st.big_asset.empty()) {
      Response r;
      r.body = st.big_asset;
      r.content_type = "application/octet-stream";
      return r;
    }
    std::string rest = req.path.substr(std::string("/attachments/").size());
    // owner/repo/release/name
    std::vector<std::string> segs = splitPath("/" + rest);
    // Four segments are needed to form the two keys: "owner/repo" finds the repository and
    // "release/name" the content in it.
    if (segs.size() == 4) {
      auto it = st.repos.find(segs[0] + "/" + segs[1]);
      if (it != st.repos.end()) {
        auto a = it->second.assets.find(segs[2] + "/" + segs[3]);
        if (a != it->second.assets.end()) {
          Response r;
          r.body = a->second;
          r.content_type = "application/octet-stream";
          return r;
        }
      }
    }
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
  // Cuts "/api" and keeps the slash after it, which splitPath expects at the start.
  std::string path = req.path.substr(4);
  // The suffix is optional: a path with ".json" at its end reaches the same route as the one
  // without.
  if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
    path.resize(path.size() - 5);
  }
  auto q = parseQuery(req.query);
  json body;
  if (!req.body.empty()) {
    // With exceptions switched off, parse gives a discarded value for malformed text, which
    // becomes a 400 here.
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return failure(400, "request body is not JSON");
  }
  std::vector<std::string> segs = splitPath(path);
  Params p;

  // Must stay ahead of the check of the credential, since a client that logs in has none yet.
  if (req.method == "POST" && matchPath(segs, "accounts/login", p)) {
    std::string login = body.value("login", "");
    std::string password = body.value("password", "");
    json* u = st.findUser(login);
    // An empty configured password turns the login off altogether. An unknown login and a wrong
    // password get the same answer.
    if (!u || st.opt.password.empty() || password != st.opt.password) {
      return answer(json{{"status", -1}, {"message", "invalid login or password"}}, 401);
    }
    // The counter makes the seed differ between two logins of one account, so that each has a
    // session of its own.
    std::string session = fakeSha(login + std::to_string(st.next_id++)).substr(0, 32);
    st.sessions.insert(session);
    Response r = answer(json{{"status", 0},
                             {"login", (*u)["login"]},
                             {"username", (*u)["name"]},
                             {"user_id", (*u)["id"]},
                             {"token", ""}});
    // The two cookies go out as separate headers of the same name. Only the first is looked at by
    // `authorised`.
    r.headers.push_back({"Set-Cookie", "_vestamor_session=" + session + "; Path=/; HttpOnly"});
    r.headers.push_back({"Set-Cookie", "autologin_pelmora=" + session.substr(0, 16) + "; Path=/"});
    return r;
  }
  if (!st.authorised(req, q)) return failure(401, "401 Unauthorized: please log in");
  return st.route(req, segs, q, body);
}

}  // namespace forge
