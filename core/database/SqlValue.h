// How a field of a record, or an argument of a statement, crosses into SQLite and back: text,
// integers, flags, reals, stored enumerations and their optional forms. Reading is strict: a
// NULL in a required column or an unknown enumeration text is a decoding error.
#pragma once

#include "Error.h"
#include "database/EnumText.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrova {

class DecodeError : public Error {
public:
    using Error::Error;
};

namespace sql {

inline void bind(SQLite::Statement& statement, int index, std::nullptr_t) { statement.bind(index); }
// Strings owned by the caller outlive the statement's step, so they are bound without a copy.
inline void bind(SQLite::Statement& statement, int index, const std::string& value) {
    statement.bindNoCopy(index, value);
}
inline void bind(SQLite::Statement& statement, int index, std::string_view value) {
    statement.bind(index, std::string(value));
}
inline void bind(SQLite::Statement& statement, int index, const char* value) { statement.bind(index, value); }
inline void bind(SQLite::Statement& statement, int index, bool value) { statement.bind(index, value ? 1 : 0); }
inline void bind(SQLite::Statement& statement, int index, double value) { statement.bind(index, value); }
template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void bind(SQLite::Statement& statement, int index, I value) {
    statement.bind(index, static_cast<int64_t>(value));
}
template <StoredEnum E> void bind(SQLite::Statement& statement, int index, E value) {
    // The stored texts are static, so no copy is needed.
    statement.bindNoCopy(index, rawValue(value).data());
}
template <class T> void bind(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value)
        bind(statement, index, *value);
    else
        statement.bind(index);
}

template <class... Args> void bindAll(SQLite::Statement& statement, const Args&... args) {
    int index = 0;
    (bind(statement, ++index, args), ...);
}

// Reads one column into a field of type T; `name` only names the column in errors.
template <class T> struct Reader;

template <class T> T read(const SQLite::Column& column, std::string_view name) {
    return Reader<T>::read(column, name);
}

[[noreturn]] void failNull(std::string_view name);
[[noreturn]] void failEnum(std::string_view name, std::string_view text);

template <> struct Reader<std::string> {
    static std::string read(const SQLite::Column& column, std::string_view name) {
        if (column.isNull())
            failNull(name);
        return std::string(static_cast<const char*>(column.getBlob()), static_cast<size_t>(column.getBytes()));
    }
};
template <> struct Reader<int64_t> {
    static int64_t read(const SQLite::Column& column, std::string_view name) {
        if (column.isNull())
            failNull(name);
        return column.getInt64();
    }
};
template <> struct Reader<bool> {
    static bool read(const SQLite::Column& column, std::string_view name) {
        if (column.isNull())
            failNull(name);
        return column.getInt64() != 0;
    }
};
template <> struct Reader<double> {
    static double read(const SQLite::Column& column, std::string_view name) {
        if (column.isNull())
            failNull(name);
        return column.getDouble();
    }
};
template <StoredEnum E> struct Reader<E> {
    static E read(const SQLite::Column& column, std::string_view name) {
        if (column.isNull())
            failNull(name);
        std::string_view text(static_cast<const char*>(column.getBlob()), static_cast<size_t>(column.getBytes()));
        auto value = fromRawValue<E>(text);
        if (!value)
            failEnum(name, text);
        return *value;
    }
};
template <class T> struct Reader<std::optional<T>> {
    static std::optional<T> read(const SQLite::Column& column, std::string_view name) {
        if (column.isNull())
            return std::nullopt;
        return Reader<T>::read(column, name);
    }
};

} // namespace sql
} // namespace kestrova
