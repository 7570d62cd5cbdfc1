// Repositories: list, clone (through git), show, create, fork, settings, delete; the batch
// commands of the same group live in batch.cpp.
#include "shortcuts/repo/repo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "context/git.h"
#include "platform/terminal.h"
#include "shortcuts/groups.h"

namespace qv::shortcuts::repo {

namespace {

// Without --user the request goes to the project list at /projects; with one, the login becomes a
// path segment, so "ann" gives /users/ann/projects. That is why the flag is declared path_segment
// in Shortcuts().
Status runList(RuntimeContext& ctx) {
  std::string user = ctx.Arg("user");
  transfer::Query query = PageQuery(ctx);
  std::string category = ctx.Arg("category");
  // "all" is not sent as a value: it means leaving the filter out of the query. Leaving the flag
  // off is different, since its default is "manage" and the query then carries category=manage.
  if (!category.empty() && category != "all") query["category"] = {category};
  std::string path = user.empty() ? "/projects" : "/users/" + user + "/projects";
  return QueryAndOutput(ctx, "GET", path, query);
}

// The forge's web root: the API base URL without one trailing "/" and then one trailing "/api".
std::string webRoot(std::string base) {
  // The slash has to go first, or a base ending in "/api/" would not match the next test:
  // "host/api/" becomes "host/api", then "host". The 4 removed below is the length of "/api".
  if (base.ends_with("/")) base.pop_back();
  if (base.ends_with("/api")) base.resize(base.size() - 4);
  return base;
}

// What git is asked to clone, and the directory to clone into when --dir is empty.
struct CloneTarget {
  std::string url;
  std::string dir;
};

// A web URL is cloned as given (with ".git" added); owner/repo is cloned from the forge.
Result<CloneTarget> cloneTarget(const std::string& value, const std::string& base_url) {
  if (value.starts_with("http://") || value.starts_with("https://")) {
    // A view into `value`, trimmed without touching it, because the URL itself is still needed
    // whole below. With "/team/tool.git" at its end the suffix goes first and the text after the
    // last slash is "tool"; the same URL without ".git" gives the same directory.
    std::string_view name = value;
    if (name.ends_with(".git")) name.remove_suffix(4);
    name = name.substr(name.rfind('/') + 1);
    return CloneTarget{value.ends_with(".git") ? value : value + ".git", std::string(name)};
  }
  size_t slash = value.find('/');
  // A bare name is refused here: cloning does not fall back on the signed-in user or on --owner.
  if (slash == std::string::npos) {
    return Fail("invalid repository format " + Quote(value) + ": use owner/repo");
  }
  std::string owner = value.substr(0, slash);
  std::string repo = value.substr(slash + 1);
  // For a base of "host/api", "team/tool" gives the URL "host/team/tool.git" and the directory
  // "tool".
  return CloneTarget{webRoot(base_url) + "/" + owner + "/" + repo + ".git", repo};
}

// No API request is made here: the client only supplies the base URL, and git does the transfer.
Status runClone(RuntimeContext& ctx) {
  auto target = cloneTarget(ctx.Arg("url"), ctx.client.base_url);
  if (!target) return target.error();
  std::string dir = ctx.Arg("dir").empty() ? target->dir : ctx.Arg("dir");
  // Written before git starts, so the URL and directory are on the output even when the clone then
  // fails.
  platform::Write(ctx.settings.out, "Cloning " + target->url + " into " + dir + "...\n");
  // "--" ends git's options, so that a directory or repository name beginning with "-" stays a
  // name and cannot become an option of git clone.
  if (auto err = context::RunGitAttached({"clone", "--", target->url, dir}); !err.ok()) {
    return Error::Wrap("clone failed", err.error());
  }
  return {};
}

Status runInfo(RuntimeContext& ctx) { return CallAndOutput(ctx, "GET", ctx.RepoPath()); }

// The user has to be fetched first, because the login goes into the path and the id into the body.
// If that fails, the command ends before the POST and nothing is created. For login "ann" and name
// "demo" the request is POST /ann/demo.
Status runCreate(RuntimeContext& ctx) {
  // The name (a path_segment flag) becomes the last part of the request path, under the user's
  // login.
  const std::string name = ctx.Arg("name");
  auto me = FetchCurrentUser(ctx);
  if (!me) return me.error();
  Value body = CreateBody(ctx, name, *me);
  return CallAndOutput(ctx, "POST", "/" + me->login + "/" + name, &body);
}

Status runFork(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "POST", ctx.RepoPath() + "/forks");
}

// Reads or updates, depending on the options: with all three empty it is the same GET as runInfo,
// otherwise a PATCH.
Status runSettings(RuntimeContext& ctx) {
  std::string visibility = ctx.Arg("visibility");
  std::string default_branch = ctx.Arg("default-branch");
  std::string description = ctx.Arg("description");
  // An option given as empty text counts as absent in this test, so --description "" alone shows
  // the settings and changes nothing.
  if (visibility.empty() && default_branch.empty() && description.empty()) {
    return CallAndOutput(ctx, "GET", ctx.RepoPath());
  }
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "visibility");
  // The flag is spelled with a hyphen and the body field with an underscore, so the field name is
  // passed separately.
  SetBodyArg(body, ctx, "default-branch", "default_branch");
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "PATCH", ctx.RepoPath(), &body);
}

// The outcome of the DELETE is the outcome of the command; no follow-up GET turns a failure into
// success, as the release group's delete does.
Status runDelete(RuntimeContext& ctx) { return CallAndOutput(ctx, "DELETE", ctx.RepoPath()); }

}  // namespace

// Used by the single create and, once per run, by the batch create. The login is mandatory because
// callers build request paths from it; a missing or non-numeric user_id is tolerated and leaves
// the default of CurrentUser.
Result<CurrentUser> FetchCurrentUser(RuntimeContext& ctx) {
  auto me = ctx.CallAPI("GET", "/users/me", nullptr);
  if (!me) return Error::Wrap("failed to get current user", me.error());
  CurrentUser user;
  // An answer without an object in it is no separate error: the login stays empty and the check
  // below reports it.
  if (me->data && me->data->IsObject()) {
    if (const Value* v = me->data->Find("login"); v && v->IsString()) user.login = v->AsString();
    if (const Value* v = me->data->Find("user_id"); v && v->IsNumber()) user.id = v->AsNumber();
  }
  if (user.login.empty()) return Fail("cannot determine current user login");
  return user;
}

// The single and the batch create both build their body here, so a field added here reaches both.
// It takes the name as a parameter instead of reading --name, since a batch run has one name per
// item.
Value CreateBody(const RuntimeContext& ctx, const std::string& name, const CurrentUser& user) {
  Value body = Value::MakeObject();
  body.Set("name", Value::String(name));
  body.Set("repository_name", Value::String(name));
  // JSON numbers are held as doubles; truncation drops any fraction, so 402.7 would be sent as
  // 402.
  body.Set("user_id", Value::Number(std::trunc(user.id)));
  SetBodyArg(body, ctx, "description");
  // Sent only when true; otherwise the field is absent, not false.
  if (ctx.Arg("private") == "true") body.Set("private", Value::Bool(true));
  return body;
}

// The command table of the group: `run` ties each entry to its function above. "settings" is not
// marked read_only although it can be a plain GET, because the same command sends a PATCH once a
// value is given.
std::vector<Shortcut> Shortcuts() {
  std::vector<Shortcut> list = {
      {.name = "list",
       .description = "List repositories for a user or organization",
       .flags = {{.name = "user",
                  .shorthand = "u",
                  .usage = "User login (default: current user)",
                  .path_segment = true},
                 {.name = "category",
                  .shorthand = "c",
                  .usage = "Filter: manage/mirror/sync/fork/all (default: manage)",
                  .default_value = "manage",
                  .values = {"manage", "mirror", "sync", "fork", "all"}},
                 kPageFlag,
                 kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli repo +list\n"
                  "  quorvik-cli repo list --user ann --category fork --limit 50",
       .read_only = true},
      {.name = "clone",
       .description = "Clone a repository from Quorvik",
       .flags = {{.name = "url",
                  .shorthand = "u",
                  .usage = "Repository URL or owner/repo format",
                  .required = true},
                 {.name = "dir",
                  .shorthand = "d",
                  .usage = "Target directory (default: repo name)"}},
       .run = runClone,
       .primary = "url",
       .example = "  quorvik-cli repo +clone team/tool\n"
                  "  quorvik-cli repo clone https://forge.example/team/tool --dir work",
       .terminal_only = true},
      {.name = "info",
       .description = "Show repository details",
       .run = runInfo,
       .aliases = {"view"},
       .example = "  quorvik-cli repo +info\n"
                  "  quorvik-cli repo view -R team/tool --format yaml",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a new repository",
       .flags = {{.name = "name",
                  .shorthand = "n",
                  .usage = "Repository name",
                  .required = true,
                  .non_empty = true,
                  .path_segment = true},
                 {.name = "description", .shorthand = "d", .usage = "Repository description"},
                 {.name = "private",
                  .usage = "Make repository private (true/false)",
                  .default_value = "false",
                  .values = {"true", "false"}}},
       .run = runCreate,
       .primary = "name",
       .example = "  quorvik-cli repo +create demo --description 'A demo repository'\n"
                  "  quorvik-cli repo create scratch --private true"},
      {.name = "fork",
       .description = "Fork a repository",
       .run = runFork,
       .example = "  quorvik-cli repo +fork -R team/tool\n"
                  "  quorvik-cli repo fork --owner team --repo tool",
       .needs_repo = true},
      {.name = "settings",
       .description = "View or update repository settings",
       .flags = {{.name = "visibility",
                  .usage = "Set visibility: public, private",
                  .values = {"public", "private"}},
                 {.name = "default-branch", .usage = "Set default branch"},
                 {.name = "description",
                  .shorthand = "d",
                  .usage = "Update repository description"}},
       .run = runSettings,
       .example = "  quorvik-cli repo +settings\n"
                  "  quorvik-cli repo settings --visibility private --default-branch main",
       .needs_repo = true},
      {.name = "delete",
       .description = "Delete a repository",
       .run = runDelete,
       .example = "  quorvik-cli repo +delete -R ann/scratch\n"
                  "  quorvik-cli repo delete --owner ann --repo scratch",
       .needs_repo = true,
       .destructive = true},
  };
  // The loop keeps the returned temporary vector alive until it ends, so its elements can be moved
  // out. The batch commands follow the single ones in the list.
  for (Shortcut& s : BatchShortcuts()) list.push_back(std::move(s));
  return list;
}

}  // namespace qv::shortcuts::repo
