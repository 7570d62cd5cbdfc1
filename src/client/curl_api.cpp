/*
 * Loads libcurl at run time and fills a table of function pointers, which callers reach through
 * Curl. A missing library, a missing function or a failed global initialisation becomes an error.
 */
#include "client/curl_api.h"

#include <dlfcn.h>

#include <string>

namespace qv::http {

namespace {

template <typename F>
bool lookup(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

Result<const CurlAPI*> load() {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return Error{std::string("cannot load libcurl: ") + (why ? why : "unknown error"), {}};
  }
  // Static, because the pointer returned below must outlive this call.
  static CurlAPI api;
  bool ok = lookup(lib, "curl_global_init", api.global_init) &&
            lookup(lib, "curl_easy_init", api.easy_init) &&
            lookup(lib, "curl_easy_cleanup", api.easy_cleanup) &&
            lookup(lib, "curl_easy_reset", api.easy_reset) &&
            lookup(lib, "curl_easy_setopt", api.easy_setopt) &&
            lookup(lib, "curl_easy_getinfo", api.easy_getinfo) &&
            lookup(lib, "curl_easy_perform", api.easy_perform) &&
            lookup(lib, "curl_easy_strerror", api.easy_strerror) &&
            lookup(lib, "curl_slist_append", api.slist_append) &&
            lookup(lib, "curl_slist_free_all", api.slist_free_all);
  if (!ok) return Error{"cannot load libcurl: missing function", {}};
  // libcurl's global setup has to come before any easy handle is made.
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Error{"cannot load libcurl: initialisation failed", {}};
  }
  return static_cast<const CurlAPI*>(&api);
}

}  // namespace

// Callers arriving together wait for a single load, as C++ initialises a local static once. A
// failure is kept as well, so later calls get the same error without another attempt.
Result<const CurlAPI*> Curl() {
  // Loaded once per process; the library stays loaded until exit.
  static Result<const CurlAPI*> loaded = load();
  return loaded;
}

}  // namespace qv::http
