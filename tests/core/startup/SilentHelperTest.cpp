// The services over the real helper client: a socket nobody serves ends as "failed" rows carrying
// the client's text; a helper that takes the request but never answers may have acted on it, and
// the rows say so.
#include "ServiceFixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::test;

namespace {

// Listens but never accepts: a connection is queued, the request is sent, no reply ever comes.
class SilentHelperSocket {
public:
    explicit SilentHelperSocket(const std::filesystem::path& path) {
        // SOCK_CLOEXEC keeps the descriptor out of programs started meanwhile, which could
        // otherwise hold the socket open after the destructor.
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array: snprintf stops at its end and still writes the closing
        // zero.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // The kernel lets a client connect as soon as listen has set up the queue, without an
        // accept. ADD_FAILURE is used because the ASSERT macros return from the function, which a
        // constructor doesn't allow.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
    }
    // close doesn't unlink the socket's file. Each case has its own file name, so a later bind
    // doesn't meet an old one.
    ~SilentHelperSocket() { close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentHelperSocket(const SilentHelperSocket&) = delete;
    SilentHelperSocket& operator=(const SilentHelperSocket&) = delete;

private:
    int fd_ = -1;
};

class SilentHelperTest : public ServiceFixture {};

} // namespace

TEST_F(SilentHelperTest, UnreachableAndSilentHelpersGiveFailedRows) {
    // The silent case ends only when these limits run out, so they are kept short.
    HelperClient::Timeouts quick{
        .version = 0.3, .remove = 0.3, .runTask = 0.3, .removeLaunchItem = 0.3, .stopping = 0.3};
    struct Case {
        const char* name;
        bool listening;
        const char* removalAction;
        const char* removalText;
        const char* taskAction;
        const char* taskText;
    };
    // In both cases the row has ok false; the action tells them apart. With no listener nothing
    // was sent, so it is "failed". With a silent one the request went out, so the row names what
    // may have happened: "disabled" or "ran".
    const Case cases[] = {{"nobodyListens", false, "failed", "The helper isn't running.", "failed",
                           "The helper isn't running."},
                          {"neverAnswers", true, "disabled",
                           "The helper didn't answer in time; the item may have been disabled", "ran",
                           "The helper didn't answer in time; the task may have run in part"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto socketPath = dir / (std::string(c.name) + ".sock");
        // Declared before the service, so it is destroyed after it and listens as long as the
        // service can call. Without a listener there is no socket file at all.
        std::optional<SilentHelperSocket> server;
        if (c.listening)
            server.emplace(socketPath);
        PerformanceService service(db, std::make_shared<HelperClient>(socketPath, quick), environment());

        // Lies in the system folder and needs the helper, so the removal has to go through the
        // client.
        auto item = addItem(dir.write(std::string("etc/systemd/system/") + c.name + ".service", "x"),
                            FindingCategory::backgroundItem, true);
        const FindingCategory categories[] = {FindingCategory::backgroundItem};
        auto removal = service.remove({}, session, categories, {});
        auto removalRows = logs(removal.id);
        ASSERT_EQ(removalRows.size(), 1u);
        EXPECT_EQ(removalRows[0].action, c.removalAction);
        EXPECT_FALSE(removalRows[0].ok);
        EXPECT_EQ(removalRows[0].error, c.removalText);
        // No reply confirmed the removal, so the finding stays ticked, after a timeout as well.
        EXPECT_TRUE(finding(item.id)->selected);

        auto task = addTask("flush_dns", true);
        auto tasks = service.runTasks({}, session, {});
        auto taskRows = logs(tasks.id);
        ASSERT_EQ(taskRows.size(), 1u);
        EXPECT_EQ(taskRows[0].action, c.taskAction);
        EXPECT_FALSE(taskRows[0].ok);
        EXPECT_EQ(taskRows[0].error, c.taskText);
        // A run whose only task failed is partial, not done.
        EXPECT_EQ(tasks.status, CleanupRun::Status::partial);
        // Both findings are still ticked. Left in place, they would be picked up by the next case,
        // which expects exactly one row per run.
        db->writeEvenIfCancelled([&](Connection& conn) {
            conn.deleteOne<Finding>(item.id);
            conn.deleteOne<Finding>(task.id);
        });
    }
}
