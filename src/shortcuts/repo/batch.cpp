// Batch commands of the repository group: create, fork or delete many repositories named in one
// comma list, run by the batch engine (batch_engine.h) with one summary record at the end.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shortcuts/common/batch_engine.h"
#include "shortcuts/repo/repo.h"
#include "text/text.h"

namespace qv::shortcuts::repo {

namespace {

constexpr const char* kRepositories = "repositories";
constexpr const char* kBatchResult = "data.results (repository, status, error) and counts.";
constexpr batch::Words kCreate{"repository", "create", "created", kRepositories, "create"};
constexpr batch::Words kFork{"repository", "fork", "forked", kRepositories, "fork"};
constexpr batch::Words kDelete{"repository", "delete", "deleted", kRepositories, "delete"};

Error invalidItem(std::string_view item, std::string_view why) {
  return Fail("invalid repository " + Quote(item) + ": " + std::string(why));
}

// Names go into request paths as they are, so a part that would make the request address
// another resource than the one named is refused: white space and control characters, "?" and
// "#" (which end the path), "%" and "\" (which a server may decode or read as a separator), and
// "." or ".." (which URL resolution removes).
bool isSafePathPart(std::string_view part) {
  if (part == "." || part == "..") return false;
  for (size_t i = 0; i < part.size(); ++i) {
    auto c = static_cast<unsigned char>(part[i]);
    if (c < 0x20 || c == 0x7f || text::SpaceAt(part, i) > 0) return false;
    if (c == '?' || c == '#' || c == '%' || c == '\\') return false;
  }
  return true;
}

constexpr std::string_view kUnsafePart =
    "a name may not be \".\" or \"..\" or contain white space or any of ?#%\\";

// The pieces of --repos, trimmed, empty ones skipped, each turned into its item by `toItem`
// (which refuses a malformed piece), duplicates dropped keeping the first. The whole list is read
// before any request, so one bad item fails the command before anything is changed.
template <typename ToItem>
Result<std::vector<std::string>> parseRepos(const RuntimeContext& ctx, std::string_view example,
                                            ToItem toItem) {
  auto value = ctx.RequireArg("repos");
  if (!value) return value.error();
  std::vector<std::string> items;
  for (const std::string& piece : batch::SplitCommaList(*value)) {
    Result<std::string> item = toItem(piece);
    if (!item) return item.error();
    items.push_back(std::move(*item));
  }
  batch::DropRepeats(items);
  if (items.empty()) {
    return Fail("no repositories provided; use --repos " + std::string(example));
  }
  return items;
}

// A bare repository name, for creation under the signed-in user.
Result<std::string> bareName(const std::string& piece) {
  if (piece.find('/') != std::string::npos) return invalidItem(piece, "use a name without \"/\"");
  if (!isSafePathPart(piece)) return invalidItem(piece, kUnsafePart);
  return piece;
}

// "owner/name"; a bare name takes `defaultOwner` when that is not empty. `howToFix` ends the
// message for a bare name without an owner.
Result<std::string> ownerAndName(const std::string& piece, const std::string& defaultOwner,
                                 std::string_view howToFix) {
  size_t slash = piece.find('/');
  if (slash == std::string::npos) {
    if (defaultOwner.empty()) return invalidItem(piece, howToFix);
    return ownerAndName(defaultOwner + "/" + piece, "", howToFix);
  }
  std::string_view owner = text::TrimSpace(std::string_view(piece).substr(0, slash));
  std::string_view name = text::TrimSpace(std::string_view(piece).substr(slash + 1));
  if (owner.empty() || name.empty() || name.find('/') != std::string_view::npos) {
    return invalidItem(piece, "use owner/repo");
  }
  if (!isSafePathPart(owner) || !isSafePathPart(name)) return invalidItem(piece, kUnsafePart);
  return std::string(owner) + "/" + std::string(name);
}

Status runBatchCreate(RuntimeContext& ctx) {
  batch::Plan plan{.start = std::chrono::steady_clock::now()};
  if (auto err = batch::UseJobs(ctx, plan); !err.ok()) return err;
  auto names = parseRepos(ctx, "repo1,repo2", bareName);
  if (!names) return names.error();
  plan.items = std::move(*names);
  plan.dry_run = batch::ParseBool(ctx.Arg("dry-run"));
  // One question for the whole run, and none in a dry run.
  CurrentUser me;
  if (!plan.dry_run) {
    auto user = FetchCurrentUser(ctx);
    if (!user) return user.error();
    me = std::move(*user);
  }
  return batch::Run(ctx, kCreate, plan, [&](RuntimeContext& c, const std::string& name) -> Status {
    Value body = CreateBody(c, name, me);
    if (auto env = c.CallAPI("POST", "/" + me.login + "/" + name, &body); !env) {
      return env.error();
    }
    return {};
  });
}

// Fork and delete: one request per owner/name pair, with no body.
Status runPairBatch(RuntimeContext& ctx, const batch::Words& words, const std::string& bareOwner,
                    std::string_view howToFix, const std::string& method,
                    const std::string& suffix) {
  batch::Plan plan{.start = std::chrono::steady_clock::now()};
  if (auto err = batch::UseJobs(ctx, plan); !err.ok()) return err;
  auto pairs = parseRepos(ctx, "owner/repo1,owner/repo2", [&](const std::string& piece) {
    return ownerAndName(piece, bareOwner, howToFix);
  });
  if (!pairs) return pairs.error();
  plan.items = std::move(*pairs);
  plan.dry_run = batch::ParseBool(ctx.Arg("dry-run"));
  return batch::Run(ctx, words, plan, [&](RuntimeContext& c, const std::string& pair) -> Status {
    if (auto env = c.CallAPI(method, "/" + pair + suffix, nullptr); !env) return env.error();
    return {};
  });
}

Status runBatchFork(RuntimeContext& ctx) {
  return runPairBatch(ctx, kFork, "", "use owner/repo", "POST", "/forks");
}

Status runBatchDelete(RuntimeContext& ctx) {
  // Bare names belong to the --owner account; the git remote is not consulted, so that what is
  // deleted is always named on the command line.
  return runPairBatch(ctx, kDelete, ctx.owner, "use owner/repo, or --owner for bare names",
                      "DELETE", "");
}

}  // namespace

std::vector<Shortcut> BatchShortcuts() {
  Shortcut remove = batch::Command(
      {.name = "batch-delete",
       .description = "Delete multiple repositories given as owner/repo pairs",
       .items = "repositories",
       .done = "deleted",
       .flags = {{.name = "repos",
                  .usage = "Comma-separated owner/repo pairs, or names of repositories of --owner",
                  .required = true,
                  .tool_usage = "Comma-separated owner/repo pairs, or names of repositories of "
                                "owner"}},
       .run = runBatchDelete,
       .example = "  quorvik-cli repo +batch-delete --repos ann/scratch,ann/demo --dry-run\n"
                  "  quorvik-cli repo batch-delete --owner ann --repos scratch,demo",
       .result = kBatchResult});
  remove.uses_owner = true;
  remove.destructive = true;
  remove.idempotent = true;
  return {
      batch::Command(
          {.name = "batch-create",
           .description = "Create multiple repositories from a comma-separated list of "
                          "names",
           .items = "repositories",
           .done = "created",
           .flags = {{.name = "repos",
                      .usage = "Comma-separated repository names, for example: "
                               "repo1,repo2",
                      .required = true},
                     {.name = "description", .shorthand = "d", .usage = "Repository description"},
                     {.name = "private",
                      .usage = "Make repository private (true/false)",
                      .default_value = "false",
                      .values = {"true", "false"}}},
           .run = runBatchCreate,
           .example = "  quorvik-cli repo +batch-create --repos alpha,beta\n"
                      "  quorvik-cli repo batch-create --repos alpha,beta --private true --jobs 2",
           .result = kBatchResult}),
      batch::Command({.name = "batch-fork",
                      .description = "Fork multiple repositories given as owner/repo pairs",
                      .items = "repositories",
                      .done = "forked",
                      .flags = {{.name = "repos",
                                 .usage = "Comma-separated owner/repo pairs, for example: "
                                          "team/alpha,team/beta",
                                 .required = true}},
                      .run = runBatchFork,
                      .example =
                          "  quorvik-cli repo +batch-fork --repos team/alpha,team/beta\n"
                          "  quorvik-cli repo batch-fork --repos team/alpha,ops/gamma --jobs 2",
                      .result = kBatchResult}),
      std::move(remove),
  };
}

}  // namespace qv::shortcuts::repo
