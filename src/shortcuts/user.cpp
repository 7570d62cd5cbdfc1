// Users: the authenticated user and any user's profile.
#include "shortcuts/groups.h"

namespace qv::shortcuts::user {

namespace {

Status runMe(RuntimeContext& ctx) { return CallAndOutput(ctx, "GET", "/users/me"); }

Status runInfo(RuntimeContext& ctx) {
  std::string login = ctx.Arg("login");
  return CallAndOutput(ctx, "GET", "/users/" + login);
}

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "me",
       .Description = "Show current authenticated user",
       .Run = runMe,
       .ReadOnly = true},
      {.Name = "info",
       .Description = "Show user profile",
       .Flags = {{.Name = "login",
                  .Short = "l",
                  .Usage = "User login name",
                  .Required = true,
                  .NonEmpty = true,
                  .PathSegment = true}},
       .Run = runInfo,
       .ReadOnly = true},
  };
}

}  // namespace qv::shortcuts::user
