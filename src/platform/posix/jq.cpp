/*
 * Loads libjq with dlopen on the first call of Jq() and then hands out one shared table of its
 * function pointers, or the error of that single attempt.
 */
#include "platform/jq.h"

#include <dlfcn.h>

#include <string>

namespace qv::platform {

namespace {

Result<const JqAPI*> load() {
  void* lib = dlopen("libjq.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return Fail(std::string("cannot load libjq: ") + (why ? why : "unknown error"));
  }
  static JqAPI api;
  bool ok = true;
// Once one lookup fails, `ok` short-circuits the remaining dlsym calls.
#define QV_JQ_LOOKUP(name) \
  ok = ok && (api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, #name))) != nullptr;
  QV_JQ_FUNCTIONS(QV_JQ_LOOKUP)
#undef QV_JQ_LOOKUP
  if (!ok) return Fail("cannot load libjq: missing function");
  return static_cast<const JqAPI*>(&api);
}

}  // namespace

Result<const JqAPI*> Jq() {
  // Loaded once per process; the library stays loaded until exit.
  static Result<const JqAPI*> loaded = load();
  return loaded;
}

}  // namespace qv::platform
