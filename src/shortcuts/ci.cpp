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

const Flag kBuildFlag{.name = "build",
                      .shorthand = "b",
                      .usage = "Build number",
                      .required = true,
                      .integer = Flag::Range{1, cli::kNoMaximum},
                      .path_segment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "builds",
       .description = "List CI builds",
       .flags = {kPageFlag, kLimitFlag},
       .run = runBuilds,
       .example = "  quorvik-cli ci +builds\n"
                  "  quorvik-cli ci builds --limit 5 --format table",
       .needs_repo = true,
       .read_only = true},
      {.name = "logs",
       .description = "View build logs",
       .flags = {kBuildFlag,
                 {.name = "stage",
                  .shorthand = "s",
                  .usage = "Stage number",
                  .default_value = "1",
                  .integer = Flag::Range{1, cli::kNoMaximum},
                  .path_segment = true},
                 {.name = "step",
                  .usage = "Step number",
                  .default_value = "1",
                  .integer = Flag::Range{1, cli::kNoMaximum},
                  .path_segment = true}},
       .run = runLogs,
       .primary = "build",
       .example = "  quorvik-cli ci +logs 42\n"
                  "  quorvik-cli ci logs 42 --stage 2 --step 3",
       .needs_repo = true,
       .read_only = true},
      {.name = "restart",
       .description = "Restart a build",
       .flags = {kBuildFlag},
       .run = runRestart,
       .primary = "build",
       .example = "  quorvik-cli ci +restart 42\n"
                  "  quorvik-cli ci restart --build 42 -R team/tool",
       .needs_repo = true},
      {.name = "stop",
       .description = "Stop a build",
       .flags = {kBuildFlag},
       .run = runStop,
       .primary = "build",
       .example = "  quorvik-cli ci +stop 42\n"
                  "  quorvik-cli ci stop 42",
       .needs_repo = true},
  };
}

}  // namespace qv::shortcuts::ci
