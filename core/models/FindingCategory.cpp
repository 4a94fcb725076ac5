/*
 * Answers a category's user-facing title and owning module from one constant table, indexed by the
 * enumerator's numeric value.
 */
#include "models/FindingCategory.h"

namespace kestrova {
namespace {

struct CategoryFacts {
    std::string_view title;
    Module module;
};

// Rows stand in the order FindingCategory declares: malware has value 4 and so reads row 4,
// Malware under protection. A category added to the enum needs its row at the same position, or
// those after it take a neighbour's title and module.
constexpr std::array<CategoryFacts, 18> facts{{
    {"System Junk", Module::cleanup},
    {"Mail Attachments", Module::cleanup},
    {"Trash Bins", Module::cleanup},
    {"AI Clutter", Module::cleanup},
    {"Malware", Module::protection},
    {"Privacy", Module::protection},
    {"App Permissions", Module::protection},
    {"Maintenance Tasks", Module::performance},
    {"Login Items", Module::performance},
    {"Background Items", Module::performance},
    {"Applications", Module::applications},
    {"App Leftovers", Module::applications},
    {"Updates", Module::applications},
    {"Large & Old Files", Module::clutter},
    {"Duplicates", Module::clutter},
    {"Similar Images", Module::clutter},
    {"Downloads", Module::clutter},
    {"Orbiscope", Module::orbiscope},
}};

} // namespace

std::string_view title(FindingCategory category) { return facts[static_cast<size_t>(category)].title; }

Module owningModule(FindingCategory category) { return facts[static_cast<size_t>(category)].module; }

} // namespace kestrova
