// The API client: one call (method, path, body, query) becomes one request to the forge, and the
// answer becomes an Envelope or an error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/envelope.h"
#include "output/value.h"
#include "util/result.h"

namespace qv::client {

// Query keys, each with one or more values; encoded with keys in sorted order.
using Query = std::map<std::string, std::vector<std::string>>;

class Client {
 public:
  // Loads the configuration for the base URL; its error is returned unchanged.
  static Result<Client> New();

  Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  std::string BaseURL;
  bool Debug = false;

  // `body` and `query` may be null (absent).
  Result<Envelope> Do(const std::string& method, const std::string& path, const Value* body,
                      const Query* query);

  struct Impl;
  Impl* impl() { return impl_.get(); }  // the authenticated transport, for streaming downloads

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::client
