#include "native/gateway/probe.hpp"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "native/gateway/transfer.hpp"
#include "native/support/api_key.hpp"
#include "native/support/i18n.hpp"
#include "native/support/text.hpp"

namespace velmar::gateway {

namespace {

// Only marked for translation here; the translated text is looked up when the failure is returned.
constexpr std::string_view kNoResponse = i18n::N_("无法连接 VELMAR，请检查网络");

using transfer::CurlLibrary;

struct CurlDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* c) const { curl->easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};

// Where the body of one hop goes. The body of a refusal is not read: the
// transfer ends as soon as such a status has arrived.
struct BodySink {
  const CurlLibrary* curl;
  // Needed because the write callback must ask the handle which status the current answer has.
  CURL* handle;
  std::string* body;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<BodySink*>(target);
  long status = 0;
  sink->curl->easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 399) return 0;
  return transfer::append_body(data, size, count, sink->body);
}

// The extra certificate authorities' file and the library that reads the
// connection's trust store.
struct ExtraAuthorities {
  const CurlLibrary* curl;
  const char* file;
};

// Adds the extra certificate authorities to the default trust store.
CURLcode add_extra_authorities(CURL* /*handle*/, void* ssl_ctx, void* data) {
  const auto* extra = static_cast<const ExtraAuthorities*>(data);
  X509_STORE* store = extra->curl->ssl_ctx_get_cert_store(static_cast<const ssl_ctx_st*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_locations(store, extra->file, nullptr) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

Result<ProbeResult> test_tool_connection(const Settings& settings, std::string_view api_key, ProbeTimeouts timeouts) {
  return test_tool_connection(settings, api_key, timeouts, transfer::curl_library());
}

Result<ProbeResult> test_tool_connection(const Settings& settings, std::string_view api_key, ProbeTimeouts timeouts,
                                         const Result<const transfer::CurlLibrary*>& library) {
  const std::string_view key = text::trim(api_key);
  if (!api_key::is_valid(key)) return fail(i18n::tr(api_key::kInvalidText));

  const auto setup_failure = [](std::string_view reason) {
    return fail(i18n::tr("无法初始化连接测试：") + std::string(reason));
  };
  if (!library) return setup_failure(library.error());
  const CurlLibrary& lib = **library;
  std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init(), CurlDeleter{&lib});
  if (!curl) return setup_failure(lib.easy_strerror(CURLE_FAILED_INIT));
  CURL* h = curl.get();
  std::unique_ptr<curl_slist, CurlDeleter> headers(nullptr, CurlDeleter{&lib});
  auto add_header = [&headers, &lib](const std::string& line) {
    curl_slist* next = lib.slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  // No User-Agent is set, so libcurl sends none.
  if (!add_header("Authorization: Bearer " + std::string(key)) ||
      !add_header("x-openai-actor-authorization: " + settings.actor)) {
    return setup_failure(lib.easy_strerror(CURLE_OUT_OF_MEMORY));
  }
  CURLcode set = lib.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  if (set == CURLE_OK) set = lib.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (set == CURLE_OK) set = lib.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  if (set == CURLE_OK) set = lib.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (set == CURLE_OK) set = transfer::open_sockets_close_on_exec(lib, h);
  if (set == CURLE_OK) set = lib.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (set == CURLE_OK) set = lib.easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  const ExtraAuthorities extra{&lib, settings.extra_ca_file ? settings.extra_ca_file->c_str() : nullptr};
  if (set == CURLE_OK && settings.extra_ca_file) {
    if (lib.ssl_ctx_get_cert_store == nullptr) return setup_failure(i18n::tr(transfer::kNotOpenSsl));
    set = lib.easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, add_extra_authorities);
    if (set == CURLE_OK) set = lib.easy_setopt(h, CURLOPT_SSL_CTX_DATA, &extra);
  }
  if (set != CURLE_OK) return setup_failure(lib.easy_strerror(set));

  // Redirects within the gateway's origin are followed as the account client
  // follows them; the key never leaves that origin.
  auto perform = [&](const transfer::Hop& hop, std::chrono::milliseconds remaining) {
    transfer::Exchange ex;
    BodySink sink{&lib, h, &ex.body};
    const long total_ms = std::max<long>(1, static_cast<long>(remaining.count()));
    const long connect_ms = std::min<long>(total_ms, static_cast<long>(timeouts.connect.count()));
    ex.code = lib.easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    if (ex.code == CURLE_OK) ex.code = lib.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    if (ex.code == CURLE_OK) ex.code = lib.easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms);
    if (ex.code == CURLE_OK) ex.code = lib.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (ex.code == CURLE_OK) {
      ex.code = lib.easy_perform(h);
      lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &ex.status);
    }
    char* location = nullptr;
    if (ex.code == CURLE_OK && lib.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr) {
      ex.location = location;
    }
    return ex;
  };
  auto answered = transfer::follow_redirects({settings.gateway_origin + "/v1/models", Method::get, std::nullopt},
                                             timeouts.total, perform);
  // No status at all: the gateway was not reached. A failure after the
  // status arrived is a body that could not be read.
  if (!answered || answered->status == 0) return fail(i18n::tr(kNoResponse));
  const transfer::Exchange& ex = *answered;
  if (ex.status < 200 || ex.status > 299)
    return fail(i18n::tr("网关认证或模型查询失败（HTTP ") + std::to_string(ex.status) + i18n::tr("）"));

  Json value = ex.code == CURLE_OK ? transfer::parse_body(ex.body) : Json(Json::value_t::discarded);
  if (value.is_discarded()) return fail(i18n::tr("网关返回无效模型数据"));
  auto data = value.is_object() ? value.find("data") : value.end();
  if (!value.is_object() || data == value.end() || !data->is_array()) return fail(i18n::tr("网关响应缺少模型列表"));
  ProbeResult result;
  for (const Json& model : *data) {
    if (!model.is_object()) continue;
    auto id = model.find("id");
    if (id != model.end() && id->is_string()) result.models.push_back(id->get<std::string>());
  }
  if (result.models.empty()) return fail(i18n::tr("此 Key 没有可用模型，请检查密钥分组"));
  return result;
}

}  // namespace velmar::gateway
