#include "platform/curl.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <string>

namespace qv::platform {

namespace {

template <typename F>
bool lookup(void* lib, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  return fn != nullptr;
}

// libcurl and the forty-odd libraries it needs are bound as a program linked with them is: each
// library that asks for immediate binding (libcurl itself, OpenSSL and most others: their
// full RELRO stays) is bound at once, the others when a function is first called (RTLD_LAZY),
// rather than every symbol of every one of them at load time, which cost some 0.3 ms of every
// request command. They resolve their symbols in their own dependencies first (RTLD_DEEPBIND),
// not in this program before them. The sanitizer runtimes refuse such libraries, so sanitizer
// builds leave that flag out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL;
#else
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND;
#endif
#else
constexpr int kOpenFlags = RTLD_LAZY | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

Result<const CurlAPI*> load() {
  void* lib = dlopen("libcurl.so.4", kOpenFlags);
  if (!lib) {
    const char* why = dlerror();
    return Fail(std::string("cannot load libcurl: ") + (why ? why : "unknown error"));
  }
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
  if (!ok) return Fail("cannot load libcurl: missing function");
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot load libcurl: initialisation failed");
  }
  return static_cast<const CurlAPI*>(&api);
}

}  // namespace

Result<const CurlAPI*> Curl() {
  // Loaded once per process; the library stays loaded until exit.
  static Result<const CurlAPI*> loaded = load();
  return loaded;
}

namespace {

bool isHashLinkName(const char* name) {
  // OpenSSL's lookup names: eight hex digits, ".", a digit.
  if (std::strlen(name) != 10 || name[8] != '.' ||
      !std::isdigit(static_cast<unsigned char>(name[9]))) {
    return false;
  }
  for (int i = 0; i < 8; i++) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace

// Debian keeps the trusted certificates also as a directory of hash-named links; OpenSSL then
// reads only the certificates a chain needs instead of parsing the whole bundle at every start.
// Used only where such links exist; elsewhere libcurl's default bundle applies.
const char* HashedCertificateDirectory() {
  static const char* dir = []() -> const char* {
    const char* candidate = "/etc/ssl/certs";
    DIR* d = opendir(candidate);
    if (!d) return nullptr;
    bool found = false;
    while (dirent* e = readdir(d)) {
      if (isHashLinkName(e->d_name)) {
        found = true;
        break;
      }
    }
    closedir(d);
    return found ? candidate : nullptr;
  }();
  return dir;
}

}  // namespace qv::platform
