// The failures of the malware-definitions feature, each with the text the user is shown.
#pragma once

#include "Error.h"

#include <string>

namespace kestrova {

class DefinitionsError : public Error {
public:
    enum class Kind { badResponse, notConfigured, offline };

    static constexpr const char* badResponsePrefix = "The definitions file could not be read: ";
    static constexpr const char* notConfiguredText =
        "This build has no definitions URL; only the built-in test signature is active.";
    static constexpr const char* offlineText =
        "Couldn't reach the definitions server. The last downloaded definitions stay in use.";

    // The feed answered with something that is not a valid pack; `reason` says what is wrong.
    static DefinitionsError badResponse(std::string reason) { return {Kind::badResponse, std::move(reason)}; }
    static DefinitionsError notConfigured() { return {Kind::notConfigured, {}}; }
    static DefinitionsError offline() { return {Kind::offline, {}}; }

    Kind kind() const { return kind_; }
    // The decoder's text of a bad response; empty for the other kinds.
    const std::string& payload() const { return payload_; }

    bool operator==(const DefinitionsError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    DefinitionsError(Kind kind, std::string payload)
        : Error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

    static std::string describe(Kind kind, const std::string& payload) {
        switch (kind) {
        case Kind::badResponse:
            return badResponsePrefix + payload;
        case Kind::notConfigured:
            return notConfiguredText;
        case Kind::offline:
            break;
        }
        return offlineText;
    }

    Kind kind_;
    std::string payload_;
};

} // namespace kestrova
