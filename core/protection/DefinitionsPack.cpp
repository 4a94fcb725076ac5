/*
 * Turns feed text into a DefinitionsPack, or throws DefinitionsError::badResponse. Failures raised
 * by the JSON library are caught in one place and rethrown as that error, while explicit shape
 * tests give plainer reasons. The source rule is a function of its own because
 * DefinitionsService::apply runs it again before installing.
 */
#include "protection/DefinitionsPack.h"

#include "models/MalwareDefinition.h"
#include "protection/DefinitionsError.h"

#include <nlohmann/json.hpp>

namespace kestrova {
namespace {

using nlohmann::json;

std::string requiredText(const json& object, const char* key) {
    // A missing key and a value that is not a string both throw exceptions derived from
    // json::exception, which decode converts.
    return object.at(key).get<std::string>();
}

std::optional<std::string> optionalText(const json& object, const char* key) {
    auto found = object.find(key);
    // Null counts as absent here; any other value that is not a string still throws.
    if (found == object.end() || found->is_null())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

DefinitionsPack DefinitionsPack::decode(std::string_view text) {
    DefinitionsPack pack;
    try {
        auto document = json::parse(text);
        if (!document.is_object())
            throw DefinitionsError::badResponse(std::string("the document is ") + document.type_name() +
                                                ", not an object");
        pack.version = requiredText(document, "version");
        pack.generatedAt = requiredText(document, "generated_at");
        pack.source = requiredText(document, "source");
        const auto& entries = document.at("entries");
        // Tested explicitly because the loop would also accept an object and walk its values.
        if (!entries.is_array())
            throw DefinitionsError::badResponse(std::string("\"entries\" is ") + entries.type_name() +
                                                ", not an array");
        pack.entries.reserve(entries.size());
        for (const auto& item : entries) {
            if (!item.is_object())
                throw DefinitionsError::badResponse(std::string("an entry is ") + item.type_name() +
                                                    ", not an object");
            // The order must follow the members of Entry: swapping two strings would still
            // compile. The digest's length is not examined here; apply skips entries of the wrong
            // length.
            pack.entries.push_back({requiredText(item, "sha256"), requiredText(item, "signature"),
                                    optionalText(item, "file_type"), optionalText(item, "first_seen")});
        }
    } catch (const json::exception& error) {
        throw DefinitionsError::badResponse(error.what());
    }
    checkSource(pack);
    return pack;
}

void DefinitionsPack::checkSource(const DefinitionsPack& pack) {
    if (pack.source == MalwareDefinition::builtInSource)
        throw DefinitionsError::badResponse("the source \"" + pack.source + "\" is reserved for the program");
}

} // namespace kestrova
