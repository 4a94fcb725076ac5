/*
 * Runs the helper client against a scripted helper on a real local socket, and its registration
 * part against temporary unit folders and a recorded command runner. A script is given the
 * accepted descriptor and the connection's number, counted from 1, and decides what the client
 * sees: an answer, silence, garbage or a hang-up. The tests then check the returned value or the
 * kind of HelperError, which tells a caller whether the helper may have acted. Scripts write to
 * the test's locals by reference, so those locals are declared before the helper and outlive it.
 */
#include "HelperTransport.h"
#include "HelperWire.h"
#include "helperclient/HelperRegistration.h"
#include "UniqueFd.h"
#include "helperclient/HelperClient.h"
#include "support/FakeHelper.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <utility>

using namespace kestrova;

namespace {

using test::FakeHelper;

// The reply has to carry the id of the request it answers, since calls can share a connection and
// are told apart by it.
HelperReply versionReply(uint64_t id, std::string version = "1") {
    HelperReply reply;
    reply.id = id;
    reply.version = std::move(version);
    return reply;
}

// The results are text that is already encoded, so a test can also pass text that doesn't parse or
// has the wrong shape.
HelperReply resultsReply(uint64_t id, std::string results) {
    HelperReply reply;
    reply.id = id;
    reply.results = std::move(results);
    return reply;
}

// The waits are in seconds, in the order version, remove, runTask, removeLaunchItem. They are
// short so that a test which has to run into a time-out stays quick.
constexpr HelperClient::Timeouts shortTimeouts{0.3, 0.3, 0.3, 0.3};

// The stand-in listens as whoever runs the tests, root when they run as root.
HelperClient clientFor(const FakeHelper& helper, HelperClient::Timeouts timeouts = shortTimeouts) {
    // The client talks only to a server running as the user id given last, so the tests pass their
    // own. The null stands where the registration goes; these tests don't use one.
    return HelperClient(helper.socket(), timeouts, nullptr, ::geteuid());
}

// Answers every version request on a connection, counting connections.
FakeHelper::Script versionServer(std::atomic<int>& connections) {
    // The count goes up once per connection, before the loop over its requests, so a reused
    // connection leaves it alone. The counter is held by reference and must outlive the helper
    // that runs the script.
    return [&connections](int fd, int) {
        ++connections;
        FrameReader reader(helperMaxFrameBytes);
        while (auto request = FakeHelper::read(fd, reader))
            FakeHelper::answer(fd, versionReply(request->id));
    };
}

TEST(HelperClientTest, MakesOneConnectionOnFirstUseAndReusesIt) {
    std::atomic<int> connections = 0;
    FakeHelper helper(versionServer(connections));
    auto client = clientFor(helper);
    // Building the client connects to nothing; the first call does.
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(client.version(), "1");
    EXPECT_EQ(client.version(), "1");
    EXPECT_EQ(connections, 1);
}

TEST(HelperClientTest, NothingListeningIsUnreachableAtOnce) {
    test::TempDir dir;
    {
        // A socket file whose listener is gone refuses connections.
        UniqueFd stale(Socket::listenAt((dir / "stale.sock").string(), 0600));
    }
    // A missing socket file and a refused connection are different system errors, but the caller
    // gets the same kind and the same text for both.
    for (const auto& path : {dir / "missing.sock", dir / "stale.sock"}) {
        // With waits of ten minutes, an error that comes back promptly can't be a time-out: the
        // failed connection itself has to end the call.
        HelperClient client(path, HelperClient::Timeouts{600, 600, 600, 600});
        try {
            client.version();
            FAIL() << "expected unreachable for " << path;
        } catch (const HelperError& error) {
            EXPECT_EQ(error.kind(), HelperError::Kind::unreachable);
            EXPECT_STREQ(error.what(), "The helper isn't running.");
        }
    }
}

TEST(HelperClientTest, SilentHelperTimesOutAfterTheCallsOwnWait) {
    // The helper takes in what it is sent and never answers, so the connection stays up and only
    // the client's own wait can end the call.
    FakeHelper helper([](int fd, int) { FakeHelper::drain(fd); });
    // Four different waits, so that each call can be measured against its own: a removal that used
    // the version wait would give up after 0.2 seconds and miss its lower bound of 0.3.
    auto client = clientFor(helper, HelperClient::Timeouts{0.2, 0.3, 0.4, 0.25});
    struct Call {
        const char* name;
        std::function<void()> run;
        double seconds;
    };
    const std::vector<Call> calls{
        {"version", [&] { client.version(); }, 0.2},
        {"remove",
         [&] {
             client.remove({{"/x", std::nullopt, 0, std::nullopt}});
         },
         0.3},
        {"runTask", [&] { client.runTask(HelperTask::freeRAM, ""); }, 0.4},
        {"removeLaunchItem", [&] { client.removeLaunchItem("/etc/xdg/autostart/a.desktop"); }, 0.25},
    };
    for (const auto& call : calls) {
        // The steady clock can't jump when the system time is set, which would spoil the measured
        // wait.
        const auto start = std::chrono::steady_clock::now();
        try {
            call.run();
            ADD_FAILURE() << call.name << " returned";
        } catch (const HelperError& error) {
            EXPECT_EQ(error.kind(), HelperError::Kind::timeout) << call.name;
            EXPECT_STREQ(error.what(), "The helper didn't answer in time.");
        }
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        // Only the lower bound is checked. A busy machine may wake the caller late, and that is no
        // failure.
        EXPECT_GE(waited.count(), call.seconds) << call.name;
    }
}

// A call that gives up hangs up: the helper's late reply is dropped and the next call is answered
// on a connection of its own.
TEST(HelperClientTest, ReplyAfterTheTimeOutIsDroppedAndTheNextCallGetsItsOwn) {
    // The connection number picks the behaviour: the first connection answers too late, later ones
    // answer straight away. "fresh" can therefore only come from a new connection, and seeing
    // "late" would mean the old reply had reached the wrong call.
    FakeHelper helper([](int fd, int number) {
        FrameReader reader(helperMaxFrameBytes);
        auto request = FakeHelper::read(fd, reader);
        if (!request)
            return;
        if (number == 1) {
            // Answers only once the caller has given up on it.
            FakeHelper::drain(fd);
            // The answer repeats the right id, so it is the closed connection that keeps it from
            // the next call and not a mismatch of ids.
            FakeHelper::answer(fd, versionReply(request->id, "late"));
            return;
        }
        FakeHelper::answer(fd, versionReply(request->id, "fresh"));
        FakeHelper::drain(fd);
    });
    auto client = clientFor(helper);
    EXPECT_THROW(client.version(), HelperError);
    EXPECT_EQ(client.version(), "fresh");
}

// The helper goes on with a removal for as long as its caller is there. A call that gives up
// must stop it and report the time-out only once it has stopped, so that what the caller then
// finds on disk is all the helper did.
TEST(HelperClientTest, ARemovalThatTimesOutStopsTheHelperBeforeTheCallReturns) {
    test::TempDir dir("slowremoval");
    for (int i = 0; i < 100; ++i)
        dir.write("cache/" + std::to_string(i), "x");
    // Counts the files still in the folder at the moment it is called, so two calls show whether
    // anything was removed in between.
    auto left = [&] {
        return std::distance(std::filesystem::directory_iterator(dir / "cache"),
                             std::filesystem::directory_iterator());
    };
    std::atomic<bool> stopped = false;
    FakeHelper helper(FakeHelper::slowRemover(std::chrono::milliseconds(20), stopped));
    // Only the removal's wait is short, at 0.2 seconds. The others are long enough not to
    // interfere.
    auto client = clientFor(helper, HelperClient::Timeouts{5, 0.2, 5, 5, 5});
    try {
        client.remove({{(dir / "cache").string(), std::nullopt, 0, std::nullopt}});
        ADD_FAILURE() << "returned";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.kind(), HelperError::Kind::timeout);
    }
    // The flag is read straight after the call, with no pause: the helper has to have stopped by
    // then, not some time later.
    EXPECT_TRUE(stopped);
    const auto atReturn = left();
    // Files must remain, or the removal had simply finished and the comparison below would hold
    // without proving that anything was stopped.
    EXPECT_GT(atReturn, 0);
    // Long enough for a remover that was still running to take more files, which would make the
    // second count smaller than the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(left(), atReturn) << "the helper went on removing after the call gave up";
}

// The program ending hangs up on the helper at once, whatever the call's own time-out: a removal
// in progress stops, and the call reports that it ended the request once the helper has put it
// down. Nothing is sent afterwards.
TEST(HelperClientTest, HangingUpEndsAWaitingCallAtOnceAndStopsTheHelper) {
    test::TempDir dir("endedremoval");
    for (int i = 0; i < 100; ++i)
        dir.write("cache/" + std::to_string(i), "x");
    std::atomic<bool> stopped = false;
    FakeHelper helper(FakeHelper::slowRemover(std::chrono::milliseconds(20), stopped));
    // Time-outs the test never reaches.
    auto client = clientFor(helper, HelperClient::Timeouts{600, 600, 600, 600, 600});
    // The removal blocks this thread, so the hang-up has to come from another one. The delay lets
    // the request reach the helper first, which is what makes the outcome "ended" rather than a
    // call that was never sent.
    std::thread ending([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client.hangUp();
    });
    try {
        client.remove({{(dir / "cache").string(), std::nullopt, 0, std::nullopt}});
        ADD_FAILURE() << "returned";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.kind(), HelperError::Kind::ended);
        EXPECT_TRUE(error.stoppedOnHangUp());
        // Part of the folder may already be gone, so the error has to say that the helper may have
        // acted, although the request was ended on purpose.
        EXPECT_TRUE(error.mayHaveActed());
        // The same answer can be had from the message alone, for callers that have kept only the
        // text.
        EXPECT_TRUE(HelperError::mayHaveActed(error.what()));
    }
    // A thread must be joined before it is destroyed, or the program terminates. Joining also
    // makes sure hangUp() has returned before the checks below.
    ending.join();
    EXPECT_TRUE(stopped);
    EXPECT_GT(std::distance(std::filesystem::directory_iterator(dir / "cache"),
                            std::filesystem::directory_iterator()),
              0);
    // The hang-up is final for this client. A later call opens no new connection and fails as
    // unreachable, which tells its caller that nothing was done.
    try {
        client.version();
        ADD_FAILURE() << "a call after the hang-up was sent";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.kind(), HelperError::Kind::unreachable);
    }
}

TEST(HelperClientTest, ShortGarbageOrMisshapenAnswersDropTheConnectionAndTheNextCallReconnects) {
    struct Case {
        const char* name;
        std::function<void(int fd, uint64_t id)> badAnswer;
    };
    // Each case spoils the first answer in another way. The short frame announces more bytes than
    // the five that follow its four-byte header, and then the connection closes. The oversize one
    // announces 4,294,967,295 bytes and must be refused on the header alone. The wrong shape is a
    // well-formed reply with the right id that holds results where a version was asked for. The
    // last sends nothing and just closes.
    const std::vector<Case> cases{
        {"short frame", [](int fd, uint64_t) { ::send(fd, "\0\0\0\x40{\"id\"", 9, MSG_NOSIGNAL); }},
        {"not json", [](int fd, uint64_t) { Socket::writeFrame(fd, "garbage"); }},
        {"oversize", [](int fd, uint64_t) { ::send(fd, "\xff\xff\xff\xff", 4, MSG_NOSIGNAL); }},
        {"wrong shape", [](int fd, uint64_t id) { FakeHelper::answer(fd, resultsReply(id, "[]")); }},
        {"closed", [](int, uint64_t) {}},
    };
    for (const auto& testCase : cases) {
        std::atomic<int> connections = 0;
        FakeHelper helper([&](int fd, int number) {
            ++connections;
            FrameReader reader(helperMaxFrameBytes);
            // Only the first connection misbehaves. Its request is read before the bad answer goes
            // out, so the client can't take the helper for one that never saw the request.
            if (number == 1) {
                if (auto request = FakeHelper::read(fd, reader))
                    testCase.badAnswer(fd, request->id);
                return; // closing the connection
            }
            while (auto request = FakeHelper::read(fd, reader))
                FakeHelper::answer(fd, versionReply(request->id));
        });
        // The waits are far too long to run out, so the error has to come from the bad answer or
        // the closed connection.
        auto client = clientFor(helper, HelperClient::Timeouts{600, 600, 600, 600});
        try {
            client.version();
            ADD_FAILURE() << testCase.name << ": returned";
        } catch (const HelperError& error) {
            // It read the request: whatever it did of it, it did not say.
            EXPECT_EQ(error.kind(), HelperError::Kind::stopped) << testCase.name;
            EXPECT_STREQ(error.what(), "The helper stopped before it answered.");
        }
        EXPECT_EQ(client.version(), "1") << testCase.name;
        // Exactly two: the spoiled connection isn't used again, and the failed request isn't
        // quietly repeated on a third.
        EXPECT_EQ(connections, 2) << testCase.name;
    }
}

// A helper that hangs up before it read a request did none of it; one that read it and hung up
// may have done some. Only the second may have acted, for every call.
TEST(HelperClientTest, AHelperGoneBeforeReadingIsNotRunningAndOneGoneAfterStoppedMidRequest) {
    struct Case {
        const char* name;
        FakeHelper::Script script;
        HelperError::Kind kind;
    };
    const std::vector<Case> cases{
        // Accepted, then closed with the request still unread: the kernel resets the connection.
        {"closed unread",
         [](int fd, int) {
             // Wait for the request to arrive before hanging up on it.
             pollfd readable{fd, POLLIN, 0};
             ::poll(&readable, 1, 5000);
         },
         HelperError::Kind::unreachable},
        {"read, then gone",
         [](int fd, int) {
             FrameReader reader(helperMaxFrameBytes);
             FakeHelper::read(fd, reader);
         },
         HelperError::Kind::stopped},
    };
    for (const auto& testCase : cases) {
        FakeHelper helper(testCase.script);
        auto client = clientFor(helper, HelperClient::Timeouts{30, 30, 30, 30});
        // All three calls change the system, so the difference matters to each: after
        // "unreachable" the caller knows that nothing was done, after "stopped" it doesn't.
        const std::vector<std::pair<const char*, std::function<void()>>> calls{
            {"remove",
             [&] {
                 client.remove({{"/var/cache/x", std::nullopt, 0, std::nullopt}});
             }},
            {"runTask", [&] { client.runTask(HelperTask::periodicScripts, ""); }},
            {"removeLaunchItem", [&] { client.removeLaunchItem("/etc/xdg/autostart/a.desktop"); }},
        };
        // A failed call leaves no usable connection behind, so each call here starts on a new one
        // and meets the same script from its beginning.
        for (const auto& [call, run] : calls) {
            try {
                run();
                ADD_FAILURE() << testCase.name << ", " << call << ": returned";
            } catch (const HelperError& error) {
                EXPECT_EQ(error.kind(), testCase.kind) << testCase.name << ", " << call;
                EXPECT_EQ(error.mayHaveActed(), testCase.kind == HelperError::Kind::stopped);
            }
        }
    }
}

TEST(HelperClientTest, RemoveSendsTheManifestAndReadsTheResults) {
    std::string received;
    FakeHelper helper([&](int fd, int) {
        FrameReader reader(helperMaxFrameBytes);
        while (auto request = FakeHelper::read(fd, reader)) {
            // Stored before the answer goes out, so the test can read it once remove() has
            // returned.
            received = request->manifest;
            auto entries = decodeManifest(request->manifest);
            std::vector<RemoveResult> results;
            // The answer gives back each entry's own size as the bytes freed, so 4096 and 512 in
            // the results show that they belong to the right entries.
            for (const auto& entry : entries.value_or(std::vector<ManifestEntry>{}))
                results.push_back({entry.path, true, entry.size, std::nullopt});
            FakeHelper::answer(fd, resultsReply(request->id, encodeResults(results)));
        }
    });
    auto client = clientFor(helper);
    const std::vector<ManifestEntry> manifest{{"/Library/Caches/a", 7, 4096, 1.5},
                                              {"/Library/Caches/b", std::nullopt, 512, std::nullopt}};
    const std::vector<RemoveResult> expected{{"/Library/Caches/a", true, 4096, std::nullopt},
                                             {"/Library/Caches/b", true, 512, std::nullopt}};
    EXPECT_EQ(client.remove(manifest), expected);
    // The helper gets exactly what encodeManifest produces, with the optional fields of the first
    // entry and without those of the second.
    EXPECT_EQ(received, encodeManifest(manifest));
    // An empty list is still sent, as "[]", and yields an empty result.
    EXPECT_EQ(client.remove({}), std::vector<RemoveResult>{});
    EXPECT_EQ(received, "[]");
}

TEST(HelperClientTest, UnreadableOrShortResultsBecomeNoReplyForEveryEntryLeftWithout) {
    struct Case {
        const char* results;
        size_t entries;
        std::vector<RemoveResult> expected;
    };
    // However little the helper reports, the caller gets one result per entry. With two entries
    // and a result for "/a" only, "/a" keeps its 512 bytes and "/b" is filled in as failed with
    // "no reply". Results that can't be read count as none at all, and with no entries there is
    // nothing to fill in.
    const std::vector<Case> cases{
        {"", 2, {{"/a", false, 0, "no reply"}, {"/b", false, 0, "no reply"}}},
        {R"([{"path":1}])", 2, {{"/a", false, 0, "no reply"}, {"/b", false, 0, "no reply"}}},
        {"", 0, {}},
        {R"([{"path":"/a","ok":true,"bytes":512}])",
         2,
         {{"/a", true, 512, std::nullopt}, {"/b", false, 0, "no reply"}}},
        {"[]", 2, {{"/a", false, 0, "no reply"}, {"/b", false, 0, "no reply"}}},
    };
    for (const auto& testCase : cases) {
        FakeHelper helper([&](int fd, int) {
            FrameReader reader(helperMaxFrameBytes);
            while (auto request = FakeHelper::read(fd, reader))
                FakeHelper::answer(fd, resultsReply(request->id, testCase.results));
        });
        auto client = clientFor(helper);
        std::vector<ManifestEntry> manifest{{"/a", std::nullopt, 0, std::nullopt},
                                            {"/b", 3, 0, std::nullopt}};
        // Cuts the two entries down to the number the case asks for; zero leaves an empty list.
        manifest.resize(testCase.entries);
        EXPECT_EQ(client.remove(manifest), testCase.expected) << testCase.results;
    }
}

TEST(HelperClientTest, TaskAndLaunchItemRepliesPassThroughUnchanged) {
    // Whole requests are kept, so that the fields the client filled in can be checked once the
    // replies have been.
    std::vector<HelperRequest> received;
    FakeHelper helper([&](int fd, int) {
        FrameReader reader(helperMaxFrameBytes);
        while (auto request = FakeHelper::read(fd, reader)) {
            // The request is added before the size is read below, so the size is 1 for the first
            // request and 2 or 3 for the later ones; "more than one" therefore means any but the
            // first.
            received.push_back(*request);
            HelperReply reply;
            reply.id = request->id;
            const bool task = request->op == HelperOp::runTask;
            // The second task ran in part; the launch item's links went, not its file.
            const bool partly = received.size() > 1;
            reply.ok = task && !partly;
            reply.message =
                task ? (partly ? "Ran a; run-parts: b exited with return code 1" : "Inactive memory released")
                     : "protected path";
            // Only a task's reply has a byte count. For the launch item the field stays unset.
            if (task)
                reply.bytes = 0;
            if (partly)
                reply.partly = true;
            FakeHelper::answer(fd, reply);
        }
    });
    auto client = clientFor(helper);
    // The message doesn't fit the task on purpose: the client has to hand on the helper's words
    // and not choose its own.
    auto task = client.runTask(HelperTask::repairPermissions, "1000");
    EXPECT_TRUE(task.ok);
    EXPECT_FALSE(task.partly);
    EXPECT_EQ(task.message, "Inactive memory released");
    EXPECT_EQ(task.bytes, 0);
    auto inPart = client.runTask(HelperTask::periodicScripts, "");
    EXPECT_FALSE(inPart.ok);
    EXPECT_TRUE(inPart.partly);
    EXPECT_EQ(inPart.message, "Ran a; run-parts: b exited with return code 1");
    auto item = client.removeLaunchItem("/home/x/.config/autostart/a.desktop");
    EXPECT_FALSE(item.ok);
    EXPECT_TRUE(item.partly);
    EXPECT_EQ(item.message, "protected path");
    // This has to stop the test on failure, since the lines below index into the list.
    ASSERT_EQ(received.size(), 3u);
    // On the wire a task goes by its raw name, such as "repair_permissions", with the extra
    // argument next to it.
    EXPECT_EQ(received[0].task, "repair_permissions");
    EXPECT_EQ(received[0].extra, "1000");
    EXPECT_EQ(received[1].task, "periodic_scripts");
    EXPECT_EQ(received[2].plist, "/home/x/.config/autostart/a.desktop");
}

TEST(HelperClientTest, CallsOverlapOnTheOneConnectionAndEachGetsItsOwnReply) {
    // The helper answers the two requests in reverse order; each caller still gets its own.
    FakeHelper helper([](int fd, int) {
        // Waits for both requests before answering either. A client that held the second call back
        // until the first was answered would never get this far, and both calls would time out.
        auto requests = FakeHelper::readTwo(fd);
        if (!requests)
            return;
        auto answer = [fd](const HelperRequest& request) {
            HelperReply reply;
            reply.id = request.id;
            reply.ok = true;
            // Each reply names the task it answers, so the check holds whichever of the two
            // threads sent its request first.
            reply.message = request.task;
            reply.bytes = 0;
            FakeHelper::answer(fd, reply);
        };
        answer(requests->second);
        answer(requests->first);
        FakeHelper::drain(fd);
    });
    auto client = clientFor(helper, HelperClient::Timeouts{5, 5, 5, 5});
    std::string a;
    std::string b;
    {
        // The threads join at the end of this block, so both strings are written before they are
        // compared.
        std::jthread one([&] { a = client.runTask(HelperTask::flushDNS, "").message; });
        std::jthread two([&] { b = client.runTask(HelperTask::freeRAM, "").message; });
    }
    EXPECT_EQ(a, "flush_dns");
    EXPECT_EQ(b, "free_ram");
}

TEST(HelperClientTest, RefusesAManifestTooLargeForOneFrameBeforeSending) {
    std::atomic<int> connections = 0;
    FakeHelper helper(versionServer(connections));
    // The path alone is as long as a whole frame, so splitting the list can't help. The call has
    // to fail as a plain Error, because no helper took part in it.
    auto client = clientFor(helper);
    // Alone it could not be answered in one frame; a list of such is no list to send.
    std::vector<ManifestEntry> manifest(
        1, {std::string(helperMaxFrameBytes, 'x'), std::nullopt, 0, std::nullopt});
    try {
        client.remove(manifest);
        FAIL() << "expected an error";
    } catch (const HelperError&) {
        // This handler stands first so that a failure of the helper can't be taken for the refusal
        // expected below.
        FAIL() << "not a helper error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string_view(error.what()), HelperClient::manifestTooLarge);
    }
    // The size is checked before the client connects, so not even an empty connection is made.
    EXPECT_EQ(connections, 0);
}

// Answers each removal with one success per entry it could read, counting requests and entries.
FakeHelper::Script removingServer(std::vector<size_t>& requestSizes, std::vector<std::string>& paths) {
    return [&](int fd, int) {
        FrameReader reader(helperMaxFrameBytes);
        while (auto request = FakeHelper::read(fd, reader)) {
            // A manifest that can't be read counts as an empty one and is answered with no
            // results.
            auto entries = decodeManifest(request->manifest).value_or(std::vector<ManifestEntry>{});
            requestSizes.push_back(entries.size());
            std::vector<RemoveResult> results;
            for (const auto& entry : entries) {
                paths.push_back(entry.path);
                results.push_back({entry.path, true, 1, std::nullopt});
            }
            // The reply is encoded here, not by the usual answer(), so that its final size can be
            // checked against the limit of a frame.
            const std::string reply = encodeReply(resultsReply(request->id, encodeResults(results)));
            EXPECT_LE(reply.size(), helperMaxFrameBytes);
            Socket::writeFrame(fd, reply);
        }
    };
}

TEST(HelperClientTest, SplitsAManifestSoEveryAnswerFitsOneFrameAndKeepsTheOrder) {
    std::vector<size_t> requestSizes;
    std::vector<std::string> paths;
    FakeHelper helper(removingServer(requestSizes, paths));
    auto client = clientFor(helper, HelperClient::Timeouts{30, 30, 30, 30});
    // Paths full of what JSON escapes twice make the answers far larger than the list.
    std::vector<ManifestEntry> manifest;
    for (int i = 0; i < 3000; ++i)
        manifest.push_back(
            {"/Library/Caches/" + std::string(1000, '\x01') + std::to_string(i), std::nullopt, 0, {}});
    auto results = client.remove(manifest);
    ASSERT_EQ(results.size(), manifest.size());
    for (size_t i = 0; i < manifest.size(); ++i)
        ASSERT_EQ(results[i].path, manifest[i].path) << i;
    // More than one request shows that the list really was split. The comparison after it shows
    // that the parts went out in order, with nothing lost or sent twice.
    EXPECT_GT(requestSizes.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& entry : manifest)
        sent.push_back(entry.path);
    EXPECT_EQ(paths, sent);

    // The second half tests the other limit, the number of entries. These paths are tiny, so it is
    // the five entries over the maximum that force another request.
    requestSizes.clear();
    manifest.assign(helperMaxManifestEntries + 5, {"/a", std::nullopt, 0, std::nullopt});
    EXPECT_EQ(client.remove(manifest).size(), manifest.size());
    ASSERT_GT(requestSizes.size(), 1u);
    size_t total = 0;
    for (size_t size : requestSizes) {
        EXPECT_LE(size, helperMaxManifestEntries);
        // The sizes of the parts have to add up to the whole list, so no entry is dropped or
        // repeated at a cut.
        total += size;
    }
    EXPECT_EQ(total, manifest.size());
}

TEST(HelperClientTest, ALaterRequestThatFailsLeavesWhatTheEarlierOnesDid) {
    // The first request is answered, then the helper goes away.
    FakeHelper helper([](int fd, int number) {
        // Returning at once closes the connection with nothing read, so the second request is one
        // the helper never started.
        if (number > 1)
            return;
        FrameReader reader(helperMaxFrameBytes);
        auto request = FakeHelper::read(fd, reader);
        auto entries = decodeManifest(request->manifest).value_or(std::vector<ManifestEntry>{});
        std::vector<RemoveResult> results;
        for (const auto& entry : entries)
            results.push_back({entry.path, true, 1, std::nullopt});
        FakeHelper::answer(fd, resultsReply(request->id, encodeResults(results)));
    });
    // Generous waits: the first answer covers 100,000 entries, which a loaded sanitizer build needs
    // seconds for; the test is about the second request failing, which happens at once.
    auto client = clientFor(helper, HelperClient::Timeouts{120, 120, 120, 120});
    // One entry over the limit gives at least two requests, the first of which is answered in
    // full.
    std::vector<ManifestEntry> manifest(helperMaxManifestEntries + 1, {"/a", std::nullopt, 0, std::nullopt});
    auto results = client.remove(manifest);
    ASSERT_EQ(results.size(), manifest.size());
    const auto firstFailed =
        std::find_if(results.begin(), results.end(), [](const auto& r) { return !r.ok; });
    ASSERT_NE(firstFailed, results.end());
    // Both checks are needed: some entries failed, but not the first, so the results of the
    // answered request were kept when the next one failed.
    EXPECT_NE(firstFailed, results.begin());
    // From the first failure to the end each entry carries the reason, so a success can't follow a
    // failure.
    for (auto it = firstFailed; it != results.end(); ++it)
        ASSERT_EQ(it->error, "The helper isn't running.");
}

TEST(HelperClientTest, PathsThatAreNotUtf8AreRefusedAndNeverSent) {
    std::vector<size_t> requestSizes;
    std::vector<std::string> paths;
    FakeHelper helper(removingServer(requestSizes, paths));
    auto client = clientFor(helper);
    // The byte 0xFF never occurs in UTF-8, and 0xC3 has to be followed by a continuation byte,
    // which 0x28 is not. 0xC3 0xA9 is a valid letter, so "/d" shows that it isn't every byte above
    // ASCII that is refused.
    const std::vector<ManifestEntry> manifest{{"/a", std::nullopt, 0, std::nullopt},
                                              {"/b\xff", std::nullopt, 0, std::nullopt},
                                              {"/c\xc3\x28", std::nullopt, 0, std::nullopt},
                                              {"/d\xc3\xa9", std::nullopt, 0, std::nullopt}};
    // Refused entries keep their place among the results, between the two that were sent.
    const std::vector<RemoveResult> expected{{"/a", true, 1, std::nullopt},
                                             {"/b\xff", false, 0, "bad path"},
                                             {"/c\xc3\x28", false, 0, "bad path"},
                                             {"/d\xc3\xa9", true, 1, std::nullopt}};
    EXPECT_EQ(client.remove(manifest), expected);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a", "/d\xc3\xa9"}));
    EXPECT_EQ(client.removeLaunchItem("/etc/xdg/autostart/\xff.desktop").message, "bad path");
    EXPECT_EQ(client.runTask(HelperTask::reindexFileSearch, "/media/\xfe").message, "bad path");
    // The one request is the removal. The launch item and the task were refused without being
    // sent.
    EXPECT_EQ(requestSizes.size(), 1u);
    // Nothing left to send: no request, and no need for a helper at all.
    HelperClient nowhere("/nonexistent/helper.sock", shortTimeouts);
    EXPECT_EQ(nowhere.remove({{"/b\xff", std::nullopt, 0, std::nullopt}}),
              (std::vector<RemoveResult>{{"/b\xff", false, 0, "bad path"}}));
}

TEST(HelperClientTest, AServerNotRunningAsTheHelpersUserIsNoHelper) {
    std::atomic<int> connections = 0;
    FakeHelper helper(versionServer(connections));
    // The client expects a user id one above that of the running server, so it has to turn the
    // server down.
    HelperClient client(helper.socket(), shortTimeouts, nullptr, ::geteuid() + 1);
    try {
        client.version();
        FAIL() << "talked to a server of another user";
    } catch (const HelperError& error) {
        EXPECT_EQ(error.kind(), HelperError::Kind::unreachable);
    }
    // The same server answers a client that expects the right user, so the id was the only reason
    // for the refusal.
    EXPECT_EQ(clientFor(helper).version(), "1");
}

TEST(HelperStatusTest, MapsPlatformNumbersByMeaningAndRawValuesExactly) {
    // Numbers outside 0 to 3, negative ones included, become "unavailable" and are never an error.
    const std::vector<std::pair<int, HelperClient::Status>> cases{
        {0, HelperClient::Status::notRegistered},    {1, HelperClient::Status::enabled},
        {2, HelperClient::Status::requiresApproval}, {3, HelperClient::Status::notFound},
        {4, HelperClient::Status::unavailable},      {1000, HelperClient::Status::unavailable},
        {-1, HelperClient::Status::unavailable}};
    for (auto [number, status] : cases)
        EXPECT_EQ(HelperClient::statusFromPlatform(number), status) << number;
    EXPECT_EQ(rawValue(HelperClient::Status::enabled), "enabled");
    EXPECT_EQ(rawValue(HelperClient::Status::requiresApproval), "requiresApproval");
    EXPECT_EQ(fromRawValue<HelperClient::Status>("notFound"), HelperClient::Status::notFound);
    // Raw values are matched exactly, including upper and lower case.
    EXPECT_EQ(fromRawValue<HelperClient::Status>("Enabled"), std::nullopt);
}

class HelperRegistrationTest : public testing::Test {
protected:
    test::TempDir root{"units"};
    std::vector<std::vector<std::string>> commands;
    // The runner returns this as it is at the time of the call, so a test can change it between
    // two calls.
    HelperRegistration::RunResult answer{0, ""};

    HelperRegistration::Layout layout() const {
        // Two unit folders, "etc" and "lib", and the folder whose links mark a socket unit as
        // enabled. All lie below the temporary root, so the machine's own units are never touched.
        return {{root / "etc", root / "lib"}, root / "etc/sockets.target.wants"};
    }
    std::shared_ptr<HelperRegistration> registration() {
        // Records the command line and runs nothing. The runner points back at the fixture, so it
        // must not be used after the test has ended.
        return std::make_shared<HelperRegistration>(layout(), [this](const std::vector<std::string>& argv) {
            commands.push_back(argv);
            return answer;
        });
    }
    void link(const std::filesystem::path& at, const std::filesystem::path& target) const {
        std::filesystem::create_directories(at.parent_path());
        // Creating a link fails if something is already there, so a test that reuses a path has to
        // remove it first.
        std::filesystem::create_symlink(target, at);
    }
};

// Builds up the state step by step on one client, so each status is read afresh from disk. The
// last step shows the order of precedence: a unit masked by a link to /dev/null needs approval
// even though its enabling link is still there.
TEST_F(HelperRegistrationTest, StatusFollowsUnitFilesMaskAndEnablement) {
    const std::string unit(HelperRegistration::socketUnit);
    HelperClient client(root / "none.sock", shortTimeouts, registration());
    EXPECT_EQ(client.status(), HelperClient::Status::notFound);
    root.write("lib/" + unit, "[Socket]\n");
    EXPECT_EQ(client.status(), HelperClient::Status::notRegistered);
    EXPECT_EQ(client.status(), HelperClient::Status::notRegistered); // read again, same answer
    link(root / "etc/sockets.target.wants" / unit, root / "lib" / unit);
    EXPECT_EQ(client.status(), HelperClient::Status::enabled);
    link(root / "etc" / unit, "/dev/null");
    EXPECT_EQ(client.status(), HelperClient::Status::requiresApproval);
    EXPECT_TRUE(commands.empty()); // reading the status starts nothing
}

TEST_F(HelperRegistrationTest, RegisteringAsksAnAdministratorThroughSystemctl) {
    HelperClient client(root / "none.sock", shortTimeouts, registration());
    client.registerHelper();
    client.unregisterHelper();
    // Only the socket is enabled, but both the socket and the service are disabled. Removing the
    // socket alone would leave a service that is already running.
    const std::vector<std::vector<std::string>> expected{
        {"/usr/bin/pkexec", "/usr/bin/systemctl", "enable", "--now",
         "com.vellorquadin.quorvanel.helper.socket"},
        {"/usr/bin/pkexec", "/usr/bin/systemctl", "disable", "--now",
         "com.vellorquadin.quorvanel.helper.socket", "com.vellorquadin.quorvanel.helper.service"}};
    EXPECT_EQ(commands, expected);

    // When the prompt is dismissed, the tool's own output becomes the error text.
    answer = {126, "Error executing command as another user: Request dismissed"};
    try {
        client.registerHelper();
        FAIL() << "expected the refusal";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Error executing command as another user: Request dismissed");
    }
    // A failing status is an error even when the tool printed nothing.
    answer = {1, ""};
    EXPECT_THROW(client.unregisterHelper(), Error);
}

// A masked unit is unmasked (socket and service) before it is enabled; a refused unmask enables
// nothing.
TEST_F(HelperRegistrationTest, RegisteringAMaskedUnitUnmasksItFirst) {
    const std::string socket(HelperRegistration::socketUnit);
    const std::string service(HelperRegistration::serviceUnit);
    root.write("lib/" + socket, "[Socket]\n");
    link(root / "etc" / socket, "/dev/null");
    HelperClient client(root / "none.sock", shortTimeouts, registration());
    // The rest makes sense only if the mask is seen, so the test stops here otherwise.
    ASSERT_EQ(client.status(), HelperClient::Status::requiresApproval);
    client.registerHelper();
    const std::vector<std::vector<std::string>> expected{
        {"/usr/bin/pkexec", "/usr/bin/systemctl", "unmask", socket, service},
        {"/usr/bin/pkexec", "/usr/bin/systemctl", "enable", "--now", socket}};
    // Two separate commands, in this order: systemd refuses to enable a unit that is masked.
    EXPECT_EQ(commands, expected);

    // The runner changes nothing on disk, so the unit is still masked and the second attempt
    // begins with unmasking again. One recorded command means that no enabling followed the
    // refusal.
    commands.clear();
    answer = {126, "Error executing command as another user: Request dismissed"};
    EXPECT_THROW(client.registerHelper(), Error);
    EXPECT_EQ(commands.size(), 1u);
}

// Without a polkit authority pkexec's own words are replaced by what to run as root.
TEST_F(HelperRegistrationTest, NoAdministratorPromptSaysWhatToRunAsRoot) {
    const std::string socket(HelperRegistration::socketUnit);
    const std::string service(HelperRegistration::serviceUnit);
    answer = {127,
              "Error getting authority: Error initializing authority: Could not connect: No such file or "
              "directory"};
    const std::string prompt =
        "No administrator prompt is available on this desktop (polkit is not running). ";
    // The flags set up the unit files, and "install" chooses between registering and
    // unregistering. "enabled" comes last with a default, so only the case that needs it has to
    // name it.
    struct Case {
        const char* name;
        bool installed;
        bool masked;
        bool install;
        std::string text;
        bool enabled = false;
    } cases[] = {
        {"install with no unit files", false, false, true,
         prompt +
             "Install the helper as root instead: \"cmake --install build/Release\", then \"systemctl "
             "enable --now " +
             socket + "\"."},
        // Installed but not enabled: only the one command is missing.
        {"enable", true, false, true,
         prompt +
             "The helper is installed; only its socket unit needs enabling. Run as root: \"systemctl "
             "enable --now " +
             socket + "\"."},
        // Enabled, yet its socket isn't open (the helper isn't running): starting it is all.
        {"start", true, false, true,
         prompt + "The helper is enabled; only its socket needs starting. Run as root: \"systemctl start " +
             socket + "\".",
         true},
        {"enable over a mask", true, true, true,
         prompt +
             "The helper is installed; only its units need unmasking and enabling. Run as root: "
             "\"systemctl unmask " +
             socket + " " + service + " && systemctl enable --now " + socket + "\"."},
        {"remove", true, false, false,
         prompt + "Remove the helper as root instead: \"systemctl disable --now " + socket + " " + service +
             "\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folders are shared by all cases, so what the last one left has to go first: a mask
        // left behind would change the advice, and a link could not be created twice. Removing a
        // file that isn't there is no error, and removing a link leaves its target alone.
        std::filesystem::remove(root / "etc" / socket);
        std::filesystem::remove(root / "lib" / socket);
        if (c.installed)
            root.write("lib/" + socket, "[Socket]\n");
        if (c.masked)
            link(root / "etc" / socket, "/dev/null");
        std::filesystem::remove(root / "etc/sockets.target.wants" / socket);
        if (c.enabled)
            link(root / "etc/sockets.target.wants" / socket, root / "lib" / socket);
        // A new client for each case, made once the files are in place.
        HelperClient client(root / "none.sock", shortTimeouts, registration());
        try {
            c.install ? client.registerHelper() : client.unregisterHelper();
            ADD_FAILURE() << "expected the refusal";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

// Whether the helper runs is read from the kernel's table of local sockets: a socket bound to the
// path and listening, not one merely bound or connected, nor one at another path.
TEST(HelperClientListeningTest, ReadsTheKernelsTableWithoutConnecting) {
    const std::string path = "/run/kestrova/helper.sock";
    const std::string header = "Num       RefCount Protocol Flags    Type St Inode Path\n";
    struct Case {
        const char* name;
        std::string table;
        bool listening;
    } cases[] = {
        {"listening", header + "0000000000000000: 00000002 00000000 00010000 0001 01 41234 " + path + "\n",
         true},
        {"bound, not listening",
         header + "0000000000000000: 00000002 00000000 00000000 0001 01 41234 " + path + "\n", false},
        {"another path",
         header + "0000000000000000: 00000002 00000000 00010000 0001 01 41234 " + path + ".old\n", false},
        {"unnamed sockets only", header + "0000000000000000: 00000003 00000000 00000000 0001 03 5123\n",
         false},
        {"empty table", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelperClient::listeningIn(c.table, path), c.listening) << c.name;

    // And on this machine: a socket this test listens on is seen, and not once it is closed.
    test::TempDir dir{"listen"};
    const auto socketPath = dir.path() / "helper.sock";
    HelperClient client(socketPath);
    EXPECT_FALSE(client.listening());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts out as zeros and the copy stops one byte short of the end, so the path is
    // always terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Binding has already created the socket file, so the file being there isn't enough.
    EXPECT_FALSE(client.listening()) << "bound is not listening";
    ASSERT_EQ(::listen(fd.get(), 1), 0);
    EXPECT_TRUE(client.listening());
    // Assigning an empty descriptor closes the socket. Its file stays in the folder, yet the
    // client no longer sees a listener.
    fd = UniqueFd();
    EXPECT_FALSE(client.listening());
}

TEST(HelperRegistrationSpawnTest, CollectsOutputAndStatusOfARealTool) {
    auto ok = HelperRegistration::spawn({"/bin/sh", "-c", "echo out; echo err >&2"});
    EXPECT_EQ(ok.status, 0);
    // Both streams end up in one text, in the order they were written, and the newline at the end
    // is dropped.
    EXPECT_EQ(ok.output, "out\nerr");
    EXPECT_EQ(HelperRegistration::spawn({"/bin/sh", "-c", "exit 3"}).status, 3);
    auto missing = HelperRegistration::spawn({"/nonexistent/tool"});
    // A tool that can't be started gives -1, which no real exit status can be, and some text to
    // show instead of its output.
    EXPECT_EQ(missing.status, -1);
    EXPECT_FALSE(missing.output.empty());
}

} // namespace
