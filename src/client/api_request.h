// One raw request to the forge's API, as the `api` command describes it: method, path, a JSON
// body, a query, extra headers, and with paging every page of a list joined into one envelope
// (fetched ahead by several workers with more than one job).
#pragma once

#include <string>
#include <vector>

#include "client/client.h"
#include "output/envelope.h"
#include "status/status.h"

namespace qv::client {

struct APIRequest {
  std::string method;                // any case; sent in upper case
  std::string path;                  // "/" is put in front when missing
  std::string body;                  // a JSON text, or empty for none
  std::string query;                 // "key=val&key2=val2", or empty
  std::vector<std::string> headers;  // "key:value" items
  bool paginate = false;
  int jobs = 1;  // pages in flight at once with `paginate` (1 to 16)
};

// "--paginate requires GET" when `paginate` is set for any method but GET (in any case).
Status CheckAPIPaging(const std::string& method, bool paginate);

// Sends the request (every page of it with `paginate`) through `client`. A forge failure is the
// failure envelope the command prints; every other failure is the error.
Result<Envelope> SendAPIRequest(Client& client, const APIRequest& request);

}  // namespace qv::client
