// Constructors of the run records.
#include "models/CleanupLog.h"
#include "models/CleanupRun.h"
#include "platform/Clock.h"
#include "platform/RunningApps.h"

#include <nlohmann/json.hpp>

namespace kestrova {

CleanupRun::CleanupRun(std::string sessionId_, std::span<const FindingCategory> categories_, Action action_,
                       Policy policy_)
    : id(newID()), sessionId(std::move(sessionId_)), action(action_), policy(policy_),
      status(Status::running) {
    // Started as an explicit array, because a plain json value would dump as null when there are
    // no categories: an empty span gives [], trash and app give ["trash","app"].
    auto keys = nlohmann::json::array();
    for (auto category : categories_)
        keys.push_back(rawValue(category));
    categories = keys.dump();
    // One clock reading is copied to the three stamps; separate readings could differ.
    startedAt = Clock::now();
    createdAt = startedAt;
    updatedAt = startedAt;
    const auto self = RunningApps::Instance::current();
    // Process 4242 started at tick 98765 gives "4242 98765". The start time tells this process
    // from a later one given the same PID.
    owner = std::to_string(self.pid) + " " + std::to_string(self.startTime);
}

CleanupLog::CleanupLog(std::string runId_, std::optional<std::string> findingId_, std::string path_,
                       std::string action_, int64_t bytes_, bool ok_, std::optional<std::string> error_)
    : id(newOrderedID()), runId(std::move(runId_)), findingId(std::move(findingId_)), path(std::move(path_)),
      action(std::move(action_)), bytes(bytes_), ok(ok_), error(std::move(error_)), at(Clock::now()) {}

} // namespace kestrova
