/*
 * Starts a dbus-daemon child on a private socket and answers a small part of the PackageKit
 * interface there from a thread with a GLib main context of its own. A client asks the daemon
 * object for a transaction, gets a new object path and calls Resolve or RemovePackages on it; the
 * outcome comes back as signals that end with Finished. The service thread and the test's thread
 * share one State, whose mutex guards the two records of removals. The constructor returns after
 * the bus name was requested, and the destructor ends the loop before it stops the bus.
 */
#include "support/FakePackageKit.h"

#include <gio/gio.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrova::test {

namespace {

// GDBus checks incoming calls against this description and turns down unknown methods and wrong
// argument types itself, so the handlers unpack their parameters without a check. A method served
// below must be declared here first.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.PackageKit">
    <method name="CreateTransaction"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.PackageKit.Transaction">
    <method name="SetHints"><arg type="as" direction="in"/></method>
    <method name="Resolve"><arg type="t" direction="in"/><arg type="as" direction="in"/></method>
    <method name="RemovePackages">
      <arg type="t" direction="in"/><arg type="as" direction="in"/>
      <arg type="b" direction="in"/><arg type="b" direction="in"/>
    </method>
    <signal name="Package"><arg type="u"/><arg type="s"/><arg type="s"/></signal>
    <signal name="ErrorCode"><arg type="u"/><arg type="s"/></signal>
    <signal name="Finished"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr unsigned infoInstalled = 1, exitSuccess = 1, exitFailed = 2;
constexpr unsigned errorDependencies = 13, errorNotAuthorized = 48;

} // namespace

// The package list and both flags are set before the service thread starts and only read
// afterwards, so they need no lock.
struct FakePackageKit::State {
    std::vector<Package> installed;
    bool authorized = true;
    bool refusedAtCall = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    int transactions = 0;
    // Guards the two lists below: the service thread appends to them while the test's thread may
    // be copying them.
    mutable std::mutex mutex;
    std::vector<std::string> removals;
    std::vector<std::string> removed;

    // Broadcasts the signal, as no destination is named. A floating `parameters`, as g_variant_new
    // returns it, is consumed here, so callers do not unref it.
    void emit(const char* path, const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection, nullptr, path, "org.freedesktop.PackageKit.Transaction",
                                      signal, parameters, nullptr);
    }
    // The pointer leads into `installed` and stays valid because that list does not change after
    // construction; null when no package has the name.
    const Package* find(const std::string& name) const {
        for (const auto& package : installed)
            if (package.name == name)
                return &package;
        return nullptr;
    }
};

namespace {

// Serves the calls on a transaction object. The empty reply goes out first and the outcome follows
// as signals on the same path; SetHints matches neither branch and gets the reply alone.
void onTransactionCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& state = *static_cast<FakePackageKit::State*>(data);
    const std::string name = method;
    // Here the error is the reply itself: no signal follows, and the call does not appear in
    // removals().
    if (name == "RemovePackages" && state.refusedAtCall) {
        g_dbus_method_invocation_return_dbus_error(invocation,
                                                   "org.freedesktop.PackageKit.Transaction.RefusedByPolicy",
                                                   "org.freedesktop.packagekit.package-remove not granted");
        return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Resolve") {
        guint64 filter = 0;
        GVariantIter* names = nullptr;
        g_variant_get(parameters, "(tas)", &filter, &names);
        const gchar* wanted = nullptr;
        // A name that is not installed is passed over and the transaction still succeeds: asked
        // for "vim" and "nope" with only vim installed, it sends one Package,
        // "vim;1.0;amd64;installed", and then Finished.
        while (g_variant_iter_next(names, "&s", &wanted))
            if (state.find(wanted))
                state.emit(path, "Package",
                           g_variant_new("(uss)", infoInstalled,
                                         (std::string(wanted) + ";1.0;amd64;installed").c_str(),
                                         "a package"));
        g_variant_iter_free(names);
        state.emit(path, "Finished", g_variant_new("(uu)", exitSuccess, 5u));
    } else if (name == "RemovePackages") {
        guint64 flags = 0;
        GVariantIter* ids = nullptr;
        gboolean allowDeps = FALSE, autoremove = FALSE;
        g_variant_get(parameters, "(tasbb)", &flags, &ids, &allowDeps, &autoremove);
        std::vector<std::string> list;
        const gchar* id = nullptr;
        while (g_variant_iter_next(ids, "&s", &id))
            list.emplace_back(id);
        g_variant_iter_free(ids);
        std::string joined;
        for (const auto& each : list)
            joined += (joined.empty() ? "" : ",") + each;
        {
            // Recorded before the checks below, so removals() also shows requests that end in an
            // ErrorCode. Two ids come out as "a;1.0;amd64;installed,b;1.0;amd64;installed
            // allow_deps=0 autoremove=0".
            std::lock_guard lock(state.mutex);
            state.removals.push_back(joined + " allow_deps=" + (allowDeps ? "1" : "0") +
                                     " autoremove=" + (autoremove ? "1" : "0"));
        }
        // The name is the part of the id before the first semicolon, "vim" in
        // "vim;1.0;amd64;installed". One needed package is enough to refuse the whole list; an
        // unknown one does not count as needed.
        bool needed = false;
        for (const auto& each : list)
            if (auto package = state.find(each.substr(0, each.find(';'))); package && package->neededByOthers)
                needed = true;
        // Authorization comes first, so an unauthorized removal of a needed package reports
        // errorNotAuthorized and not the dependencies.
        if (!state.authorized) {
            state.emit(path, "ErrorCode",
                       g_variant_new("(us)", errorNotAuthorized, "Failed to obtain authentication."));
            state.emit(path, "Finished", g_variant_new("(uu)", exitFailed, 1u));
        } else if (needed && !allowDeps) {
            state.emit(
                path, "ErrorCode",
                g_variant_new("(us)", errorDependencies, "The following packages have to be removed: x"));
            state.emit(path, "Finished", g_variant_new("(uu)", exitFailed, 1u));
        } else {
            // The ids are stored before Finished is sent, so a test that waited for that signal
            // finds them in removed(). `installed` stays as it was: a later Resolve still finds
            // the package.
            std::lock_guard lock(state.mutex);
            state.removed.insert(state.removed.end(), list.begin(), list.end());
            state.emit(path, "Finished", g_variant_new("(uu)", exitSuccess, 1u));
        }
    }
}

void onDaemonCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto& state = *static_cast<FakePackageKit::State*>(data);
    if (std::string(method) != "CreateTransaction") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "no");
        return;
    }
    // Each transaction gets a path of its own, "/1_fake", then "/2_fake", so signals of one are
    // not taken for those of another.
    const std::string path = "/" + std::to_string(++state.transactions) + "_fake";
    static const GDBusInterfaceVTable vtable{onTransactionCall, nullptr, nullptr, {}};
    // The object must be registered before its path is returned, or the client's first call could
    // find nothing there.
    g_dbus_connection_register_object(
        connection, path.c_str(),
        g_dbus_node_info_lookup_interface(state.node, "org.freedesktop.PackageKit.Transaction"), &vtable,
        &state, nullptr, nullptr);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
}

} // namespace

FakePackageKit::FakePackageKit(const std::filesystem::path& folder, std::vector<Package> installed,
                               bool authorized, bool refusedAtCall)
    : state_(std::make_unique<State>()) {
    state_->installed = std::move(installed);
    state_->authorized = authorized;
    state_->refusedAtCall = refusedAtCall;
    const auto config = folder / "bus.conf";
    // With unix:dir the daemon chooses the socket's name in `folder` itself, so the address has to
    // be read back from it. The policy lets any user own any name, which the fake needs to take
    // PackageKit's.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << folder.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
    // Made without close-on-exec, because the daemon writes its address to the write end it
    // inherits.
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    daemon_ = ::fork();
    if (daemon_ == 0) {
        ::close(out[0]);
        // Its notes about resource limits it may not raise are no test's concern.
        int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        std::string printAddress = "--print-address=" + std::to_string(out[1]);
        std::string configFile = "--config-file=" + config.string();
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", configFile.c_str(), printAddress.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[512];
    // Blocks until the daemon has printed its address. If it could not be started, the last write
    // end closes with the child and the read returns 0; that works only because the parent closed
    // its own copy first.
    ssize_t got = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    if (got <= 0)
        throw std::runtime_error("dbus-daemon did not start");
    address_.assign(buffer, static_cast<size_t>(got));
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == ' '))
        address_.pop_back();

    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
        auto& state = *state_;
        state.context = g_main_context_new();
        // GDBus delivers calls to the context that is the thread's default when an object is
        // registered. Pushed before any registration, it makes every handler run on this thread.
        g_main_context_push_thread_default(state.context);
        state.loop = g_main_loop_new(state.context, FALSE);
        state.node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        // Connects straight to the private address, so the process's shared bus connections play
        // no part.
        state.connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        static const GDBusInterfaceVTable vtable{onDaemonCall, nullptr, nullptr, {}};
        g_dbus_connection_register_object(
            state.connection, "/org/freedesktop/PackageKit",
            g_dbus_node_info_lookup_interface(state.node, "org.freedesktop.PackageKit"), &vtable, &state,
            nullptr, nullptr);
        // Requested after the object is registered: whoever reaches the service by its name finds
        // the object already there.
        GVariant* reply = g_dbus_connection_call_sync(
            state.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.PackageKit", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
        // From here the context and the loop are set, which the destructor relies on, and the
        // constructor may return.
        ready.set_value();
        g_main_loop_run(state.loop);
        g_object_unref(state.connection);
        g_dbus_node_info_unref(state.node);
        g_main_loop_unref(state.loop);
        g_main_context_pop_thread_default(state.context);
        g_main_context_unref(state.context);
    });
    started.wait();
}

FakePackageKit::~FakePackageKit() {
    // The quit runs as a callback inside the loop's context. Called directly from this thread, it
    // could come before g_main_loop_run and be lost; queued, it waits until the loop runs.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    // Joined while the bus is still up and before `state_` is destroyed, since the thread uses
    // both to its end.
    thread_.join();
    // A pid of -1 must not reach kill, which would signal every process it may.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        int status = 0;
        ::waitpid(daemon_, &status, 0);
    }
}

// Returns a copy made under the lock, so the caller can go through it while the service thread
// adds more.
std::vector<std::string> FakePackageKit::removals() const {
    std::lock_guard lock(state_->mutex);
    return state_->removals;
}

std::vector<std::string> FakePackageKit::removed() const {
    std::lock_guard lock(state_->mutex);
    return state_->removed;
}

} // namespace kestrova::test
