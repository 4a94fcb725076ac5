/*
 * Removes one named package by running two PackageKit transactions, one after the other, over a
 * single bus connection. A session opens the connection and makes its own main context the calling
 * thread's default, so signals arrive while that same thread iterates the context. Each run
 * creates a transaction object, subscribes to its signals, sends the request and then iterates
 * until the Finished signal has been recorded. The first run turns the name into package ids, the
 * second removes those ids, and the refusal, error code or exit value that comes back is mapped to
 * an outcome.
 */
#include "software/PackageKit.h"

#include <gio/gio.h>

#include <memory>

namespace kestrova {
namespace {

// These deleters let unique_ptr release GLib objects through their own reference counting. They
// need no null check, because unique_ptr doesn't call its deleter for a null pointer.
struct ObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct VariantFree {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ContextFree {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectFree>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantFree>;
using Context = std::unique_ptr<GMainContext, ContextFree>;

// What one transaction reported through its signals.
struct Transaction {
    // onSignal appends to this list and never clears it, so each run needs a fresh Transaction.
    // The ids that Resolve collects here are what RemovePackages is given.
    std::vector<std::string> packageIds;
    // Absent means that no ErrorCode signal came, which is different from a code of 0.
    std::optional<unsigned> errorCode;
    std::string errorDetails;
    // Doubles as the end marker: run() iterates while this is empty. Any value ends the wait,
    // whether it means success or not.
    std::optional<unsigned> exit;
};

// Called from g_main_context_iteration on the waiting thread, so the Transaction needs no lock.
// Each signal's type is checked before it is unpacked, because g_variant_get requires a format
// that matches the value; a signal of another shape is ignored.
void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
              GVariant* parameters, gpointer data) {
    auto& transaction = *static_cast<Transaction*>(data);
    const std::string name = signal;
    if (name == "Package" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uss)"))) {
        guint32 info = 0;
        const gchar* id = nullptr;
        const gchar* summary = nullptr;
        // "&s" lends pointers into the variant instead of allocating copies. They are valid only
        // as long as the parameters are, so whatever is kept must be copied into a std::string.
        g_variant_get(parameters, "(u&s&s)", &info, &id, &summary);
        transaction.packageIds.emplace_back(id);
    } else if (name == "ErrorCode" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 code = 0;
        const gchar* details = nullptr;
        g_variant_get(parameters, "(u&s)", &code, &details);
        // The first error is the cause; later ones follow from it.
        if (!transaction.errorCode) {
            transaction.errorCode = code;
            transaction.errorDetails = details;
        }
    } else if (name == "Finished" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 exit = 0, runtime = 0;
        g_variant_get(parameters, "(uu)", &exit, &runtime);
        transaction.exit = exit;
    }
}

// One client session: a private connection whose signals are delivered to a context of its own,
// so the calling worker thread waits for them without touching any other loop.
class Session {
public:
    // The context is pushed before the connection is made and before any subscription, because
    // GDBus delivers signals to the context that was the thread default when subscribing. The
    // session must be destroyed on the thread that built it, since the destructor pops that
    // context again.
    Session(const std::optional<std::string>& address, std::chrono::seconds timeLimit)
        : context_(g_main_context_new()), timeLimit_(timeLimit) {
        g_main_context_push_thread_default(context_.get());
        GError* error = nullptr;
        std::string busAddress;
        if (address) {
            busAddress = *address;
        } else {
            gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
            if (system) {
                busAddress = system;
                g_free(system);
            }
        }
        // The address stays empty when the system bus lookup failed. Skipping the connection then
        // also keeps the lookup's error from being overwritten by a second one.
        if (!busAddress.empty()) {
            // The message bus flag makes GLib register with the bus daemon first, without which
            // the daemon would not route calls to PackageKit.
            connection_.reset(g_dbus_connection_new_for_address_sync(
                busAddress.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error));
        }
        if (error) {
            failure_ = error->message;
            g_error_free(error);
        }
    }
    ~Session() {
        connection_.reset();
        // Pending dispatches of the closed connection run here, before the context goes.
        while (g_main_context_iteration(context_.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(context_.get());
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    GDBusConnection* connection() const { return connection_.get(); }
    // The D-Bus name of the last error a call returned ("...RefusedByPolicy").
    const std::string& lastErrorName() const { return lastErrorName_; }
    // Why connecting failed; meaningful when connection() is null.
    const std::string& failure() const { return failure_; }

    // Blocks until the reply, an error or the time limit, and returns null with `error` set on
    // failure. A floating `parameters` is consumed by the call, so callers must not release it
    // afterwards.
    Variant call(const char* path, const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply, std::string& error) const {
        GError* failure = nullptr;
        Variant result(g_dbus_connection_call_sync(
            connection_.get(), PackageKit::service, path, interface, method, parameters, reply,
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeLimit_.count() * 1000), nullptr, &failure));
        if (failure) {
            // Gives null for an error raised on this side, such as a timeout. The name has to be
            // read before the next step strips it from the message, as for unregistered errors it
            // can't be recovered later.
            if (gchar* name = g_dbus_error_get_remote_error(failure)) {
                lastErrorName_ = name;
                g_free(name);
            }
            g_dbus_error_strip_remote_error(failure);
            error = failure->message;
            g_error_free(failure);
        }
        return result;
    }

    // Starts `method` on a new transaction and waits for its Finished signal. False, with
    // `error` set, when the transaction could not be made or started.
    bool run(const char* method, GVariant* parameters, Transaction& transaction, std::string& error) const {
        auto created = call(PackageKit::objectPath, PackageKit::interface, "CreateTransaction", nullptr,
                            G_VARIANT_TYPE("(o)"), error);
        if (!created) {
            // Nothing has consumed the floating parameters on this path. Sinking turns the
            // floating reference into an owned one, and the unref then frees it.
            g_variant_unref(g_variant_ref_sink(parameters));
            return false;
        }
        const gchar* path = nullptr;
        g_variant_get(created.get(), "(&o)", &path);
        const std::string transactionPath = path;
        // Subscribed before the method is called, so that a transaction that finishes quickly
        // can't send its signals unheard. `transaction` is handed over as a bare pointer and must
        // outlive the subscription, which ends before run() returns.
        guint subscription = g_dbus_connection_signal_subscribe(
            connection_.get(), nullptr, PackageKit::transactionInterface, nullptr, transactionPath.c_str(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &transaction, nullptr);
        // Lets PackageKit show the administrator's password prompt.
        const gchar* hints[] = {"interactive=true", nullptr};
        // Hints are optional: a failure to set them goes into this string and neither stops the
        // run nor reaches the caller's `error`.
        std::string ignored;
        call(transactionPath.c_str(), PackageKit::transactionInterface, "SetHints",
             g_variant_new("(^as)", hints), nullptr, ignored);
        bool started = static_cast<bool>(call(transactionPath.c_str(), PackageKit::transactionInterface,
                                              method, parameters, nullptr, error));
        if (started) {
            // Monotonic time is in microseconds, and changes to the wall clock don't affect it.
            // The default hour is 3600 * 1,000,000 = 3.6 billion, more than 32 bits hold, hence
            // the cast before multiplying.
            const gint64 deadline =
                g_get_monotonic_time() + static_cast<gint64>(timeLimit_.count()) * 1'000'000;
            while (!transaction.exit && g_get_monotonic_time() < deadline)
                g_main_context_iteration(context_.get(), TRUE);
            if (!transaction.exit)
                error = "PackageKit did not finish in time";
        }
        g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
        // True says only that Finished arrived. The caller still has to look at the exit value and
        // error code.
        return started && transaction.exit.has_value();
    }

private:
    // Declared before the connection, so it is created first and released last.
    Context context_;
    Connection connection_;
    std::chrono::seconds timeLimit_;
    std::string failure_;
    mutable std::string lastErrorName_;
};

} // namespace

PackageKit::PackageKit(std::optional<std::string> busAddress, std::chrono::seconds timeLimit)
    : busAddress_(std::move(busAddress)), timeLimit_(timeLimit) {}

PackageKit::Outcome PackageKit::removePackage(const std::string& name) const {
    using Kind = Outcome::Kind;
    Session session(busAddress_, timeLimit_);
    if (!session.connection())
        return {Kind::unavailable, "PackageKit can't be reached: " + session.failure()};

    Transaction resolved;
    std::string error;
    const gchar* names[] = {name.c_str(), nullptr};
    // The cast matters: "t" makes g_variant_new read a 64-bit value from its variable arguments.
    // "^as" reads a string array that ends with a null pointer.
    if (!session.run("Resolve", g_variant_new("(t^as)", static_cast<guint64>(filterInstalled), names),
                     resolved, error))
        return {Kind::unavailable, "PackageKit can't be reached: " + error};
    // The filter limits the answer to installed packages, so a finished Resolve without a Package
    // signal means there is nothing to remove.
    if (resolved.packageIds.empty())
        return {Kind::notInstalled, name + " is not installed"};

    // Borrows the strings in resolved.packageIds, which must stay unchanged until the removal call
    // has packed them.
    std::vector<const gchar*> ids;
    for (const auto& id : resolved.packageIds)
        ids.push_back(id.c_str());
    ids.push_back(nullptr);
    Transaction removal;
    // No dependents are taken along and nothing is auto-removed: exactly this package goes.
    if (!session.run("RemovePackages", g_variant_new("(t^asbb)", guint64{0}, ids.data(), FALSE, FALSE),
                     removal, error)) {
        // Refused before it started: polkit's answer comes back as the call's error.
        const std::string& refused = session.lastErrorName();
        if (refused.ends_with("RefusedByPolicy") || refused.ends_with("NotAuthorized") ||
            refused.ends_with("AccessDenied"))
            return {Kind::notAuthorized, "the administrator did not allow removing " + name};
        return {Kind::failed, "PackageKit could not remove " + name + ": " + error};
    }
    if (removal.exit == exitSuccess && !removal.errorCode)
        return {Kind::removed, {}};
    // A transaction can end badly without an ErrorCode signal. The 0 used then matches no case and
    // leads to the general failure message below.
    switch (removal.errorCode.value_or(0)) {
    case errorDependencyResolution:
    case errorCannotRemoveSystemPackage:
        return {Kind::neededByOthers, "not removed: other installed software needs " + name};
    case errorNotAuthorized:
        return {Kind::notAuthorized, "the administrator did not allow removing " + name};
    case errorPackageNotInstalled:
        return {Kind::notInstalled, name + " is not installed"};
    default:
        break;
    }
    std::string details =
        removal.errorDetails.empty() ? "it ended without removing it" : removal.errorDetails;
    return {Kind::failed, "PackageKit could not remove " + name + ": " + details};
}

} // namespace kestrova
