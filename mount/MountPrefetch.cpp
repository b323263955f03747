/*
 * Follows a reader's run through a folder listing in opened(), queues jobs for the next small
 * files in a window, and starts worker threads as needed to fetch each file whole with getRange.
 * take() gives a finished copy to the opener, waiting on done_ while it is fetched, and removes
 * the job either way. jobs_, waiting_, held_, busy_ and the run fields are all guarded by mutex_;
 * workers hold it only to pick a job and to record its result. held_ sums the sizes of jobs in
 * jobs_ and is kept under heldBytes as jobs are added.
 */
#include "mount/MountPrefetch.h"

#include "platform/Dictionary.h"
#include "model/Path.h"
#include "protocol/StorageServiceAdaptor.h"

#include <algorithm>
#include <optional>
#include <set>

namespace tarnwick {

// Held in jobs_ by path and in waiting_ until a worker takes it; shared ownership lets a worker
// finish a job that drop() already erased, with dropped telling it to keep nothing.
struct MountPrefetch::Job {
    std::string path;
    std::string uk;
    std::string timestamp;
    std::uint64_t size = 0;
    enum class State { waiting, fetching, done } state = State::waiting;
    int result = 0;
    std::string bytes;
    // No longer held: what it brings is thrown away.
    bool dropped = false;
};

// At least one worker; the threads themselves start in opened().
MountPrefetch::MountPrefetch(std::shared_ptr<StorageServiceAdaptor> storage, int workers, Wanted wanted)
    : storage_(std::move(storage)), workers_(static_cast<std::size_t>(std::max(1, workers))), wanted_(std::move(wanted))
{
}

// Workers return at their next wait; a fetch under way runs to its end before the join.
MountPrefetch::~MountPrefetch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    work_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

// Entries compare as shared_ptrs, by the object they point to, so `entry` must be the one in
// `entries`; when absent the result is entries.size().
std::size_t MountPrefetch::position(const std::vector<Entry>& entries, const Entry& entry) const
{
    // A reader in order asks for the entry after the last one.
    if (index_ + 1 < entries.size() && entries[index_ + 1] == entry)
        return index_ + 1;
    return static_cast<std::size_t>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
}

void MountPrefetch::opened(const std::string& folder, const std::vector<Entry>& entries, const Entry& entry)
{
    const std::size_t at = position(entries, entry);
    if (at == entries.size())
        return;
    std::lock_guard lock(mutex_);
    // Same folder and exactly the next entry extends the run: opening entries 4, 5, 6 gives runs
    // 1, 2, 3, and fetching starts on the third.
    run_ = folder == folder_ && at == index_ + 1 ? run_ + 1 : 1;
    folder_ = folder;
    index_ = at;
    // Only jobs not yet begun are dropped; those fetching or done stay until taken or dropped
    // later.
    if (run_ < 3) {
        // The reader went elsewhere: what it has not reached yet is not
        // fetched for it any more.
        for (const auto& job : waiting_)
            if (const auto held = jobs_.find(job->path); held != jobs_.end())
                drop(held);
        waiting_.clear();
        return;
    }
    std::vector<std::pair<std::string, Entry>> window;
    // The file opened is taken right after.
    std::set<std::string> paths{folder + "/" + entry->displayName()};
    // Opening entry 10 looks at entries 11 to 26, fewer near the end of the listing.
    for (std::size_t i = at + 1; i < entries.size() && i <= at + ahead; ++i) {
        const auto& next = entries[i];
        if (next->isFolder() || next->fileSize() == 0 || next->fileSize() > largest || !wanted_(*next))
            continue;
        window.emplace_back(folder + "/" + next->displayName(), next);
        paths.insert(window.back().first);
    }
    // Frees the budget of jobs that left the window before new ones are counted against it.
    dropAllBut(paths);
    for (const auto& [path, next] : window) {
        if (jobs_.count(path))
            continue;
        // Stops rather than skips, so a smaller file further on is not fetched ahead of a nearer
        // one; with 31 MiB held, a 2 MiB file ends the window.
        if (held_ + next->fileSize() > heldBytes)
            break;
        auto job = std::make_shared<Job>();
        job->path = path;
        job->uk = next->uk();
        job->timestamp = next->timestamp();
        job->size = next->fileSize();
        held_ += job->size;
        jobs_[path] = job;
        waiting_.push_back(job);
        // One worker a job: waking them all costs the reader its turn.
        work_.notify_one();
    }
    // Threads only grow, up to workers_ and to the jobs there are: with four workers and two jobs
    // waiting, two threads run.
    while (threads_.size() < std::min(workers_, waiting_.size() + busy_))
        threads_.emplace_back([this] { work(); });
}

MountPrefetch::Taken MountPrefetch::take(const std::string& path, const fileInformation& entry, std::shared_ptr<const std::string>& bytes)
{
    std::unique_lock lock(mutex_);
    const auto found = jobs_.find(path);
    if (found == jobs_.end())
        return Taken::nothing;
    const auto job = found->second;
    // The opener's listing names another version or size: the copy is not the opener's.
    if (job->uk != entry.uk() || job->timestamp != entry.timestamp() || job->size != entry.fileSize()) {
        drop(found);
        return Taken::nothing;
    }
    done_.wait(lock, [&] { return job->state == Job::State::done || job->dropped; });
    if (job->dropped)
        return Taken::nothing;
    // Only this result keeps bytes; a fetch recording any other leaves bytes empty.
    if (job->result == 1)
        bytes = std::make_shared<const std::string>(std::move(job->bytes));
    // Releases the job's share of held_; its bytes were moved out above.
    drop(jobs_.find(path));
    if (bytes)
        return Taken::copy;
    // A newer version than the listing named: the service refused the
    // version asked for.
    return job->result == 7 ? Taken::changed : Taken::nothing;
}

void MountPrefetch::forget()
{
    std::lock_guard lock(mutex_);
    dropAllBut({});
    waiting_.clear();
    // With run_ at 0, the next open in order counts as 1 again.
    run_ = 0;
}

void MountPrefetch::settle()
{
    {
        std::unique_lock lock(mutex_);
        // waiting_ empties only as workers take jobs, so this waits for every queued fetch to
        // begin and then end.
        done_.wait(lock, [&] { return waiting_.empty() && busy_ == 0; });
    }
    forget();
}

void MountPrefetch::dropAllBut(const std::set<std::string>& keep)
{
    for (auto job = jobs_.begin(); job != jobs_.end();) {
        // Taken before drop() erases the current element.
        const auto next = std::next(job);
        if (!keep.count(job->first) && job->second->state != Job::State::fetching)
            drop(job);
        job = next;
    }
    // Dropped jobs also leave the queue, so no worker starts them.
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [](const auto& job) { return job->dropped; }), waiting_.end());
}

void MountPrefetch::drop(std::map<std::string, std::shared_ptr<Job>>::iterator job)
{
    job->second->dropped = true;
    job->second->bytes.clear();
    // The size comes off held_ even when a worker is still fetching the job.
    held_ -= job->second->size;
    jobs_.erase(job);
}

void MountPrefetch::work()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                return;
            job = waiting_.front();
            waiting_.pop_front();
            // A job in this state is passed over by dropAllBut().
            job->state = Job::State::fetching;
            ++busy_;
        }
        // Tied to the version listed: the service refuses a newer one.
        Dictionary option{{"totalSize", static_cast<std::int64_t>(job->size)}};
        if (!job->timestamp.empty())
            option.set("timestamp", job->timestamp);
        // Sized to the listed size; the sink refuses any piece that would run past it.
        std::string bytes(job->size, '\0');
        const StorageServiceAdaptor::RangeSink sink = [&](std::uint64_t offset, std::string_view piece) {
            if (offset + piece.size() > bytes.size())
                return false;
            std::copy(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
            return true;
        };
        std::uint64_t delivered = 0;
        const int result = storage_->getRange(Path::urlPathFromPath(job->uk), "file", 0, job->size, sink, delivered, &option, std::nullopt);
        {
            std::lock_guard lock(mutex_);
            job->state = Job::State::done;
            // A reply that ends short of the listed size is recorded as 2, so take() gives no
            // copy.
            job->result = result == 1 && delivered != job->size ? 2 : result;
            // A job dropped while it was fetched keeps nothing, its size already released.
            if (job->result == 1 && !job->dropped)
                job->bytes = std::move(bytes);
            --busy_;
        }
        // Wakes take() and settle(), which both wait on done_.
        done_.notify_all();
    }
}

}  // namespace tarnwick
