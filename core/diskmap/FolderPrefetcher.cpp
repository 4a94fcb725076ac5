#include "diskmap/FolderPrefetcher.h"

#include "files/DirectoryWalker.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>

namespace kestrova {
namespace {

constexpr size_t listingBufferSize = 64 * 1024;
// A running job mostly ends within microseconds; sleeping on it costs a wake-up that takes longer.
constexpr auto spinBeforeSleeping = std::chrono::microseconds(200);

} // namespace

class FolderPrefetcher::Job {
public:
    enum class State { queued, running, ready, taken };

    std::shared_ptr<UniqueFd> parent;
    std::string name;
    // Changed under the prefetcher's mutex; read without it while the walk spins on a job.
    std::atomic<State> state = State::queued;
    Listing listing;
};

FolderPrefetcher::Listing FolderPrefetcher::list(int parentFd, const char* name, std::vector<char>& buffer) {
    Listing listing;
    listing.fd = UniqueFd(openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!listing.fd)
        return listing;
    if (buffer.size() < listingBufferSize)
        buffer.resize(listingBufferSize);
    DirectoryReader reader(listing.fd.get(), buffer);
    DirectoryReader::Entry entry{};
    while (reader.next(entry)) {
        struct stat values {};
        // An entry whose attributes cannot be read is left out, as if it had gone.
        if (fstatat(listing.fd.get(), entry.name, &values, AT_SYMLINK_NOFOLLOW) == 0)
            listing.entries.push_back(Entry{entry.name, Attributes::of(values)});
    }
    return listing;
}

FolderPrefetcher::FolderPrefetcher(unsigned workers, std::stop_token stop) : stop_(std::move(stop)) {
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this] { work(); });
}

FolderPrefetcher::~FolderPrefetcher() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    workQueued_.notify_all();
    workers_.clear(); // joins
}

std::vector<FolderPrefetcher::Ticket> FolderPrefetcher::prefetch(const std::shared_ptr<UniqueFd>& parent,
                                                                 const std::vector<std::string>& names) {
    std::vector<Ticket> tickets;
    tickets.reserve(names.size());
    for (const auto& name : names) {
        auto job = std::make_shared<Job>();
        job->parent = parent;
        job->name = name;
        tickets.push_back(std::move(job));
    }
    if (workers_.empty() || tickets.size() < 2)
        return tickets;
    {
        std::lock_guard lock(mutex_);
        groups_.emplace_back(tickets.begin() + 1, tickets.end());
    }
    if (tickets.size() == 2)
        workQueued_.notify_one();
    else
        workQueued_.notify_all();
    return tickets;
}

FolderPrefetcher::Listing FolderPrefetcher::take(const Ticket& ticket, std::vector<char>& buffer) {
    std::unique_lock lock(mutex_);
    if (ticket->state == Job::State::queued) {
        // No worker has it: reading it here is quicker than waiting. Workers skip taken jobs.
        ticket->state = Job::State::taken;
        lock.unlock();
        return list(ticket->parent->get(), ticket->name.c_str(), buffer);
    }
    if (ticket->state != Job::State::ready) {
        lock.unlock();
        auto until = std::chrono::steady_clock::now() + spinBeforeSleeping;
        while (ticket->state.load(std::memory_order_acquire) != Job::State::ready &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        lock.lock();
        jobDone_.wait(lock, [&] { return ticket->state == Job::State::ready; });
    }
    ticket->state = Job::State::taken;
    bool wasFull = ready_ >= maxReady;
    --ready_;
    auto listing = std::move(ticket->listing);
    lock.unlock();
    if (wasFull)
        workQueued_.notify_one();
    return listing;
}

void FolderPrefetcher::work() {
    std::vector<char> buffer(listingBufferSize);
    std::unique_lock lock(mutex_);
    for (;;) {
        workQueued_.wait(lock, [&] { return quitting_ || (!groups_.empty() && ready_ < maxReady); });
        if (quitting_ || stop_.stop_requested())
            return;
        auto& group = groups_.back();
        auto job = std::move(group.front());
        group.pop_front();
        if (group.empty())
            groups_.pop_back();
        if (job->state != Job::State::queued)
            continue;
        job->state = Job::State::running;
        ++ready_; // counted from the start, so the bound holds while it is read
        lock.unlock();
        auto listing = list(job->parent->get(), job->name.c_str(), buffer);
        lock.lock();
        job->listing = std::move(listing);
        job->state = Job::State::ready;
        jobDone_.notify_one();
    }
}

} // namespace kestrova
