// libcurl's functions, looked up in libcurl.so.4 at the first request instead of being linked:
// linking it would load some forty shared libraries at every start of the program.
#pragma once

#include <curl/curl.h>

#include "util/result.h"

namespace qv::http {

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

}  // namespace qv::http
