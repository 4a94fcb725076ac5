#include "state/UserDefaults.h"

#include "state/SerialQueue.h"

#include "platform/SystemFolders.h"
#include "UniqueFd.h"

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

    // On a worker.
    void writeWaiting();
};

UserDefaults::UserDefaults(std::filesystem::path file, QObject* parent, std::shared_ptr<SerialQueue> writes)
    : QObject(parent), file_(std::move(file)), values_(std::make_unique<Values>()),
      writes_(std::move(writes)), writer_(std::make_shared<Writer>()) {
    writer_->file = file_;
    load();
}

UserDefaults::~UserDefaults() {
    // A write must not land after its caller has moved on, say into a test's removed folder.
    flush();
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

bool UserDefaults::save() {
    if (!writable_)
        return false;
    // Text that is not UTF-8 is written with replacement characters rather than not at all.
    auto text = values_->stored.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    bool start = false;
    {
        std::lock_guard lock(writer_->mutex);
        writer_->waiting = std::move(text);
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
        std::optional<std::string> failure;
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        auto pattern = file.string() + ".XXXXXX";
        UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd) {
            failure = "Couldn't save " + file.string() + ": " + errnoText(errno);
        } else {
            bool ok = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
            int saved = errno;
            ok = ::close(fd.release()) == 0 && ok;
            if (!ok || ::rename(pattern.c_str(), file.c_str()) != 0) {
                if (!ok)
                    errno = saved;
                failure = "Couldn't save " + file.string() + ": " + errnoText(errno);
                ::unlink(pattern.c_str());
            }
        }
        std::lock_guard lock(mutex);
        problem = std::move(failure);
    }
}

} // namespace kestrova::app
