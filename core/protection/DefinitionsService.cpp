/*
 * Connects the definitions feed to the signature table. updateIfDue reads the stored status,
 * decides whether the install is old enough, fetches through the client and passes the pack to
 * apply, which replaces rows and settings in a single write. The fetch is finished before that
 * write starts, so a failed download leaves the installed signatures alone. The object holds no
 * changing state of its own; the age of the install is read from the database each time.
 */
#include "protection/DefinitionsService.h"

#include "models/MalwareDefinition.h"
#include "models/Setting.h"
#include "platform/PropertyList.h"
#include "platform/Resources.h"
#include "protection/DefinitionsError.h"

#include <curl/curl.h>

namespace kestrova {
namespace {

std::optional<std::string> settingValue(Connection& connection, const char* key) {
    return connection.scalar<std::string>("SELECT value FROM settings WHERE key = ?", key);
}

DefinitionsService::Status readStatus(Connection& connection) {
    DefinitionsService::Status status;
    status.version = settingValue(connection, DefinitionsService::versionKey);
    status.updatedAt = settingValue(connection, DefinitionsService::updatedAtKey);
    status.source = settingValue(connection, DefinitionsService::sourceKey);
    // Counts the built-in rows too, so the figure can be higher than the number of signatures the
    // pack delivered.
    status.count = connection.scalar<int64_t>("SELECT COUNT(*) FROM malware_definition").value_or(0);
    return status;
}

bool parsesAsURL(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    // Checks syntax only and contacts nothing. With no flags set, libcurl refuses text without a
    // scheme or with one it does not support. A handle that could not be allocated also counts as
    // no URL.
    return handle && curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

} // namespace

DefinitionsService::DefinitionsService(std::shared_ptr<AppDatabase> db,
                                       std::shared_ptr<const DefinitionsClient> client,
                                       std::optional<std::string> url, Now now)
    : db_(std::move(db)), client_(std::move(client)), url_(std::move(url)), now_(std::move(now)) {}

std::optional<std::string> DefinitionsService::urlFrom(const std::optional<std::string>& configured) {
    if (!configured || configured->empty() || *configured == unconfiguredURL)
        return std::nullopt;
    if (!parsesAsURL(*configured))
        return std::nullopt;
    return configured;
}

std::optional<std::string> DefinitionsService::fromBundle() {
    auto file = Resources::find(propertyListName);
    if (!file)
        return std::nullopt;
    auto info = PropertyList::read(*file);
    if (!info || !info->is_object())
        return std::nullopt;
    auto value = info->find(urlKey);
    if (value == info->end() || !value->is_string())
        return std::nullopt;
    return urlFrom(value->get<std::string>());
}

DefinitionsService::Status DefinitionsService::status() const {
    return db_->read([](Connection& connection) { return readStatus(connection); });
}

DefinitionsService::Status DefinitionsService::updateIfDue(std::stop_token stop, bool force) const {
    // Comes before the age test, so even a forced update fails without an address.
    if (!url_)
        throw DefinitionsError::notConfigured();
    auto current = status();
    if (!force) {
        if (auto installed = Clock::date(current.updatedAt)) {
            // Whole seconds are compared: at 86399 the current status is returned without a fetch,
            // at 86400 the update goes ahead. A missing or unreadable time skips this test and
            // leads straight to the fetch.
            auto age = std::chrono::duration_cast<std::chrono::seconds>(now_() - *installed);
            if (age < updateEvery)
                return current;
        }
    }
    auto pack = client_->fetch(stop, *url_);
    apply(stop, pack);
    // Read again because apply has changed the settings and the row count since the first reading.
    return status();
}

void DefinitionsService::apply(std::stop_token stop, const DefinitionsPack& pack) const {
    // Repeated although decode has done it, because apply is public and may be given a pack built
    // another way. It must precede the write, which relies on the source to tell downloaded rows
    // from built-in ones.
    DefinitionsPack::checkSource(pack);
    const std::string installedAt = Clock::string(now_());
    const std::string builtIn(MalwareDefinition::builtInSource);
    db_->write(std::move(stop), [&](Connection& connection) {
        connection.execute("DELETE FROM malware_definition WHERE source <> ?", builtIn);
        for (const auto& entry : pack.entries) {
            // An entry whose digest is not 64 characters long, the length of SHA-256 in hex, is
            // dropped without failing the rest of the pack.
            if (entry.sha256.size() != 64)
                continue;
            // Each row carries the pack's source, which is what lets the DELETE of the next
            // install find it.
            MalwareDefinition row(entry.sha256, entry.signature, entry.fileType, entry.firstSeen,
                                  pack.source);
            // A later entry with the same digest wins, but never over the built-in row.
            connection.execute(
                "INSERT INTO malware_definition (sha256, signature, source, file_type, first_seen) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT(sha256) DO UPDATE SET "
                "signature = excluded.signature, source = excluded.source, "
                "file_type = excluded.file_type, first_seen = excluded.first_seen "
                "WHERE malware_definition.source <> ?",
                row.sha256, row.signature, row.source, row.fileType, row.firstSeen, builtIn);
        }
        // Written in the same transaction as the rows, so the recorded version and time cannot
        // disagree with the signatures. Replacing is needed because these keys already exist from
        // the second install on.
        connection.insert(Setting(versionKey, pack.version), Conflict::replace);
        connection.insert(Setting(updatedAtKey, installedAt), Conflict::replace);
        connection.insert(Setting(sourceKey, pack.source), Conflict::replace);
    });
}

} // namespace kestrova
