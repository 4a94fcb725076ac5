// Constructors and metadata readers of the scan records.
#include "models/Finding.h"
#include "models/FindingGroup.h"
#include "models/ScanSession.h"

#include <nlohmann/json.hpp>

namespace kestrova {

ScanSession::ScanSession(Module module_, std::optional<std::string> location_, bool fdaGranted_)
    : id(newID()), module(module_), location(std::move(location_)), status(Status::running),
      fdaGranted(fdaGranted_) {
    startedAt = Clock::now();
    createdAt = startedAt;
    updatedAt = startedAt;
}

FindingGroup::FindingGroup(std::string sessionId_, FindingCategory category_, std::string name_,
                           std::optional<std::string> representativePath_, int64_t sortOrder_)
    : id(newID()), sessionId(std::move(sessionId_)), category(category_), name(std::move(name_)),
      representativePath(std::move(representativePath_)), sortOrder(sortOrder_), createdAt(Clock::now()) {}

namespace {
// Turns an optional date into optional text, so a date that was not given stays absent instead of
// becoming some default time.
std::optional<std::string> stamp(const std::optional<Date>& date) {
    if (!date)
        return std::nullopt;
    return Clock::string(*date);
}
} // namespace

// selected is worked out from the parameter locked_, not the member locked: members are
// initialised in declaration order, and locked comes after selected, so it has no value yet at
// that point.
Finding::Finding(std::string sessionId_, std::optional<std::string> groupId_, FindingCategory category_,
                 std::string path_, std::string displayName_, std::optional<std::string> kind_,
                 int64_t bytes_, std::optional<int64_t> inode_, std::optional<Date> mtime_,
                 std::optional<Date> lastAccessed_, std::optional<Date> created_, bool selected_,
                 SelectionReason reason_, bool locked_)
    : id(newID()), sessionId(std::move(sessionId_)), groupId(std::move(groupId_)), category(category_),
      path(std::move(path_)), displayName(std::move(displayName_)), kind(std::move(kind_)), bytes(bytes_),
      inode(inode_), mtime(stamp(mtime_)), lastAccessedAt(stamp(lastAccessed_)), createdAtFs(stamp(created_)),
      selected(selected_ && !locked_), selectionReason(reason_), locked(locked_), createdAt(Clock::now()) {
    // Taken from the date itself, since the text in createdAtFs has already lost the fraction of a
    // second. changedNs and inodeGeneration stay absent until recordIdentity is called.
    if (created_)
        bornNs = FileIdentity::nanoseconds(*created_);
}

// Replaces all three values, so an identity without a birth time also clears the bornNs the
// constructor set.
void Finding::recordIdentity(const FileIdentity& identity) {
    bornNs = identity.bornNs;
    changedNs = identity.changedNs;
    inodeGeneration = identity.generation;
}

std::optional<nlohmann::json> Finding::metaValue(std::string_view key) const {
    // The false argument turns off exceptions: malformed text gives a discarded value, which the
    // next check answers with nothing. The text is parsed anew on each call.
    auto parsed = nlohmann::json::parse(metadata, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty())
        return std::nullopt;
    auto member = parsed.find(key);
    if (member == parsed.end())
        return std::nullopt;
    // A copy, because parsed ends with this call.
    return *member;
}

// Accepts the flag as true, 1 or 1.0. A missing member, null, a text such as "true" or another
// number, say 2, gives false.
bool Finding::keepsFolder() const {
    auto value = metaValue("keep_folder");
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number_integer() || value->is_number_unsigned())
        return value->get<int64_t>() == 1;
    if (value->is_number_float())
        return value->get<double>() == 1.0;
    return false;
}

} // namespace kestrova
