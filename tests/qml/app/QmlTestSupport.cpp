#include "QmlTestSupport.h"

#include "TlsTestServer.h"
#include "app/FixtureEnvironment.h"
#include "platform/TrayHost.h"
#include "state/UpdaterStore.h"
#include "protection/MockDefinitionsClient.h"
#include "database/EnumText.h"
#include "platform/Trash.h"
#include "state/JobPool.h"
#include "state/MonitorStore.h"
#include "state/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kestrova::app::test {

namespace {

// Owns what one state is built over; the state is its child, so it goes first.
class StoreHolder : public QObject {
public:
    explicit StoreHolder(QObject* parent)
        : QObject(parent), dir("qml-store"), home(dir.mkdir("home")), defaults(dir / "defaults.json") {}

    // Must stay declared before `home` and `defaults`: members are initialised in declaration
    // order, and both take their paths from this folder.
    kestrova::test::TempDir dir;
    std::filesystem::path home;
    UserDefaults defaults;
    // Shared with the state's environment, so a test can change the helper's answers after the
    // state is built.
    std::shared_ptr<StandInHelper> helper = std::make_shared<StandInHelper>();
    // False: the Trash has no room for anything, as on a full disk.
    bool trashRoom = true;
};

// A local update feed signed with a key of its own, and the stores that read it.
class UpdateFeedHolder : public QObject {
public:
    // The key has to exist before the first serve() call, which signs with it, and `publicKey`
    // before make(), which passes it to each store.
    explicit UpdateFeedHolder(QObject* parent)
        : QObject(parent), dir("qml-updates"), server(dir.path()), defaults(dir / "defaults.json") {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // Starts as null so that keygen allocates the key; `key` then takes ownership of it.
        EVP_PKEY* raw = nullptr;
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &raw);
        key.reset(raw);
        // A raw Ed25519 public key is 32 bytes, which becomes 44 characters of base64.
        unsigned char pub[32];
        size_t pubLength = sizeof pub;
        EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLength);
        publicKey = base64(pub, pubLength);
        // make() gives the stores version 1.0.0 as their own, so 0.0.1 is older and 99.0 is newer.
        serve("/latest", R"({"version":"0.0.1"})", true);
        serve("/newer", R"({"version":"99.0","download":"https://downloads.example/wox-quorvanel-99.0.deb"})",
              true);
        serve("/unsigned", R"({"version":"99.0"})", false);
    }

    // The stores read the defaults and the server below: they go first.
    ~UpdateFeedHolder() override { qDeleteAll(children()); }

    // The feed's name is its path on the server: "newer" is read from /newer. The store is a child
    // of this holder, which frees it.
    UpdaterStore* make(const std::string& feed) {
        UpdateCheck::Options options;
        // The local server's certificate is handed over as a trusted one, so that the HTTPS
        // connection can be verified.
        options.trustedCertificates = server.certificateFile();
        options.timeout = std::chrono::seconds(5);
        return new UpdaterStore({server.url("/" + feed), publicKey}, false, defaults, "1.0.0", options, this);
    }

private:
    static std::string base64(const unsigned char* data, size_t length) {
        // Four characters for every three bytes begun: 32 bytes give 4 * 11 = 44, and a 64-byte
        // signature gives 4 * 22 = 88. EVP_EncodeBlock also writes a closing null, which lands on
        // the string's own terminator.
        std::string out(4 * ((length + 2) / 3), '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
        return out;
    }
    // Serves the feed at `path` and, if signed, the base64 signature over its exact bytes at
    // `path`.sig. For an unsigned feed no .sig route is added.
    void serve(const std::string& path, const std::string& feed, bool signedFeed) {
        server.route(path, {200, feed});
        if (!signedFeed)
            return;
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sign(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Ed25519 hashes internally, so no digest is named, and the whole feed must be signed in
        // the single EVP_DigestSign call below.
        EVP_DigestSignInit(sign.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char signature[64];
        size_t signatureLength = sizeof signature;
        EVP_DigestSign(sign.get(), signature, &signatureLength,
                       reinterpret_cast<const unsigned char*>(feed.data()), feed.size());
        server.route(path + ".sig", {200, base64(signature, signatureLength)});
    }

    kestrova::test::TempDir dir;
    kestrova::test::TlsTestServer server;
    UserDefaults defaults;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    std::string publicKey;
};

} // namespace

void QmlTestSupport::assumeTrayHost(bool present) {
    TrayHost::assumeHostForTests(present);
}

QObject* QmlTestSupport::makeUpdater(const QString& feed) {
    // Made on the first request and shared by later ones, so one server and one key serve every
    // updater of the run.
    if (!updateFeeds_)
        updateFeeds_ = new UpdateFeedHolder(this);
    return static_cast<UpdateFeedHolder*>(updateFeeds_)->make(feed.toStdString());
}

// The gate is opened before the wait: an emptying held on it could not finish, and the wait would
// run to its time limit.
QmlTestSupport::~QmlTestSupport() {
    releaseTrashEmptying();
    waitForIdle();
}

AppStore* QmlTestSupport::makeStore(bool withFixtures, bool definitionsFeed) {
    auto* holder = new StoreHolder(this);
    // Fills the folder the holder has already made as its `home`, so the name passed here must
    // match the one in StoreHolder.
    if (withFixtures)
        buildFixtureHome(holder->dir, "home");
    AppEnvironment env;
    // Each call opens a new in-memory database; the flag passed in makes no difference here.
    env.openDatabase = [](bool) { return AppDatabase::inMemory(); };
    env.definitions = [definitionsFeed](std::shared_ptr<AppDatabase> db, bool) {
        return std::make_shared<DefinitionsService>(
            db, std::make_shared<MockDefinitionsClient>(),
            definitionsFeed ? std::optional<std::string>("mock://definitions") : std::nullopt);
    };
    env.helper = holder->helper;
    env.defaults = &holder->defaults;
    env.home = holder->home;
    env.logFolder = holder->dir / "logs";
    env.e2eHome = [home = holder->home.string()] { return std::optional<std::string>(home); };
    // Nothing starts the monitors with the state; a test that wants them calls startMonitor().
    env.startMonitors = [](AppStore&) {};
    // Has to run before the wrapper below, which captures the trashHasRoom that `env` holds at
    // that point.
    fillFixtureFactories(env, holder->home);
    // `trashRoom` is read at each call, so setTrashRoom() works on a state already built. While it
    // is true, the wrapped check still decides.
    env.trashHasRoom = [holder, onDisk = env.trashHasRoom](const std::vector<std::string>& paths) {
        return holder->trashRoom && onDisk(paths);
    };
    // The holder must be the parent: destroyStore() and the helper and Trash setters find it
    // through parent().
    return new AppStore(std::move(env), holder);
}

void QmlTestSupport::destroyStore(AppStore* store) {
    if (!store)
        return;
    waitForIdle();
    // Deletes the holder rather than the state, which goes with it as its child, as does the
    // temporary folder.
    delete store->parent();
}

// Each of the two waits gets the full limit, so waitForIdle(5000) can take close to ten seconds in
// all.
bool QmlTestSupport::waitForIdle(int milliseconds) {
    const auto idle = [] { return JobPool::shared().idle(); };
    if (!QTest::qWaitFor(idle, milliseconds))
        return false;
    // Delivers calls that finished jobs posted to this thread; one of them may start a new job,
    // which the second wait then covers.
    QCoreApplication::processEvents();
    return QTest::qWaitFor(idle, milliseconds);
}

void QmlTestSupport::writeFile(const QString& path, const QString& text) {
    const std::filesystem::path file = path.toStdString();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text.toStdString();
}

QString QmlTestSupport::trashRoot() const {
    return QString::fromStdString(Trash::homeTrashLocation());
}

bool QmlTestSupport::exists(const QString& path) const {
    std::error_code error;
    // With the error code, a path that can't be examined counts as absent instead of throwing into
    // the test.
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), error);
}

void QmlTestSupport::removePath(const QString& path) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), error);
}

void QmlTestSupport::writeSized(const QString& path, qint64 bytes) {
    const std::filesystem::path file = path.toStdString();
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'x');
    // Writes whole blocks and then the rest: 10000 bytes go out as 4096, 4096 and 1808. Zero or
    // less leaves an empty file.
    for (qint64 left = bytes; left > 0; left -= qint64(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<qint64>(left, qint64(block.size()))));
}

void QmlTestSupport::writeAgedFile(const QString& path, qint64 bytes, int daysAgo) {
    const std::filesystem::path file = path.toStdString();
    std::filesystem::create_directories(file.parent_path());
    // Allocated, not sparse: scanners count the blocks a file takes.
    if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); fd >= 0) {
        posix_fallocate(fd, 0, static_cast<off_t>(bytes));
        ::close(fd);
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    // 86,400 seconds make a day, so 30 days ago is 2,592,000 seconds before now.
    const timeval then{now.tv_sec - static_cast<time_t>(daysAgo) * 86'400, 0};
    const timeval times[2] = {then, then};
    // Set last, after the file is closed, because creating and allocating it would bring its times
    // back to the present. The first entry is the access time, the second the modification time.
    utimes(file.c_str(), times);
}

void QmlTestSupport::startMonitor(AppStore* store) {
    if (store != nullptr && store->monitors() != nullptr)
        store->monitors()->start([] { return MonitorStore::AppFacts{}; });
}

QString QmlTestSupport::renderFolder() const {
    return qEnvironmentVariable("KESTROVA_RENDER_DIR");
}

void QmlTestSupport::showCleanProgress(ModuleRun* run, const QString& path, qint64 bytesFreed, qint64 done,
                                       qint64 total) {
    if (run)
        run->showCleanProgress({path.toStdString(), bytesFreed, done, total});
}

void QmlTestSupport::setRecordsWaiting(ModuleRun* run, qint64 items) {
    if (run)
        run->setRecordsWaiting(items);
}

void QmlTestSupport::showItemUnderWay(ModuleRun* run, const QString& path, qint64 bytesFreed, qint64 done,
                                      qint64 total) {
    if (!run)
        return;
    CleanProgressEvent event{path.toStdString(), bytesFreed, done, total};
    // The one difference from showCleanProgress(): the item is marked as begun, so `done` doesn't
    // count it yet.
    event.underWay = true;
    run->showCleanProgress(event);
}

// Held through shared pointers by both this object and the emptier's closure, so it lasts until
// the later of the two lets go. `mutex` guards `open`.
struct QmlTestSupport::EmptyingGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// Replaces the monitor's emptier with one that removes nothing: it reports progress once, blocks
// on the gate, then returns the prepared result. The stop token is ignored, so only the gate ends
// the wait.
void QmlTestSupport::holdTrashEmptying(AppStore* store, qint64 handled, qint64 total, int removed, int failed,
                                       const QString& error) {
    if (!store || !store->monitors())
        return;
    // Opens the previous gate before it is replaced; an emptying still waiting there could no
    // longer be reached.
    releaseTrashEmptying();
    auto gate = std::make_shared<EmptyingGate>();
    emptyingGate_ = gate;
    const TrashEmptier::Result result{removed, failed, error.toStdString()};
    store->monitors()->setTrashEmptier(
        [gate, handled, total, result](const std::string&, std::stop_token,
                                       const TrashEmptier::Progress& progress) {
            progress(handled, total);
            std::unique_lock lock(gate->mutex);
            // Testing `open` covers a release that came before the emptying got here, as well as
            // spurious wake-ups. The gate never closes again, so later emptyings with this emptier
            // return at once.
            gate->opened.wait(lock, [&] { return gate->open; });
            return result;
        });
}

void QmlTestSupport::releaseTrashEmptying() {
    // Takes the pointer out, so a second release does nothing. The local copy keeps the gate alive
    // until the lock on its mutex is gone.
    if (auto gate = std::exchange(emptyingGate_, nullptr)) {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->opened.notify_all();
    }
}

void QmlTestSupport::showHelperWork(ModuleRun* run, const QString& path, const QString& step, qint64 items,
                                    qint64 bytes, qint64 done, qint64 total, bool stopping) {
    if (!run)
        return;
    using Step = CleanProgressEvent::HelperStep;
    CleanProgressEvent event{path.toStdString(), 0, done, total};
    // Text other than "emptying" and "runningTask" counts as removing.
    event.helper = step == "emptying"      ? Step::emptying
                   : step == "runningTask" ? Step::runningTask
                                           : Step::removing;
    event.helperItems = items;
    event.helperBytes = bytes;
    // Set before the event, so the run already knows it is stopping when the progress arrives.
    run->setStopping(stopping);
    run->showCleanProgress(event);
}

void QmlTestSupport::showScanProgress(ModuleRun* run, const QString& message, qint64 bytes,
                                      const QString& module, const QString& state) {
    if (!run)
        return;
    run->setProgressMessage(message.toStdString());
    run->setProgressBytes(bytes);
    // An empty or unknown module name leaves the per-module progress as it was; the message and
    // bytes are set regardless.
    if (auto parsed = design::AppModules::fromRawValue(module.toStdString()))
        run->setModuleProgress(*parsed, state.toStdString());
}

void QmlTestSupport::showFindings(ModuleRun* run, const QString& category, int count) {
    const auto parsed = fromRawValue<FindingCategory>(category.toStdString());
    if (!run || !parsed)
        return;
    // Replaces the run's results with a new snapshot. A count of 3 gives item0 to item2, the first
    // at /etc/systemd/system/item0.service; the files themselves are not created.
    auto snapshot = std::make_shared<SessionSnapshot>();
    snapshot->session.id = "shown";
    for (int i = 0; i < count; ++i) {
        Finding finding;
        finding.id = "item" + std::to_string(i);
        finding.sessionId = snapshot->session.id;
        finding.category = *parsed;
        finding.path = "/etc/systemd/system/" + finding.id + ".service";
        finding.displayName = finding.id;
        finding.selected = true;
        finding.selectionReason = Finding::SelectionReason::manual;
        snapshot->findings.push_back(std::move(finding));
    }
    run->setSnapshot(std::move(snapshot));
}

void QmlTestSupport::setHelperRegistration(AppStore* store, const QString& status,
                                           const QString& afterRegister, const QString& registerError) {
    // The cast yields null for a state whose parent isn't a StoreHolder, and the call then does
    // nothing.
    auto* holder = store ? dynamic_cast<StoreHolder*>(store->parent()) : nullptr;
    if (!holder)
        return;
    auto parse = [](const QString& text) {
        // A misspelt status becomes `unavailable` rather than an error, so check the spelling when
        // a test sees that status unexpectedly.
        return fromRawValue<HelperClient::Status>(text.toStdString())
            .value_or(HelperClient::Status::unavailable);
    };
    holder->helper->current = parse(status);
    holder->helper->afterRegister = parse(afterRegister);
    holder->helper->registerError =
        registerError.isEmpty() ? std::nullopt : std::optional<std::string>(registerError.toStdString());
    // Comes after all three fields are set, so that the state never reads a half-changed
    // registration.
    store->refreshPermissionsNow();
}

void QmlTestSupport::setHelperTaskAnswer(AppStore* store, const QString& task, bool ok,
                                         const QString& message, bool partly) {
    auto* holder = store ? dynamic_cast<StoreHolder*>(store->parent()) : nullptr;
    auto parsed = helperTask(task.toStdString());
    // Replaces an earlier answer for the same task; an unknown task name changes nothing.
    if (holder && parsed)
        holder->helper->taskAnswers[*parsed] = {ok, message.toStdString(), 0, partly};
}

void QmlTestSupport::setHelperSocketOpen(AppStore* store, bool open) {
    auto* holder = store ? dynamic_cast<StoreHolder*>(store->parent()) : nullptr;
    if (!holder)
        return;
    holder->helper->socketOpen = open;
    store->refreshPermissionsNow();
}

int QmlTestSupport::selectedIn(ModuleRun* run, const QString& category) const {
    if (!run || !run->snapshot())
        return 0;
    const auto wanted = category.toStdString();
    int count = 0;
    // Compares stored names, so an unknown category simply counts 0.
    for (const auto& finding : run->snapshot()->findings)
        if (finding.selected && rawValue(finding.category) == wanted)
            ++count;
    return count;
}

void QmlTestSupport::setBootError(AppStore* store, const QString& error) {
    if (store)
        store->setBootError(error.isEmpty() ? std::nullopt : std::optional<std::string>(error.toStdString()));
}

void QmlTestSupport::setStartupWait(AppStore* store, const QString& wait) {
    using Wait = AppStore::StartupWait;
    // An unknown name clears the wait, just as an empty one does.
    if (store)
        store->setStartupWait(wait == "closing"      ? Wait::closingHere
                              : wait == "elsewhere"  ? Wait::openElsewhere
                              : wait == "recovering" ? Wait::recovering
                                                     : Wait::none);
}

void QmlTestSupport::setDefault(AppStore* store, const QString& key, bool value) {
    if (store)
        store->defaults().set(key.toStdString(), value);
}

void QmlTestSupport::blockDefaults(AppStore* store, bool blocked) {
    if (!store)
        return;
    // Errors are dropped, so unblocking when nothing is there is no failure.
    std::error_code ignored;
    if (blocked)
        std::filesystem::create_directories(store->defaults().file(), ignored);
    else
        std::filesystem::remove(store->defaults().file(), ignored);
}

void QmlTestSupport::setTrashRoom(AppStore* store, bool room) {
    if (auto* holder = store ? dynamic_cast<StoreHolder*>(store->parent()) : nullptr)
        holder->trashRoom = room;
}

void QmlTestSupport::keyClickIn(QObject* window, int key, int modifiers) {
    if (auto* target = qobject_cast<QWindow*>(window))
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
}

bool QmlTestSupport::renderDark() const {
    return qEnvironmentVariable("KESTROVA_RENDER_DARK") == "1";
}

void QmlTestSupport::render(QObject* item, const QString& name) {
    const QString folder = qEnvironmentVariable("KESTROVA_RENDER_DIR");
    if (folder.isEmpty())
        return;
    QQuickWindow* window = qobject_cast<QQuickWindow*>(item);
    // Accepts the window itself or an item in it; an item not yet placed in a window saves
    // nothing.
    if (!window)
        if (auto* quickItem = qobject_cast<QQuickItem*>(item))
            window = quickItem->window();
    if (!window)
        return;
    QDir().mkpath(folder);
    // Lets the entrance animations of a new screen or phase end first.
    QTest::qWait(700);
    // The appearance is part of the file name: "home" becomes home-light.png or home-dark.png, so
    // pictures of both can share a folder.
    window->grabWindow().save(folder + "/" + name + (renderDark() ? "-dark" : "-light") + ".png");
}

void QmlTestSupport::renderScreen(const QString& name) {
    const QString folder = qEnvironmentVariable("KESTROVA_RENDER_DIR");
    QScreen* screen = QGuiApplication::primaryScreen();
    if (folder.isEmpty() || screen == nullptr)
        return;
    QDir().mkpath(folder);
    // The same pause as in render(), for the same animations.
    QTest::qWait(700);
    // Window id 0 stands for the whole screen, which is how several windows end up in one picture.
    screen->grabWindow(0).save(folder + "/" + name + (renderDark() ? "-dark" : "-light") + ".png");
}

} // namespace kestrova::app::test
