// Inserting findings through the record codec against the same insert written directly on the
// sqlite3 C API, in the same run. Judged by the ratio codec time / direct time (goal: <= 1.3).
#include "database/AppDatabase.h"
#include "models/Finding.h"
#include "models/ScanSession.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <vector>

using namespace kestrova;

namespace {

// Each benchmark builds its own fixture of prepared findings, then times a write that inserts all
// of them, either record by record through the connection or through one hand-bound statement.
// Both leave their seconds in globals that main turns into a ratio once the runs are over. The row
// count sizes the data and is also the numerator of each printed rate, so the two stay in step.
constexpr int rowCount = 100'000;

std::vector<Finding> makeFindings(const std::string& sessionId) {
    std::vector<Finding> findings;
    findings.reserve(rowCount);
    auto now = std::chrono::system_clock::now();
    for (int i = 0; i < rowCount; ++i) {
        // Sizes cycle through 97 values: row 0 gets 4096, row 96 gets 397312, and row 97 starts
        // again at 4096. Path and the number after the size differ on every row, while all rows
        // share one timestamp.
        Finding finding(sessionId, std::nullopt, FindingCategory::systemJunk,
                        "/home/user/.cache/app" + std::to_string(i) + "/cache.db", "cache.db",
                        std::string("file"), 4096 * (i % 97 + 1), 100000 + i, now, now, std::nullopt, true,
                        Finding::SelectionReason::smart, false);
        finding.metadata = R"({"reason":""})";
        findings.push_back(std::move(finding));
    }
    return findings;
}

// Built before the timed loop, so creating the database and the findings is not measured. The
// session is inserted first because every finding carries its id.
struct Fixture {
    std::shared_ptr<AppDatabase> database = AppDatabase::inMemory();
    ScanSession session{Module::cleanup, std::nullopt, true};
    std::vector<Finding> findings;

    Fixture() {
        database->write({}, [&](Connection& db) { db.insert(session); });
        findings = makeFindings(session.id);
    }
    // Only the findings go; the session row stays for the next round, which inserts the same
    // findings with the same ids again.
    void clear() {
        database->write({}, [&](Connection& db) { db.execute("DELETE FROM finding"); });
    }
};

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay alive and
// unchanged until the parameter is bound again or the statement is finalized.
void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}
// An absent value must be bound as null explicitly: bindings survive sqlite3_reset, so skipping it
// would leave the previous row's text in place.
void bindOptionalText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
    if (text)
        bindText(statement, index, *text);
    else
        sqlite3_bind_null(statement, index);
}

// The statement is prepared once and reused for every row. Parameter numbers start at 1 and follow
// the column list, so a change to the columns must also change the placeholders and the indexes
// below.
void directInsert(sqlite3* handle, const std::vector<Finding>& findings) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        handle,
        "INSERT INTO finding (id, session_id, group_id, category, path, display_name, kind, bytes, "
        "inode, mtime, last_accessed_at, created_at_fs, selected, selection_reason, locked, "
        "keep_suggested, needs_helper, metadata, created_at) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &statement, nullptr);
    for (const auto& f : findings) {
        bindText(statement, 1, f.id);
        bindText(statement, 2, f.sessionId);
        bindOptionalText(statement, 3, f.groupId);
        // Length -1 makes SQLite read up to the terminating zero, so rawValue has to yield
        // zero-terminated text that outlives the step.
        sqlite3_bind_text(statement, 4, rawValue(f.category).data(), -1, SQLITE_STATIC);
        bindText(statement, 5, f.path);
        bindText(statement, 6, f.displayName);
        bindOptionalText(statement, 7, f.kind);
        sqlite3_bind_int64(statement, 8, f.bytes);
        if (f.inode)
            sqlite3_bind_int64(statement, 9, *f.inode);
        else
            sqlite3_bind_null(statement, 9);
        bindOptionalText(statement, 10, f.mtime);
        bindOptionalText(statement, 11, f.lastAccessedAt);
        bindOptionalText(statement, 12, f.createdAtFs);
        sqlite3_bind_int(statement, 13, f.selected);
        sqlite3_bind_text(statement, 14, rawValue(f.selectionReason).data(), -1, SQLITE_STATIC);
        sqlite3_bind_int(statement, 15, f.locked);
        sqlite3_bind_int(statement, 16, f.keepSuggested);
        sqlite3_bind_int(statement, 17, f.needsHelper);
        bindText(statement, 18, f.metadata);
        bindText(statement, 19, f.createdAt);
        sqlite3_step(statement);
        // Makes the statement ready to be bound and stepped again for the next finding.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
}

// Zero means that benchmark did not run, for example because a filter on the command line left it
// out.
double codecSeconds = 0, directSeconds = 0;

// Times one write transaction of every finding through `insertAll`, emptying the table between rounds.
template <class InsertAll> void timeInserts(benchmark::State& state, double& seconds, InsertAll insertAll) {
    Fixture fixture;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fixture.database->write({}, [&](Connection& db) { insertAll(db, fixture.findings); });
        // Overwritten each round, so the last round's time is what main prints. The clock is read
        // before the table is emptied.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Keeps the deletion out of the library's own timing as well.
        state.PauseTiming();
        fixture.clear();
        state.ResumeTiming();
    }
    // The library multiplies the count by the iterations before dividing by time: five rounds
    // count as 500,000 rows.
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CodecInsert(benchmark::State& state) {
    timeInserts(state, codecSeconds, [](Connection& db, const std::vector<Finding>& findings) {
        for (const auto& finding : findings)
            db.insert(finding);
    });
}

void BM_DirectInsert(benchmark::State& state) {
    timeInserts(state, directSeconds, [](Connection& db, const std::vector<Finding>& findings) {
        // Uses the raw handle of the connection the write hands over, so both variants insert
        // inside the same kind of transaction.
        directInsert(db.database().getHandle(), findings);
    });
}

BENCHMARK(BM_CodecInsert)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DirectInsert)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both times are needed for the ratio. With 0.50 s for the codec and 0.40 s direct, it prints
    // 200000 and 250000 rows/s and a ratio of 1.25. The goal is only printed; the exit code does
    // not depend on it.
    if (codecSeconds > 0 && directSeconds > 0)
        std::printf("codec %.0f rows/s, direct %.0f rows/s, ratio codec/direct time %.2f (goal <= 1.30)\n",
                    rowCount / codecSeconds, rowCount / directSeconds, codecSeconds / directSeconds);
    return 0;
}
