/*
 * Answers from its public fields, read afresh at each call, so they may change between fetches.
 */
#include "protection/MockDefinitionsClient.h"

#include "platform/Clock.h"

namespace kestrova {

DefinitionsPack MockDefinitionsClient::fetch(std::stop_token, const std::string&) const {
    if (error)
        throw *error;
    if (pack)
        return *pack;
    return {mockLabel, Clock::now(), mockLabel, {}};
}

} // namespace kestrova
