#include "startup/PerformanceService.h"

#include "Error.h"
#include "HelperProtocol.h"
#include "SystemdUnits.h"
#include "database/AppDatabase.h"
#include "models/CleanupLog.h"
#include "models/Finding.h"
#include "platform/ChildProcess.h"
#include "platform/FileInfo.h"
#include "files/DirectoryWalker.h"
#include "files/SafetyRules.h"
#include "startup/StartupEntry.h"
#include "removal/FindingClaims.h"
#include "removal/GroupTotals.h"
#include "removal/RemovalTarget.h"
#include "helperclient/HelperAccess.h"
#include "helperclient/HelperClient.h"

#include <algorithm>
#include <memory>

namespace kestrova {
namespace {

// The names in a folder in listing order; none when it cannot be listed.
std::vector<std::string> entriesOf(const std::string& folder) {
    return DirectoryWalker::entryNames(folder).value_or(std::vector<std::string>());
}

std::vector<Finding> selectedFindings(AppDatabase& db, const ScanSession& session,
                                      const std::stop_token& stop) {
    if (stop.stop_requested())
        throw Cancelled();
    return db.read([&](Connection& connection) {
        return connection.fetchAll<Finding>("WHERE session_id = ? AND selected = 1 AND locked = 0",
                                            session.id);
    });
}

void finish(CleanupRun& run, int64_t removed, int64_t failed, int64_t skipped) {
    run.itemsRemoved = removed;
    run.itemsFailed = failed;
    run.itemsSkipped = skipped;
    if (run.status != CleanupRun::Status::cancelled)
        run.status = failed > 0 || skipped > 0 ? CleanupRun::Status::partial : CleanupRun::Status::done;
    run.finishedAt = Clock::now();
    run.updatedAt = *run.finishedAt;
}

// "The helper stopped before it answered; the task may have run in part".
std::string withoutStop(std::string text) {
    if (text.ends_with('.'))
        text.pop_back();
    return text;
}
std::string mayHaveRun(const HelperError& error) {
    // A call that runs out of time, or that the ending program gives up, hangs up, and the helper
    // ends the task then; unless it was not seen to put the request down, or the helper was lost,
    // which leaves what became of it unknown.
    const bool hungUp =
        error.kind() == HelperError::Kind::timeout || error.kind() == HelperError::Kind::ended;
    return withoutStop(error.what()) + (hungUp && error.stoppedOnHangUp()
                                            ? PerformanceService::endedText
                                            : PerformanceService::mayHaveRunText);
}
std::string mayHaveDisabled(const HelperError& error) {
    return withoutStop(error.what()) + PerformanceService::mayHaveDisabledText;
}

} // namespace

PerformanceService::Environment PerformanceService::systemEnvironment() {
    Environment environment;
    environment.home = SafetyRules::home();
    environment.uid = getuid();
    environment.launchFolders = PerformanceScanner::launchFoldersFor(std::nullopt);
    environment.disableUserUnit = [](const std::string& path) {
        SystemdUnits::disable(SystemdUnits::Scope::user, path);
    };
    return environment;
}

const std::set<std::string>& PerformanceService::localTaskKeys() {
    static const std::set<std::string> keys{speedUpMailKey};
    return keys;
}

PerformanceService::PerformanceService(std::shared_ptr<AppDatabase> db, std::shared_ptr<HelperClient> helper)
    : PerformanceService(std::move(db), std::move(helper), systemEnvironment()) {}

PerformanceService::PerformanceService(std::shared_ptr<AppDatabase> db, std::shared_ptr<HelperClient> helper,
                                       Environment environment)
    : db_(std::move(db)), helper_(std::move(helper)), environment_(std::move(environment)) {}

std::string PerformanceService::recheck(const Finding& finding, const RemovalTarget& target) const {
    const std::string& path = finding.path;
    if (PerformanceScanner::keptOut(!finding.needsHelper, path))
        return CleanupLog::protectedPathReason;
    // Only an item directly inside the kind of folder the scan found it in, of that folder's kind.
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const PerformanceScanner::LaunchFolder* home = nullptr;
    for (const auto& launch : environment_.launchFolders)
        if (launch.path == folder && launch.isUser == !finding.needsHelper &&
            path.size() > folder.size() + 1 + launch.suffix.size() && path.ends_with(launch.suffix))
            home = &launch;
    if (!home)
        return CleanupLog::protectedPathReason;
    // The same file as at the scan (inode and birth time). A file that is gone is left to the
    // removal, which then fails with the system's text.
    switch (target.check(RemovalTarget::Recorded::of(finding))) {
    case RemovalTarget::State::changed:
        return CleanupLog::changedSinceScanReason;
    case RemovalTarget::State::present: {
        // The user's autostart entry may be a link, which goes itself; anything else is a file.
        const auto& info = *target.info();
        bool userLink = info.isSymlink() && home->isUser && home->suffix == StartupEntry::desktopSuffix;
        return info.isRegular() || userLink ? std::string() : CleanupLog::changedSinceScanReason;
    }
    case RemovalTarget::State::missing:
        break;
    }
    return {};
}

CleanupRun PerformanceService::remove(std::stop_token stop, const ScanSession& session,
                                      std::span<const FindingCategory> categories, const Progress& progress) {
    auto fetched = selectedFindings(*db_, session, stop);
    std::erase_if(fetched, [&](const Finding& finding) {
        return std::find(categories.begin(), categories.end(), finding.category) == categories.end();
    });
    ClaimGuard claims(FindingClaims::shared(), FindingClaims::shared().claim(fetched));
    const auto& claimed = claims.findings();

    CleanupRun run(session.id, categories, CleanupRun::Action::remove, CleanupRun::Policy::trash);
    db_->write(stop, [&](Connection& connection) { connection.insert(run); });

    int64_t removed = 0, failed = 0, skipped = 0;
    std::vector<CleanupLog> logs;
    std::vector<std::string> removedIds;
    const auto total = static_cast<int64_t>(claimed.size());
    for (int64_t i = 0; i < total; ++i) {
        const Finding& finding = claimed[static_cast<size_t>(i)];
        auto log = [&](const char* action, bool ok, std::optional<std::string> error) {
            logs.emplace_back(run.id, finding.id, finding.path, action, 0, ok, std::move(error));
        };
        if (finding.needsHelper) {
            if (helper_ && progress) {
                CleanProgressEvent working{finding.path, 0, i, total};
                working.helper = CleanProgressEvent::HelperStep::removing;
                working.helperItems = 1;
                working.helperBytes = finding.bytes;
                progress(working);
            }
            auto outcome = removeSystemItem(finding);
            log(outcome.action, outcome.ok, std::move(outcome.error));
            logs.back().viaHelper = outcome.viaHelper;
            if (outcome.ok) {
                ++removed;
                removedIds.push_back(finding.id);
            } else if (std::string_view(outcome.action) == CleanupLog::skipped) {
                // Left alone without being tried: no progress for it.
                ++skipped;
                continue;
            } else {
                ++failed;
            }
        } else {
            // The user's items are moved through the parent folder opened here, so nothing on the
            // way can be swapped for a link after the check.
            const RemovalTarget target(finding.path);
            if (auto refusal = recheck(finding, target); !refusal.empty()) {
                ++skipped;
                log(CleanupLog::skipped, false, refusal);
                continue;
            }
            if (environment_.disableUserUnit)
                environment_.disableUserUnit(finding.path);
            try {
                target.moveToTrash(environment_.trash);
                ++removed;
                removedIds.push_back(finding.id);
                log(CleanupLog::trashed, true, std::nullopt);
            } catch (const std::exception& error) {
                ++failed;
                log(CleanupLog::failed, false, error.what());
            }
        }
        if (progress)
            progress({finding.path, 0, i + 1, total});
    }

    finish(run, removed, failed, skipped);
    // The caller marks the row failed by its id when this write cannot land.
    try {
        db_->writeEvenIfCancelled([&](Connection& connection) {
            connection.update(run);
            CleanupLog::insertAll(logs, connection);
            for (const auto& id : removedIds)
                connection.deleteOne<Finding>(id);
            // The groups the screens count by must hold what the category holds.
            if (!removedIds.empty())
                GroupTotals::recomputeSession(connection, run.sessionId);
        });
    } catch (const std::exception& error) {
        throw RunFailed(run.id, error.what());
    }
    return run;
}

PerformanceService::ItemOutcome PerformanceService::removeSystemItem(const Finding& finding) const {
    if (!helper_)
        return {CleanupLog::skipped, false, CleanupLog::needsHelperReason};
    const RemovalTarget target(finding.path);
    if (auto refusal = recheck(finding, target); !refusal.empty())
        return {CleanupLog::skipped, false, std::move(refusal)};
    try {
        auto reply = helper_->removeLaunchItem(finding.path);
        if (reply.ok)
            return {CleanupLog::deleted, true, std::nullopt, true};
        // Refused before anything was touched, as the scan would have locked it had it known.
        if (reply.message == HelperAccess::notAdministratorReason)
            return {CleanupLog::skipped, false, std::move(reply.message), true};
        // Its links went although the unit stays: the row says what happened, not "failed".
        return {reply.partly ? CleanupLog::disabled : CleanupLog::failed, false, std::move(reply.message),
                true};
    } catch (const HelperError& error) {
        if (!error.mayHaveActed())
            return {CleanupLog::failed, false, std::string(error.what())};
        // Sent and never answered: the helper disables a unit before its file goes, so a file
        // gone is an item removed, and one still there may have been disabled.
        const RemovalTarget now(finding.path);
        if (now.check(RemovalTarget::Recorded::of(finding)) != RemovalTarget::State::present)
            return {CleanupLog::deleted, true, std::string(error.what()), true};
        return {CleanupLog::disabled, false, mayHaveDisabled(error), true};
    } catch (const std::exception& error) {
        return {CleanupLog::failed, false, std::string(error.what())};
    }
}

CleanupRun PerformanceService::runTasks(std::stop_token stop, const ScanSession& session,
                                        const Progress& progress) {
    auto fetched = selectedFindings(*db_, session, stop);
    std::erase_if(
        fetched, [](const Finding& finding) { return finding.category != FindingCategory::maintenanceTask; });
    ClaimGuard claims(FindingClaims::shared(), FindingClaims::shared().claim(fetched));
    const auto& claimed = claims.findings();

    const FindingCategory categories[] = {FindingCategory::maintenanceTask};
    CleanupRun run(session.id, categories, CleanupRun::Action::run, CleanupRun::Policy::delete_);
    db_->write(stop, [&](Connection& connection) { connection.insert(run); });

    int64_t ran = 0, failed = 0, skipped = 0, freed = 0;
    std::vector<CleanupLog> logs;
    const auto total = static_cast<int64_t>(claimed.size());
    for (int64_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) {
            run.status = CleanupRun::Status::cancelled;
            break;
        }
        const Finding& finding = claimed[static_cast<size_t>(i)];
        const std::string key = finding.path.size() > 7 ? finding.path.substr(7) : std::string();
        auto helperTask = kestrova::helperTask(key);

        TaskResult result;
        bool viaHelper = false;
        if (!finding.needsHelper || !helperTask) {
            result = runLocally(key, environment_);
        } else if (!helper_) {
            ++skipped;
            logs.emplace_back(run.id, finding.id, finding.path, CleanupLog::skipped, 0, false,
                              CleanupLog::needsHelperReason);
            continue;
        } else {
            std::string extra = *helperTask == HelperTask::repairPermissions
                                    ? std::to_string(environment_.uid)
                                    : std::string();
            // A task may run for minutes: meanwhile the run's view says which.
            if (progress) {
                CleanProgressEvent working{finding.displayName, freed, i, total};
                working.helper = CleanProgressEvent::HelperStep::runningTask;
                working.helperItems = 1;
                progress(working);
            }
            try {
                auto reply = helper_->runTask(*helperTask, extra);
                result = {reply.ok, reply.message, reply.bytes, reply.partly};
                viaHelper = true;
            } catch (const HelperError& error) {
                // Sent and never answered: the task may have run, all of it or some.
                result = {false, error.what(), 0, error.mayHaveActed()};
                if (error.mayHaveActed())
                    result.message = mayHaveRun(error);
            } catch (const std::exception& error) {
                result = {false, error.what(), 0};
            }
        }

        if (result.ok) {
            ++ran;
            freed += result.bytes;
            logs.emplace_back(run.id, finding.id, finding.path, CleanupLog::ran, result.bytes, true,
                              std::nullopt);
        } else {
            // A task that ran in part (some scripts ran, one failed) failed, yet did run.
            ++failed;
            logs.emplace_back(run.id, finding.id, finding.path,
                              result.partly ? CleanupLog::ran : CleanupLog::failed, result.bytes, false,
                              result.message);
        }
        logs.back().viaHelper = viaHelper;
        // The task has run: its outcome is stored even when a stop arrived meanwhile.
        const std::string lastResult = (result.ok ? "ok: " : "failed: ") + result.message;
        db_->writeEvenIfCancelled([&](Connection& connection) {
            const std::string ranAt = Clock::now();
            connection.execute("UPDATE maintenance_task SET last_run_at = ?, last_result = ?, updated_at = ? "
                               "WHERE key = ?",
                               ranAt, lastResult, Clock::now(), key);
            connection.execute("UPDATE finding SET selected = 0 WHERE id = ?", finding.id);
        });
        if (progress)
            progress({finding.displayName, freed, i + 1, total});
        if (stop.stop_requested()) {
            run.status = CleanupRun::Status::cancelled;
            break;
        }
    }

    finish(run, ran, failed, skipped);
    run.bytesFreed = freed;
    // The caller marks the row failed by its id when this write cannot land.
    try {
        db_->writeEvenIfCancelled([&](Connection& connection) {
            connection.update(run);
            CleanupLog::insertAll(logs, connection);
        });
    } catch (const std::exception& error) {
        throw RunFailed(run.id, error.what());
    }
    return run;
}

PerformanceService::TaskResult PerformanceService::runLocally(std::string_view key) {
    return runLocally(key, systemEnvironment());
}

PerformanceService::TaskResult PerformanceService::runLocally(std::string_view key,
                                                              const Environment& environment) {
    if (key != speedUpMailKey)
        return {false, needsHelperTaskText, 0};
    // Thunderbird holds its index open and would write it back: only the user's own running copy
    // counts. A tool that cannot be started tells nothing; the index is then moved anyway.
    if (ChildProcess::run(environment.pgrep,
                          {"-u", std::to_string(environment.uid), "-x", "thunderbird|thunderbird-bin"}) == 0)
        return {false, quitMailText, 0};
    int moved = 0;
    for (const auto& profile : TaskAvailability::thunderbirdProfilesOf(environment.home)) {
        for (const auto& name : entriesOf(profile)) {
            if (!name.starts_with(mailIndexName))
                continue;
            try {
                const RemovalTarget target(profile + "/" + name);
                if (target.info() && target.info()->isRegular()) {
                    target.moveToTrash(environment.trash);
                    ++moved;
                }
            } catch (const std::exception&) {
            }
        }
    }
    if (moved > 0)
        return {true, mailRebuildText, 0};
    return {false, noMailIndexText, 0};
}

} // namespace kestrova
