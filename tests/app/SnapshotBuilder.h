// Snapshots built in memory for the list-model tests, and a watch that turns every complaint of
// Qt's model tester into a test failure.
#pragma once

#include "models/SessionSnapshot.h"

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

// Attaches Qt's model tester and fails the running test on each of its complaints.
class ModelWatch {
public:
    explicit ModelWatch(QAbstractItemModel* model) {
        previous_ = qInstallMessageHandler(&ModelWatch::handle);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~ModelWatch() {
        tester_.reset();
        qInstallMessageHandler(previous_);
    }
    ModelWatch(const ModelWatch&) = delete;
    ModelWatch& operator=(const ModelWatch&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        bool fromTester = (context.category && std::string_view(context.category) == "qt.modeltest") ||
                          message.startsWith(QLatin1String("FAIL!"));
        if (type != QtDebugMsg && type != QtInfoMsg && fromTester)
            ADD_FAILURE() << message.toStdString();
    }

    QtMessageHandler previous_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

} // namespace kestrova::app::test
