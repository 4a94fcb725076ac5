// Type identifiers for file name extensions, with the families each type belongs to, so files can
// be told apart as images, video, archives and so on. One fixed table; an extension it does not
// know has no type.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kestrova {

struct UniformType {
    std::string_view identifier;
    // Every type this one conforms to, directly or through others.
    std::span<const std::string_view> parents;

    // True for the type itself and for every type it conforms to.
    bool conforms(std::string_view other) const;
    bool operator==(const UniformType& other) const { return identifier == other.identifier; }
};

namespace UniformTypes {

inline constexpr std::string_view data = "public.data";
inline constexpr std::string_view diskImage = "public.disk-image";
inline constexpr std::string_view installerPackage = "com.apple.installer-package-archive";
inline constexpr std::string_view archive = "public.archive";
inline constexpr std::string_view image = "public.image";
inline constexpr std::string_view movie = "public.movie";
inline constexpr std::string_view video = "public.video";
inline constexpr std::string_view audio = "public.audio";
inline constexpr std::string_view text = "public.text";
inline constexpr std::string_view pdf = "com.adobe.pdf";
inline constexpr std::string_view presentation = "public.presentation";
inline constexpr std::string_view spreadsheet = "public.spreadsheet";
inline constexpr std::string_view compositeContent = "public.composite-content";
inline constexpr std::string_view sourceCode = "public.source-code";

// The type of files with this extension (compared without regard to case); nothing for an empty
// or unknown extension. Every type in the table conforms to `data`.
std::optional<UniformType> forExtension(std::string_view extension);
// The type with this identifier, when the table has it.
std::optional<UniformType> withIdentifier(std::string_view identifier);

} // namespace UniformTypes
} // namespace kestrova
