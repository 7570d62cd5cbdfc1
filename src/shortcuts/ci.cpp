// CI build commands: list the builds of one repository, show the log of one step, restart and
// stop a build. Build, stage and step numbers go into the path as typed.
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts::ci {

namespace {

// The path of one build. The parser demands --build; an explicitly empty value gets through and
// leaves an empty segment, and the forge's answer decides.
std::string buildPath(const RuntimeContext& ctx) {
  return ctx.RepoPath() + "/builds/" + ctx.Arg("build");
}

std::string orOne(const std::string& value) { return value.empty() ? "1" : value; }

Status runBuilds(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", ctx.RepoPath() + "/builds", PageQuery(ctx));
}

Status runLogs(RuntimeContext& ctx) {
  std::string path =
      buildPath(ctx) + "/logs/" + orOne(ctx.Arg("stage")) + "/" + orOne(ctx.Arg("step"));
  return CallAndOutput(ctx, "GET", path);
}

Status runRestart(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "POST", buildPath(ctx) + "/restart");
}

Status runStop(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "DELETE", buildPath(ctx) + "/stop");
}

const Flag kBuildFlag{
    .Name = "build", .Short = "b", .Usage = "Build number", .Required = true, .PathSegment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "builds",
       .Description = "List CI builds",
       .Flags = {kPageFlag, kLimitFlag},
       .Run = runBuilds,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "logs",
       .Description = "View build logs",
       .Flags = {kBuildFlag,
                 {.Name = "stage",
                  .Short = "s",
                  .Usage = "Stage number",
                  .Default = "1",
                  .PathSegment = true},
                 {.Name = "step", .Usage = "Step number", .Default = "1", .PathSegment = true}},
       .Run = runLogs,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "restart",
       .Description = "Restart a build",
       .Flags = {kBuildFlag},
       .Run = runRestart,
       .NeedsRepo = true},
      {.Name = "stop",
       .Description = "Stop a build",
       .Flags = {kBuildFlag},
       .Run = runStop,
       .NeedsRepo = true},
  };
}

}  // namespace qv::shortcuts::ci
