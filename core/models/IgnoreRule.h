// A rule that keeps a path (and everything below it), a glob pattern or a bundle identifier out
// of the scans of one scope. Default rules come with the database and are never deleted.
#pragma once

#include "database/Record.h"

#include <optional>
#include <string>

namespace kestrova {

struct IgnoreRule {
    std::string id;
    std::string module;
    std::string kind;
    std::string value;
    bool isDefault = false;
    std::string addedFrom;
    std::string createdAt;
    // Where a "path" rule led when it was added, when that was elsewhere than its text says (it
    // was given through a link, or names one): the rule keeps that item once the link is gone.
    std::optional<std::string> leadsTo;

    IgnoreRule() = default;
    // A user rule, not yet inserted; where a path rule leads is read now.
    IgnoreRule(std::string module, std::string kind, std::string value, std::string addedFrom);

    static constexpr std::string_view databaseTableName = "ignore_rule";
    static constexpr auto columns() {
        return std::tuple{column("id", &IgnoreRule::id),
                          column("module", &IgnoreRule::module),
                          column("kind", &IgnoreRule::kind),
                          column("value", &IgnoreRule::value),
                          column("is_default", &IgnoreRule::isDefault),
                          column("added_from", &IgnoreRule::addedFrom),
                          column("created_at", &IgnoreRule::createdAt),
                          column("leads_to", &IgnoreRule::leadsTo)};
    }
};

} // namespace kestrova
