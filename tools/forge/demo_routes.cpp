// The demonstration forge's paths, one route table per resource. A path picks its resource by
// its first segment (below owner/repo for a repository's resources); the resource's routes are
// tried in order and the first whose method and pattern match answers.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "forge/demo_state.h"

namespace forge {

using namespace demo;

namespace {

using State = Demo::State;
using Repo = State::Repo;

// What a repository route gets: the forge's state, the repository and the request's parts.
struct Call {
  // Call only borrows: its references point at strings, containers and a Repo owned further up the
  // call, so a handler must copy whatever should outlive the request.
  State& st;
  Repo& r;
  const std::string& method;
  const std::string& owner;
  const std::string& name;
  const std::vector<std::string>& tail;  // the path's segments below owner/repo
  const Query& q;
  const json& body;
  Params p;              // what the matched pattern captured
  json* item = nullptr;  // the resource's item the path names (see Item)
};

using Handler = Response (*)(Call&);

// The handlers are lambdas without captures, which convert to the plain function pointer in run.
// Everything a handler needs must therefore reach it through Call.
struct Route {
  const char* method;
  const char* pattern;  // below owner/repo; "" is the repository itself
  Handler run;
};

// The item a resource's paths name by their second segment ("pulls/3/files"). It is looked up
// before the routes are tried; a path naming none is answered 404 whatever its method.
struct Item {
  // A pointer to a member rather than to a list: the route tables are built once and shared by all
  // repositories, so the list is picked at request time as c.r.*list.
  std::vector<json> Repo::*list;
  const char* key;                 // the item's member the segment is compared with
  const char* missing;             // the 404's message
  bool two_segments_only = false;  // longer paths name no item
  Handler not_found = nullptr;     // answers instead of the 404, when set
};

// item settles whether dispatch looks the record up. With it, handlers may dereference c.item on
// paths of two or more segments; without it, c.item stays null and handlers do their own search.
struct Resource {
  const char* segment;  // the first segment below owner/repo; "" for the repository itself
  std::optional<Item> item;
  std::vector<Route> routes;
};

// The empty pattern stands for the repository itself and is settled here, so it matches only a
// tail without segments.
bool matches(const std::vector<std::string>& tail, const char* pattern, Params& p) {
  if (*pattern == 0) return tail.empty();
  return matchPath(tail, pattern, p);
}

// Finds the resource by first segment, resolves its item if it has one, then runs the first route
// that fits. For "pulls/3/files" it picks "pulls", points c.item at the pull request with id 3 and
// runs the files handler. An unknown segment and an unmatched method or path both end in the same
// 404.
Response dispatch(const std::vector<Resource>& family, Call& c) {
  // An empty tail gives "", the segment of repository(). The versioned family has no such
  // resource, so a bare /v1/owner/repo ends in the 404 below.
  const std::string first = c.tail.empty() ? "" : c.tail[0];
  for (const Resource& res : family) {
    if (first != res.segment) continue;
    const std::optional<Item>& item = res.item;
    // The item comes from the second segment, so "pulls" alone skips the lookup. With
    // two_segments_only, a path of three or more segments skips it too and is left to the routes.
    if (item && c.tail.size() >= 2 && (!item->two_segments_only || c.tail.size() == 2)) {
      c.item = State::byField(c.r.*(item->list), item->key, c.tail[1]);
      // This return comes before any route is tried, so c.p is still empty when not_found runs;
      // that function has to match the path itself.
      if (!c.item) return item->not_found ? item->not_found(c) : failure(404, item->missing);
    }
    for (const Route& route : res.routes) {
      if (c.method == route.method && matches(c.tail, route.pattern, c.p)) return route.run(c);
    }
    // The segment belongs to this resource alone, so once its routes have failed no other resource
    // is consulted.
    break;
  }
  return failure(404, "Not Found");
}

// Path segments are text while ids are stored as numbers, so the id is turned into text: 12
// matches "12" but not "012". x must hold a numeric "id", because operator[] on a const json may
// not be used with a missing key and get<long> throws on a string.
bool idIs(const json& x, const std::string& id) {
  return std::to_string(x["id"].get<long>()) == id;
}

// ---- /{owner}/{repo}/... ----

Resource repository() {
  // The repository's own record, reached by an empty tail.
  return {"",
          std::nullopt,
          {{"GET", "", [](Call& c) { return answer(c.r.info); }},
           {"PATCH", "",
            [](Call& c) {
              // Only these three members can be changed. Others in the body are ignored, and a
              // member that is absent keeps its stored value.
              for (const char* k : {"visibility", "default_branch", "description"}) {
                if (c.body.contains(k)) c.r.info[k] = c.body[k];
              }
              // "private" is derived so that it agrees with "visibility": "private" gives true,
              // any other value gives false. A "private" member sent in the body has no effect of
              // its own.
              if (c.body.contains("visibility"))
                c.r.info["private"] = c.body["visibility"] == "private";
              return answer(c.r.info);
            }},
           {"DELETE", "", [](Call& c) {
              // Erasing the entry destroys the Repo that c.r refers to, so nothing after this line
              // may touch c.r.
              c.st.repos.erase(c.owner + "/" + c.name);
              return ok("repository deleted");
            }}}};
}

Resource forks() {
  return {"forks",
          std::nullopt,
          {{"POST", "forks", [](Call& c) {
              // The fork keeps the name from the path and takes the signed-in user as owner. A
              // user who forks their own repository gets that repository's own name as the target
              // and is refused below.
              std::string target = c.st.me()["login"].get<std::string>() + "/" + c.name;
              if (c.st.repos.count(target)) {
                return forgeRefusal("a repository named " + target + " already exists");
              }
              // This copies the whole repository, with its issues, pull requests, branches and the
              // rest. json holds its data by value, so later changes to the fork's records leave
              // the source alone.
              Repo fork = c.r;
              // The members that identify the copy are replaced; the others, such as the
              // description and the visibility, remain those of the source.
              fork.info["id"] = c.st.next_id++;
              fork.info["owner"] = json{{"login", c.st.me()["login"]}};
              fork.info["full_name"] = target;
              fork.info["forked_from"] = c.owner + "/" + c.name;
              fork.info["category"] = "fork";
              // Copied before the move on the next line, which leaves fork without usable
              // contents.
              json info = fork.info;
              c.st.repos[target] = std::move(fork);
              return answer(info);
            }}}};
}

// Pull requests are resolved by their "id", which is numbered per repository. The id inside
// "issue" is a separate number, used only for comments.
Resource pullRequests() {
  return {"pulls",
          Item{&Repo::pulls, "id", "pull request not found"},
          {{"GET", "pulls",
            [](Call& c) {
              // A missing or empty state and "all" both list everything; any other value must
              // equal the stored state exactly.
              std::string state = c.q.count("state") ? c.q.at("state") : "";
              std::vector<json> found;
              for (auto& pr : c.r.pulls)
                if (state.empty() || state == "all" || pr["state"] == state) found.push_back(pr);
              return answer(State::page(found, "pull_requests", c.q));
            }},
           {"POST", "pulls",
            [](Call& c) {
              const json& body = c.body;
              // The id is the list's length plus one, so with three pull requests the next is 4.
              // That stays unique only while ids run from 1 without gaps and none is removed. The
              // "issue" id comes from the forge-wide counter instead, and commentOnPullRequest
              // finds the pull request by it.
              json pr{{"id", static_cast<long>(c.r.pulls.size()) + 1},
                      {"title", body.value("title", "")},
                      {"state", "open"},
                      {"head", body.value("head", "")},
                      {"base", body.value("base", "")},
                      {"body", body.value("body", "")},
                      {"user", json{{"login", c.st.me()["login"]}}},
                      {"issue", json{{"id", c.st.next_id++}}},
                      {"files", json::array()},
                      {"journals", json::array()},
                      {"created_at", stamp(22, 13)},
                      {"updated_at", stamp(22, 13)}};
              c.r.pulls.push_back(pr);
              return answer(pr);
            }},
           {"GET", "pulls/:id", [](Call& c) { return answer(*c.item); }},
           {"POST", "pulls/:id/pr_merge",
            [](Call& c) {
              json& pr = *c.item;
              // Only an open pull request can be merged, so a second merge, or a merge after a
              // refusal, changes nothing and is refused.
              if (pr["state"] != "open") return forgeRefusal("pull request is not open");
              pr["state"] = "merged";
              // The body's "do" names the merge method and is recorded as sent; without it the
              // method is "merge". No branch or commit is altered.
              pr["merge_method"] = c.body.value("do", "merge");
              return ok("合并成功");
            }},
           {"POST", "pulls/:id/refuse_merge",
            [](Call& c) {
              (*c.item)["state"] = "closed";
              return ok("已拒绝合并");
            }},
           {"GET", "pulls/:id/files",
            [](Call& c) {
              // The list is sent whole instead of going through State::page, so total_count is the
              // number of files in the answer. A record without "files" yields null, whose size is
              // 0.
              json files = (*c.item)["files"];
              return answer(json{{"status", 0}, {"total_count", files.size()}, {"files", files}});
            }},
           {"POST", "pulls/:id/reviews", [](Call& c) {
              // A pull request made by the POST route has no "reviews" member. The access below
              // then inserts a null, which push_back turns into an array, so the first review
              // creates the list.
              json review{{"id", c.st.next_id++},
                          {"body", c.body.value("body", "")},
                          {"action", c.body.value("action", "")},
                          {"user", json{{"login", c.st.me()["login"]}}}};
              (*c.item)["reviews"].push_back(review);
              return answer(review);
            }}}};
}

// No item is declared here, so the handlers for a single release search by id and produce the 404
// themselves.
Resource releases() {
  return {"releases",
          std::nullopt,
          {{"GET", "releases",
            [](Call& c) { return answer(State::page(c.r.releases, "releases", c.q)); }},
           {"POST", "releases",
            [](Call& c) {
              const json& body = c.body;
              // The id is drawn from the forge-wide counter, so it is not a position within this
              // repository. A request without target_commitish gets "master".
              json rel{{"id", c.st.next_id++},
                       {"tag_name", body.value("tag_name", "")},
                       {"name", body.value("name", "")},
                       {"body", body.value("body", "")},
                       {"target_commitish", body.value("target_commitish", "master")},
                       {"prerelease", body.value("prerelease", false)},
                       {"assets", json::array()},
                       {"created_at", stamp(22, 14)}};
              // New releases go in front, so the GET route hands the list to State::page with the
              // latest creation first.
              c.r.releases.insert(c.r.releases.begin(), rel);
              return answer(rel);
            }},
           {"GET", "releases/:id",
            [](Call& c) {
              if (json* rel = State::byField(c.r.releases, "id", c.p["id"])) return answer(*rel);
              return failure(404, "release not found");
            }},
           {"DELETE", "releases/:id", [](Call& c) {
              // Erasing needs an iterator, which State::byField does not give, hence the search
              // with idIs.
              auto it = std::find_if(c.r.releases.begin(), c.r.releases.end(),
                                     [&](const json& x) { return idIs(x, c.p["id"]); });
              if (it == c.r.releases.end()) return failure(404, "release not found");
              c.r.releases.erase(it);
              // A 204 reply carries no content, so the Response is built by hand with an empty
              // body instead of through answer or ok.
              return Response{.status = 204, .body = "", .content_type = "text/plain"};
            }}}};
}

// Protection is kept twice, as a flag on the branch and as a rule in protected_branches. Both
// handlers must update the two together, since deletion of a branch looks only at the flag.
Resource protectedBranches() {
  return {"protected_branches",
          std::nullopt,
          {{"POST", "protected_branches",
            [](Call& c) {
              std::string b = c.body.value("branch_name", "");
              // The branch has to exist before a rule is made, so an unknown name leaves no rule
              // behind.
              json* br = State::byField(c.r.branches, "name", b);
              if (!br) return forgeRefusal("branch " + b + " does not exist");
              (*br)["protected"] = true;
              // enable_push is fixed at false and is not read from the body. Protecting the same
              // branch again adds a second rule with the same name.
              json rule{{"branch_name", b}, {"enable_push", false}};
              c.r.protected_branches.push_back(rule);
              return answer(rule);
            }},
           {"DELETE", "protected_branches/:name", [](Call& c) {
              if (json* br = State::byField(c.r.branches, "name", c.p["name"]))
                (*br)["protected"] = false;
              // Removes every rule with this name, including repeats from several POSTs. A name
              // without a branch or a rule is no error, so the call can be repeated.
              std::erase_if(c.r.protected_branches,
                            [&](const json& x) { return x["branch_name"] == c.p["name"]; });
              return ok("保护已取消");
            }}}};
}

// Builds are named by "number", not by "id". Since the item is resolved first, a log request for
// an unknown build gets the 404 before any output is made.
Resource builds() {
  return {
      "builds",
      Item{&Repo::builds, "number", "build not found"},
      {{"GET", "builds", [](Call& c) { return answer(State::page(c.r.builds, "builds", c.q)); }},
       {"GET", "builds/:b/logs/:stage/:step",
        [](Call& c) {
          // The log is made up from the step alone: step "1" gives "+ make build" and the
          // built-target line, any other step gives "+ make test" and the tests line. The stage is
          // only echoed, and neither value is checked against the build.
          std::string out = "+ make " + std::string(c.p["step"] == "1" ? "build" : "test") + "\n";
          out += c.p["step"] == "1" ? "[100%] Built target quorvik-cli\n" : "100% tests passed\n";
          return answer(json{{"status", 0},
                             {"build", (*c.item)["number"]},
                             {"stage", c.p["stage"]},
                             {"step", c.p["step"]},
                             {"output", out}});
        }},
       {"POST", "builds/:b/restart",
        [](Call& c) {
          (*c.item)["status"] = "pending";
          // Nothing is run. The status stays "pending" until another request changes it.
          return answer(*c.item);
        }},
       {"DELETE", "builds/:b/stop", [](Call& c) {
          (*c.item)["status"] = "killed";
          return answer(*c.item);
        }}}};
}

// This one milestone operation belongs to the paths without /v1, while listing and editing are in
// milestones() under /v1. Both work on the same c.r.milestones.
Resource milestoneStatus() {
  return {"milestones", std::nullopt, {{"POST", "milestones/:id/update_status", [](Call& c) {
                                          json* ms =
                                              State::byField(c.r.milestones, "id", c.p["id"]);
                                          if (!ms) return failure(404, "milestone not found");
                                          (*ms)["status"] = c.body.value("status", "closed");
                                          // A body without "status" closes the milestone; a given
                                          // status is stored as sent.
                                          return answer(*ms);
                                        }}}};
}

// ---- /v1/{owner}/{repo}/... ----

json journal(Call& c) {
  // Builds the entry but does not attach it; the caller pushes it onto the right record. Each call
  // uses up an id, so it is made only once the target is known.
  return json{{"id", c.st.next_id++},
              {"notes", c.body.value("notes", "")},
              {"user", json{{"login", c.st.me()["login"]}}},
              {"created_at", stamp(22, 16)}};
}

// A pull request's conversation is the journal of its issue record, so a comment on an issue
// number that names no issue may be one on a pull request.
Response commentOnPullRequest(Call& c) {
  // dispatch calls this before trying the routes, so the match here is what fills c.p["n"]. Other
  // methods and longer or shorter paths fall through to the 404.
  if (c.method == "POST" && matchPath(c.tail, "issues/:n/journals", c.p)) {
    for (auto& pr : c.r.pulls) {
      // The number is compared with the id of the pull request's issue record, not with the pull
      // request's own id. An issue whose project_issues_index equals the number is found first by
      // dispatch, and then this function is not called.
      if (std::to_string(pr["issue"]["id"].get<long>()) == c.p["n"]) {
        json j = journal(c);
        pr["journals"].push_back(j);
        return answer(j);
      }
    }
  }
  return failure(404, "issue not found");
}

// Paths name an issue by project_issues_index, its number within the repository, while "id" is
// unique across the forge. A number without an issue goes to commentOnPullRequest instead of
// straight to a 404.
Resource issues() {
  return {
      "issues",
      Item{&Repo::issues, "project_issues_index", "issue not found", false, commentOnPullRequest},
      {{"GET", "issues",
        [](Call& c) {
          // The filter works on status_name, so "open" and "closed" select what creation and PATCH
          // write there; empty or "all" selects everything.
          std::string state = c.q.count("state") ? c.q.at("state") : "";
          std::vector<json> found;
          for (auto& x : c.r.issues)
            if (state.empty() || state == "all" || x["status_name"] == state) found.push_back(x);
          return answer(State::page(found, "issues", c.q));
        }},
       {"POST", "issues",
        [](Call& c) {
          const json& body = c.body;
          // Besides refusing a blank subject, this guarantees that body["subject"] exists below,
          // where operator[] on a const json requires the key.
          if (body.value("subject", "").empty()) return forgeRefusal("subject can't be blank");
          // One more than the highest index in use: indexes 1, 2 and 5 give 6, and an empty list
          // gives 1. Gaps are not filled.
          long index = 1;
          for (auto& x : c.r.issues)
            index = std::max(index, x["project_issues_index"].get<long>() + 1);
          json issue{{"id", c.st.next_id++},
                     {"project_issues_index", index},
                     {"subject", body["subject"]},
                     {"description", body.value("description", "")},
                     {"status_id", 1},
                     {"status_name", "open"},
                     {"priority_id", body.value("priority_id", 2)},
                     {"done_ratio", 0},
                     {"assigned_to", body.contains("assigned_to_id")
                                         ? json{{"login", body["assigned_to_id"]}}
                                         : json(nullptr)},
                     {"author", json{{"login", c.st.me()["login"]}}},
                     {"issue_tags", json::array()},
                     {"fixed_version", body.contains("fixed_version_id")
                                           ? json{{"id", body["fixed_version_id"]}}
                                           : json(nullptr)},
                     {"journals", json::array()},
                     {"created_at", stamp(22, 15)},
                     {"updated_at", stamp(22, 15)}};
          c.r.issues.push_back(issue);
          return answer(issue);
        }},
       {"GET", "issues/:n", [](Call& c) { return answer(*c.item); }},
       {"PATCH", "issues/:n",
        [](Call& c) {
          const json& body = c.body;
          json& issue = *c.item;
          if (body.contains("subject")) issue["subject"] = body["subject"];
          if (body.contains("description")) issue["description"] = body["description"];
          // A status_id that is not a number is skipped without an error, and the stored status
          // remains.
          if (body.contains("status_id") && body["status_id"].is_number()) {
            long sid = body["status_id"].get<long>();
            issue["status_id"] = sid;
            // The name must follow the id because the state filters compare names: 5 becomes
            // "closed", 1 becomes "open", and 3 becomes "status 3".
            issue["status_name"] = sid == 5   ? "closed"
                                   : sid == 1 ? "open"
                                              : "status " + std::to_string(sid);
          }
          if (body.contains("fixed_version_id")) {
            // The milestone id may arrive as text or as a number, and byField wants text. A string
            // "7" is taken as it is, since dump would add quotes around it; the number 7 is dumped
            // to "7".
            json* ms = State::byField(c.r.milestones, "id",
                                      body["fixed_version_id"].is_string()
                                          ? body["fixed_version_id"].get<std::string>()
                                          : body["fixed_version_id"].dump());
            if (!ms) return forgeRefusal("milestone does not exist");
            // Id and name are copied into the issue, so renaming the milestone later does not
            // change what the issue shows.
            issue["fixed_version"] = json{{"id", (*ms)["id"]}, {"name", (*ms)["name"]}};
          }
          issue["updated_at"] = stamp(22, 17);
          return answer(issue);
        }},
       {"PUT", "issues/:n/assignees",
        [](Call& c) {
          // Despite its name, assigned_to_id carries a login here; findUser must know it before
          // the assignee is replaced.
          std::string who = c.body.value("assigned_to_id", "");
          if (!c.st.findUser(who)) return forgeRefusal("user " + who + " does not exist");
          (*c.item)["assigned_to"] = json{{"login", who}};
          return answer(*c.item);
        }},
       {"POST", "issues/:n/tags",
        [](Call& c) {
          std::string tag = c.body.value("tag_id", "");
          json* label = State::byField(c.r.labels, "id", tag);
          if (!label) return forgeRefusal("label " + tag + " does not exist");
          json& tags = (*c.item)["issue_tags"];
          // Compares ids so that adding the same label twice leaves one entry and still answers
          // with success.
          bool has = std::any_of(tags.begin(), tags.end(),
                                 [&](const json& x) { return x["id"] == (*label)["id"]; });
          // The whole label is copied, so a later edit or deletion in the repository's label list
          // does not reach issues that already carry it.
          if (!has) tags.push_back(*label);
          return ok("标签已添加");
        }},
       {"DELETE", "issues/:n/tags/:tag",
        [](Call& c) {
          json& tags = (*c.item)["issue_tags"];
          for (auto it = tags.begin(); it != tags.end(); ++it) {
            if (idIs(*it, c.p["tag"])) {
              // Erasing invalidates the iterator, so the handler returns at once. One removal is
              // enough because the POST route does not add a label the issue already has.
              tags.erase(it);
              return ok("标签已移除");
            }
          }
          return forgeRefusal("the issue has no label " + c.p["tag"]);
        }},
       {"POST", "issues/:n/journals", [](Call& c) {
          json j = journal(c);
          (*c.item)["journals"].push_back(j);
          return answer(j);
        }}}};
}

// Branches are named in the request body rather than in the path, for deletion as well, which is a
// POST to "branches/delete".
Resource branches() {
  return {"branches",
          std::nullopt,
          {{"GET", "branches",
            [](Call& c) { return answer(State::page(c.r.branches, "branches", c.q)); }},
           {"POST", "branches",
            [](Call& c) {
              std::string nb = c.body.value("new_branch_name", ""),
                          from = c.body.value("old_branch_name", "master");
              // src points into the branch vector, and push_back below may move its elements.
              // last_commit is therefore copied into b first, and src is not used afterwards.
              json* src = State::byField(c.r.branches, "name", from);
              if (!src) return forgeRefusal("branch " + from + " does not exist");
              if (State::byField(c.r.branches, "name", nb))
                return forgeRefusal("branch " + nb + " already exists");
              // The new branch starts at the source's last commit and unprotected, even when the
              // source is protected.
              json b{{"name", nb}, {"protected", false}, {"last_commit", (*src)["last_commit"]}};
              c.r.branches.push_back(b);
              return answer(b);
            }},
           {"POST", "branches/delete", [](Call& c) {
              std::string b = c.body.value("branch_name", "");
              json* br = State::byField(c.r.branches, "name", b);
              if (!br) return forgeRefusal("branch " + b + " does not exist");
              // The flag set by protectedBranches() blocks deletion, so protection has to be
              // lifted first. The check stands before erase_if, which makes br unusable.
              if ((*br)["protected"] == true) return forgeRefusal("branch " + b + " is protected");
              std::erase_if(c.r.branches, [&](const json& x) { return x["name"] == b; });
              return ok("删除成功");
            }}}};
}

// A commit's files or its diff; the commit is named by a prefix of its id.
Response commitDetail(Call& c) {
  json* found = nullptr;
  // rfind with position 0 tests whether the sha starts with the given text. An empty prefix is
  // excluded because it would fit every commit. The loop does not stop at a hit, so when a short
  // prefix fits several commits the last one in the list is used.
  for (auto& x : c.r.commits)
    if (x["sha"].get<std::string>().rfind(c.p["sha"], 0) == 0 && !c.p["sha"].empty()) found = &x;
  if (!found) return failure(404, "commit not found");
  const json& commit = *found;
  // Both routes share this handler and differ only in the last segment: "files" gives the paged
  // list, otherwise the diff is made.
  if (c.tail.back() == "files") {
    // State::page takes a vector, so the json array is copied into one.
    json out = State::page(std::vector<json>(commit["files"].begin(), commit["files"].end()),
                           "files", c.q);
    out["sha"] = commit["sha"];
    return answer(out);
  }
  // The diff is invented from file names and the commit message. Each file gets one hunk whose
  // header "-1 +1,2" means one old line and two new ones: the message as context plus the added
  // "// changed". The counts hold for a message of a single line.
  std::string diff;
  for (auto& f : commit["files"]) {
    std::string fn = f["filename"];
    diff += "diff --git a/" + fn + " b/" + fn + "\n--- a/" + fn + "\n+++ b/" + fn +
            "\n@@ -1 +1,2 @@\n " + commit["message"].get<std::string>() + "\n+// changed\n";
  }
  return answer(json{{"status", 0}, {"sha", commit["sha"]}, {"diff", diff}});
}

Resource commits() {
  return {
      "commits",
      std::nullopt,
      {{"GET", "commits", [](Call& c) { return answer(State::page(c.r.commits, "commits", c.q)); }},
       {"GET", "commits/:sha/files", commitDetail},
       {"GET", "commits/:sha/diff", commitDetail}}};
}

Resource blame() {
  return {"blame",
          std::nullopt,
          {{"GET", "blame", [](Call& c) {
              std::string file = c.q.count("filepath") ? c.q.at("filepath") : "";
              if (file.empty()) return forgeRefusal("filepath is required");
              json parts = json::array();
              int line = 1;
              for (auto& commit : c.r.commits) {
                parts.push_back(json{{"sha", commit["sha"]},
                                     {"line", line},
                                     {"author", "Mirvo Demo"},
                                     {"content", "# " + file + " line " + std::to_string(line)}});
                line++;
              }
              return answer(json{{"status", 0}, {"filepath", file}, {"blame_parts", parts}});
            }}}};
}

// The item is looked up only for paths of exactly two segments; longer ones match no route here
// and get the general 404.
Resource milestones() {
  return {"milestones",
          Item{&Repo::milestones, "id", "milestone not found", true},
          {{"GET", "milestones",
            [](Call& c) {
              // The category is compared with the milestone's status, so "opening" finds those
              // just created. The keyword is a case-sensitive part of the name, and both
              // conditions must hold.
              std::string cat = c.q.count("category") ? c.q.at("category") : "";
              std::string kw = c.q.count("keyword") ? c.q.at("keyword") : "";
              std::vector<json> found;
              for (auto& x : c.r.milestones)
                if ((cat.empty() || x["status"] == cat) &&
                    (kw.empty() || x["name"].get<std::string>().find(kw) != std::string::npos))
                  found.push_back(x);
              return answer(State::page(found, "milestones", c.q));
            }},
           {"POST", "milestones",
            [](Call& c) {
              const json& body = c.body;
              json ms{{"id", c.st.next_id++},
                      {"name", body.value("name", "")},
                      {"description", body.value("description", "")},
                      {"status", "opening"},
                      {"effective_date", body.value("effective_date", "")},
                      {"issues_count", 0},
                      {"percent", 0}};
              c.r.milestones.push_back(ms);
              return answer(ms);
            }},
           {"GET", "milestones/:id", [](Call& c) { return answer(*c.item); }},
           {"PATCH", "milestones/:id",
            [](Call& c) {
              // Status is left out of the editable members; a "status" in the body is ignored here
              // and is changed through update_status in milestoneStatus().
              for (const char* k : {"name", "description", "effective_date"})
                if (c.body.contains(k)) (*c.item)[k] = c.body[k];
              return answer(*c.item);
            }},
           {"DELETE", "milestones/:id", [](Call& c) {
              // dispatch has already shown that the milestone exists. Erasing invalidates c.item,
              // which is why the id is taken from the path. Issues keep their own copy in
              // fixed_version.
              std::erase_if(c.r.milestones, [&](const json& x) { return idIs(x, c.tail[1]); });
              return ok("删除成功");
            }}}};
}

Resource labels() {
  return {"issue_tags",
          Item{&Repo::labels, "id", "label not found", true},
          {{"GET", "issue_tags",
            [](Call& c) {
              std::string kw = c.q.count("keyword") ? c.q.at("keyword") : "";
              std::vector<json> found;
              for (auto& x : c.r.labels)
                if (kw.empty() || x["name"].get<std::string>().find(kw) != std::string::npos)
                  found.push_back(x);
              return answer(State::page(found, "issue_tags", c.q));
            }},
           {"POST", "issue_tags",
            [](Call& c) {
              std::string n = c.body.value("name", "");
              if (n.empty()) return forgeRefusal("name can't be blank");
              // Names are kept unique on creation, and the check comes before an id is drawn, so a
              // refusal uses up no number.
              if (State::byField(c.r.labels, "name", n))
                return forgeRefusal("label " + n + " already exists");
              json l{{"id", c.st.next_id++},
                     {"name", n},
                     {"color", c.body.value("color", "#F17013")},
                     {"description", c.body.value("description", "")}};
              c.r.labels.push_back(l);
              return answer(l);
            }},
           {"PATCH", "issue_tags/:id",
            [](Call& c) {
              for (const char* k : {"name", "color", "description"})
                if (c.body.contains(k)) (*c.item)[k] = c.body[k];
              return answer(*c.item);
            }},
           {"DELETE", "issue_tags/:id", [](Call& c) {
              // Only the repository's list shrinks; copies of the label already placed on issues
              // stay there.
              std::erase_if(c.r.labels, [&](const json& x) { return idIs(x, c.tail[1]); });
              return ok("删除成功");
            }}}};
}

Resource webhooks() {
  return {"webhooks",
          Item{&Repo::webhooks, "id", "webhook not found"},
          {{"GET", "webhooks",
            [](Call& c) { return answer(State::page(c.r.webhooks, "webhooks", c.q)); }},
           {"POST", "webhooks",
            [](Call& c) {
              if (c.body.value("url", "").empty()) return forgeRefusal("url can't be blank");
              // Starts from the whole body, so members this code does not know are kept. The
              // assignments below come after the copy and override an id or status sent by the
              // client.
              json h = c.body;
              h["id"] = c.st.next_id++;
              h.erase("secret");  // a stored secret is never shown again
              // Asks c.body, because h has just lost its "secret". Only the fact that one was
              // given is kept.
              h["has_secret"] = c.body.contains("secret");
              h["last_status"] = nullptr;
              h["created_at"] = stamp(22, 18);
              c.r.webhooks.push_back(h);
              return answer(h);
            }},
           {"GET", "webhooks/:id", [](Call& c) { return answer(*c.item); }},
           {"PUT", "webhooks/:id",
            [](Call& c) {
              // Merges the body into the stored webhook: members not sent remain, and the secret's
              // value is left out.
              for (auto& [k, v] : c.body.items())
                if (k != "secret") (*c.item)[k] = v;
              // has_secret is only ever raised here. An update without a secret does not clear it.
              if (c.body.contains("secret")) (*c.item)["has_secret"] = true;
              return answer(*c.item);
            }},
           {"DELETE", "webhooks/:id",
            [](Call& c) {
              std::erase_if(c.r.webhooks, [&](const json& x) { return idIs(x, c.tail[1]); });
              return ok("删除成功");
            }},
           {"POST", "webhooks/:id/tests", [](Call& c) {
              // Deliveries are recorded, never sent: the demonstration stays on this machine.
              (*c.item)["last_status"] = "succeed";
              return answer(json{{"status", 0},
                                 {"message", "测试推送已发送"},
                                 {"webhook_id", (*c.item)["id"]},
                                 {"delivered_to", (*c.item)["url"]},
                                 {"response_status", 200}});
            }}}};
}

// ---- account-wide paths: /users, /projects, /organizations, /issues ----

struct AccountCall {
  // The references, search included, point at objects that State::route and its caller keep alive
  // while the handler runs.
  State& st;
  const std::string& method;
  const std::vector<std::string>& segs;
  const Query& q;
  const json& body;
  const std::string& search;  // the query's `search`, or ""
  Params p;
};

struct AccountRoute {
  const char* method;  // nullptr: any method
  const char* pattern;
  Response (*run)(AccountCall&);
};

// Unlike Resource this has no item, so each handler searches for its own record.
struct AccountResource {
  const char* segment;
  std::vector<AccountRoute> routes;
};

// The answer of the first route that matches; nullopt when none does (the path may then be a
// repository's, such as POST /{owner}/{repo}).
std::optional<Response> dispatchAccount(const std::vector<AccountResource>& resources,
                                        AccountCall& c) {
  // Account paths are tried before repository paths. GET /users/list is therefore the user
  // listing, never a repository "list" owned by "users".
  for (const AccountResource& res : resources) {
    if (c.segs.empty() || c.segs[0] != res.segment) continue;
    for (const AccountRoute& route : res.routes) {
      // The null test must come first, since comparing a std::string with a null pointer is
      // undefined behaviour.
      if ((route.method == nullptr || c.method == route.method) &&
          matchPath(c.segs, route.pattern, c.p)) {
        return route.run(c);
      }
    }
  }
  return std::nullopt;
}

// An empty needle accepts anything, null included, so an absent search filters nothing. With a
// needle, a value that is not a string is no match; the is_string test also keeps get from
// throwing on a null description.
bool contains(const json& v, const std::string& needle) {
  return needle.empty() ||
         (v.is_string() && v.get<std::string>().find(needle) != std::string::npos);
}

// Order matters: "users/me" and "users/list" stand before "users/:login", which would otherwise
// take "me" and "list" for logins.
AccountResource accountUsers() {
  return {"users",
          {{"GET", "users/me", [](AccountCall& c) { return answer(c.st.me()); }},
           {"GET", "users/list",
            [](AccountCall& c) {
              std::vector<json> found;
              for (auto& u : c.st.users)
                if (contains(u["login"], c.search) || contains(u["name"], c.search))
                  found.push_back(u);
              return answer(State::page(found, "users", c.q));
            }},
           {"GET", "users/:login/projects",
            [](AccountCall& c) {
              // An unknown login gives an empty list here, while the route for a single user
              // answers 404.
              std::vector<json> found;
              for (auto& [key, r] : c.st.repos)
                if (r.info["owner"]["login"] == c.p["login"]) found.push_back(r.info);
              return answer(State::page(found, "projects", c.q));
            }},
           {"GET", "users/:login", [](AccountCall& c) {
              if (json* u = c.st.findUser(c.p["login"])) return answer(*u);
              return failure(404, "user not found");
            }}}};
}

AccountResource accountProjects() {
  return {
      "projects",
      {{"GET", "projects", [](AccountCall& c) {
          std::string category = c.q.count("category") ? c.q.at("category") : "";
          std::vector<json> found;
          for (auto& [key, r] : c.st.repos) {
            if (!contains(r.info["name"], c.search) && !contains(r.info["description"], c.search))
              continue;
            // "manage" is treated like no category and lets forks through as well. Other values
            // must be equal, so "fork" lists only forks.
            if (!category.empty() && category != "manage" && r.info["category"] != category)
              continue;
            found.push_back(r.info);
          }
          return answer(State::page(found, "projects", c.q));
        }}}};
}

// An organization by id or name, and its members; any other method finds none.
Response organization(AccountCall& c) {
  // The id is tried before the name, so an organization named "12" is hidden by one whose id is
  // 12.
  json* org = State::byField(c.st.orgs, "id", c.p["id"]);
  if (!org) org = State::byField(c.st.orgs, "name", c.p["id"]);
  if (!org || c.method != "GET") return failure(404, "organization not found");
  // Both organization routes lead here: two segments mean the organization itself, three mean its
  // members.
  if (c.segs.size() == 2) return answer(*org);
  std::vector<json> members;
  for (auto& login : (*org)["members"]) {
    // Organizations store only logins, so the details are read from the user records on each
    // request. A login without a user is left out. The role is computed too: "owner" for the
    // signed-in user, "member" for anyone else.
    if (json* u = c.st.findUser(login.get<std::string>())) {
      members.push_back(json{{"id", (*u)["id"]},
                             {"login", (*u)["login"]},
                             {"name", (*u)["name"]},
                             {"role", login == c.st.me()["login"] ? "owner" : "member"}});
    }
  }
  return answer(State::page(members, "members", c.q));
}

// The two routes with a null method accept all methods, so that such a path ends in organization()
// and its 404. Without that, POST /organizations/x would go on to State::route and be handled as
// the creation of a repository.
AccountResource accountOrganizations() {
  return {"organizations",
          {{"GET", "organizations",
            [](AccountCall& c) { return answer(State::page(c.st.orgs, "organizations", c.q)); }},
           {"POST", "organizations",
            [](AccountCall& c) {
              std::string name = c.body.value("name", "");
              if (name.empty()) return forgeRefusal("organization name is required");
              if (State::byField(c.st.orgs, "name", name)) {
                return forgeRefusal("organization already exists");
              }
              // The creator is the first member, which organization() then reports as "owner". The
              // name also fills login and nickname.
              json org{{"id", c.st.next_id++},
                       {"login", name},
                       {"name", name},
                       {"nickname", name},
                       {"description", c.body.value("description", "")},
                       {"members", json::array({c.st.me()["login"]})},
                       {"created_at", stamp(22, 12)}};
              c.st.orgs.push_back(org);
              return answer(org);
            }},
           {nullptr, "organizations/:id", organization},
           {nullptr, "organizations/:id/organization_users", organization}}};
}

AccountResource accountIssues() {
  return {"issues", {{"GET", "issues", [](AccountCall& c) {
                        std::string state = c.q.count("state") ? c.q.at("state") : "";
                        std::string owner = c.q.count("owner") ? c.q.at("owner") : "";
                        std::vector<json> found;
                        for (auto& [key, r] : c.st.repos) {
                          if (!owner.empty() && r.info["owner"]["login"] != owner) continue;
                          for (auto& is : r.issues) {
                            if (!contains(is["subject"], c.search)) continue;
                            if (!state.empty() && is["status_name"] != state) continue;
                            // The hit is a copy, so the "repository" member that tells the issues
                            // of different repositories apart appears in the answer and not in the
                            // stored issue.
                            json hit = is;
                            hit["repository"] = key;
                            found.push_back(hit);
                          }
                        }
                        return answer(State::page(found, "issues", c.q));
                      }}}};
}
}  // namespace

Response Demo::State::repoRoute(Repo& r, const std::string& m, const std::vector<std::string>& t,
                                const Params& rp, const std::map<std::string, std::string>& q,
                                const json& body, bool v1) {
  // Built on the first call and only read afterwards, so all requests share the tables. They can
  // be static because they hold patterns and function pointers and nothing about a request.
  static const std::vector<Resource> plain = {
      repository(),        forks(),  pullRequests(),   releases(),
      protectedBranches(), builds(), milestoneStatus()};
  static const std::vector<Resource> versioned = {issues(),     branches(), commits(), blame(),
                                                  milestones(), labels(),   webhooks()};
  // rp must contain "owner" and "repo", or at throws; State::route sets both. The Call keeps
  // references to these strings, so rp has to live until dispatch returns.
  Call c{*this, r, m, rp.at("owner"), rp.at("repo"), t, q, body};
  // The two families do not overlap by fallback: "issues" without /v1, or "pulls" with it, is a
  // 404.
  return dispatch(v1 ? versioned : plain, c);
}

// Tries the account paths, then the creation of a repository, then the paths of an existing one.
// No lock is taken here, so two threads must not run it on the same State at once.
Response Demo::State::route(const Request& req, const std::vector<std::string>& segs,
                            const std::map<std::string, std::string>& q, const json& body) {
  static const std::vector<AccountResource> account = {accountUsers(), accountProjects(),
                                                       accountOrganizations(), accountIssues()};
  const std::string& m = req.method;
  // A named local, because AccountCall stores only a reference to it.
  const std::string search = q.count("search") ? q.at("search") : "";
  AccountCall call{*this, m, segs, q, body, search};
  if (std::optional<Response> answered = dispatchAccount(account, call)) return *answered;

  Params p;
  // Repository paths: /v1/{owner}/{repo}/... and /{owner}/{repo}/...
  bool v1 = !segs.empty() && segs[0] == "v1";
  // Drops the "v1" prefix so that owner and repo are at positions 0 and 1 in both forms of path.
  std::vector<std::string> rest(segs.begin() + (v1 ? 1 : 0), segs.end());
  if (rest.size() < 2) return failure(404, "Not Found");
  p["owner"] = rest[0];
  p["repo"] = rest[1];
  // May be null. That is what creation needs, so the 404 for a missing repository waits until the
  // creation branch is passed.
  Repo* r = repo(p);
  // Creation exists only for the path without /v1 and with exactly two segments.
  if (!v1 && rest.size() == 2 && m == "POST") {
    // Create a repository for the signed-in user.
    if (rest[0] != me()["login"])
      return forgeRefusal("you can only create repositories for yourself");
    // Checked before an id is drawn and before the map is written, so an existing repository is
    // never replaced.
    if (r) return forgeRefusal("repository already exists");
    Repo fresh;
    // The identifier and full_name come from the path, while the display name may come from the
    // body: POST /mirvo/tool with the name "Tool" is still reached as mirvo/tool. private and
    // visibility derive from the same member and so agree.
    fresh.info = json{{"id", next_id++},
                      {"name", body.value("name", rest[1])},
                      {"identifier", rest[1]},
                      {"owner", json{{"login", rest[0]}}},
                      {"full_name", rest[0] + "/" + rest[1]},
                      {"description", body.value("description", "")},
                      {"private", body.value("private", false)},
                      {"visibility", body.value("private", false) ? "private" : "public"},
                      {"default_branch", "master"},
                      {"category", "manage"},
                      {"forked_from", nullptr},
                      {"created_at", stamp(22, 10)},
                      {"updated_at", stamp(22, 10)}};
    // A "master" branch has to exist to fit default_branch, and because new branches are made from
    // an existing one; without it the branch route would refuse each request.
    fresh.branches = {
        json{{"name", "master"}, {"protected", false}, {"last_commit", fakeSha(rest[1])}}};
    // Taken before fresh is moved into the map, since the answer is built afterwards.
    json info = fresh.info;
    repos[rest[0] + "/" + rest[1]] = std::move(fresh);
    return answer(info);
  }
  if (!r) return failure(404, "repository not found");
  // tail is a local that Call refers to; it stays alive until repoRoute has returned its Response.
  std::vector<std::string> tail(rest.begin() + 2, rest.end());
  return repoRoute(*r, m, tail, p, q, body, v1);
}

}  // namespace forge
