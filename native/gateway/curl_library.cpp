#include "native/gateway/curl_library.hpp"

#include <dlfcn.h>

#include <mutex>

// dlerror() keeps its text per thread; each is read right after the call of
// this thread that failed (concurrency-mt-unsafe below).

namespace velmar::gateway::transfer {

namespace {

// Looks up one symbol; false (with the loader's text) when it is missing.
template <class Function>
bool resolve(void* library, const char* name, Function& out, std::string& failure) {
  (void)dlerror();  // NOLINT(concurrency-mt-unsafe)
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    const char* text = dlerror();  // NOLINT(concurrency-mt-unsafe)
    failure = text != nullptr ? text : std::string(name) + ": not found";
    return false;
  }
  // The symbols are the functions the table's members are declared as.
  out = reinterpret_cast<Function>(symbol);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  return true;
}

}  // namespace

Result<CurlLibrary> load_curl_library(const char* name) {
  // Local: libcurl's names (and those of the TLS library it brings) stay out
  // of the process's global scope. The handle is never closed.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();  // NOLINT(concurrency-mt-unsafe)
    return fail(text != nullptr ? std::string(text) : std::string(name) + ": cannot be loaded");
  }
  CurlLibrary curl{};
  std::string failure;
  const bool found = resolve(library, "curl_global_init", curl.global_init, failure) &&
                     resolve(library, "curl_version_info", curl.version_info, failure) &&
                     resolve(library, "curl_easy_init", curl.easy_init, failure) &&
                     resolve(library, "curl_easy_setopt", curl.easy_setopt, failure) &&
                     resolve(library, "curl_easy_perform", curl.easy_perform, failure) &&
                     resolve(library, "curl_easy_getinfo", curl.easy_getinfo, failure) &&
                     resolve(library, "curl_easy_reset", curl.easy_reset, failure) &&
                     resolve(library, "curl_easy_cleanup", curl.easy_cleanup, failure) &&
                     resolve(library, "curl_easy_strerror", curl.easy_strerror, failure) &&
                     resolve(library, "curl_share_init", curl.share_init, failure) &&
                     resolve(library, "curl_share_setopt", curl.share_setopt, failure) &&
                     resolve(library, "curl_share_cleanup", curl.share_cleanup, failure) &&
                     resolve(library, "curl_slist_append", curl.slist_append, failure) &&
                     resolve(library, "curl_slist_free_all", curl.slist_free_all, failure) &&
                     resolve(library, "curl_url", curl.url, failure) &&
                     resolve(library, "curl_url_set", curl.url_set, failure) &&
                     resolve(library, "curl_url_get", curl.url_get, failure) &&
                     resolve(library, "curl_url_cleanup", curl.url_cleanup, failure) &&
                     resolve(library, "curl_free", curl.free, failure);
  if (!found) return fail(std::move(failure));
  // Among the libraries libcurl itself needs, when it was built on OpenSSL.
  std::string not_openssl;
  if (!resolve(library, "SSL_CTX_get_cert_store", curl.ssl_ctx_get_cert_store, not_openssl)) {
    curl.ssl_ctx_get_cert_store = nullptr;
  }
  if (const CURLcode c = curl.global_init(CURL_GLOBAL_DEFAULT); c != CURLE_OK) return fail(curl.easy_strerror(c));
  return curl;
}

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  static Result<CurlLibrary> loaded = fail(std::string());
  std::call_once(once, [] { loaded = load_curl_library(VELMAR_CURL_LIBRARY); });
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace velmar::gateway::transfer
