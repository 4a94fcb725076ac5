// Stored enumerations: each enumeration lists its stored texts once, in declaration order, and
// every conversion in both directions goes through that one table.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova {

// Specialised per enumeration with `static constexpr std::array<std::string_view, N> texts`,
// indexed by the enumerator's value (enumerators are 0, 1, 2, ... in declaration order).
template <class E> struct EnumTexts;

template <class E>
concept StoredEnum = requires { EnumTexts<E>::texts; };

template <StoredEnum E> constexpr std::string_view rawValue(E value) {
    return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match against the stored texts; anything else is no value.
template <StoredEnum E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& texts = EnumTexts<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text)
            return static_cast<E>(i);
    return std::nullopt;
}

template <StoredEnum E> constexpr auto allCases() {
    std::array<E, EnumTexts<E>::texts.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

} // namespace kestrova
