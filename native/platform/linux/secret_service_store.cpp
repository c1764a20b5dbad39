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
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmar::platform {

namespace {

constexpr const char* kLabel = i18n::N_("VELMAR 工具箱").data();
constexpr const char* kContentType = "text/plain";
// How long dismissing a prompt may take (the service may not answer that).
constexpr int kDismissLimitMs = 2000;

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
  [[nodiscard]] bool matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code) != FALSE; }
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
  explicit Deadline(std::chrono::milliseconds limit)
      : limit_(std::chrono::duration_cast<std::chrono::seconds>(limit)),
        cancellable_(g_cancellable_new()),
        watchdog_([this, limit] { watch(limit); }) {}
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

  // Whether the time ran out (and every call of the operation was cancelled).
  [[nodiscard]] bool expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
  }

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
  void watch(std::chrono::milliseconds limit) {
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
// and wait for the user without a bound; every call but the unlock (below)
// answers at once instead, so prompting is replaced by a failure and the
// service's prompt is dismissed. What is locked is unlocked on purpose, by
// SecretServiceStore::unlock alone.
constexpr std::string_view kPromptRefused = i18n::N_("密钥服务要先询问用户（钥匙串是否已锁定？），此处不显示提示");

GQuark prompt_error_quark() { return g_quark_from_static_string("velmar-secret-prompt"); }

// The codes of prompt_error_quark().
constexpr int kPromptRefusedCode = 1;
constexpr int kPromptDismissedCode = 2;
constexpr int kPromptUnansweredCode = 3;

void dismiss(SecretPrompt* prompt, GCancellable* cancellable) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_sync(reinterpret_cast<GDBusProxy*>(prompt), "Dismiss", nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, kDismissLimitMs, cancellable, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

GVariant* refuse_prompt_sync(SecretService* /*self*/, SecretPrompt* prompt, GCancellable* cancellable,
                             const GVariantType* /*return_type*/, GError** error) {
  dismiss(prompt, cancellable);
  g_set_error_literal(error, prompt_error_quark(), kPromptRefusedCode, i18n::tr(kPromptRefused).c_str());
  return nullptr;
}

void refuse_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* /*return_type*/,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  dismiss(prompt, cancellable);
  GTask* task = g_task_new(self, cancellable, callback, user_data);
  g_task_return_new_error(task, prompt_error_quark(), kPromptRefusedCode, "%s", i18n::tr(kPromptRefused).c_str());
  g_object_unref(task);
}

GVariant* refuse_prompt_finish(SecretService* /*self*/, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(reinterpret_cast<GTask*>(result), error));
}

// A subclass of libsecret's service that handles prompts with `Sync`,
// `Async` and `Finish` (it adds nothing else), registered once as `name`.
struct ServiceSubclass {
  SecretService parent;
};
struct ServiceSubclassClass {
  SecretServiceClass parent_class;
};

template <auto Sync, auto Async, auto Finish>
GType service_subclass(const char* name) {
  static const GType type = g_type_register_static_simple(
      secret_service_get_type(), name, sizeof(ServiceSubclassClass),
      [](gpointer klass, gpointer /*data*/) {
        auto* service_class = static_cast<SecretServiceClass*>(klass);
        service_class->prompt_sync = Sync;
        service_class->prompt_async = Async;
        service_class->prompt_finish = Finish;
      },
      sizeof(ServiceSubclass), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

GType no_prompt_service_type() {
  return service_subclass<refuse_prompt_sync, refuse_prompt_async, refuse_prompt_finish>("VelmarNoPromptSecretService");
}

// Runs an asynchronous call on a loop of this thread's own until it has
// answered: `start(callback, data)` begins it, `finish(answer)` reads the
// answer. What the call leaves to the loop once done (the clean-up of the
// signal subscriptions of its objects) then runs before the loop goes,
// instead of leaking with a loop nobody runs again.
void keep_answer(GObject* /*source*/, GAsyncResult* result, gpointer out) {
  *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(result));
}

template <class Start, class Finish>
auto on_own_loop(const Start& start, const Finish& finish) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GAsyncResult* answer = nullptr;
  start(keep_answer, &answer);
  while (answer == nullptr) g_main_context_iteration(context, TRUE);
  auto value = finish(answer);
  g_object_unref(answer);
  while (g_main_context_iteration(context, FALSE) != FALSE) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return value;
}

// ---- a service that prompts, within a bound --------------------------------

// Unlocking a collection makes the service show its prompt (the desktop's
// own, as for any application) and answer when the user has: Prompt() shows
// it, the signal Completed tells the answer. libsecret waits for that signal
// for as long as it takes; this wait also ends when the operation's
// cancellable is cancelled (its deadline) or the service leaves the bus, at
// once: the prompt is dismissed on the way out without waiting for the
// service to confirm it. Everything runs on the calling thread's loop (the
// one libsecret's sync calls run).
struct PromptWait {
  PromptWait() = default;
  PromptWait(const PromptWait&) = delete;
  PromptWait& operator=(const PromptWait&) = delete;
  PromptWait(PromptWait&&) = delete;
  PromptWait& operator=(PromptWait&&) = delete;
  ~PromptWait() {
    if (task != nullptr) g_object_unref(task);
    if (connection != nullptr) g_object_unref(connection);
    if (call != nullptr) g_object_unref(call);
    if (return_type != nullptr) g_variant_type_free(return_type);
  }

  GTask* task = nullptr;  // until the wait ends
  GDBusConnection* connection = nullptr;
  std::string owner;  // the service's unique name
  std::string path;   // the prompt's object
  GVariantType* return_type = nullptr;
  GCancellable* call = nullptr;  // cancels our Prompt() call when the wait ends
  guint completed = 0;
  guint watch = 0;
  GSource* cancelled = nullptr;
};
using WaitPtr = std::shared_ptr<PromptWait>;

constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

// Each GLib callback holds the wait through a copy of the pointer that its
// destroy notify frees.
gpointer hold(const WaitPtr& wait) { return new WaitPtr(wait); }
void release(gpointer data) { delete static_cast<WaitPtr*>(data); }
WaitPtr held(gpointer data) { return *static_cast<WaitPtr*>(data); }

// Ends the wait with `result` or `error` (taking either); a wait that has
// ended already drops them.
void end_wait(const WaitPtr& wait, GVariant* result, GError* error) {
  if (wait->task == nullptr) {
    if (result != nullptr) g_variant_unref(result);
    if (error != nullptr) g_error_free(error);
    return;
  }
  if (wait->completed != 0) g_dbus_connection_signal_unsubscribe(wait->connection, std::exchange(wait->completed, 0));
  if (wait->watch != 0) g_bus_unwatch_name(std::exchange(wait->watch, 0));
  if (wait->cancelled != nullptr) {
    g_source_destroy(wait->cancelled);
    g_source_unref(std::exchange(wait->cancelled, nullptr));
  }
  g_cancellable_cancel(wait->call);
  GTask* task = std::exchange(wait->task, nullptr);
  if (error != nullptr) {
    g_task_return_error(task, error);
  } else {
    g_task_return_pointer(task, result, [](gpointer value) { g_variant_unref(static_cast<GVariant*>(value)); });
  }
  g_object_unref(task);
}

GError* prompt_error(int code, const char* message) { return g_error_new_literal(prompt_error_quark(), code, message); }

void on_prompt_completed(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                         const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters, gpointer data) {
  const WaitPtr wait = held(data);
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")) == FALSE) {
    end_wait(wait, nullptr, prompt_error(kPromptUnansweredCode, "the Secret Service's prompt answered malformed"));
    return;
  }
  gboolean dismissed = FALSE;
  GVariant* result = nullptr;
  g_variant_get(parameters, "(bv)", &dismissed, &result);
  if (dismissed != FALSE) {
    g_variant_unref(result);
    end_wait(wait, nullptr, prompt_error(kPromptDismissedCode, "the prompt was dismissed"));
  } else if (wait->return_type != nullptr && g_variant_is_of_type(result, wait->return_type) == FALSE) {
    g_variant_unref(result);
    end_wait(wait, nullptr, prompt_error(kPromptUnansweredCode, "the Secret Service's prompt answered malformed"));
  } else {
    end_wait(wait, result, nullptr);
  }
}

void on_service_vanished(GDBusConnection* /*connection*/, const gchar* /*name*/, gpointer data) {
  end_wait(held(data), nullptr, prompt_error(kPromptUnansweredCode, "the Secret Service left the session bus"));
}

gboolean on_wait_cancelled(GCancellable* /*cancellable*/, gpointer data) {
  const WaitPtr wait = held(data);
  // Nobody waits for the answer any longer: the prompt goes (its own short
  // bound: the service may not answer this either).
  GVariant* reply = g_dbus_connection_call_sync(wait->connection, wait->owner.c_str(), wait->path.c_str(),
                                                kPromptInterface, "Dismiss", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kDismissLimitMs, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  end_wait(wait, nullptr, g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the prompt was not answered in time"));
  return G_SOURCE_REMOVE;
}

void on_prompt_shown(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<WaitPtr> wait(static_cast<WaitPtr*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  // Shown: the user's answer comes with Completed.
  if (error != nullptr) end_wait(*wait, nullptr, error);
}

void prompt_bounded_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                          GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  auto wait = std::make_shared<PromptWait>();
  wait->task = g_task_new(self, cancellable, callback, user_data);
  g_task_set_check_cancellable(wait->task, FALSE);
  GDBusProxy* proxy = G_DBUS_PROXY(prompt);
  wait->connection = G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy)));
  wait->call = g_cancellable_new();
  wait->return_type = return_type != nullptr ? g_variant_type_copy(return_type) : nullptr;
  wait->path = g_dbus_proxy_get_object_path(proxy);
  gchar* owner = g_dbus_proxy_get_name_owner(proxy);
  if (owner == nullptr) {
    end_wait(wait, nullptr, prompt_error(kPromptUnansweredCode, "the Secret Service left the session bus"));
    return;
  }
  wait->owner = owner;
  g_free(owner);
  wait->completed = g_dbus_connection_signal_subscribe(
      wait->connection, wait->owner.c_str(), kPromptInterface, "Completed", wait->path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed, hold(wait), release);
  wait->watch = g_bus_watch_name_on_connection(wait->connection, wait->owner.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               nullptr, on_service_vanished, hold(wait), release);
  if (cancellable != nullptr) {
    wait->cancelled = g_cancellable_source_new(cancellable);
    g_source_set_callback(wait->cancelled, G_SOURCE_FUNC(on_wait_cancelled), hold(wait), release);
    g_source_attach(wait->cancelled, g_main_context_get_thread_default());
  }
  g_dbus_connection_call(wait->connection, wait->owner.c_str(), wait->path.c_str(), kPromptInterface, "Prompt",
                         g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, wait->call,
                         on_prompt_shown, hold(wait));
}

GVariant* prompt_bounded_finish(SecretService* /*self*/, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

// The same wait for a caller that blocks: on a loop of its own.
GVariant* prompt_bounded_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                              const GVariantType* return_type, GError** error) {
  return on_own_loop(
      [&](GAsyncReadyCallback callback, gpointer data) {
        prompt_bounded_async(self, prompt, return_type, cancellable, callback, data);
      },
      [&](GAsyncResult* answer) { return prompt_bounded_finish(self, answer, error); });
}

GType prompting_service_type() {
  return service_subclass<prompt_bounded_sync, prompt_bounded_async, prompt_bounded_finish>(
      "VelmarPromptingSecretService");
}

// ---- one connection per operation ------------------------------------------

// A fresh service proxy for each operation: nothing about the service is kept
// between operations, so a restarted keyring daemon is simply found again.
// The transfer session the proxy opens is closed with it; the daemon would
// otherwise keep one per operation for as long as this process is connected.
// Every call of the operation runs under its deadline.
class Connection {
 public:
  // The service through `type`: one that refuses prompts unless given.
  static Result<Connection> open(const Deadline& deadline, GType type = no_prompt_service_type()) {
    Error error;
    SecretService* service =
        secret_service_open_sync(type, nullptr, SECRET_SERVICE_NONE, deadline.cancellable(), error.out());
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

// An item the search found: its object path, and whether it is locked.
struct FoundPath {
  std::string path;
  bool locked = false;
};

// The object paths of every item carrying the two attributes, unlocked ones
// first.
Result<std::vector<FoundPath>> search_paths(const Connection& connection, GHashTable* attributes) {
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  Error error;
  const gboolean searched = secret_service_search_for_dbus_paths_sync(
      connection.get(), session_schema(), attributes, connection.cancellable(), &unlocked, &locked, error.out());
  const StrvPtr unlocked_paths(unlocked);
  const StrvPtr locked_paths(locked);
  if (searched == FALSE) return fail(connection.message(error));
  std::vector<FoundPath> paths;
  for (gchar** list : {unlocked, locked}) {
    for (gchar** path = list; path != nullptr && *path != nullptr; ++path) paths.push_back({*path, list == locked});
  }
  return paths;
}

// Whether a call on the item at `path` failed because the item is gone: the
// service did not know the object, and a new search no longer lists it.
bool gone(const Error& error, const Connection& connection, GHashTable* attributes, const std::string& path) {
  if (!error.vanished()) return false;
  auto paths = search_paths(connection, attributes);
  return paths && std::none_of(paths->begin(), paths->end(), [&path](const FoundPath& p) { return p.path == path; });
}

struct FoundItem {
  ObjectPtr<SecretItem> item;
  bool locked = false;
};

// Every item carrying the two attributes, unlocked ones first. An item
// deleted between the search and the look at it is left out: it is gone.
Result<std::vector<FoundItem>> find_items(const Connection& connection, GHashTable* attributes) {
  TRY_LET(paths, search_paths(connection, attributes));
  std::vector<FoundItem> items;
  for (const FoundPath& found : paths) {
    Error item_error;
    SecretItem* item = secret_item_new_for_dbus_path_sync(connection.get(), found.path.c_str(), SECRET_ITEM_NONE,
                                                          connection.cancellable(), item_error.out());
    if (item != nullptr) {
      items.push_back({ObjectPtr<SecretItem>(item), found.locked});
    } else if (!gone(item_error, connection, attributes, found.path)) {
      return fail(connection.message(item_error));
    }
  }
  return items;
}

// ---- the operations ----------------------------------------------------------

// What a look at the items gave: the secret of the first unlocked item that
// could be read, else the locked items that may hold one.
struct Look {
  std::optional<std::string> secret;
  std::vector<std::string> locked;
};

Result<Look> look_for_secret(const std::string& service, const std::string& account, std::chrono::seconds limit) {
  const Deadline deadline(limit);
  TRY_LET(connection, Connection::open(deadline));
  TablePtr attributes = attributes_for(service, account);
  TRY_LET(items, find_items(connection, attributes.get()));
  Look look;
  for (const FoundItem& found : items) {
    if (found.locked) {
      look.locked.emplace_back(path_of(found.item.get()));
      continue;
    }
    Error error;
    if (secret_item_load_secret_sync(found.item.get(), connection.cancellable(), error.out()) == FALSE) {
      if (gone(error, connection, attributes.get(), path_of(found.item.get()))) continue;
      return fail(connection.message(error));
    }
    ValuePtr value(secret_item_get_secret(found.item.get()));
    if (!value) return fail(connection.message("the Secret Service returned the item without its secret"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    look.secret = bytes != nullptr ? std::string(bytes, length) : std::string();
    return look;
  }
  return look;
}

// Writes `data` into every item carrying the two attributes, or creates one
// in the default collection. Nothing is written while any of them (or, for a
// new item, the collection) is locked: their paths are the answer, to be
// unlocked first.
Result<std::vector<std::string>> write_secret(const std::string& service, const std::string& account,
                                              std::chrono::seconds limit, std::string_view data) {
  const Deadline deadline(limit);
  TRY_LET(connection, Connection::open(deadline));
  ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), kContentType));
  TablePtr attributes = attributes_for(service, account);
  TRY_LET(items, find_items(connection, attributes.get()));
  std::vector<std::string> locked;
  for (const FoundItem& found : items) {
    if (found.locked) locked.emplace_back(path_of(found.item.get()));
  }
  if (!locked.empty()) return locked;

  // An existing item keeps everything but its data. When every item found
  // was deleted before it took the data, the record is created anew below.
  bool written = false;
  for (const FoundItem& found : items) {
    Error error;
    if (secret_item_set_secret_sync(found.item.get(), value.get(), connection.cancellable(), error.out()) == FALSE) {
      if (gone(error, connection, attributes.get(), path_of(found.item.get()))) continue;
      return fail(connection.message(error));
    }
    written = true;
  }
  if (written) return std::vector<std::string>{};

  // No item (any more). Another save may be creating one at this moment:
  // creating in replace mode lets the service keep a single item with these
  // attributes, holding the last record written. Only the new item's path
  // is asked for: the item may already be deleted again by another call, and
  // the record was stored all the same.
  Error error;
  ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      connection.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, connection.cancellable(), error.out()));
  if (error.set()) return fail(connection.message(error));
  if (!collection) return fail(connection.message("the Secret Service has no default collection to hold the item"));
  const gchar* collection_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
  if (secret_collection_get_locked(collection.get()) != FALSE) return std::vector<std::string>{collection_path};
  TablePtr properties = item_properties(service, account);
  gchar* created =
      secret_service_create_item_dbus_path_sync(connection.get(), collection_path, properties.get(), value.get(),
                                                SECRET_ITEM_CREATE_REPLACE, connection.cancellable(), error.out());
  if (created == nullptr) return fail(connection.message(error));
  g_free(created);
  return std::vector<std::string>{};
}

// libsecret's unlock of `paths`, on a loop of this thread's own (libsecret's
// sync call leaks the prompt's subscriptions with its loop). The number of
// objects unlocked, or -1 and `error`.
gint unlock_paths(SecretService* service, const std::vector<std::string>& paths, GCancellable* cancellable,
                  Error& error) {
  std::vector<const gchar*> list;
  list.reserve(paths.size() + 1);
  for (const std::string& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  return on_own_loop(
      [&](GAsyncReadyCallback callback, gpointer data) {
        secret_service_unlock_dbus_paths(service, list.data(), cancellable, callback, data);
      },
      [&](GAsyncResult* answer) {
        gchar** unlocked = nullptr;
        const gint count = secret_service_unlock_dbus_paths_finish(service, answer, &unlocked, error.out());
        g_strfreev(unlocked);
        return count;
      });
}

std::string keyring_locked() { return i18n::tr("钥匙串已锁定"); }

// The prompt got no answer within `limit`.
std::string unanswered(std::chrono::seconds limit) {
  return i18n::tr("钥匙串已锁定，解锁提示在 ") + std::to_string(limit.count()) + i18n::tr(" 秒内未得到回答");
}

// One unlock prompt at a time in the process: the desktop shows one anyway,
// and a second operation then finds the keyring unlocked (or asks again).
std::timed_mutex& unlock_turn() {
  static std::timed_mutex turn;
  return turn;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service, std::string account, std::chrono::seconds answer_limit,
                                       std::chrono::seconds unlock_limit)
    : service_(std::move(service)),
      account_(std::move(account)),
      answer_limit_(answer_limit),
      unlock_limit_(unlock_limit) {}

Status SecretServiceStore::unlock(const std::vector<std::string>& paths) const {
  const auto until = std::chrono::steady_clock::now() + unlock_limit_;
  std::unique_lock turn(unlock_turn(), std::defer_lock);
  if (!turn.try_lock_until(until)) return fail(unanswered(unlock_limit_));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  const Deadline deadline(std::max(left, std::chrono::milliseconds(1)));
  auto connection = Connection::open(deadline, prompting_service_type());
  if (!connection) {
    return fail(deadline.expired() ? unanswered(unlock_limit_)
                                   : i18n::tr("钥匙串已锁定，无法解锁：") + connection.error());
  }
  Error error;
  const gint count = unlock_paths(connection->get(), paths, connection->cancellable(), error);
  if (deadline.expired()) return fail(unanswered(unlock_limit_));
  if (error.matches(prompt_error_quark(), kPromptDismissedCode)) return fail(i18n::tr("钥匙串已锁定，已取消解锁"));
  if (count < 0 || error.set()) return fail(i18n::tr("钥匙串已锁定，无法解锁：") + error.message());
  return {};
}

Result<std::optional<std::string>> SecretServiceStore::read() {
  TRY_LET(look, look_for_secret(service_, account_, answer_limit_));
  if (look.secret || look.locked.empty()) return std::move(look.secret);
  // Only locked items may hold it: the user is asked to unlock them.
  TRY(unlock(look.locked));
  TRY_LET(again, look_for_secret(service_, account_, answer_limit_));
  if (!again.secret && !again.locked.empty()) return fail(keyring_locked());
  return std::move(again.secret);
}

Status SecretServiceStore::write(std::string_view data) {
  TRY_LET(locked, write_secret(service_, account_, answer_limit_, data));
  if (locked.empty()) return {};
  TRY(unlock(locked));
  TRY_LET(still_locked, write_secret(service_, account_, answer_limit_, data));
  if (!still_locked.empty()) return fail(keyring_locked());
  return {};
}

Status SecretServiceStore::remove() {
  // Never prompts (a logout runs on the lane of the configuration writes):
  // a locked item that the service will not delete is the answer.
  const Deadline deadline(answer_limit_);
  TRY_LET(connection, Connection::open(deadline));
  TablePtr attributes = attributes_for(service_, account_);
  TRY_LET(items, find_items(connection, attributes.get()));
  for (const FoundItem& found : items) {
    // An item another call deleted meanwhile is as good as deleted here.
    Error error;
    if (secret_item_delete_sync(found.item.get(), connection.cancellable(), error.out()) == FALSE &&
        !gone(error, connection, attributes.get(), path_of(found.item.get()))) {
      return fail(found.locked && !deadline.expired() ? keyring_locked() : connection.message(error));
    }
  }
  return {};
}

}  // namespace velmar::platform
