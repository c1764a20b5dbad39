#include "native/platform/linux/secret_service_store.hpp"

#include "native/support/i18n.hpp"

// The object-path helpers are only declared when the caller acknowledges that
// they belong to libsecret's "unstable" set; they have not changed in years.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmar::platform {

namespace {

constexpr const char* kLabel = i18n::N_("VELMAR 工具箱").data();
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
  // The service does not know the object a call addressed. For an item it
  // listed a moment ago this means that another call (of this process or of
  // another program) deleted it in between: the Secret Service has no
  // transactions, so that is an ordinary outcome of concurrent calls, not a
  // failure of the store. GDBus answers UnknownMethod for an object path that
  // is no longer there.
  [[nodiscard]] bool vanished() const {
    return g_error_matches(error_, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error_, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error_, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT);
  }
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

// ---- a bound on every operation --------------------------------------------

// libsecret waits up to 25 seconds for each of the several D-Bus calls an
// operation makes. One deadline bounds the whole operation instead: all its
// calls share one cancellable, which a watchdog thread cancels when the time
// is up, and every failure after that is reported as the service's silence.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit)
      : limit_(limit), cancellable_(g_cancellable_new()), watchdog_([this, limit] { watch(limit); }) {}
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  Deadline(Deadline&&) = delete;
  Deadline& operator=(Deadline&&) = delete;
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
    g_object_unref(cancellable_);
  }

  [[nodiscard]] GCancellable* cancellable() const { return cancellable_; }

  // The message for a failed call: the service's own, or that it did not
  // answer in time.
  [[nodiscard]] std::string message(const Error& error) const {
    std::lock_guard lock(mutex_);
    return expired_ ? SecretServiceStore::timeout_message(limit_) : error.message();
  }
  [[nodiscard]] std::string message(std::string text) const {
    std::lock_guard lock(mutex_);
    return expired_ ? SecretServiceStore::timeout_message(limit_) : std::move(text);
  }

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, limit, [this] { return done_; })) return;
    expired_ = true;
    lock.unlock();
    g_cancellable_cancel(cancellable_);
  }

  std::chrono::seconds limit_;
  GCancellable* cancellable_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watchdog_;  // last: it starts once everything above is ready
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

void dismiss(SecretPrompt* prompt, GCancellable* cancellable) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_sync(reinterpret_cast<GDBusProxy*>(prompt), "Dismiss", nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 2000, cancellable, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

GVariant* refuse_prompt_sync(SecretService* /*self*/, SecretPrompt* prompt, GCancellable* cancellable,
                             const GVariantType* /*return_type*/, GError** error) {
  dismiss(prompt, cancellable);
  g_set_error_literal(error, prompt_error_quark(), 1, kPromptRefused);
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* /*return_type*/,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  dismiss(prompt, cancellable);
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
// Every call of the operation runs under its deadline.
class Connection {
 public:
  static Result<Connection> open(const Deadline& deadline) {
    Error error;
    SecretService* service = secret_service_open_sync(no_prompt_service_type(), nullptr, SECRET_SERVICE_NONE,
                                                      deadline.cancellable(), error.out());
    if (service == nullptr) return fail(deadline.message(error));
    return Connection(ObjectPtr<SecretService>(service), deadline);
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
    GVariant* reply = g_dbus_connection_call_sync(
        g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), session, "org.freedesktop.Secret.Session",
        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, deadline_->cancellable(), &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
  }

  [[nodiscard]] SecretService* get() const { return service_.get(); }
  [[nodiscard]] GCancellable* cancellable() const { return deadline_->cancellable(); }
  template <class Failure>
  [[nodiscard]] std::string message(Failure&& failure) const {
    return deadline_->message(std::forward<Failure>(failure));
  }

 private:
  Connection(ObjectPtr<SecretService> service, const Deadline& deadline)
      : service_(std::move(service)), deadline_(&deadline) {}
  ObjectPtr<SecretService> service_;
  const Deadline* deadline_;
};

TablePtr attributes_for(const std::string& service, const std::string& account) {
  TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.c_str()));
  return table;
}

// The D-Bus properties of a new item: its label and the two attributes (no
// schema name, see session_schema()).
TablePtr item_properties(const std::string& service, const std::string& account) {
  TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                       [](gpointer variant) { g_variant_unref(static_cast<GVariant*>(variant)); }));
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
  g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
  g_hash_table_insert(table.get(), const_cast<gchar*>("org.freedesktop.Secret.Item.Label"),
                      g_variant_ref_sink(g_variant_new_string(i18n::tr(kLabel).c_str())));
  g_hash_table_insert(table.get(), const_cast<gchar*>("org.freedesktop.Secret.Item.Attributes"),
                      g_variant_ref_sink(g_variant_builder_end(&attributes)));
  return table;
}

struct StrvFree {
  void operator()(gchar** strv) const { g_strfreev(strv); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

const gchar* path_of(SecretItem* item) { return g_dbus_proxy_get_object_path(reinterpret_cast<GDBusProxy*>(item)); }

// The object paths of every item carrying the two attributes, unlocked ones
// first. Locked collections are never unlocked here (that would prompt).
Result<std::vector<std::string>> search_paths(const Connection& connection, GHashTable* attributes) {
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  Error error;
  const gboolean searched = secret_service_search_for_dbus_paths_sync(
      connection.get(), session_schema(), attributes, connection.cancellable(), &unlocked, &locked, error.out());
  const StrvPtr unlocked_paths(unlocked);
  const StrvPtr locked_paths(locked);
  if (searched == FALSE) return fail(connection.message(error));
  std::vector<std::string> paths;
  for (gchar** list : {unlocked, locked}) {
    for (gchar** path = list; path != nullptr && *path != nullptr; ++path) paths.emplace_back(*path);
  }
  return paths;
}

// Whether a call on the item at `path` failed because the item is gone: the
// service did not know the object, and a new search no longer lists it.
bool gone(const Error& error, const Connection& connection, GHashTable* attributes, const std::string& path) {
  if (!error.vanished()) return false;
  auto paths = search_paths(connection, attributes);
  return paths && std::find(paths->begin(), paths->end(), path) == paths->end();
}

// Every item carrying the two attributes, unlocked ones first. Locked
// collections are never unlocked here (that would prompt). An item deleted
// between the search and the look at it is left out: it is gone.
Result<std::vector<ObjectPtr<SecretItem>>> find_items(const Connection& connection, GHashTable* attributes) {
  auto paths = search_paths(connection, attributes);
  if (!paths) return fail(paths.error());
  std::vector<ObjectPtr<SecretItem>> items;
  for (const std::string& path : *paths) {
    Error item_error;
    SecretItem* item = secret_item_new_for_dbus_path_sync(connection.get(), path.c_str(), SECRET_ITEM_NONE,
                                                          connection.cancellable(), item_error.out());
    if (item != nullptr) {
      items.emplace_back(item);
    } else if (!gone(item_error, connection, attributes, path)) {
      return fail(connection.message(item_error));
    }
  }
  return items;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service, std::string account, std::chrono::seconds answer_limit)
    : service_(std::move(service)), account_(std::move(account)), answer_limit_(answer_limit) {}

Result<std::optional<std::string>> SecretServiceStore::read() {
  const Deadline deadline(answer_limit_);
  auto connection = Connection::open(deadline);
  if (!connection) return fail(connection.error());
  TablePtr attributes = attributes_for(service_, account_);
  auto items = find_items(*connection, attributes.get());
  if (!items) return fail(items.error());

  // The first item whose secret can still be read. A locked item is not
  // unlocked (that would prompt): the service's refusal is the answer.
  for (const auto& item : *items) {
    Error error;
    if (secret_item_load_secret_sync(item.get(), connection->cancellable(), error.out()) == FALSE) {
      if (gone(error, *connection, attributes.get(), path_of(item.get()))) continue;
      return fail(connection->message(error));
    }
    ValuePtr value(secret_item_get_secret(item.get()));
    if (!value) return fail(connection->message("the Secret Service returned the item without its secret"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>{bytes != nullptr ? std::string(bytes, length) : std::string()};
  }
  return std::optional<std::string>{};
}

Status SecretServiceStore::write(std::string_view data) {
  const Deadline deadline(answer_limit_);
  auto connection = Connection::open(deadline);
  if (!connection) return fail(connection.error());
  ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
  TablePtr attributes = attributes_for(service_, account_);
  auto items = find_items(*connection, attributes.get());
  if (!items) return fail(items.error());

  // An existing item keeps everything but its data. When every item found
  // was deleted before it took the data, the record is created anew below.
  bool written = false;
  for (const auto& item : *items) {
    Error error;
    if (secret_item_set_secret_sync(item.get(), value.get(), connection->cancellable(), error.out()) == FALSE) {
      if (gone(error, *connection, attributes.get(), path_of(item.get()))) continue;
      return fail(connection->message(error));
    }
    written = true;
  }
  if (written) return {};

  // No item (any more). Another save may be creating one at this moment:
  // creating in replace mode lets the service keep a single item with these
  // attributes, holding the last record written. Only the new item's path
  // is asked for: the item may already be deleted again by another call, and
  // the record was stored all the same.
  Error error;
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      connection->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, connection->cancellable(), error.out()));
  if (error.set()) return fail(connection->message(error));
  if (!collection) return fail(connection->message("the Secret Service has no default collection to hold the item"));
  TablePtr properties = item_properties(service_, account_);
  gchar* created = secret_service_create_item_dbus_path_sync(
      connection->get(), g_dbus_proxy_get_object_path(reinterpret_cast<GDBusProxy*>(collection.get())),
      properties.get(), value.get(), SECRET_ITEM_CREATE_REPLACE, connection->cancellable(), error.out());
  if (created == nullptr) return fail(connection->message(error));
  g_free(created);
  return {};
}

Status SecretServiceStore::remove() {
  const Deadline deadline(answer_limit_);
  auto connection = Connection::open(deadline);
  if (!connection) return fail(connection.error());
  TablePtr attributes = attributes_for(service_, account_);
  auto items = find_items(*connection, attributes.get());
  if (!items) return fail(items.error());
  for (const auto& item : *items) {
    // An item another call deleted meanwhile is as good as deleted here.
    Error error;
    if (secret_item_delete_sync(item.get(), connection->cancellable(), error.out()) == FALSE &&
        !gone(error, *connection, attributes.get(), path_of(item.get()))) {
      return fail(connection->message(error));
    }
  }
  return {};
}

}  // namespace velmar::platform
