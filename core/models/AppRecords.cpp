// Constructors of the application, disk-map and monitor records.
#include "models/AppResource.h"
#include "platform/Clock.h"
#include "models/HealthSnapshot.h"
#include "models/InstalledApp.h"

#include <nlohmann/json.hpp>

namespace kestrova {

// Constructors that turn scan or monitoring values into complete records, filling in the fields a
// caller does not pass. The application and resource records take their time from the caller and
// use it as their creation time too, so the rows of one scan can share a single time. A health
// snapshot instead reads the clock itself and flattens its factor map into JSON text. Resources
// and snapshots get a new id at each construction.
InstalledApp::InstalledApp(std::string bundleId_, std::string name_, std::string path_,
                           std::optional<std::string> version_, int64_t bundleBytes_, int64_t resourcesBytes_,
                           std::optional<std::string> lastOpenedAt_, std::optional<std::string> vendor_,
                           std::optional<std::string> teamId_, Store store_, bool isSystem_, bool is32bit_,
                           bool isSuspicious_, std::optional<std::string> pluginType_,
                           std::optional<std::string> glintFeedUrl_, std::optional<std::string> updateJson_,
                           std::string seenAt_)
    : bundleId(std::move(bundleId_)), name(std::move(name_)), path(std::move(path_)), version(std::move(version_)),
      bundleBytes(bundleBytes_), resourcesBytes(resourcesBytes_), lastOpenedAt(std::move(lastOpenedAt_)),
      vendor(std::move(vendor_)), teamId(std::move(teamId_)), store(store_), isSystem(isSystem_), is32bit(is32bit_),
      isSuspicious(isSuspicious_), pluginType(std::move(pluginType_)), glintFeedUrl(std::move(glintFeedUrl_)),
      updateJson(std::move(updateJson_)), seenAt(std::move(seenAt_)) {
    // Copied from the member, because the parameter was already moved from in the initializer
    // list.
    createdAt = seenAt;
    updatedAt = seenAt;
}

AppResource::AppResource(std::string appBundleId_, std::string path_, Kind kind_, int64_t bytes_, bool isLeftover_,
                         std::string seenAt_)
    : id(newID()), appBundleId(std::move(appBundleId_)), path(std::move(path_)), kind(kind_), bytes(bytes_),
      isLeftover(isLeftover_), seenAt(std::move(seenAt_)) {
    // A newly built resource counts as created when it was seen; the member is read since the
    // parameter is moved from.
    createdAt = seenAt;
}

HealthSnapshot::HealthSnapshot(std::string score_, int64_t points_, const std::map<std::string, bool>& factors_)
    : id(newID()), takenAt(Clock::now()), score(std::move(score_)), points(points_) {
    // std::map keeps the keys sorted, and dump() without indent writes no whitespace.
    auto object = nlohmann::json::object();
    for (const auto& [key, applied] : factors_)
        object[key] = applied;
    // dump() throws on a key that is not valid UTF-8; the snapshot then keeps its score and points
    // and loses only the factors.
    try {
        // For example, "disk" true and "battery" false become {"battery":false,"disk":true}.
        factors = object.dump();
    } catch (const nlohmann::json::exception&) {
        factors = "{}";
    }
}

} // namespace kestrova
