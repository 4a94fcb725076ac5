// One scan of one module, from its start to its end.
#pragma once

#include "database/Record.h"
#include "database/EnumText.h"
#include "models/Module.h"

#include <optional>
#include <string>

namespace kestrova {

struct ScanSession {
    enum class Status { running, done, cancelled, failed, stale };

    std::string id;
    Module module{};
    std::optional<std::string> location;
    // Value-initialised to running, the enumerator with value 0, so even a default-constructed
    // session with its empty id reads as running.
    Status status{};
    bool fdaGranted = false;
    std::string startedAt;
    // Absent in a new session, as is error; the constructor sets neither.
    std::optional<std::string> finishedAt;
    std::optional<std::string> error;
    std::string createdAt;
    std::string updatedAt;

    ScanSession() = default;
    // A new running session; the three time stamps are one and the same instant.
    ScanSession(Module module, std::optional<std::string> location, bool fdaGranted);

    static constexpr std::string_view databaseTableName = "scan_session";
    // A field left out here has no column in the mapping. module and status are enums, whose texts
    // are listed in their EnumTexts.
    static constexpr auto columns() {
        return std::tuple{column("id", &ScanSession::id),
                          column("module", &ScanSession::module),
                          column("location", &ScanSession::location),
                          column("status", &ScanSession::status),
                          column("fda_granted", &ScanSession::fdaGranted),
                          column("started_at", &ScanSession::startedAt),
                          column("finished_at", &ScanSession::finishedAt),
                          column("error", &ScanSession::error),
                          column("created_at", &ScanSession::createdAt),
                          column("updated_at", &ScanSession::updatedAt)};
    }
};

// Same order as Status: stale has value 4 and takes the fifth text. Changing a text leaves rows
// already stored under the old one without a match.
template <> struct EnumTexts<ScanSession::Status> {
    static constexpr std::array<std::string_view, 5> texts{"running", "done", "cancelled", "failed", "stale"};
};

} // namespace kestrova
