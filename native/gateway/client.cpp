#include "native/gateway/client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "native/gateway/transfer.hpp"
#include "native/support/build_settings.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::gateway {

namespace {

constexpr std::string_view kUnparsable = i18n::N_("VELMAR 返回了无法解析的数据");

GatewayError no_response(std::string_view detail) {
  return {i18n::tr("无法连接 VELMAR：") + std::string(detail), std::nullopt};
}

using transfer::append_body;
using transfer::CurlLibrary;
using transfer::Exchange;
using transfer::Hop;

const char* method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::del:
      return "DELETE";
  }
  return "GET";
}

class HeaderList {
 public:
  explicit HeaderList(const CurlLibrary& curl) : curl_(curl) {}
  ~HeaderList() { curl_.slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  HeaderList(HeaderList&&) = delete;
  HeaderList& operator=(HeaderList&&) = delete;
  bool add(const std::string& line) {
    curl_slist* grown = curl_.slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  [[nodiscard]] curl_slist* get() const { return list_; }

 private:
  const CurlLibrary& curl_;
  curl_slist* list_ = nullptr;
};

}  // namespace

struct VelmarClient::Impl {
  std::string api_base;
  // Extra trusted CAs (tests and the console): added to the system's trust
  // store of every new TLS connection, so the system store stays trusted.
  std::vector<X509*> extra_cas;
  // Whether libcurl was built with a default CA bundle file.
  bool has_default_bundle = false;
  Timeouts timeouts;

  // libcurl and what the client keeps of it (the share handle, the first
  // handle) are set up by the first request, not when the client is made: a
  // start that sends nothing never loads the library. The first outcome
  // stands: a library that could not be set up fails every request with
  // the same text.
  std::once_flag setup_once;
  Result<void> setup_result;
  const CurlLibrary* curl = nullptr;
  std::string user_agent = std::string("VELMAR-Deruzev/") + build::kVersion;

  // DNS answers and TLS sessions are shared by all handles (the share handle
  // locks them); connections belong to one handle each, because libcurl does
  // not support one connection cache used from several threads at once.
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  // Idle handles, most recently used last. A request takes the last one, so
  // calls that follow each other, from any thread, reuse its connection.
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  ~Impl() {
    // Handles and the share exist only once the library is loaded.
    for (CURL* handle : idle) curl->easy_cleanup(handle);
    if (share != nullptr) curl->share_cleanup(share);
    for (X509* cert : extra_cas) X509_free(cert);
  }

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  Impl(Impl&&) = delete;
  Impl& operator=(Impl&&) = delete;

  // Loads libcurl (once per process) and makes the share handle and the
  // first handle (once per client); fails with "HTTP 客户端初始化失败：" and
  // the reason.
  Result<void> ready() {
    std::call_once(setup_once, [this] { setup_result = set_up(); });
    return setup_result;
  }

  Result<void> set_up() {
    const auto init_failure = [](const std::string& reason) {
      return fail(i18n::tr("HTTP 客户端初始化失败：") + reason);
    };
    const auto library = transfer::curl_library();
    if (!library) return init_failure(library.error());
    curl = *library;
    if (!extra_cas.empty() && curl->ssl_ctx_get_cert_store == nullptr) {
      return init_failure(i18n::tr(transfer::kNotOpenSsl));
    }
    const curl_version_info_data* info = curl->version_info(CURLVERSION_NOW);
    has_default_bundle = info != nullptr && info->age >= CURLVERSION_SEVENTH && info->cainfo != nullptr;
    if (CURLcode c = init_share(); c != CURLE_OK) return init_failure(curl->easy_strerror(c));
    auto first = new_handle();
    if (!first) return init_failure(curl->easy_strerror(first.error()));
    idle.push_back(*first);
    return {};
  }

  static CURLcode add_extra_cas(CURL* /*handle*/, void* ssl_ctx, void* data) {
    const auto* self = static_cast<const Impl*>(data);
    X509_STORE* store = self->curl->ssl_ctx_get_cert_store(static_cast<const ssl_ctx_st*>(ssl_ctx));
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    for (X509* cert : self->extra_cas) {
      // Adding a certificate the store already holds is not an error.
      if (X509_STORE_add_cert(store, cert) != 1) return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
  }

  // Reads every certificate of a PEM file; fails with OpenSSL's description.
  Result<std::vector<X509*>> read_cas(const std::string& file) {
    std::vector<X509*> certs;
    BIO* bio = BIO_new_file(file.c_str(), "r");
    if (bio != nullptr) {
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.push_back(cert);
      BIO_free(bio);
    }
    // Reading stops with "no start line" at the end of the file.
    const unsigned long last = ERR_peek_last_error();
    if (bio != nullptr && !certs.empty() && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) {
      ERR_clear_error();
      return certs;
    }
    for (X509* cert : certs) X509_free(cert);
    char text[256] = "no certificate found";
    if (last != 0) ERR_error_string_n(last, text, sizeof text);
    ERR_clear_error();
    return fail(file + ": " + text);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->share_locks.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->share_locks.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLcode init_share() {
    share = curl->share_init();
    if (share == nullptr) return CURLE_OUT_OF_MEMORY;
    CURLSHcode c = curl->share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    if (c == CURLSHE_OK) c = curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    if (c == CURLSHE_OK) c = curl->share_setopt(share, CURLSHOPT_USERDATA, this);
    if (c == CURLSHE_OK) c = curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    if (c == CURLSHE_OK) c = curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return c == CURLSHE_OK ? CURLE_OK : CURLE_FAILED_INIT;
  }

  // The options every request has; set again after each reset of a handle.
  CURLcode apply_fixed_options(CURL* handle) const {
    CURLcode c = curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed here, one hop at a time, and only within the
    // gateway's origin (see request()).
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
    if (c == CURLE_OK) c = transfer::open_sockets_close_on_exec(*curl, handle);
    // With a CA folder set next to the bundle, libcurl reads and parses the
    // whole bundle again for every new connection (about 140 ms for the system
    // bundle on a busy machine); without it the parsed bundle is kept.
    if (c == CURLE_OK && has_default_bundle) c = curl->easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    if (c == CURLE_OK && !extra_cas.empty()) {
      c = curl->easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &Impl::add_extra_cas);
      if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
    }
    return c;
  }

  Result<CURL*, CURLcode> new_handle() {
    CURL* handle = curl->easy_init();
    if (handle == nullptr) return unexpected(CURLE_FAILED_INIT);
    CURLcode c = curl->easy_setopt(handle, CURLOPT_SHARE, share);
    if (c == CURLE_OK) c = apply_fixed_options(handle);
    if (c != CURLE_OK) {
      curl->easy_cleanup(handle);
      return unexpected(c);
    }
    return handle;
  }

  CURL* take() {
    std::lock_guard lock(pool_mutex);
    if (idle.empty()) return nullptr;
    CURL* handle = idle.back();
    idle.pop_back();
    return handle;
  }

  void give_back(CURL* handle) {
    std::lock_guard lock(pool_mutex);
    idle.push_back(handle);
  }

  Exchange perform(CURL* handle, const Hop& hop, std::string_view token, std::chrono::milliseconds remaining) const {
    Exchange ex;
    std::array<char, CURL_ERROR_SIZE> error{};
    curl->easy_reset(handle);  // keeps the handle's connections and the share
    HeaderList headers(*curl);
    bool headers_ok = headers.add("Accept: application/json") && headers.add("Expect:");
    if (headers_ok && !token.empty()) headers_ok = headers.add("Authorization: Bearer " + std::string(token));
    // Without a body no Content-Type is sent (libcurl would add a form type
    // to an empty POST).
    if (headers_ok) headers_ok = headers.add(hop.body ? "Content-Type: application/json" : "Content-Type:");
    if (!headers_ok) {
      ex.code = CURLE_OUT_OF_MEMORY;
      ex.detail = curl->easy_strerror(ex.code);
      return ex;
    }
    const long total_ms = std::max<long>(1, static_cast<long>(remaining.count()));
    const long connect_ms = std::min<long>(total_ms, static_cast<long>(timeouts.connect.count()));

    CURLcode c = apply_fixed_options(handle);
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_URL, hop.url.c_str());
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_TIMEOUT_MS, total_ms);
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, &append_body);
    if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_WRITEDATA, &ex.body);
    if (c == CURLE_OK) {
      if (hop.body) {
        c = curl->easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body->size()));
        if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body->c_str());
        if (c == CURLE_OK && hop.method != Method::post) {
          c = curl->easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(hop.method));
        }
      } else if (hop.method == Method::post) {
        c = curl->easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
        if (c == CURLE_OK) c = curl->easy_setopt(handle, CURLOPT_POSTFIELDS, "");
      } else if (hop.method != Method::get) {
        c = curl->easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(hop.method));
      }
    }
    if (c == CURLE_OK) {
      c = curl->easy_perform(handle);
      // Only a transfer that ran has a status of its own.
      curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &ex.status);
    }
    ex.code = c;
    if (c != CURLE_OK) {
      ex.detail = error[0] != '\0' ? std::string(error.data()) : std::string(curl->easy_strerror(c));
    } else {
      char* location = nullptr;
      if (curl->easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
        ex.location = location;
      }
    }
    // The header list (and with it the token) is freed before the handle
    // goes back to the pool; make sure the handle no longer points at it.
    curl->easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl->easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    return ex;
  }
};

namespace {

// A message of the gateway as it is quoted: at most
// kMaxGatewayMessageScalars characters, "…" marking a cut.
std::string quoted_message(const std::string& message) { return text::quotable(message, kMaxGatewayMessageScalars); }

// The gateway's message for a refusal: "/message", or when that does not
// exist "/error/message"; only a string counts. Quoted cut to length.
std::string message_of(const Json& body) {
  const Json* taken = nullptr;
  if (body.is_object()) {
    if (auto it = body.find("message"); it != body.end()) {
      taken = &*it;
    } else if (auto error = body.find("error"); error != body.end() && error->is_object()) {
      if (auto inner = error->find("message"); inner != error->end()) taken = &*inner;
    }
  }
  if (taken != nullptr && taken->is_string()) return quoted_message(taken->get<std::string>());
  return i18n::tr("请求失败");
}

}  // namespace

VelmarClient::VelmarClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VelmarClient::~VelmarClient() = default;

const std::string& VelmarClient::api_base() const { return impl_->api_base; }

Result<std::unique_ptr<VelmarClient>> VelmarClient::create(const Settings& settings) {
  return create(settings, Timeouts{});
}

Result<std::unique_ptr<VelmarClient>> VelmarClient::create(const Settings& settings, Timeouts timeouts) {
  auto impl = std::make_unique<Impl>();
  impl->api_base = settings.gateway_origin + "/api/v1";
  if (settings.extra_ca_file) {
    auto cas = impl->read_cas(*settings.extra_ca_file);
    if (!cas) return fail(i18n::tr("HTTP 客户端初始化失败：") + cas.error());
    impl->extra_cas = std::move(*cas);
  }
  impl->timeouts = timeouts;
  return std::unique_ptr<VelmarClient>(new VelmarClient(std::move(impl)));
}

GatewayResult VelmarClient::request(Method method, std::string_view path, const std::optional<Json>& body,
                                    std::string_view token) {
  if (path.find("://") != std::string_view::npos || path.find("..") != std::string_view::npos) {
    return unexpected(GatewayError{i18n::tr("请求路径不合法"), std::nullopt});
  }
  // A line break or NUL in the token would end the header early and let the
  // rest of the token add headers of its own.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return unexpected(no_response("the token holds a line break or NUL character"));
  }
  const std::size_t first = path.find_first_not_of('/');
  Hop hop;
  hop.url = impl_->api_base + "/" + std::string(first == std::string_view::npos ? "" : path.substr(first));
  hop.method = method;
  if (body) {
    try {
      hop.body = body->dump();
    } catch (const Json::exception& e) {
      return unexpected(no_response(e.what()));
    }
  }

  if (auto ready = impl_->ready(); !ready) return unexpected(GatewayError{std::move(ready.error()), std::nullopt});
  CURL* handle = impl_->take();
  if (handle == nullptr) {
    auto made = impl_->new_handle();
    if (!made) return unexpected(no_response(impl_->curl->easy_strerror(made.error())));
    handle = *made;
  }
  struct Lease {
    Impl& impl;
    CURL* handle;
    ~Lease() { impl.give_back(handle); }
  } lease{*impl_, handle};

  // Same-origin redirects are followed; anything else is answered as it
  // stands, so that neither the token nor a body travels on.
  auto followed = transfer::follow_redirects(std::move(hop), impl_->timeouts.total,
                                             [&](const Hop& next, std::chrono::milliseconds remaining) {
                                               return impl_->perform(handle, next, token, remaining);
                                             });
  if (!followed) return unexpected(no_response(followed.error()));
  const Exchange& ex = *followed;

  if (ex.code != CURLE_OK && ex.status == 0) return unexpected(no_response(ex.detail));

  // The body is read and parsed before the status is looked at; a transfer
  // that broke after the status line counts as an unreadable body.
  Json value = ex.code == CURLE_OK ? transfer::parse_body(ex.body) : Json(Json::value_t::discarded);
  const bool parsed = !value.is_discarded();
  const auto status = static_cast<std::uint16_t>(ex.status);
  if (ex.status < 200 || ex.status > 299) {
    const std::string text = message_of(parsed ? value : Json());
    return unexpected(GatewayError{text + i18n::tr("（HTTP ") + std::to_string(status) + i18n::tr("）"), status});
  }
  if (!parsed) return unexpected(GatewayError{i18n::tr(kUnparsable), std::nullopt});
  if (value.is_object()) {
    if (auto it = value.find("data"); it != value.end()) return Json(*it);
  }
  return value;
}

}  // namespace velmar::gateway
