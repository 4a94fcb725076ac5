// The Omnisweep result tiles: which module each stands for, the categories it selects and its Run
// acts on, the categories it counts, and its unit text. The one table of them: the screen builds
// its tiles and its Run list from it, and the end-to-end run walks it. Header-only constant data,
// so the scripted runs read it without linking the screens.
#pragma once

#include "design/AppModule.h"
#include "models/FindingCategory.h"

#include <array>
#include <span>
#include <string_view>

namespace kestrova::app::OmnisweepTiles {

struct Tile {
    design::AppModule module;
    // What ticking the tile selects and what Run is asked to act on, in order.
    std::span<const FindingCategory> categories;
    // What the tile counts and shows; the Applications tile also counts installed applications,
    // which are chosen one by one in the manager and never ticked for a whole tile.
    std::span<const FindingCategory> shown;
    std::string_view unit;
};

namespace detail {
using C = FindingCategory;
inline constexpr std::array cleanup{C::systemJunk, C::trash, C::mailAttachments, C::aiClutter};
inline constexpr std::array protection{C::malware};
inline constexpr std::array performance{C::loginItem, C::maintenanceTask};
inline constexpr std::array leftovers{C::leftover};
inline constexpr std::array applications{C::app, C::leftover};
inline constexpr std::array heapwise{C::duplicate, C::largeOld, C::download};
} // namespace detail

// In screen order: the first three on the top row, the other two below.
inline constexpr std::array<Tile, 5> tiles{{
    {design::AppModule::cleanup, detail::cleanup, detail::cleanup, "of junk to clean"},
    {design::AppModule::protection, detail::protection, detail::protection, "threats to remove"},
    {design::AppModule::performance, detail::performance, detail::performance, "startup items · tasks"},
    {design::AppModule::applications, detail::leftovers, detail::applications, "apps · leftovers to remove"},
    {design::AppModule::heapwise, detail::heapwise, detail::heapwise, "of clutter found"},
}};

} // namespace kestrova::app::OmnisweepTiles
