// The short, ordered list of suggestions drawn from the program's state, the last reading and the
// size of the Trash. Computed afresh on every call; each rule gives at most one item, in rule order.
#pragma once

#include "helperclient/HelperClient.h"
#include "models/Module.h"
#include "monitors/MonitorReading.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

struct Recommendation {
    std::string id; // the rule's key, unique within one list
    std::string symbol;
    std::string text;
    std::string action; // the button's label
    std::function<void()> run;
};

class Recommendations {
public:
    // What the rules read. The caller takes these on its own thread; nothing is read later.
    struct Inputs {
        std::optional<Date> lastOmnisweepAt;
        HelperClient::Status helperStatus = HelperClient::Status::enabled;
        const MonitorReading* reading = nullptr;
        // The stored "menu.enabled" when it is a Boolean; absent when never written or of another type.
        std::optional<bool> menuEnabled;
        int64_t trashBytes = 0;
        Date now{};
    };

    // What the items' buttons do; the caller decides (the popover confirms before emptying the Trash).
    struct Actions {
        std::function<void(Module)> openModule;
        std::function<void(Module)> scan;
        std::function<void()> emptyTrash;
        std::function<void()> installHelper;
        std::function<void()> turnOnMenu;
    };

    static constexpr size_t maximumCount = 8;

    static std::vector<Recommendation> current(const Inputs& inputs, const Actions& actions);
};

} // namespace kestrova
