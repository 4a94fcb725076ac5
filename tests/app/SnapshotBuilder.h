// Snapshots and finished runs built in memory for the list-model and screen-text tests, and a watch that
// turns every complaint of Qt's model tester into a test failure.
#pragma once

#include "models/CleanupRun.h"
#include "models/SessionSnapshot.h"
#include "state/RunPart.h"

#include <QAbstractItemModelTester>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrova::app::test {

// Findings are named by short ids ("a", "b", ...) so expectations read as lists of letters.
struct SnapshotBuilder {
    explicit SnapshotBuilder(std::string sessionId = "session") {
        snapshot.session.id = std::move(sessionId);
    }

    SnapshotBuilder& group(std::string id, FindingCategory category, int64_t totalBytes = 0,
                           int64_t items = 0) {
        FindingGroup g;
        g.id = g.name = std::move(id);
        g.sessionId = snapshot.session.id;
        g.category = category;
        g.totalBytes = totalBytes;
        g.itemCount = items;
        g.sortOrder = static_cast<int64_t>(snapshot.groups.size());
        snapshot.groups.push_back(std::move(g));
        return *this;
    }

    SnapshotBuilder& finding(std::string id, int64_t bytes, bool selected = false,
                             FindingCategory category = FindingCategory::systemJunk,
                             std::optional<std::string> groupId = std::nullopt) {
        Finding f;
        f.id = std::move(id);
        f.sessionId = snapshot.session.id;
        f.groupId = std::move(groupId);
        f.category = category;
        f.path = "/home/user/" + f.id;
        f.displayName = f.id;
        f.bytes = bytes;
        f.selected = selected;
        f.selectionReason = selected ? Finding::SelectionReason::manual : Finding::SelectionReason::none;
        snapshot.findings.push_back(std::move(f));
        return *this;
    }

    std::shared_ptr<const SessionSnapshot> build() const {
        return std::make_shared<const SessionSnapshot>(snapshot);
    }

    SessionSnapshot snapshot;
};

// A finished clean run of a session as the done views read it.
inline CleanupRun runOf(CleanupRun::Policy policy, CleanupRun::Status status, int64_t bytes, int64_t removed,
                        int64_t failed = 0, int64_t skipped = 0) {
    CleanupRun run("session", {}, CleanupRun::Action::clean, policy);
    run.status = status;
    run.bytesFreed = bytes;
    run.itemsRemoved = removed;
    run.itemsFailed = failed;
    run.itemsSkipped = skipped;
    return run;
}

// A line of a run's breakdown whose items went to the Trash, as the store makes it.
inline RunPart trashedPart(std::string label, int64_t items, int64_t bytes) {
    RunPart part{std::move(label), items, bytes};
    part.toTrash = true;
    return part;
}

// Attaches Qt's model tester and fails the running test on each of its complaints, and on a row
// count that moved without a signal saying so (the tester does not follow that through a layout
// change).
class ModelWatch {
public:
    explicit ModelWatch(QAbstractItemModel* model) : model_(model), tally_(model->rowCount()) {
        previous_ = qInstallMessageHandler(&ModelWatch::handle);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &context_,
                         [this](const QModelIndex&, int first, int last) { settle(last - first + 1); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &context_,
                         [this](const QModelIndex&, int first, int last) { settle(first - last - 1); });
        QObject::connect(model, &QAbstractItemModel::modelReset, &context_,
                         [this] { tally_ = model_->rowCount(); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &context_, [this] { settle(0); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &context_, [this] { settle(0); });
    }
    ~ModelWatch() {
        tester_.reset();
        qInstallMessageHandler(previous_);
    }
    ModelWatch(const ModelWatch&) = delete;
    ModelWatch& operator=(const ModelWatch&) = delete;

private:
    void settle(int delta) {
        tally_ += delta;
        if (model_->rowCount() != tally_)
            ADD_FAILURE() << "the model holds " << model_->rowCount() << " rows, its signals account for "
                          << tally_;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        bool fromTester = (context.category && std::string_view(context.category) == "qt.modeltest") ||
                          message.startsWith(QLatin1String("FAIL!"));
        if (type != QtDebugMsg && type != QtInfoMsg && fromTester)
            ADD_FAILURE() << message.toStdString();
    }

    QAbstractItemModel* model_;
    int tally_;
    QObject context_;
    QtMessageHandler previous_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace kestrova::app::test
