// Drives the credential store from the command line for the keyring tests:
//   token_tool store <token> | load | delete
// Prints the loaded token without a line break; errors go to standard error, exit status 1.
#include <cstdio>
#include <string>

#include "auth/token_store.h"

int main(int argc, char** argv) {
  const std::string op = argc > 1 ? argv[1] : "";
  qv::Status status;
  if (op == "store" && argc == 3) {
    status = qv::auth::StoreToken(argv[2]);
  } else if (op == "load" && argc == 2) {
    auto token = qv::auth::LoadToken();
    if (token) std::fwrite(token->data(), 1, token->size(), stdout);
    status = token.status();
  } else if (op == "delete" && argc == 2) {
    status = qv::auth::DeleteToken();
  } else {
    std::fputs("usage: token_tool store <token> | load | delete\n", stderr);
    return 2;
  }
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.error().message.c_str());
    return 1;
  }
  return 0;
}
