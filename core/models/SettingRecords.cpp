// Constructors of the ignore-rule and setting records.
#include "platform/Clock.h"
#include "platform/RealFolders.h"
#include "models/IgnoreRule.h"
#include "models/Setting.h"

namespace kestrova {

// Here kind and value are the members, since the parameters have been moved from; they must be
// declared before leadsTo in IgnoreRule. Only a "path" rule is asked where its value leads.
IgnoreRule::IgnoreRule(std::string module_, std::string kind_, std::string value_, std::string addedFrom_)
    : id(newID()), module(std::move(module_)), kind(std::move(kind_)), value(std::move(value_)),
      addedFrom(std::move(addedFrom_)), createdAt(Clock::now()),
      leadsTo(kind == "path" ? RealFolders::leadsElsewhere(value) : std::nullopt) {}

Setting::Setting(std::string key_, std::string value_)
    : key(std::move(key_)), value(std::move(value_)), updatedAt(Clock::now()) {}

} // namespace kestrova
