#pragma once

#include "server/AccountStore.h"
#include "server/Database.h"
#include "server/EntryStore.h"
#include "server/RequestPath.h"
#include "server/ServiceRouter.h"
#include "server/UploadDigests.h"

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// The storage server: every request on server paths after the four-part
// authorization and the device check.
class StorageServer {
public:
    StorageServer(Database& db, AccountStore& accounts, EntryStore& entries, std::string dataDir);

    void handle(const httplib::Request& req, httplib::Response& res, const BodyReader& body);

    // A request refused before its body was read still has to consume it,
    // or the next request on the connection would start inside it.
    static void drain(const BodyReader& body);
    // A request nobody signed in for leaves its body unread and its
    // connection ends after the reply: reading a body at whatever pace a
    // stranger sends it would lend any stranger a thread.
    static void leaveBody(const httplib::Request& req);

private:
    struct Target {
        bool shared = false;
        bool lock = false;
        std::string tree;
        std::string path;
    };
    struct Access {
        bool visible = false;
        bool writable = false;
    };
    // Where the print service's previews are fetched, without the storage headers.
    inline static const std::string kPrintPicturePath = "/NetPrint/thumbnail/";

    static std::string header(const httplib::Request& req, const char* name) { return req.get_header_value(name); }

    void dispatch(const User& user, const httplib::Request& req, httplib::Response& res, const BodyReader& body);
    void finish(const User& user, httplib::Response& res);
    bool authenticate(const httplib::Request& req, httplib::Response& res, User& user);

    Target targetFor(const User& user, const PathTarget& where) const;
    bool resolve(const User& user, const std::string& rawPath, Target& target);
    // The first reading that names an entry, else the first reading; the
    // caller checks access on what this returns, which is what it serves.
    // The entry it names goes to `found` when asked for.
    bool locate(const User& user, const std::vector<PathTarget>& readings, Target& target, std::optional<Entry>* found = nullptr);
    // A path sent in a header may come raw, escaped once, or with its
    // slashes escaped too.
    bool resolveHeaderPath(const User& user, const std::string& value, Target& target);
    Access access(const User& user, const Target& target);
    bool mayChange(const User& user, const Target& target, const Entry& entry);
    bool lockedByOther(const User& user, const Entry& entry);
    // The first entry of the subtree the user may not change (and so may
    // not delete, replace or move away); nothing when all may go.
    std::optional<Entry> firstUnchangeable(const User& user, const Target& target);
    bool isShareTop(const Target& target) const;
    std::string ukOf(const Target& target, const Entry& entry) const;

    void getEntry(const User& user, const httplib::Request& req, httplib::Response& res);
    void list(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res);
    void download(const Entry& entry, const httplib::Request& req, httplib::Response& res);
    void thumbnail(const Entry& entry, const std::string& size, httplib::Response& res);
    void uploadStatus(const Target& target, const httplib::Request& req, httplib::Response& res);
    void uploadChunk(const User& user, const httplib::Request& req, httplib::Response& res, const BodyReader& body);
    // The checks an upload passes when its first chunk arrives and again
    // when it commits; false with the refusal written to res.
    bool uploadAllowed(const User& user, const Target& target, const httplib::Request& req, int64_t size, const std::string& stamp,
                       httplib::Response& res);
    void commitUpload(const User& user, const Target& target, const httplib::Request& req, const std::string& uploadId, int fd, int64_t size,
                      const std::string& md5, httplib::Response& res);
    std::string partialPath(const std::string& uploadId);
    // Forgets an unfinished upload and gives its partial file's space back.
    void dropUpload(const std::string& uploadId);
    // A change that could not be stored: 507 when the disk is full.
    static void storeFailed(bool full, httplib::Response& res);
    void makeFolder(const User& user, const httplib::Request& req, httplib::Response& res);
    void lock(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res);
    void copy(const User& user, const Target& dest, const httplib::Request& req, httplib::Response& res);
    void move(const User& user, const Target& dest, const httplib::Request& req, httplib::Response& res);
    void permission(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res);
    void remove(const User& user, const Target& target, httplib::Response& res);
    void search(const User& user, const httplib::Request& req, httplib::Response& res);
    void publish(const User& user, const httplib::Request& req, httplib::Response& res);
    void print(const User& user, const httplib::Request& req, httplib::Response& res);
    void printList(const User& user, const httplib::Request& req, httplib::Response& res);
    // The registration's own preview of a picture file; its name, or empty
    // when the file has no picture.
    std::string keepPrintPicture(const Entry& entry);
    std::string printPicturePath(const std::string& name) const;
    void printPicture(const std::string& name, httplib::Response& res);
    void printDelete(const User& user, const std::string& key, httplib::Response& res);

    ChangeInfo changeInfo(const User& user, const httplib::Request& req, const std::string& deviceId);
    void lockRefused(const Entry& entry, httplib::Response& res);
    bool prepareReplace(const User& user, const Target& target, const httplib::Request& req, httplib::Response& res, bool* replace);
    // False when the entry's facts could not be read; `out` is then unfit to send.
    bool appendContents(std::string& out, const User& user, const Target& listed, const Entry& e, const std::string& folderId,
                        const std::string& fatherId);

    Database& db_;
    AccountStore& accounts_;
    EntryStore& entries_;
    std::string dataDir_;
    std::mutex busyMutex_;
    std::set<std::string> busyUploads_;
    UploadDigests digests_;
};

}  // namespace tarnwick
