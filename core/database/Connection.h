// One SQLite connection as the rest of the program sees it inside a read or write: raw SQL with
// bound arguments, cached prepared statements, and the generic record operations over each
// record's column declaration (insert, update, save, fetch, delete).
#pragma once

#include "database/Record.h"
#include "database/SqlValue.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova {

enum class Conflict { abort, ignore, replace };

class Connection;

// A prepared statement borrowed from the connection's cache; reset and returned when it ends, so
// a statement is never shared by two callers that are both stepping it.
class StatementLease {
public:
    StatementLease(Connection& owner, std::string sql, std::unique_ptr<SQLite::Statement> statement);
    StatementLease(StatementLease&&) noexcept = default;
    StatementLease& operator=(StatementLease&&) = delete;
    ~StatementLease();

    SQLite::Statement& operator*() { return *statement_; }
    SQLite::Statement* operator->() { return statement_.get(); }

private:
    Connection* owner_;
    std::string sql_;
    std::unique_ptr<SQLite::Statement> statement_;
};

class Connection {
public:
    explicit Connection(std::unique_ptr<SQLite::Database> database);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLite::Database& database() { return *database_; }

    StatementLease prepare(std::string_view sql);

    // Runs a script of several statements without arguments.
    void executeScript(const std::string& script);

    // Runs one statement with bound arguments; returns the number of changed rows.
    template <class... Args> int64_t execute(std::string_view sql, const Args&... args) {
        auto statement = prepare(sql);
        sql::bindAll(*statement, args...);
        while (statement->executeStep()) {
        }
        return database_->getChanges();
    }

    // Calls onRow(const SQLite::Statement&) for every result row.
    template <class OnRow, class... Args>
    void each(std::string_view sql, OnRow&& onRow, const Args&... args) {
        auto statement = prepare(sql);
        sql::bindAll(*statement, args...);
        while (statement->executeStep())
            onRow(static_cast<const SQLite::Statement&>(*statement));
    }

    // The first column of the first row, or nothing when there is no row.
    template <class T, class... Args> std::optional<T> scalar(std::string_view sql, const Args&... args) {
        auto statement = prepare(sql);
        sql::bindAll(*statement, args...);
        if (!statement->executeStep())
            return std::nullopt;
        return sql::read<T>(statement->getColumn(0), "0");
    }

    // Every row's first column.
    template <class T, class... Args> std::vector<T> column(std::string_view sql, const Args&... args) {
        std::vector<T> values;
        each(
            sql, [&](const SQLite::Statement& row) { values.push_back(sql::read<T>(row.getColumn(0), "0")); },
            args...);
        return values;
    }

    template <Record R> void insert(R& record, Conflict conflict = Conflict::abort);
    template <Record R>
    void insert(const R& record, Conflict conflict = Conflict::abort) requires(!TakesRowId<R>);
    // Writes every column of the row with the record's key; false when there is no such row.
    template <Record R> bool update(const R& record);
    // Update, or insert when there is no row with the record's key.
    template <Record R> void save(R& record);
    template <Record R, class Key> std::optional<R> fetchOne(const Key& key);
    // `clause` follows "SELECT columns FROM table", e.g. "WHERE session_id = ? ORDER BY bytes DESC".
    template <Record R, class... Args>
    std::vector<R> fetchAll(std::string_view clause = {}, const Args&... args);
    template <Record R, class Key> bool deleteOne(const Key& key);

    // Decodes the current row of a statement whose columns are R's columns in order.
    template <Record R> static R decode(const SQLite::Statement& row);

    int64_t lastInsertRowId() const { return database_->getLastInsertRowid(); }

private:
    friend class StatementLease;
    void giveBack(std::string sql, std::unique_ptr<SQLite::Statement> statement);

    std::unique_ptr<SQLite::Database> database_;
    std::unordered_map<std::string, std::vector<std::unique_ptr<SQLite::Statement>>> cache_;
};

// ---- record codec ---------------------------------------------------------------------------

namespace codec {

template <Record R> constexpr size_t columnCount() {
    return std::tuple_size_v<decltype(R::columns())>;
}

template <Record R> std::string_view keyName() {
    return std::get<0>(R::columns()).name;
}

template <Record R> const std::string& columnList() {
    static const std::string text = [] {
        std::string list;
        std::apply(
            [&](const auto&... columns) {
                ((list += (list.empty() ? "" : ", "), list += columns.name), ...);
            },
            R::columns());
        return list;
    }();
    return text;
}

template <Record R> std::string insertSql(Conflict conflict) {
    std::string placeholders;
    for (size_t i = 0; i < columnCount<R>(); ++i)
        placeholders += i ? ", ?" : "?";
    std::string verb = conflict == Conflict::ignore    ? "INSERT OR IGNORE"
                       : conflict == Conflict::replace ? "INSERT OR REPLACE"
                                                       : "INSERT";
    return verb + " INTO " + std::string(R::databaseTableName) + " (" + columnList<R>() + ") VALUES (" +
           placeholders + ")";
}

template <Record R> const std::string& cachedInsertSql(Conflict conflict) {
    static const std::string abort = insertSql<R>(Conflict::abort);
    static const std::string ignore = insertSql<R>(Conflict::ignore);
    static const std::string replace = insertSql<R>(Conflict::replace);
    return conflict == Conflict::ignore ? ignore : conflict == Conflict::replace ? replace : abort;
}

template <Record R> const std::string& updateSql() {
    static const std::string text = [] {
        std::string sets;
        size_t index = 0;
        std::apply(
            [&](const auto&... columns) {
                ((index++ == 0
                      ? void()
                      : void((sets += (sets.empty() ? "" : ", "), sets += columns.name, sets += " = ?"))),
                 ...);
            },
            R::columns());
        return "UPDATE " + std::string(R::databaseTableName) + " SET " + sets + " WHERE " +
               std::string(keyName<R>()) + " = ?";
    }();
    return text;
}

template <Record R> const std::string& selectSql() {
    static const std::string text =
        "SELECT " + columnList<R>() + " FROM " + std::string(R::databaseTableName);
    return text;
}

template <Record R> void bindColumns(SQLite::Statement& statement, const R& record, int firstIndex) {
    int index = firstIndex;
    std::apply(
        [&](const auto&... columns) { (sql::bind(statement, index++, record.*(columns.member)), ...); },
        R::columns());
}

} // namespace codec

// Inserts many records of one type inside one transaction through one prepared statement, so a
// bulk write neither looks the statement up nor builds its text once per row.
template <Record R> class RecordInserter {
public:
    explicit RecordInserter(Connection& connection, Conflict conflict = Conflict::abort)
        : statement_(connection.prepare(codec::cachedInsertSql<R>(conflict))) {}

    void insert(const R& record) {
        codec::bindColumns(*statement_, record, 1);
        statement_->exec();
        statement_->reset();
    }

private:
    StatementLease statement_;
};

template <Record R> R Connection::decode(const SQLite::Statement& row) {
    R record{};
    int index = 0;
    std::apply(
        [&](const auto&... columns) {
            ((record.*(columns.member) = sql::read<typename std::decay_t<decltype(columns)>::Type>(
                  row.getColumn(index++), columns.name)),
             ...);
        },
        R::columns());
    return record;
}

template <Record R> void Connection::insert(R& record, Conflict conflict) {
    auto statement = prepare(codec::cachedInsertSql<R>(conflict));
    codec::bindColumns(*statement, record, 1);
    statement->exec();
    if constexpr (TakesRowId<R>) {
        if (database_->getChanges() > 0)
            record.didInsert(database_->getLastInsertRowid());
    }
}

template <Record R> void Connection::insert(const R& record, Conflict conflict) requires(!TakesRowId<R>) {
    auto statement = prepare(codec::cachedInsertSql<R>(conflict));
    codec::bindColumns(*statement, record, 1);
    statement->exec();
}

template <Record R> bool Connection::update(const R& record) {
    auto statement = prepare(codec::updateSql<R>());
    int index = 0;
    std::apply(
        [&](const auto&... columns) {
            ((index == 0 ? void(++index) : sql::bind(*statement, index++, record.*(columns.member))), ...);
        },
        R::columns());
    sql::bind(*statement, index, record.*(std::get<0>(R::columns()).member));
    statement->exec();
    return database_->getChanges() > 0;
}

template <Record R> void Connection::save(R& record) {
    if (!update(record))
        insert(record);
}

template <Record R, class Key> std::optional<R> Connection::fetchOne(const Key& key) {
    auto statement = prepare(codec::selectSql<R>() + " WHERE " + std::string(codec::keyName<R>()) + " = ?");
    sql::bind(*statement, 1, key);
    if (!statement->executeStep())
        return std::nullopt;
    return decode<R>(*statement);
}

template <Record R, class... Args>
std::vector<R> Connection::fetchAll(std::string_view clause, const Args&... args) {
    std::string text = codec::selectSql<R>();
    if (!clause.empty()) {
        text += ' ';
        text += clause;
    }
    std::vector<R> records;
    each(
        text, [&](const SQLite::Statement& row) { records.push_back(decode<R>(row)); }, args...);
    return records;
}

template <Record R, class Key> bool Connection::deleteOne(const Key& key) {
    return execute("DELETE FROM " + std::string(R::databaseTableName) + " WHERE " +
                       std::string(codec::keyName<R>()) + " = ?",
                   key) > 0;
}

} // namespace kestrova
