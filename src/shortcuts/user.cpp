// Users: the authenticated user and any user's profile.
#include "shortcuts/groups.h"

namespace qv::shortcuts::user {

namespace {

// Asks the same endpoint as repo::FetchCurrentUser, but hands the answer to the output and looks
// for no login in it.
Status runMe(RuntimeContext& ctx) { return CallAndOutput(ctx, "GET", "/users/me"); }

Status runInfo(RuntimeContext& ctx) {
  std::string login = ctx.Arg("login");
  // The login is joined to the path as it stands: ann gives /users/ann. This relies on the flag
  // below being non_empty and a path_segment; an empty login would leave the bare "/users/".
  return CallAndOutput(ctx, "GET", "/users/" + login);
}

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "me",
       .description = "Show current authenticated user",
       .run = runMe,
       .example = "  quorvik-cli user +me\n"
                  "  quorvik-cli user me --jq .data.login",
       .read_only = true},
      {.name = "info",
       .description = "Show user profile",
       .flags = {{.name = "login",
                  .shorthand = "l",
                  .usage = "User login name",
                  .required = true,
                  .non_empty = true,
                  .path_segment = true}},
       .run = runInfo,
       .primary = "login",
       .example = "  quorvik-cli user +info ann\n"
                  "  quorvik-cli user info --login ann --format yaml",
       .read_only = true},
  };
}

}  // namespace qv::shortcuts::user
