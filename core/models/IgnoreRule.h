// A rule that keeps a path (and everything below it), a glob pattern or a bundle identifier out
// of the scans of one scope. Default rules come with the database and are never deleted.
#pragma once

#include "database/Record.h"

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

    IgnoreRule() = default;
    // A user rule, not yet inserted.
    IgnoreRule(std::string module, std::string kind, std::string value, std::string addedFrom);

    static constexpr std::string_view databaseTableName = "ignore_rule";
    static constexpr auto columns() {
        return std::tuple{column("id", &IgnoreRule::id),
                          column("module", &IgnoreRule::module),
                          column("kind", &IgnoreRule::kind),
                          column("value", &IgnoreRule::value),
                          column("is_default", &IgnoreRule::isDefault),
                          column("added_from", &IgnoreRule::addedFrom),
                          column("created_at", &IgnoreRule::createdAt)};
    }
};

} // namespace kestrova
