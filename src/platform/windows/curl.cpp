// libcurl on Windows: the static library, linked in; TLS through Schannel.
#include "platform/curl.h"

namespace qv::platform {

namespace {

Result<const CurlAPI*> init() {
  static const CurlAPI api = {
      curl_global_init,  curl_easy_init,      curl_easy_cleanup, curl_easy_reset,
      curl_easy_setopt,  curl_easy_getinfo,   curl_easy_perform, curl_easy_strerror,
      curl_slist_append, curl_slist_free_all,
  };
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return Fail("cannot load libcurl: initialisation failed");
  }
  return &api;
}

}  // namespace

Result<const CurlAPI*> Curl() {
  static Result<const CurlAPI*> ready = init();
  return ready;
}

// Schannel checks certificates against the Windows certificate store (or the file named by
// SSL_CERT_FILE); it has no use for a directory of certificates.
const char* HashedCertificateDirectory() { return nullptr; }

}  // namespace qv::platform
