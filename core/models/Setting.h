// One key and text value of the program's own state (the malware definitions' version and source).
#pragma once

#include "database/Record.h"

#include <string>

namespace kestrova {

struct Setting {
    std::string key;
    std::string value;
    std::string updatedAt;

    Setting() = default;
    Setting(std::string key, std::string value);

    static constexpr std::string_view databaseTableName = "settings";
    static constexpr auto columns() {
        return std::tuple{column("key", &Setting::key), column("value", &Setting::value),
                          column("updated_at", &Setting::updatedAt)};
    }
};

} // namespace kestrova
