#include "diskmap/FolderPrefetcher.h"

#include "files/DirectoryWalker.h"
#include "platform/NoAtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>

namespace kestrova {
namespace {

constexpr size_t listingBufferSize = 64 * 1024;
// A running job mostly ends within microseconds; sleeping on it costs a wake-up that takes longer.
constexpr auto spinBeforeSleeping = std::chrono::microseconds(50);

} // namespace

class FolderPrefetcher::Job {
public:
    enum class State { queued, running, ready, taken };

    std::shared_ptr<UniqueFd> parent; // absent for the root, read in `parentFd`
    int parentFd = -1;
    std::string name;
    std::string path;
    int64_t depth = 0;
    // The positions of the folder and its ancestors among their parents' entries: the walk's
    // order is the order of these keys.
    std::vector<uint32_t> key;
    // Changed under the prefetcher's mutex; read without it while the walk spins on a job.
    std::atomic<State> state = State::queued;
    bool sizes = false; // sized whole instead of listed
    Listing listing;
    Sized sized;
    std::exception_ptr failure;

    int parentDescriptor() const { return parent ? parent->get() : parentFd; }
};

bool FolderPrefetcher::Earlier::operator()(const Ticket& a, const Ticket& b) const {
    return std::lexicographical_compare(a->key.begin(), a->key.end(), b->key.begin(), b->key.end());
}

FolderPrefetcher::FolderPrefetcher(unsigned workers, std::stop_token stop, Arranger arrange)
    : stop_(std::move(stop)), arrange_(std::move(arrange)) {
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

FolderPrefetcher::Ticket FolderPrefetcher::root(int parentFd, const std::string& name) {
    auto job = std::make_shared<Job>();
    job->parentFd = parentFd;
    job->name = name;
    job->path = name;
    return job;
}

void FolderPrefetcher::read(Job& job, std::vector<char>& buffer) {
    Listing listing;
    try {
        // Reading a folder must not count as the user's use of it.
        UniqueFd fd(NoAtime::openAt(job.parentDescriptor(), job.name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd) {
            if (buffer.size() < listingBufferSize)
                buffer.resize(listingBufferSize);
            DirectoryReader reader(fd.get(), buffer);
            DirectoryReader::Entry raw{};
            while (reader.next(raw)) {
                struct stat values {};
                // An entry whose attributes cannot be read is left out, as if it had gone.
                if (fstatat(fd.get(), raw.name, &values, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISLNK(values.st_mode))
                    listing.links.push_back(Attributes::of(values));
                else
                    listing.entries.push_back(
                        Entry{raw.name, {}, Attributes::of(values), false, false, nullptr});
            }
            listing.fd = std::make_shared<UniqueFd>(std::move(fd));
            arrange_(job.path, job.depth, listing);
        }
    } catch (...) {
        job.failure = std::current_exception();
        return;
    }

    std::vector<Ticket> children;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        auto& entry = listing.entries[i];
        if (!entry.toList && !entry.toSize)
            continue;
        auto child = std::make_shared<Job>();
        child->sizes = !entry.toList;
        child->parent = listing.fd;
        child->name = entry.name;
        child->path = entry.path;
        child->depth = job.depth + 1;
        child->key.reserve(job.key.size() + 1);
        child->key = job.key;
        child->key.push_back(static_cast<uint32_t>(i));
        entry.ticket = child;
        children.push_back(std::move(child));
    }
    job.listing = std::move(listing);
    if (children.empty() || workers_.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.insert(children.begin(), children.end());
    }
    if (children.size() == 1)
        workQueued_.notify_one();
    else
        workQueued_.notify_all();
}

void FolderPrefetcher::measure(Job& job) {
    try {
        SeenInodes seen;
        DirectoryWalker::Progress onProgress = [&job](const std::string& relative) {
            job.sized.progress.push_back(relative);
        };
        DirectoryWalker::Options options;
        options.stop = stop_;
        options.onProgress = &onProgress;
        options.seen = &seen;
        job.sized.size = DirectoryWalker::sizeAt(job.parentDescriptor(), job.name.c_str(), options);
        job.sized.metLinks = !seen.empty();
    } catch (...) {
        job.failure = std::current_exception();
    }
}

void FolderPrefetcher::run(Job& job, std::vector<char>& buffer) {
    if (job.sizes)
        measure(job);
    else
        read(job, buffer);
}

void FolderPrefetcher::claim(const Ticket& ticket) {
    auto started = std::chrono::steady_clock::now();
    struct Timed {
        std::chrono::steady_clock::time_point started;
        std::chrono::nanoseconds& total;
        ~Timed() { total += std::chrono::steady_clock::now() - started; }
    } timed{started, waitingTime_};
    // Mostly a worker has finished it: taken without the lock, which the workers take for every
    // folder. Once ready, a job is the walk's alone.
    if (ticket->state.load(std::memory_order_acquire) == Job::State::ready) {
        ticket->state.store(Job::State::taken, std::memory_order_relaxed);
        release();
        return;
    }
    std::unique_lock lock(mutex_);
    if (ticket->state == Job::State::queued) {
        // No worker has it: running it here is quicker than waiting.
        queue_.erase(ticket);
        ticket->state = Job::State::taken;
        lock.unlock();
        run(*ticket, walkBuffer_);
        return;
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
    lock.unlock();
    release();
}

void FolderPrefetcher::release() {
    if (ready_.fetch_sub(1) != maxReady)
        return;
    {
        // A worker may be waiting for room: the lock orders this after its test of the count.
        std::lock_guard lock(mutex_);
    }
    workQueued_.notify_one();
}

FolderPrefetcher::Listing FolderPrefetcher::take(const Ticket& ticket) {
    claim(ticket);
    if (ticket->failure)
        std::rethrow_exception(std::exchange(ticket->failure, nullptr));
    return std::move(ticket->listing);
}

FolderPrefetcher::Sized FolderPrefetcher::takeSize(const Ticket& ticket) {
    claim(ticket);
    if (ticket->failure)
        std::rethrow_exception(std::exchange(ticket->failure, nullptr));
    return std::move(ticket->sized);
}

void FolderPrefetcher::work() {
    std::vector<char> buffer(listingBufferSize);
    std::unique_lock lock(mutex_);
    for (;;) {
        workQueued_.wait(lock, [&] { return quitting_ || (!queue_.empty() && ready_ < maxReady); });
        if (quitting_ || stop_.stop_requested())
            return;
        auto job = std::move(queue_.extract(queue_.begin()).value());
        job->state = Job::State::running;
        ++ready_; // counted from the start, so the bound holds while it is read
        lock.unlock();
        run(*job, buffer);
        lock.lock();
        job->state.store(Job::State::ready, std::memory_order_release);
        jobDone_.notify_one();
    }
}

} // namespace kestrova
