// Uploads in chunks: their status, each chunk written to its partial file
// and the last one committing the file.
#include "server/StorageServer.h"

#include "server/FileDescriptor.h"
#include "server/Replies.h"
#include "server/ServerLimits.h"
#include "server/ServerText.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace tarnwick {

namespace {

const size_t kWriteBlock = 64 * 1024;
const int64_t kPage = 4096;

std::string fileMd5(const std::string& path, int64_t size)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return "";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    std::string buf(FileDescriptor::kReadBlock, '\0');
    int64_t left = size;
    while (left > 0) {
        ssize_t n = ::read(fd.get(), buf.data(), static_cast<size_t>(std::min<int64_t>(left, FileDescriptor::kReadBlock)));
        if (n <= 0)
            return "";
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
        left -= n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return ServerText::hex(digest, len);
}

bool syncDirectory(const std::string& dir)
{
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

void StorageServer::uploadStatus(const Target& target, const httplib::Request& req, httplib::Response& res)
{
    std::string md5 = ServerText::lower(req.get_param_value("md5"));
    // Only a committed file answers "every byte is here".
    std::string offset =
        db_.value("SELECT MAX(offset) FROM uploads WHERE tree = ? AND path = ? AND md5 = ? AND offset < size", {target.tree, target.path, md5});
    if (offset.empty()) {
        auto entry = entries_.find(target.tree, target.path);
        offset = entry && !entry->folder && entry->md5 == md5 ? std::to_string(entry->size) : "0";
    }
    Replies::xml(res, 200, "<UploadStatus>" + Replies::element("offset", offset) + "</UploadStatus>");
}

bool StorageServer::uploadAllowed(const User& user, const Target& target, const httplib::Request& req, int64_t size, const std::string& stamp,
                                  httplib::Response& res)
{
    bool post = req.method == "POST";
    Target parentTarget = target;
    parentTarget.path = EntryStore::parentOf(target.path);
    auto parent = entries_.find(parentTarget.tree, parentTarget.path);
    if (!parentTarget.path.empty() && !(parent && parent->folder)) {
        Replies::fault(res, 404, "NoSuchKey", "The folder does not exist.");
        return false;
    }
    if (!access(user, parentTarget).writable) {
        Replies::fault(res, 403, "PE010", "You may not write in this folder.");
        return false;
    }
    auto existing = entries_.find(target.tree, target.path);
    if (existing && existing->folder) {
        Replies::fault(res, 409, "FolderExists", "A folder of that name exists.");
        return false;
    }
    if (existing && lockedByOther(user, *existing)) {
        lockRefused(*existing, res);
        return false;
    }
    if (existing && !mayChange(user, target, *existing)) {
        Replies::fault(res, 403, "PE010", "You may not change this file.");
        return false;
    }
    if (!post && !existing) {
        Replies::fault(res, 410, "Gone", "The file is no longer on the server.");
        return false;
    }
    if (!post && !stamp.empty() && stamp != std::to_string(existing->timestamp)) {
        Replies::fault(res, 409, "ResourceChanged", "The file changed on the server.");
        return false;
    }
    if (post && existing && header(req, "x-zks-uptype") == "1") {
        Replies::fault(res, 409, "FileExists", "A file of that name exists.");
        return false;
    }
    if (user.quota > 0 && accounts_.usedBytes(user) - (existing ? existing->size : 0) + size > user.quota) {
        Replies::fault(res, 507, "QuotaExceeded", "There is not enough storage space.");
        return false;
    }
    return true;
}

std::string StorageServer::partialPath(const std::string& uploadId)
{
    return dataDir_ + "/partial/" + db_.value("SELECT partial FROM uploads WHERE id = ?", {uploadId});
}

void StorageServer::dropUpload(const std::string& uploadId)
{
    digests_.forget(uploadId);
    std::string partial = partialPath(uploadId);
    db_.exec("DELETE FROM uploads WHERE id = ?", {uploadId});
    ::unlink(partial.c_str());
}

void StorageServer::uploadChunk(const User& user, const httplib::Request& req, httplib::Response& res, const BodyReader& body)
{
    Target target;
    resolve(user, req.path, target);
    std::string md5 = ServerText::lower(req.get_param_value("md5"));
    int64_t size = ServerText::toInt(req.get_param_value("size"), -1);
    int64_t start = 0, last = -1;
    std::string range = header(req, "x-zks-file-write-range");
    if (!range.empty()) {
        size_t dash = range.find('-');
        start = ServerText::toInt(range.substr(0, dash), -1);
        // An empty chunk at the end comes as "N-(N-1)", sent unsigned.
        std::string tail = dash == std::string::npos ? "" : range.substr(dash + 1);
        last = tail.size() > 18 ? start - 1 : ServerText::toInt(tail, -2);
    }
    int64_t length = last - start + 1;
    if (md5.size() != 32 || size < 0 || start < 0 || length < 0 || start + length > size || (range.empty() && size > 0) || target.path.empty()) {
        drain(body);
        return Replies::fault(res, 400, "InvalidArgument", "The upload's md5, size or write range is not valid.");
    }
    if (length > ServerLimits::maxRequestBytes() || size > ServerLimits::maxFileBytes()) {
        drain(body);
        return Replies::fault(res, 413, "EntityTooLarge", "The upload is larger than this service accepts.");
    }
    std::string uploadId;
    int64_t stored = 0;
    // Refusals are decided under the database lock and the body they leave
    // is read after it: read inside, a client sending it slowly would hold
    // up every other request.
    const bool accepted = [&] {
        std::lock_guard lock(db_.mutex());
        std::string stamp = header(req, "x-zks-timestamp");
        if (!uploadAllowed(user, target, req, size, stamp, res))
            return false;
        auto existing = entries_.find(target.tree, target.path);
        DbRows rows;
        db_.exec("SELECT id, offset FROM uploads WHERE tree = ? AND path = ? AND md5 = ? AND size = ?",
                 {target.tree, target.path, md5, std::to_string(size)}, &rows);
        if (rows.empty() && existing && existing->md5 == md5 && existing->size == size && start == size) {
            res.status = 200;
            return false;
        }
        if (rows.empty() && start == 0) {
            // A partial file's name is not its upload's number: a file
            // stored elsewhere that could name it must not find it.
            if (!db_.exec("INSERT INTO uploads(tree, path, md5, size, offset, base_timestamp, started, partial) "
                          "VALUES(?, ?, ?, ?, 0, ?, ?, ?)",
                          {target.tree, target.path, md5, std::to_string(size), stamp, std::to_string(ServerText::nowSeconds()),
                           ServerText::randomHex(16)})) {
                storeFailed(db_.lastFailureWasFull(), res);
                return false;
            }
            rows.push_back({std::to_string(db_.lastInsertId()), "0"});
        }
        stored = rows.empty() ? 0 : ServerText::toInt(rows[0][1]);
        if (rows.empty() || start != stored) {
            res.set_header("X-Zks-Offset-In-Database", std::to_string(stored));
            Replies::fault(res, 416, "InvalidRange", "The chunk does not start where the upload stands.");
            return false;
        }
        std::lock_guard busy(busyMutex_);
        if (!busyUploads_.insert(rows[0][0]).second) {
            res.set_header("X-Zks-Offset-In-Database", std::to_string(stored));
            Replies::fault(res, 416, "InvalidRange", "Another chunk of this upload is arriving.");
            return false;
        }
        uploadId = rows[0][0];
        return true;
    }();
    if (!accepted)
        return drain(body);
    struct Release {
        StorageServer* self;
        std::string id;
        ~Release()
        {
            std::lock_guard busy(self->busyMutex_);
            self->busyUploads_.erase(id);
        }
    } release{this, uploadId};

    std::string partial = partialPath(uploadId);
    FileDescriptor fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        drain(body);
        return Replies::fault(res, 500, "InternalError", "The upload cannot be stored.");
    }
    // The body comes in pieces of a few kilobytes that straddle pages;
    // written one by one, each would make the file system zero the rest of
    // a fresh page first. Gathered, they go out in large writes that end on
    // a page boundary of the file.
    std::string pending;
    pending.reserve(kWriteBlock + kPage);
    int64_t received = 0, inFile = 0;
    int writeError = 0;
    auto flush = [&](bool all) {
        size_t n = pending.size();
        if (!all)
            n -= static_cast<size_t>((start + inFile + static_cast<int64_t>(n)) % kPage);
        ssize_t written = ::pwrite(fd.get(), pending.data(), n, static_cast<off_t>(start + inFile));
        if (written != static_cast<ssize_t>(n)) {
            // A short write is the disk running out.
            writeError = written < 0 ? errno : ENOSPC;
            return false;
        }
        digests_.written(uploadId, partial, start + inFile, static_cast<int64_t>(n));
        inFile += static_cast<int64_t>(n);
        pending.erase(0, n);
        return true;
    };
    bool complete = body([&](const char* data, size_t n) {
        if (received + static_cast<int64_t>(n) > length)
            return false;
        pending.append(data, n);
        received += static_cast<int64_t>(n);
        return pending.size() < kWriteBlock || flush(false);
    });
    if (!writeError && !pending.empty())
        flush(true);
    // A partial upload the disk cannot hold would only keep the disk full.
    if (writeError) {
        dropUpload(uploadId);
        return storeFailed(writeError == ENOSPC || writeError == EDQUOT, res);
    }
    if (!complete || received != length) {
        // Part of the chunk is in the file beyond the recorded offset; the
        // resent chunk will write over it.
        digests_.forget(uploadId);
        return Replies::fault(res, 400, "InvalidArgument", "The chunk's length does not match its write range.");
    }
    // The chunk is in the file before its offset is recorded, and neither
    // waits for the disk: a flush per megabyte would cost more than the
    // transfer. That is safe because of what each failure can leave:
    // - a killed service: the page cache outlives the process, so the bytes
    //   and the record both stand, and the record is never ahead of them;
    //   a kill between the two leaves the older offset, and the chunk is
    //   simply sent again;
    // - a power cut: recent records may be lost (a lower offset, still
    //   behind the bytes), and so may bytes whose record reached the disk;
    //   the start clamps each offset to its partial file's length, and the
    //   digest check at the commit refuses a file with a lost middle rather
    //   than commit wrong bytes.
    // The commit itself syncs the file, its folder and its transaction, so
    // a file once answered 200 survives a power cut.
    int64_t offset = start + length;
    if (offset < size) {
        if (!db_.execUnsynced("UPDATE uploads SET offset = ?, started = ? WHERE id = ?",
                              {std::to_string(offset), std::to_string(ServerText::nowSeconds()), uploadId})) {
            bool full = db_.lastFailureWasFull();
            dropUpload(uploadId);
            return storeFailed(full, res);
        }
        res.status = 200;
        return;
    }
    // The last chunk's offset is never recorded: a record that says every
    // byte is here would answer a status query for a file not committed.
    commitUpload(user, target, req, uploadId, fd.get(), size, md5, res);
}

void StorageServer::commitUpload(const User& user, const Target& target, const httplib::Request& req, const std::string& uploadId, int fd,
                                 int64_t size, const std::string& md5, httplib::Response& res)
{
    std::string partial = partialPath(uploadId);
    // The digest taken as the chunks came in, or else the file read again.
    auto digestOf = [&] {
        std::optional<std::string> digested = digests_.finish(uploadId, size);
        return digested ? *digested : fileMd5(partial, size);
    };
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || digestOf() != md5) {
        dropUpload(uploadId);
        return Replies::fault(res, 400, "PE012", "The content does not match its MD5 digest; send it again.");
    }
    std::string blob = entries_.newBlobName();
    if (::fsync(fd) != 0 || ::rename(partial.c_str(), entries_.blobPath(blob).c_str()) != 0) {
        bool full = errno == ENOSPC || errno == EDQUOT;
        dropUpload(uploadId);
        return storeFailed(full, res);
    }
    if (!syncDirectory(dataDir_ + "/blobs")) {
        bool full = errno == ENOSPC || errno == EDQUOT;
        entries_.removeBlobs({blob});
        dropUpload(uploadId);
        return storeFailed(full, res);
    }
    std::string oldBlob;
    bool refused = false, stored = false, full = false;
    {
        // What was checked when the upload began is checked again here,
        // in the transaction that makes the file: others may have made,
        // locked or removed entries while the bytes were arriving.
        DbTransaction tx(db_);
        bool post = req.method == "POST";
        auto existing = entries_.find(target.tree, target.path);
        std::string base = db_.value("SELECT base_timestamp FROM uploads WHERE id = ?", {uploadId});
        if (!post && !base.empty() && (!existing || std::to_string(existing->timestamp) != base)) {
            Replies::fault(res, 409, "ResourceChanged", "The file changed on the server.");
            refused = true;
        } else {
            refused = !uploadAllowed(user, target, req, size, base, res);
        }
        stored = !refused && tx.active() && db_.exec("DELETE FROM uploads WHERE id = ?", {uploadId}) &&
                 entries_.commitFile(target.tree, target.path, blob, size, md5, changeInfo(user, req, header(req, "X-Device-Id")), &oldBlob) &&
                 tx.commit();
        full = !stored && db_.lastFailureWasFull();
    }
    // Not committed: the entry still names its old blob, which stays.
    if (!stored) {
        entries_.removeBlobs({blob});
        dropUpload(uploadId);
        if (!refused)
            storeFailed(full, res);
        return;
    }
    if (!oldBlob.empty())
        entries_.removeBlobs({oldBlob});
    auto committed = entries_.find(target.tree, target.path);
    res.status = 200;
    if (committed)
        res.set_header("x-zks-timestamp", std::to_string(committed->timestamp));
}

}  // namespace tarnwick
