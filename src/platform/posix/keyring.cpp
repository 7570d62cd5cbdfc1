// The Secret Service seam of the credential store, on libsecret loaded with dlopen on first use so
// that commands which never touch the credential start without it.
//
// Two guards keep a broken keyring from costing more than a fallback to the file:
// - no session bus address (neither DBUS_SESSION_BUS_ADDRESS nor $XDG_RUNTIME_DIR/bus): the
//   library is not even loaded, because GIO would otherwise try to launch a bus of its own;
// - every call to the service runs on a private main context and is abandoned after
//   kCallTimeoutMs; only the wait for the user's answer to an unlock prompt is unbounded. After
//   one abandoned call the keyring is not used again by this process.
#include "platform/keyring.h"

#include <dlfcn.h>
#include <sys/stat.h>

// The object-path functions (to answer an unlock prompt ourselves) sit behind this guard.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <cstdlib>
#include <string_view>

namespace qv::platform::keyring {

namespace {

constexpr int kCallTimeoutMs = 5000;
constexpr const char* kLibrary = "libsecret-1.so.0";
constexpr const char* kContentType = "text/plain; charset=utf8";
constexpr std::string_view kLoginCollectionSuffix = "/collection/login";

// Entries are matched by the two attributes alone, so an entry written by another tool under the
// same attributes is found too. The schema only checks the attributes of a search; items are
// created without one, because libsecret would add its name as an extra attribute.
const SecretSchema kSchema = {"org.freedesktop.Secret.Generic",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Every function used from libsecret, GIO and GLib, resolved through the loaded libsecret (its
// dependencies bring in the other two). Members carry a trailing underscore because GLib defines
// function-like macros under some of these names.
// clang-format off
#define QV_KEYRING_SYMBOLS(X) \
  X(g_main_context_new) \
  X(g_main_context_push_thread_default) \
  X(g_main_context_pop_thread_default) \
  X(g_main_context_iteration) \
  X(g_timeout_source_new) \
  X(g_source_set_callback) \
  X(g_source_attach) \
  X(g_source_destroy) \
  X(g_source_unref) \
  X(g_cancellable_new) \
  X(g_cancellable_cancel) \
  X(g_object_ref) \
  X(g_object_unref) \
  X(g_error_free) \
  X(g_list_free) \
  X(g_hash_table_new) \
  X(g_hash_table_insert) \
  X(g_hash_table_unref) \
  X(g_str_hash) \
  X(g_str_equal) \
  X(g_variant_new) \
  X(g_variant_new_objv) \
  X(g_variant_get) \
  X(g_variant_unref) \
  X(g_strfreev) \
  X(g_bus_get) \
  X(g_bus_get_finish) \
  X(g_dbus_connection_set_exit_on_close) \
  X(g_dbus_proxy_call) \
  X(g_dbus_proxy_call_finish) \
  X(g_dbus_proxy_get_object_path) \
  X(secret_service_get) \
  X(secret_service_get_finish) \
  X(secret_service_get_collections) \
  X(secret_service_prompt_at_dbus_path) \
  X(secret_service_prompt_at_dbus_path_finish) \
  X(secret_collection_for_alias) \
  X(secret_collection_for_alias_finish) \
  X(secret_collection_get_locked) \
  X(secret_collection_search) \
  X(secret_collection_search_finish) \
  X(secret_item_create) \
  X(secret_item_create_finish) \
  X(secret_item_get_locked) \
  X(secret_item_load_secret) \
  X(secret_item_load_secret_finish) \
  X(secret_item_get_secret) \
  X(secret_item_delete) \
  X(secret_item_delete_finish) \
  X(secret_value_new) \
  X(secret_value_get) \
  X(secret_value_unref)
// clang-format on

struct Api {
#define QV_DECLARE(name) decltype(&::name) name##_ = nullptr;
  QV_KEYRING_SYMBOLS(QV_DECLARE)
#undef QV_DECLARE
};

struct State {
  bool tried = false;   // the connection has been attempted
  bool usable = false;  // connected, and no call has been abandoned
  Api api;
  GMainContext* context = nullptr;
  SecretService* service = nullptr;
};

State& state() {
  static State s;
  return s;
}

const Api& api() { return state().api; }

Error unavailable() { return Fail("keyring: unavailable"); }

bool sessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  std::string bus = std::string(runtime) + "/bus";
  return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool loadSymbols(void* library, Api& a) {
#define QV_RESOLVE(name)                                                    \
  a.name##_ = reinterpret_cast<decltype(a.name##_)>(dlsym(library, #name)); \
  if (!a.name##_) return false;
  QV_KEYRING_SYMBOLS(QV_RESOLVE)
#undef QV_RESOLVE
  return true;
}

// Owns one reference to a GObject.
class ObjectRef {
 public:
  explicit ObjectRef(gpointer object = nullptr) : object_(object) {}
  ~ObjectRef() {
    if (object_) api().g_object_unref_(object_);
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  template <typename T>
  T* as() const {
    return static_cast<T*>(object_);
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  gpointer object_;
};

void dropError(GError* error) {
  if (error) api().g_error_free_(error);
}

// Makes the private context the thread's default while a keyring operation runs, so that the
// completions of its calls are dispatched there.
class ContextScope {
 public:
  ContextScope() { api().g_main_context_push_thread_default_(state().context); }
  ~ContextScope() { api().g_main_context_pop_thread_default_(state().context); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

struct Pending {
  GAsyncResult* result = nullptr;
  bool timedOut = false;
};

void onReady(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Pending*>(data)->result = static_cast<GAsyncResult*>(api().g_object_ref_(result));
}

gboolean onTimeout(gpointer data) {
  static_cast<Pending*>(data)->timedOut = true;
  return FALSE;  // remove the source
}

enum class Wait { Bounded, UntilAnswered };

// Starts one asynchronous call through `start(cancellable, callback, data)` and runs the private
// context until it completes. Returns its result (owned by the caller), or nullptr when a bounded
// call timed out: it is then cancelled and abandoned and the keyring is marked unusable.
template <typename Start>
GAsyncResult* await(Start start, Wait wait) {
  State& s = state();
  if (!s.usable) return nullptr;  // an earlier call of this operation was abandoned
  const Api& a = s.api;
  auto* pending = new Pending;
  GCancellable* cancellable = a.g_cancellable_new_();
  start(cancellable, &onReady, pending);
  GSource* timer = nullptr;
  if (wait == Wait::Bounded) {
    timer = a.g_timeout_source_new_(kCallTimeoutMs);
    a.g_source_set_callback_(timer, &onTimeout, pending, nullptr);
    a.g_source_attach_(timer, s.context);
  }
  while (!pending->result && !pending->timedOut) a.g_main_context_iteration_(s.context, TRUE);
  if (timer) {
    a.g_source_destroy_(timer);
    a.g_source_unref_(timer);
  }
  GAsyncResult* result = pending->result;
  if (!result) {
    a.g_cancellable_cancel_(cancellable);
    // The abandoned call may still complete into `pending`, but only if the context ran again,
    // which it never does once the keyring is unusable; so `pending` is left allocated.
    s.usable = false;
  } else {
    delete pending;
  }
  a.g_object_unref_(cancellable);
  return result;
}

bool connect() {
  // Checked on every call, so that the process environment decides, not an earlier attempt.
  if (!sessionBusConfigured()) return false;
  State& s = state();
  if (s.tried) return s.usable;
  s.tried = true;
  // GIO takes an empty address for an address, fails on it and never looks for
  // $XDG_RUNTIME_DIR/bus; empty counts as unset here, as above. Done once, before GLib is loaded,
  // while no other thread reads the environment (a concurrent run's workers wait for this one
  // lookup of the credential).
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && !*address) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Never unloaded: GLib registers types and threads that cannot be torn down.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library || !loadSymbols(library, s.api)) return false;
  const Api& a = s.api;
  s.context = a.g_main_context_new_();
  s.usable = true;  // for the duration of the connection's own calls
  ContextScope scope;

  // The bus comes first so that its disconnection can be told not to end the process.
  GAsyncResult* result = await([&](GCancellable* c, GAsyncReadyCallback cb,
                                   gpointer d) { a.g_bus_get_(G_BUS_TYPE_SESSION, c, cb, d); },
                               Wait::Bounded);
  if (!result) return false;
  GError* error = nullptr;
  GDBusConnection* bus = a.g_bus_get_finish_(result, &error);
  a.g_object_unref_(result);
  dropError(error);
  if (!bus) return s.usable = false;
  a.g_dbus_connection_set_exit_on_close_(bus, FALSE);

  result = await(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        a.secret_service_get_(static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                                              SECRET_SERVICE_LOAD_COLLECTIONS),
                              c, cb, d);
      },
      Wait::Bounded);
  if (!result) return false;
  error = nullptr;
  s.service = a.secret_service_get_finish_(result, &error);
  a.g_object_unref_(result);
  dropError(error);
  s.usable = s.service != nullptr;
  return s.usable;
}

GDBusProxy* proxyOf(gpointer object) { return static_cast<GDBusProxy*>(object); }

std::string objectPath(gpointer object) {
  const char* path = api().g_dbus_proxy_get_object_path_(proxyOf(object));
  return path ? path : "";
}

// The collection whose object path ends in /collection/login, else the default collection.
SecretCollection* findCollection() {
  const Api& a = api();
  State& s = state();
  SecretCollection* found = nullptr;
  GList* collections = a.secret_service_get_collections_(s.service);
  for (GList* l = collections; l; l = l->next) {
    if (!found && objectPath(l->data).ends_with(kLoginCollectionSuffix)) {
      found = static_cast<SecretCollection*>(a.g_object_ref_(l->data));
    }
    a.g_object_unref_(l->data);
  }
  a.g_list_free_(collections);
  if (found) return found;

  GAsyncResult* result = await(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        a.secret_collection_for_alias_(s.service, "default", SECRET_COLLECTION_NONE, c, cb, d);
      },
      Wait::Bounded);
  if (!result) return nullptr;
  GError* error = nullptr;
  found = a.secret_collection_for_alias_finish_(result, &error);
  a.g_object_unref_(result);
  dropError(error);
  return found;
}

// Unlocks the collection, waiting without limit only while the service asks the user.
bool unlock(SecretCollection* collection) {
  const Api& a = api();
  State& s = state();
  if (!a.secret_collection_get_locked_(collection)) return true;
  std::string path = objectPath(collection);
  const gchar* paths[] = {path.c_str(), nullptr};
  GAsyncResult* result = await(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        a.g_dbus_proxy_call_(proxyOf(s.service), "Unlock",
                             a.g_variant_new_("(@ao)", a.g_variant_new_objv_(paths, -1)),
                             G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, c, cb, d);
      },
      Wait::Bounded);
  if (!result) return false;
  GError* error = nullptr;
  GVariant* reply = a.g_dbus_proxy_call_finish_(proxyOf(s.service), result, &error);
  a.g_object_unref_(result);
  dropError(error);
  if (!reply) return false;
  gchar** unlocked = nullptr;
  const gchar* prompt = nullptr;
  a.g_variant_get_(reply, "(^ao&o)", &unlocked, &prompt);
  const bool done = unlocked && unlocked[0];
  const std::string promptPath = prompt ? prompt : "/";
  a.g_strfreev_(unlocked);
  a.g_variant_unref_(reply);
  if (done) return true;
  if (promptPath == "/") return false;

  result = await(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        a.secret_service_prompt_at_dbus_path_(
            s.service, promptPath.c_str(), reinterpret_cast<const GVariantType*>("ao"), c, cb, d);
      },
      Wait::UntilAnswered);
  if (!result) return false;
  error = nullptr;
  GVariant* answer = a.secret_service_prompt_at_dbus_path_finish_(s.service, result, &error);
  a.g_object_unref_(result);
  dropError(error);
  if (!answer) return false;
  gchar** objects = nullptr;
  a.g_variant_get_(answer, "^ao", &objects);
  const bool unlockedNow = objects && objects[0];
  a.g_strfreev_(objects);
  a.g_variant_unref_(answer);
  return unlockedNow;
}

// The items of `collection` carrying both attributes; each element holds a reference.
struct Items {
  GList* list = nullptr;
  bool ok = false;
  ~Items() {
    for (GList* l = list; l; l = l->next) api().g_object_unref_(l->data);
    if (list) api().g_list_free_(list);
  }
};

// The attributes of an entry (the table borrows the texts; the caller unrefs it).
GHashTable* attributesOf(const std::string& service, const std::string& account) {
  const Api& a = api();
  GHashTable* attributes = a.g_hash_table_new_(a.g_str_hash_, a.g_str_equal_);
  a.g_hash_table_insert_(attributes, const_cast<char*>("service"),
                         const_cast<char*>(service.c_str()));
  a.g_hash_table_insert_(attributes, const_cast<char*>("username"),
                         const_cast<char*>(account.c_str()));
  return attributes;
}

void search(SecretCollection* collection, const std::string& service, const std::string& account,
            Items& items) {
  const Api& a = api();
  GHashTable* attributes = attributesOf(service, account);
  GAsyncResult* result = await(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        a.secret_collection_search_(collection, &kSchema, attributes, SECRET_SEARCH_ALL, c, cb, d);
      },
      Wait::Bounded);
  a.g_hash_table_unref_(attributes);
  if (!result) return;
  GError* error = nullptr;
  items.list = a.secret_collection_search_finish_(collection, result, &error);
  a.g_object_unref_(result);
  items.ok = error == nullptr;
  dropError(error);
}

bool deleteItem(SecretItem* item) {
  const Api& a = api();
  GAsyncResult* result = await([&](GCancellable* c, GAsyncReadyCallback cb,
                                   gpointer d) { a.secret_item_delete_(item, c, cb, d); },
                               Wait::Bounded);
  if (!result) return false;
  GError* error = nullptr;
  const bool deleted = a.secret_item_delete_finish_(item, result, &error);
  a.g_object_unref_(result);
  dropError(error);
  return deleted;
}

SecretItem* createItem(SecretCollection* collection, const std::string& service,
                       const std::string& account, const std::string& secret) {
  const Api& a = api();
  GHashTable* attributes = attributesOf(service, account);
  const std::string label = "Password for '" + account + "' on '" + service + "'";
  SecretValue* value =
      a.secret_value_new_(secret.data(), static_cast<gssize>(secret.size()), kContentType);
  GAsyncResult* result = await(
      [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
        a.secret_item_create_(collection, nullptr, attributes, label.c_str(), value,
                              SECRET_ITEM_CREATE_REPLACE, c, cb, d);
      },
      Wait::Bounded);
  a.secret_value_unref_(value);
  a.g_hash_table_unref_(attributes);
  if (!result) return nullptr;
  GError* error = nullptr;
  SecretItem* item = a.secret_item_create_finish_(result, &error);
  a.g_object_unref_(result);
  dropError(error);
  return item;
}

Result<std::string> readSecret(SecretItem* item) {
  const Api& a = api();
  GAsyncResult* result = await([&](GCancellable* c, GAsyncReadyCallback cb,
                                   gpointer d) { a.secret_item_load_secret_(item, c, cb, d); },
                               Wait::Bounded);
  if (!result) return unavailable();
  GError* error = nullptr;
  const bool loaded = a.secret_item_load_secret_finish_(item, result, &error);
  a.g_object_unref_(result);
  dropError(error);
  if (!loaded) return unavailable();
  SecretValue* value = a.secret_item_get_secret_(item);
  if (!value) return unavailable();
  gsize length = 0;
  const gchar* bytes = a.secret_value_get_(value, &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  a.secret_value_unref_(value);
  return secret;
}

// Runs `use` on the items stored under service and account in the default collection, inside
// the library's context: a keyring that cannot be reached or searched is unavailable, and no
// item is kNotFound.
template <typename R, typename Use>
R withStoredItems(const std::string& service, const std::string& account, Use use) {
  if (!connect()) return unavailable();
  ContextScope scope;
  ObjectRef collection(findCollection());
  if (!collection) return unavailable();
  Items items;
  search(collection.as<SecretCollection>(), service, account, items);
  if (!items.ok) return unavailable();
  if (!items.list) return Fail(kNotFound);
  return use(collection.as<SecretCollection>(), items.list);
}

}  // namespace

Status Set(const std::string& service, const std::string& account, const std::string& secret) {
  if (!connect()) return unavailable();
  ContextScope scope;
  ObjectRef collection(findCollection());
  if (!collection || !unlock(collection.as<SecretCollection>())) return unavailable();
  ObjectRef created(createItem(collection.as<SecretCollection>(), service, account, secret));
  if (!created) return unavailable();
  // Storing replaces the entry: drop any other item under the same attributes (one written by
  // another tool, say) so that reading back can only find this one.
  Items items;
  search(collection.as<SecretCollection>(), service, account, items);
  const std::string createdPath = objectPath(created.as<void>());
  for (GList* l = items.list; l; l = l->next) {
    if (objectPath(l->data) != createdPath) deleteItem(static_cast<SecretItem*>(l->data));
  }
  return {};
}

Result<std::string> Get(const std::string& service, const std::string& account) {
  return withStoredItems<Result<std::string>>(
      service, account, [](SecretCollection* collection, GList* list) -> Result<std::string> {
        auto* item = static_cast<SecretItem*>(list->data);
        if (api().secret_item_get_locked_(item) && !unlock(collection)) return unavailable();
        return readSecret(item);
      });
}

Status Delete(const std::string& service, const std::string& account) {
  return withStoredItems<Status>(
      service, account, [](SecretCollection* collection, GList* list) -> Status {
        if (!unlock(collection)) return unavailable();
        bool deleted = true;
        for (GList* l = list; l; l = l->next) {
          deleted = deleteItem(static_cast<SecretItem*>(l->data)) && deleted;
        }
        if (!deleted) return unavailable();
        return {};
      });
}

}  // namespace qv::platform::keyring
