// Keeps the malware signatures current: reports what is installed, decides when an update is due
// (at most one fetch a day unless forced), fetches a pack and installs it in one transaction.
// Its whole state lives in the database: the signature table and three settings rows.
#pragma once

#include "database/AppDatabase.h"
#include "platform/Clock.h"
#include "protection/DefinitionsClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace kestrova {

class DefinitionsService {
public:
    static constexpr std::chrono::seconds updateEvery{86400};

    static constexpr const char* versionKey = "definitions.version";
    static constexpr const char* updatedAtKey = "definitions.updated_at";
    static constexpr const char* sourceKey = "definitions.source";

    // The program's property list and the key of the feed address in it. Absent, empty or the
    // bare "https://" an unconfigured build carries: updates are off.
    static constexpr const char* propertyListName = "Info.plist";
    static constexpr const char* urlKey = "KestrovaDefinitionsURL";
    static constexpr const char* unconfiguredURL = "https://";

    struct Status {
        std::optional<std::string> version;
        std::optional<std::string> updatedAt;
        int64_t count = 0;
        std::optional<std::string> source;

        bool operator==(const Status&) const = default;
    };

    using Now = std::function<Date()>;

    DefinitionsService(
        std::shared_ptr<AppDatabase> db, std::shared_ptr<const DefinitionsClient> client,
        std::optional<std::string> url, Now now = [] { return std::chrono::system_clock::now(); });

    // The feed address from the program's property list, or nothing when updates are off or the
    // text is not a URL.
    static std::optional<std::string> fromBundle();
    // The same test on a value read from a property list (tests hand in their own).
    static std::optional<std::string> urlFrom(const std::optional<std::string>& configured);

    Status status() const;

    // Fetches and installs when forced, or when the last install is a day old, unknown or not a
    // Clock time; returns the status after the call. Throws DefinitionsError::notConfigured
    // without a URL, the client's errors unchanged, or a database error; a failed update changes
    // nothing.
    Status updateIfDue(std::stop_token stop, bool force) const;

    // Replaces every downloaded signature with the pack's in one transaction and records its
    // version, source and the install time. Rows of the built-in source are never purged or
    // overwritten, and a pack claiming that source is refused.
    void apply(std::stop_token stop, const DefinitionsPack& pack) const;

    const std::optional<std::string>& url() const { return url_; }

private:
    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<const DefinitionsClient> client_;
    std::optional<std::string> url_;
    Now now_;
};

} // namespace kestrova
