#pragma once
// libcurl, loaded the first time the process sends a request rather than when
// it starts. The library and the TLS stack it brings (OpenSSL's libssl, and
// through its other protocols GnuTLS, libssh2, LDAP and more) are several
// megabytes of pages and the TLS library's set-up more again, none of which a
// signed-out start needs before its page is up. Internal to native/gateway:
// nothing else calls libcurl.
//
// The headers still give libcurl's types and constants; its functions are
// reached only through this table (the gateway does not link libcurl, so a
// direct call would not link).

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "native/support/i18n.hpp"
#include "native/support/result.hpp"

// OpenSSL's context type, as libcurl hands it to CURLOPT_SSL_CTX_FUNCTION.
struct ssl_ctx_st;
struct x509_store_st;

namespace velmar::gateway::transfer {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  curl_version_info_data* (*version_info)(CURLversion age);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_reset)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  curl_slist* (*slist_append)(curl_slist* list, const char* line);
  void (*slist_free_all)(curl_slist* list);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
  void (*url_cleanup)(CURLU* url);
  void (*free)(void* pointer);
  // From the TLS library libcurl was built with, when that is OpenSSL (null
  // otherwise): the trust store of a connection's context, where the extra
  // certificate authorities go. Only a client with extra CAs needs it.
  x509_store_st* (*ssl_ctx_get_cert_store)(const ssl_ctx_st* context);
};

// Why extra certificate authorities cannot be added when
// ssl_ctx_get_cert_store is null: the reason a set-up failure gives.
inline constexpr std::string_view kNotOpenSsl =
    i18n::N_("HTTP 库所用的 TLS 库不是 OpenSSL，无法添加额外的证书颁发机构");

// Loads libcurl and runs its global set-up, once per process (concurrent
// first calls wait for the one that loads). Later calls answer the same:
// the library, or what kept it from loading (the loader's or libcurl's text).
Result<const CurlLibrary*> curl_library();

// Loads the library of that name and runs its global set-up, every time it is
// called (curl_library loads VELMAR_CURL_LIBRARY with it, once): for tests of
// a library that is missing or is not libcurl.
Result<CurlLibrary> load_curl_library(const char* name);

}  // namespace velmar::gateway::transfer
