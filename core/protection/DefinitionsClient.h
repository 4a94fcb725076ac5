// Fetches one signature pack from the definitions feed. The program uses the HTTPS client; the
// scripted runs use the mock, which needs no network.
#pragma once

#include "protection/DefinitionsPack.h"

#include <stop_token>
#include <string>

namespace kestrova {

class DefinitionsClient {
public:
    virtual ~DefinitionsClient() = default;
    // Blocking. A stop requested while it runs ends the transfer as offline.
    virtual DefinitionsPack fetch(std::stop_token stop, const std::string& url) const = 0;
};

} // namespace kestrova
