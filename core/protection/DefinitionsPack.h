// The signature pack as the definitions feed serves it: a version label, where it comes from and
// the list of SHA-256 signatures. Decoding is all or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

struct DefinitionsPack {
    struct Entry {
        std::string sha256;
        std::string signature;
        std::optional<std::string> fileType;
        std::optional<std::string> firstSeen;

        bool operator==(const Entry&) const = default;
    };

    std::string version;
    // Read so a document without it is refused; never stored or interpreted.
    std::string generatedAt;
    std::string source;
    std::vector<Entry> entries;

    bool operator==(const DefinitionsPack&) const = default;

    // Decodes one feed document. Every text field must be a JSON string; a missing required key,
    // a null or a value of another type anywhere rejects the whole document, as does a pack that
    // claims the built-in source. Unknown keys are ignored. Throws DefinitionsError::badResponse.
    static DefinitionsPack decode(std::string_view json);

    // Throws DefinitionsError::badResponse for a pack no feed may deliver: one whose source is the
    // built-in one, whose rows would then outlive every later update.
    static void checkSource(const DefinitionsPack& pack);
};

} // namespace kestrova
