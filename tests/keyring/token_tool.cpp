// Drives the credential store from the command line for the keyring tests:
//   token_tool store <token> [origin] | load | delete
// Prints the loaded token without a line break; errors go to standard error, exit status 1.
#include <cstdio>
#include <string>

#include "auth/token_store.h"

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  qv::Status status;
  if (op == "store" && (argc == 3 || argc == 4)) {
    status = qv::auth::StoreToken(argv[2], argc == 4 ? argv[3] : "").status();
  } else if (op == "load" && argc == 2) {
    auto stored = qv::auth::LoadCredential();
    if (stored) std::fwrite(stored->secret.data(), 1, stored->secret.size(), stdout);
    status = stored.status();
  } else if (op == "delete" && argc == 2) {
    status = qv::auth::DeleteToken();
  } else {
    std::fputs("usage: token_tool store <token> [origin] | load | delete\n", stderr);
    return 2;
  }
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.error().message.c_str());
    return 1;
  }
  return 0;
}
