#include "native/platform/linux/secret_service_store.hpp"

// The object-path helpers are only declared when the caller acknowledges that
// they belong to libsecret's "unstable" set; they have not changed in years.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <memory>
#include <utility>
#include <vector>

namespace velmar::platform {

namespace {

constexpr const char* kLabel = "VELMAR 工具箱";
constexpr const char* kContentType = "text/plain";

// ---- ownership of GLib values -------------------------------------------

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

// Owns a GError filled in by a libsecret call.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  Error(Error&&) = delete;
  Error& operator=(Error&&) = delete;
  ~Error() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** out() { return &error_; }
  [[nodiscard]] bool set() const { return error_ != nullptr; }
  // The message as the Secret Service or libsecret wrote it, without GDBus's
  // "GDBus.Error:name: " wrapping of remote errors.
  [[nodiscard]] std::string message() const {
    if (error_ == nullptr) return "unknown Secret Service error";
    g_dbus_error_strip_remote_error(error_);
    return error_->message != nullptr ? std::string(error_->message) : std::string();
  }

 private:
  GError* error_ = nullptr;
};

// ---- the schema ------------------------------------------------------------

// Two string attributes; the schema's own name is not stored or matched, so
// any program that knows the two attribute values finds the item.
const SecretSchema* session_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.corvane.deruzev.Session";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0].name = "service";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "account";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// ---- a service that never prompts ------------------------------------------

// Some operations make the Secret Service ask the user first (creating an
// item in a locked collection, for example). libsecret would show that prompt
// and wait for the user; the vault must answer at once instead, so prompting
// is replaced by a failure and the service's prompt is dismissed.
constexpr const char* kPromptRefused =
    "the Secret Service wants to ask the user first (is the keyring locked?); no prompt is shown";

GQuark prompt_error_quark() { return g_quark_from_static_string("velmar-secret-prompt"); }

void dismiss(SecretPrompt* prompt) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_sync(reinterpret_cast<GDBusProxy*>(prompt), "Dismiss", nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

GVariant* refuse_prompt_sync(SecretService* /*self*/, SecretPrompt* prompt, GCancellable* /*cancellable*/,
                             const GVariantType* /*return_type*/, GError** error) {
  dismiss(prompt);
  g_set_error_literal(error, prompt_error_quark(), 1, kPromptRefused);
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* /*return_type*/,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  dismiss(prompt);
  GTask* task = g_task_new(self, cancellable, callback, user_data);
  g_task_return_new_error(task, prompt_error_quark(), 1, "%s", kPromptRefused);
  g_object_unref(task);
}

GVariant* refuse_prompt_finish(SecretService* /*self*/, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(reinterpret_cast<GTask*>(result), error));
}

struct NoPromptService {
  SecretService parent;
};
struct NoPromptServiceClass {
  SecretServiceClass parent_class;
};

void no_prompt_class_init(gpointer klass, gpointer /*data*/) {
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_sync = refuse_prompt_sync;
  service_class->prompt_async = refuse_prompt_async;
  service_class->prompt_finish = refuse_prompt_finish;
}

GType no_prompt_service_type() {
  static const GType type = g_type_register_static_simple(secret_service_get_type(), "VelmarNoPromptSecretService",
                                                          sizeof(NoPromptServiceClass), no_prompt_class_init,
                                                          sizeof(NoPromptService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// ---- one connection per operation ------------------------------------------

// A fresh service proxy for each operation: nothing about the service is kept
// between operations, so a restarted keyring daemon is simply found again.
// The transfer session the proxy opens is closed with it; the daemon would
// otherwise keep one per operation for as long as this process is connected.
class Connection {
 public:
  static Result<Connection> open() {
    Error error;
    SecretService* service =
        secret_service_open_sync(no_prompt_service_type(), nullptr, SECRET_SERVICE_NONE, nullptr, error.out());
    if (service == nullptr) return fail(error.message());
    return Connection(ObjectPtr<SecretService>(service));
  }

  Connection(Connection&&) = default;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() {
    if (!service_) return;
    const gchar* session = secret_service_get_session_dbus_path(service_.get());
    if (session == nullptr) return;
    auto* proxy = reinterpret_cast<GDBusProxy*>(service_.get());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                                  session, "org.freedesktop.Secret.Session", "Close", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
  }

  [[nodiscard]] SecretService* get() const { return service_.get(); }

 private:
  explicit Connection(ObjectPtr<SecretService> service) : service_(std::move(service)) {}
  ObjectPtr<SecretService> service_;
};

TablePtr attributes_for(const std::string& service, const std::string& account) {
  TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
  return table;
}

// Every item carrying the two attributes, unlocked ones first. With
// `load_secrets` the secrets of the unlocked items come along. Locked
// collections are never unlocked here (that would prompt).
Result<std::vector<ObjectPtr<SecretItem>>> find_items(const Connection& connection, GHashTable* attributes,
                                                      bool load_secrets) {
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  Error error;
  GList* found =
      secret_service_search_sync(connection.get(), session_schema(), attributes, flags, nullptr, error.out());
  if (error.set()) {
    g_list_free_full(found, g_object_unref);
    return fail(error.message());
  }
  std::vector<ObjectPtr<SecretItem>> items;
  for (GList* node = found; node != nullptr; node = node->next) {
    items.emplace_back(static_cast<SecretItem*>(node->data));
  }
  g_list_free(found);
  return items;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)) {}

Result<std::optional<std::string>> SecretServiceStore::read() {
  auto connection = Connection::open();
  if (!connection) return fail(connection.error());
  TablePtr attributes = attributes_for(service_, account_);
  auto items = find_items(*connection, attributes.get(), true);
  if (!items) return fail(items.error());
  if (items->empty()) return std::optional<std::string>{};

  SecretItem* item = items->front().get();
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    // Locked, or the secret did not come with the search: asking for it
    // directly gives the service's own reason (a locked item is not
    // unlocked, so this never prompts).
    Error error;
    if (secret_item_load_secret_sync(item, nullptr, error.out()) == FALSE) return fail(error.message());
    value.reset(secret_item_get_secret(item));
    if (!value) return fail("the Secret Service returned the item without its secret");
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>{bytes != nullptr ? std::string(bytes, length) : std::string()};
}

Status SecretServiceStore::write(std::string_view data) {
  auto connection = Connection::open();
  if (!connection) return fail(connection.error());
  ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
  TablePtr attributes = attributes_for(service_, account_);
  auto items = find_items(*connection, attributes.get(), false);
  if (!items) return fail(items.error());

  // An existing item keeps everything but its data.
  if (!items->empty()) {
    for (const auto& item : *items) {
      Error error;
      if (secret_item_set_secret_sync(item.get(), value.get(), nullptr, error.out()) == FALSE)
        return fail(error.message());
    }
    return {};
  }

  // No item yet. Another save may be creating one at this moment: creating
  // in replace mode lets the service keep a single item with these
  // attributes, holding the last record written.
  Error error;
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      connection->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
  if (error.set()) return fail(error.message());
  if (!collection) return fail("the Secret Service has no default collection to hold the item");
  ObjectPtr<SecretItem> created(secret_item_create_sync(collection.get(), session_schema(), attributes.get(), kLabel,
                                                        value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
  if (!created) return fail(error.message());
  return {};
}

Status SecretServiceStore::remove() {
  auto connection = Connection::open();
  if (!connection) return fail(connection.error());
  TablePtr attributes = attributes_for(service_, account_);
  auto items = find_items(*connection, attributes.get(), false);
  if (!items) return fail(items.error());
  for (const auto& item : *items) {
    Error error;
    if (secret_item_delete_sync(item.get(), nullptr, error.out()) == FALSE) return fail(error.message());
  }
  return {};
}

}  // namespace velmar::platform
