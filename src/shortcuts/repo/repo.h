// Parts of the repository group shared between the single-repository commands (repo.cpp) and the
// batch commands (batch.cpp).
#pragma once

#include <string>
#include <vector>

#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts::repo {

// The signed-in user that new repositories are created for.
struct CurrentUser {
  std::string login;
  double id = 0;  // `user_id` of the answer; 0 when it is not a number
};

// GET /users/me; fails when it fails or its answer has no login.
Result<CurrentUser> FetchCurrentUser(RuntimeContext& ctx);

// The body of the POST that creates the repository `name` for `user`, with the --description
// and --private values of the command.
Value CreateBody(const RuntimeContext& ctx, const std::string& name, const CurrentUser& user);

// The batch shortcuts, in the order the group lists them.
std::vector<Shortcut> BatchShortcuts();

}  // namespace qv::shortcuts::repo
