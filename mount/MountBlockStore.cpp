/*
 * Keeps partial local copies of service files as sparse files under dir_, each Copy numbered by
 * counter_ and recording which byte ranges are present. current_ sends new readers of a key to one
 * copy. open starts a fresh copy when the version, length or age no longer fits, while readers of
 * the old one keep it until close drops it. add and has record and query filled ranges, fill
 * copies in a whole file, and close ends with evict, which removes unopened copies by age and then
 * by least recent use.
 */
#include "mount/MountBlockStore.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tarnwick {

MountBlockStore::MountBlockStore(std::string dir, std::uint64_t maxSize, Clock::duration maxAge)
    : dir_(std::move(dir)), maxSize_(maxSize), maxAge_(maxAge)
{
    std::error_code error;
    // A failure here is not reported; it shows later as open returning -1.
    std::filesystem::create_directories(dir_, error);
}

MountBlockStore::~MountBlockStore()
{
    // Files are unlinked even when readers still hold them open; their descriptors stay usable
    // until closed.
    for (const auto& [id, copy] : copies_)
        ::unlink(copy.file.c_str());
}

int MountBlockStore::open(const std::string& key, const std::string& version, std::uint64_t total, std::uint64_t& id)
{
    const auto now = Clock::now();
    auto it = copies_.end();
    if (const auto current = current_.find(key); current != current_.end())
        it = copies_.find(current->second);
    // A copy of another version is never spliced with this one, and one
    // past its age may be what the service no longer has.
    if (it != copies_.end() && (it->second.version != version || it->second.total != total || now - it->second.made >= maxAge_)) {
        // The old copy loses its current_ entry even while readers have it open; close drops it
        // when its last reader is gone.
        current_.erase(key);
        if (it->second.opens == 0)
            drop(it);
        it = copies_.end();
    }
    if (it == copies_.end()) {
        Copy copy;
        copy.key = key;
        copy.version = version;
        copy.total = total;
        // Numbers only grow, so a new copy never reuses the file or id of an earlier one in this
        // store.
        copy.file = dir_ + "/" + std::to_string(++counter_);
        copy.made = now;
        const int fd = ::open(copy.file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        // Extending to the full length gives a sparse file that can be written at any offset below
        // total before any data arrives.
        const bool sized = ::ftruncate(fd, static_cast<off_t>(total)) == 0;
        ::close(fd);
        if (!sized) {
            ::unlink(copy.file.c_str());
            return -1;
        }
        it = copies_.emplace(counter_, std::move(copy)).first;
        current_[key] = it->first;
    }
    // Each reader gets its own descriptor. If this open fails after a new copy was made, that copy
    // stays with no opens until evict removes it.
    const int fd = ::open(it->second.file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ++it->second.opens;
    it->second.used = now;
    id = it->first;
    return fd;
}

bool MountBlockStore::holdsWhole(const std::string& key, const std::string& version, std::uint64_t total) const
{
    const auto current = current_.find(key);
    if (current == current_.end())
        return false;
    const auto it = copies_.find(current->second);
    return it != copies_.end() && it->second.version == version && it->second.total == total && Clock::now() - it->second.made < maxAge_ &&
           has(it->first, 0, total);
}

bool MountBlockStore::has(std::uint64_t id, std::uint64_t offset, std::uint64_t length) const
{
    const auto it = copies_.find(id);
    if (it == copies_.end())
        return false;
    const auto& ranges = it->second.ranges;
    // With ranges {0:100, 200:300}, has(50, 40) finds the stretch starting at 0 and holds, since
    // 100 >= 90. has(90, 20) fails, since 100 < 110.
    auto at = ranges.upper_bound(offset);
    if (at == ranges.begin())
        return length == 0;
    --at;
    return at->second >= offset + length;
}

void MountBlockStore::add(std::uint64_t id, std::uint64_t offset, std::uint64_t length)
{
    const auto it = copies_.find(id);
    if (it == copies_.end() || length == 0)
        return;
    auto& ranges = it->second.ranges;
    std::uint64_t start = offset;
    std::uint64_t end = offset + length;
    auto at = ranges.upper_bound(start);
    // A stretch starting before offset joins the merge only if it reaches offset. Adding 150..200
    // to {0:100, 200:300} skips 0:100, absorbs the touching 200:300, and leaves {0:100, 150:300}.
    if (at != ranges.begin() && std::prev(at)->second >= start)
        --at;
    while (at != ranges.end() && at->first <= end) {
        start = std::min(start, at->first);
        end = std::max(end, at->second);
        at = ranges.erase(at);
    }
    ranges[start] = end;
}

bool MountBlockStore::fill(std::uint64_t id, int from)
{
    const auto it = copies_.find(id);
    if (it == copies_.end())
        return false;
    const int to = ::open(it->second.file.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0)
        return false;
    loff_t in = 0;
    loff_t out = 0;
    std::uint64_t left = it->second.total;
    while (left > 0) {
        // Passing explicit offsets reads from 0 without moving the position of from. A return of 0
        // means the source ended short, which leaves left above 0 and records no range.
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, left, 0);
        if (copied <= 0)
            break;
        left -= static_cast<std::uint64_t>(copied);
    }
    ::close(to);
    if (left > 0)
        return false;
    add(id, 0, it->second.total);
    return true;
}

void MountBlockStore::close(std::uint64_t id)
{
    const auto it = copies_.find(id);
    if (it != copies_.end() && it->second.opens > 0) {
        --it->second.opens;
        it->second.used = Clock::now();
        // A copy a newer version replaced goes with its last reader.
        const auto current = current_.find(it->second.key);
        // Only a copy that current_ no longer names goes at once; the current copy stays for the
        // next reader.
        if (it->second.opens == 0 && (current == current_.end() || current->second != id))
            drop(it);
    }
    evict();
}

// Counts present bytes rather than the file's length, so the size limit weighs only what was
// actually written.
std::uint64_t MountBlockStore::bytesOf(const Copy& copy)
{
    std::uint64_t bytes = 0;
    for (const auto& [start, end] : copy.ranges)
        bytes += end - start;
    return bytes;
}

std::uint64_t MountBlockStore::used() const
{
    std::uint64_t bytes = 0;
    for (const auto& [id, copy] : copies_)
        bytes += bytesOf(copy);
    return bytes;
}

void MountBlockStore::drop(std::map<std::uint64_t, Copy>::iterator copy)
{
    ::unlink(copy->second.file.c_str());
    // current_ is cleared only when it still names this copy, so dropping a replaced copy leaves
    // the key's newer copy reachable.
    if (const auto current = current_.find(copy->second.key); current != current_.end() && current->second == copy->first)
        current_.erase(current);
    copies_.erase(copy);
}

void MountBlockStore::evict()
{
    const auto now = Clock::now();
    for (auto it = copies_.begin(); it != copies_.end();) {
        // The successor is taken before drop, because drop erases the current element.
        const auto next = std::next(it);
        if (it->second.opens == 0 && now - it->second.made >= maxAge_)
            drop(it);
        it = next;
    }
    std::uint64_t total = used();
    while (total > maxSize_) {
        auto oldest = copies_.end();
        for (auto it = copies_.begin(); it != copies_.end(); ++it)
            if (it->second.opens == 0 && (oldest == copies_.end() || it->second.used < oldest->second.used))
                oldest = it;
        // What is open stays, whatever the limit says.
        if (oldest == copies_.end())
            return;
        total -= bytesOf(oldest->second);
        drop(oldest);
    }
}

}  // namespace tarnwick
