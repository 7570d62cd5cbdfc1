// A stateful, in-memory demonstration forge. It is seeded with the account `mirvo`, its
// repositories, two repositories of another account (octo-team), an organization, issues, pull
// requests, releases, branches, commits, builds, milestones, labels and webhooks, and it applies
// creations, updates and deletions to that state. It plugs into Forge::SetHandler.
#pragma once

#include <memory>
#include <string>

#include "forge/forge.h"

namespace forge {

struct DemoOptions {
  std::string origin;     // scheme://host:port the forge is reached at (for asset addresses)
  std::string token;      // the API token it accepts as access_token
  std::string login = "mirvo";
  std::string password;   // the password it accepts for the login above
  size_t big_asset_bytes = 0;  // > 0: the first release also offers a generated asset this large
};

class Demo {
 public:
  explicit Demo(DemoOptions options);
  ~Demo();
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // Answers one request; safe to call from several server threads.
  Response Handle(const Request& request);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace forge
