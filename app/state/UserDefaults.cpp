#include "state/UserDefaults.h"

#include "state/SerialQueue.h"

#include "platform/SystemFolders.h"
#include "UniqueFd.h"

#include <QMetaObject>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova::app {

namespace {

// Far above anything this program writes; a larger file is not ours to parse.
constexpr off_t maxFileBytes = 4 * 1024 * 1024;

nlohmann::json toJson(const UserDefaults::Value& value) {
    return std::visit([](const auto& v) { return nlohmann::json(v); }, value);
}

std::string errnoText(int error) {
    return std::strerror(error);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

struct UserDefaults::Values {
    nlohmann::json stored = nlohmann::json::object();
    std::map<std::string, nlohmann::json, std::less<>> volatileDomain;

    const nlohmann::json* find(std::string_view key) const {
        if (auto shadow = volatileDomain.find(key); shadow != volatileDomain.end())
            return &shadow->second;
        auto member = stored.find(key);
        return member == stored.end() ? nullptr : &*member;
    }
};

// The rewrites of one file: the newest text waiting to be written, and what the last write found.
// Shared with the jobs that write, so a store can go while one is under way.
struct UserDefaults::Writer {
    std::filesystem::path file;
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<std::string> waiting; // the newest text not yet taken by a write
    bool queued = false;                // a write job is queued or running
    std::optional<std::string> problem; // of the last write
    bool forRoom = false;               // the last write was refused for want of room
    // Told on its own thread when the last write's outcome changes; none once it is gone.
    UserDefaults* owner = nullptr;
    // The program's end stopped waiting for a write still under way.
    bool abandoned = false;

    // On a worker.
    void writeWaiting();
    // One write of `text`; the errno that refused it, 0 when it is in place.
    int writeOnce(const std::string& text);
};

UserDefaults::UserDefaults(std::filesystem::path file, QObject* parent, std::shared_ptr<SerialQueue> writes)
    : QObject(parent), file_(std::move(file)), values_(std::make_unique<Values>()),
      writes_(std::move(writes)), writer_(std::make_shared<Writer>()) {
    writer_->file = file_;
    writer_->owner = this;
    load();
}

UserDefaults::~UserDefaults() {
    // A write must not land after its caller has moved on, say into a test's removed folder; only
    // one the program's end gave up on is not waited for again.
    std::unique_lock lock(writer_->mutex);
    writer_->settled.wait(lock, [&] { return !writer_->queued || writer_->abandoned; });
    writer_->owner = nullptr;
}

std::optional<std::string> UserDefaults::problem() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->problem ? writer_->problem : loadProblem_;
}

bool UserDefaults::flush() {
    std::unique_lock lock(writer_->mutex);
    writer_->settled.wait(lock, [&] { return !writer_->queued; });
    return !writer_->problem;
}

bool UserDefaults::unsaved() const {
    std::lock_guard lock(writer_->mutex);
    return keptOnly_ || writer_->problem.has_value();
}

bool UserDefaults::waitsForRoom() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->problem && writer_->forRoom;
}

bool UserDefaults::saveAgain() {
    {
        std::lock_guard lock(writer_->mutex);
        if (!writer_->problem)
            return false;
    }
    return save();
}

bool UserDefaults::saveBeforeEnd(std::chrono::milliseconds atMost) {
    const auto deadline = std::chrono::steady_clock::now() + atMost;
    std::unique_lock lock(writer_->mutex);
    writer_->settled.wait_until(lock, deadline, [&] { return !writer_->queued; });
    if (!writer_->queued && writer_->problem && writable_) {
        // Not on the pool: the program's end waits for every job there, however long a disk takes.
        writer_->waiting = text();
        writer_->queued = true;
        std::thread([writer = writer_] { writer->writeWaiting(); }).detach();
        writer_->settled.wait_until(lock, deadline, [&] { return !writer_->queued; });
    }
    if (writer_->queued) {
        // Whatever it leaves is a temporary file beside the settings, never a cut one.
        writer_->abandoned = true;
        return false;
    }
    return !writer_->problem && !keptOnly_;
}

std::filesystem::path UserDefaults::standardPath() {
    return SystemFolders::config() / "Kestrova" / "defaults.json";
}

UserDefaults& UserDefaults::at(const std::filesystem::path& file) {
    static std::map<std::filesystem::path, std::unique_ptr<UserDefaults>> stores;
    auto path = std::filesystem::absolute(file).lexically_normal();
    auto& store = stores[path];
    if (!store)
        store = std::make_unique<UserDefaults>(path);
    return *store;
}

UserDefaults& UserDefaults::standard() {
    return at(standardPath());
}

bool UserDefaults::contains(std::string_view key) const {
    return values_->find(key) != nullptr;
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    const auto* value = values_->find(key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

bool UserDefaults::flag(std::string_view key, bool fallback) const {
    return boolean(key).value_or(fallback);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto* value = values_->find(key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> UserDefaults::stringList(std::string_view key) const {
    const auto* value = values_->find(key);
    if (value == nullptr || !value->is_array())
        return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

bool UserDefaults::set(std::string_view key, const Value& value) {
    auto json = toJson(value);
    auto& stored = values_->stored;
    auto member = stored.find(key);
    bool differs = member == stored.end() || *member != json;
    stored[std::string(key)] = std::move(json);
    bool saved = save();
    if (differs)
        emit changed(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    return saved;
}

bool UserDefaults::remove(std::string_view key) {
    auto& stored = values_->stored;
    auto member = stored.find(key);
    if (member == stored.end())
        return writable_;
    stored.erase(member);
    bool saved = save();
    emit changed(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    return saved;
}

void UserDefaults::setVolatileDomain(const std::map<std::string, Value, std::less<>>& values) {
    std::map<std::string, nlohmann::json, std::less<>> next;
    for (const auto& [key, value] : values)
        next.emplace(key, toJson(value));
    std::set<std::string> touched;
    for (const auto& [key, value] : values_->volatileDomain)
        if (auto other = next.find(key); other == next.end() || other->second != value)
            touched.insert(key);
    for (const auto& [key, value] : next)
        if (!values_->volatileDomain.contains(key))
            touched.insert(key);
    values_->volatileDomain = std::move(next);
    for (const auto& key : touched)
        emit changed(QString::fromStdString(key));
}

std::set<FindingCategory> UserDefaults::excludedCategories() const {
    std::set<FindingCategory> categories;
    for (const auto& name : stringList(scanExcludedKey).value_or(std::vector<std::string>{}))
        if (auto category = fromRawValue<FindingCategory>(name))
            categories.insert(*category);
    return categories;
}

bool UserDefaults::storeExcludedCategories(const std::set<FindingCategory>& categories) {
    std::vector<std::string> names;
    names.reserve(categories.size());
    for (auto category : categories)
        names.emplace_back(rawValue(category));
    std::sort(names.begin(), names.end());
    return set(scanExcludedKey, names);
}

void UserDefaults::load() {
    UniqueFd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (errno != ENOENT && errno != ENOTDIR) { // nothing there to lose
            writable_ = false;
            loadProblem_ = "Couldn't read " + file_.string() + ": " + errnoText(errno) +
                           "; it is left as it is and changes are kept until the program quits.";
        }
        return;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxFileBytes) {
        writable_ = false;
        loadProblem_ =
            "Couldn't read " + file_.string() +
            ": not a settings file; it is left as it is and changes are kept until the program quits.";
        return;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            writable_ = false;
            loadProblem_ = "Couldn't read " + file_.string() + ": " + errnoText(errno) +
                           "; it is left as it is and changes are kept until the program quits.";
            return;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    fd.reset();

    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        setAside(parsed.is_discarded() ? "not valid JSON" : "not a JSON object");
        return;
    }
    values_->stored = std::move(parsed);
}

// Moves an unparsable file out of the way under a name no earlier copy holds, so the next save
// cannot overwrite what the user may still want to recover.
void UserDefaults::setAside(std::string_view why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto aside = file_;
        aside += attempt == 0 ? ".corrupt" : ".corrupt." + std::to_string(attempt);
        if (::link(file_.c_str(), aside.c_str()) == 0) {
            ::unlink(file_.c_str());
            loadProblem_ = std::string(file_.string()) + " was " + std::string(why) + "; it was moved to " +
                           aside.string() + " and the settings start empty.";
            qWarning("%s", loadProblem_->c_str());
            return;
        }
        if (errno != EEXIST)
            break;
    }
    writable_ = false;
    loadProblem_ =
        std::string(file_.string()) + " was " + std::string(why) +
        " and could not be moved aside; it is left as it is and changes are kept until the program quits.";
    qWarning("%s", loadProblem_->c_str());
}

std::string UserDefaults::text() const {
    // Text that is not UTF-8 is written with replacement characters rather than not at all.
    return values_->stored.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool UserDefaults::save() {
    if (!writable_) {
        if (!std::exchange(keptOnly_, true))
            emit unsavedChanged();
        return false;
    }
    bool start = false;
    {
        std::lock_guard lock(writer_->mutex);
        writer_->waiting = text();
        start = !std::exchange(writer_->queued, true);
    }
    if (start) {
        if (!writes_)
            writes_ = std::make_shared<SerialQueue>();
        // Written whatever stops: a setting the user changed is kept.
        writes_->enqueue({}, [writer = writer_](std::stop_token) { writer->writeWaiting(); });
    }
    return true;
}

void UserDefaults::Writer::writeWaiting() {
    for (;;) {
        std::string text;
        {
            std::lock_guard lock(mutex);
            if (!waiting) {
                queued = false;
                settled.notify_all();
                return;
            }
            text = std::move(*waiting);
            waiting.reset();
        }
        const int refused = writeOnce(text);
        std::lock_guard lock(mutex);
        const bool failedBefore = problem.has_value();
        const bool forRoomBefore = forRoom;
        problem = refused == 0 ? std::nullopt
                               : std::optional<std::string>("Couldn't save " + file.string() + ": " +
                                                            errnoText(refused));
        forRoom = refused == ENOSPC || refused == EDQUOT;
        if (owner && (failedBefore != problem.has_value() || forRoomBefore != forRoom))
            QMetaObject::invokeMethod(
                owner, [owner = owner] { emit owner->unsavedChanged(); }, Qt::QueuedConnection);
    }
}

// The text goes to a new file beside the old one, which takes its name only once the whole text is
// on the disk: a disk that refuses the write half way leaves the old file whole.
int UserDefaults::Writer::writeOnce(const std::string& text) {
    std::error_code madeFolder;
    std::filesystem::create_directories(file.parent_path(), madeFolder);
    // A folder the full disk refused to make is what refused the write, not the missing folder.
    std::error_code looked;
    if (madeFolder && !std::filesystem::is_directory(file.parent_path(), looked))
        return madeFolder.value();
    auto pattern = file.string() + ".XXXXXX";
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd)
        return errno;
    int refused = 0;
    if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0)
        refused = errno;
    if (::close(fd.release()) != 0 && refused == 0)
        refused = errno;
    if (refused == 0 && ::rename(pattern.c_str(), file.c_str()) != 0)
        refused = errno;
    if (refused != 0)
        ::unlink(pattern.c_str());
    return refused;
}

} // namespace kestrova::app
