/*
 * Keeps compiled statements for reuse, keyed by their exact SQL text: prepare() moves one out of
 * the cache into a lease, and the lease's destructor hands it back through giveBack(). A lease
 * must therefore end before its connection does.
 */
#include "database/Connection.h"

namespace kestrova {

StatementLease::StatementLease(Connection& owner, std::string sql, std::unique_ptr<SQLite::Statement> statement)
    : owner_(&owner), sql_(std::move(sql)), statement_(std::move(statement)) {}

StatementLease::~StatementLease() {
    // A lease that was moved from holds no statement, so only the last holder gives it back.
    if (statement_)
        owner_->giveBack(std::move(sql_), std::move(statement_));
}

Connection::Connection(std::unique_ptr<SQLite::Database> database) : database_(std::move(database)) {}

// Cached statements must be finalised before the database handle closes.
Connection::~Connection() { cache_.clear(); }

StatementLease Connection::prepare(std::string_view sql) {
    std::string key(sql);
    // An entry stays in the map with an empty list while its statements are out, so a nested call
    // with the same text compiles its own.
    if (auto found = cache_.find(key); found != cache_.end() && !found->second.empty()) {
        auto statement = std::move(found->second.back());
        found->second.pop_back();
        return StatementLease(*this, std::move(key), std::move(statement));
    }
    auto statement = std::make_unique<SQLite::Statement>(*database_, key);
    return StatementLease(*this, std::move(key), std::move(statement));
}

void Connection::giveBack(std::string sql, std::unique_ptr<SQLite::Statement> statement) {
    // A failed reset only repeats the statement's last error; the statement itself stays usable.
    statement->tryReset();
    // This runs inside the lease's destructor, where an escaping exception would end the program;
    // a statement that cannot be cleared is dropped instead of cached with old arguments.
    try {
        statement->clearBindings();
    } catch (const SQLite::Exception&) {
        return;
    }
    auto& spares = cache_[std::move(sql)];
    // With four spares already held for this text, a fifth is finalised on return.
    if (spares.size() < 4)
        spares.push_back(std::move(statement));
}

void Connection::executeScript(const std::string& script) { database_->exec(script); }

} // namespace kestrova
