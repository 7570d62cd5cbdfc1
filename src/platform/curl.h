// libcurl's functions: on Linux looked up in libcurl.so.4 at the first request instead of being
// linked (linking it would load some forty shared libraries at every start of the program); on
// Windows the static library is linked in.
#pragma once

#include <curl/curl.h>

#include "status/status.h"

namespace qv::platform {

struct CurlAPI {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The loaded functions, or the reason libcurl could not be loaded ("cannot load libcurl: ...").
Result<const CurlAPI*> Curl();

// A directory of trusted certificates under hash-named links that the TLS library can read one
// by one instead of a whole bundle (Debian's /etc/ssl/certs); nullptr where there is none. On
// Windows the TLS library is Schannel, which trusts the system's certificate store.
const char* HashedCertificateDirectory();

}  // namespace qv::platform
