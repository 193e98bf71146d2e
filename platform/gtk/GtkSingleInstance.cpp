/*
 * Claims a session-bus application name through GApplication and decides this process's role. A
 * primary keeps the GApplication with an open-url action whose string parameter is handed to
 * onURL. A later process either activates that action on the primary or, without a URL, plainly
 * activates it, then flushes the bus before reporting HandedOver. Any failure along the way leaves
 * the role at Alone, and applicationIdFor derives the name from the configured id plus a hash of
 * the data directory.
 */
#include "platform/gtk/GtkSingleInstance.h"

#include <gio/gio.h>

#include <cstdint>

#include "host/VLMLog.h"

namespace velmora::platform::gtk {

namespace {
constexpr const char* kOpenURLAction = "open-url";
}

// The action handler receives this Impl's address as its data; the destructor drops the
// application reference the Impl holds.
struct GtkSingleInstance::Impl {
    GApplication* application = nullptr;
    std::function<void(const std::string&)> onURL;
    ~Impl() {
        if (application) g_object_unref(application);
    }
};

std::string GtkSingleInstance::applicationIdFor(const std::string& configuredId,
                                                const std::string& dataDirectory) {
    // FNV-1a of the data directory: stable across runs, short enough for a name element.
    std::uint64_t hash = 1469598103934665603ull;
    // A byte-by-byte hash over the data directory path, so two copies with different data
    // directories get different names.
    for (unsigned char c : dataDirectory) hash = (hash ^ c) * 1099511628211ull;
    char suffix[24];
    // The leading letter keeps the name element from starting with a digit; %016llx pads to 16 hex
    // digits, so the 17-character suffix always fits the buffer.
    g_snprintf(suffix, sizeof suffix, "d%016llx", static_cast<unsigned long long>(hash));
    std::string id = configuredId + "." + suffix;
    // An empty configured id, or one that does not form a valid application id with the suffix,
    // falls back to a fixed prefix with the same suffix.
    if (!configuredId.empty() && g_application_id_is_valid(id.c_str())) return id;
    return std::string("org.velmora.App.") + suffix;
}

std::unique_ptr<GtkSingleInstance> GtkSingleInstance::claim(
    const std::string& applicationId, const std::optional<std::string>& url,
    std::function<void(const std::string&)> onURL) {
    std::unique_ptr<GtkSingleInstance> instance(new GtkSingleInstance());
    instance->impl_ = std::make_unique<Impl>();
    Impl& impl = *instance->impl_;
    impl.onURL = std::move(onURL);
    // An invalid id leaves the role at Alone; onURL is stored but never called.
    if (!g_application_id_is_valid(applicationId.c_str())) return instance;
    // Without a session bus there is nobody to hand over to; GIO would otherwise try to start
    // a bus of its own.
    const char* busAddress = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!busAddress || !*busAddress) return instance;
    impl.application = g_application_new(applicationId.c_str(), GApplicationFlags(0));

    // Runs in the primary when another process activates the action; the string parameter type is
    // what makes g_variant_get_string valid, and a missing parameter or empty callback is ignored.
    GSimpleAction* action = g_simple_action_new(kOpenURLAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                         auto* self = static_cast<Impl*>(data);
                         if (!parameter || !self->onURL) return;
                         self->onURL(g_variant_get_string(parameter, nullptr));
                     }),
                     &impl);
    g_action_map_add_action(G_ACTION_MAP(impl.application), G_ACTION(action));
    // The action map holds its own reference to the action.
    g_object_unref(action);
    // A second start without a URL: the running window stays as it is.
    g_signal_connect(impl.application, "activate", G_CALLBACK(+[](GApplication*, gpointer) {}),
                     nullptr);

    GError* error = nullptr;
    // Failing registration leaves the role at Alone and only logs.
    if (!g_application_register(impl.application, nullptr, &error)) {
        VLMLogf("Running without single-instance hand-over: %@", error ? error->message : "");
        if (error) g_error_free(error);
        return instance;
    }
    // Not remote means this process now owns the name.
    if (!g_application_get_is_remote(impl.application)) {
        // Kept alive by this object, not by windows: the loop is the platform's.
        instance->role_ = Role::Primary;
        return instance;
    }
    if (url) {
        g_action_group_activate_action(G_ACTION_GROUP(impl.application), kOpenURLAction,
                                       g_variant_new_string(url->c_str()));
    } else {
        g_application_activate(impl.application);
    }
    // Flushing pushes the activation out before the caller, told HandedOver, exits.
    if (GDBusConnection* bus = g_application_get_dbus_connection(impl.application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    instance->role_ = Role::HandedOver;
    return instance;
}

GtkSingleInstance::~GtkSingleInstance() = default;

}  // namespace velmora::platform::gtk
