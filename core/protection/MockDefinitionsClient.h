// A definitions client without network for the scripted runs and tests: it answers with the pack
// or error it was given, or else an empty pack labelled "mock".
#pragma once

#include "protection/DefinitionsClient.h"
#include "protection/DefinitionsError.h"

#include <optional>

namespace kestrova {

class MockDefinitionsClient : public DefinitionsClient {
public:
    static constexpr const char* mockLabel = "mock";

    std::optional<DefinitionsPack> pack;
    std::optional<DefinitionsError> error;

    explicit MockDefinitionsClient(std::optional<DefinitionsPack> pack_ = std::nullopt,
                                   std::optional<DefinitionsError> error_ = std::nullopt)
        : pack(std::move(pack_)), error(std::move(error_)) {}

    // The error wins over the pack; the URL is not looked at.
    DefinitionsPack fetch(std::stop_token stop, const std::string& url) const override;
};

} // namespace kestrova
