// The record codec's declaration side: a record names its table and lists its columns once, each
// a column name and the member it maps to, in the record's field order. The first column is the
// key by which single rows are fetched, updated and deleted.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

namespace kestrova {

template <class R, class T> struct Column {
    using Record = R;
    using Type = T;
    std::string_view name;
    T R::*member;
};

template <class R, class T> constexpr Column<R, T> column(std::string_view name, T R::*member) {
    return {name, member};
}

// A record type: `static constexpr std::string_view databaseTableName` and
// `static constexpr auto columns()` returning a tuple of Column.
template <class R>
concept Record = requires {
    { R::databaseTableName } -> std::convertible_to<std::string_view>;
    R::columns();
};

// Records whose key the database assigns (INTEGER PRIMARY KEY) take it back after the insert.
template <class R>
concept TakesRowId = requires(R& record, int64_t rowId) { record.didInsert(rowId); };

} // namespace kestrova
