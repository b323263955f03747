#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Text fields of an entry in declaration order: (field, Setter suffix).
// A text field is either absent or holds a string (possibly empty); the two
// are told apart by equality, so both states are kept.
#define TARNWICK_FILE_TEXT_FIELDS(X)      \
    X(fileId, FileId)                     \
    X(displayName, DisplayName)           \
    X(lastModifiedTime, LastModifiedTime) \
    X(accessiBility, AccessiBility)       \
    X(fullPath, FullPath)                 \
    X(uk, Uk)                             \
    X(folderid, Folderid)                 \
    X(fatherid, Fatherid)                 \
    X(deviceid, Deviceid)                 \
    X(author, Author)                     \
    X(cryptoFileName, CryptoFileName)     \
    X(timestamp, Timestamp)               \
    X(ownername, Ownername)               \
    X(creationdate, Creationdate)         \
    X(owner, Owner)                       \
    X(authorname, Authorname)             \
    X(url, Url)                           \
    X(lockUserId, LockUserId)             \
    X(lockUserName, LockUserName)         \
    X(lockStartTime, LockStartTime)       \
    X(actionType, ActionType)             \
    X(actionFileType, ActionFileType)     \
    X(actionProgress, ActionProgress)     \
    X(actionSrc, ActionSrc)               \
    X(actionDest, ActionDest)

// Plain value fields: (type, field, Setter suffix, initial value).
#define TARNWICK_FILE_VALUE_FIELDS(X)                                  \
    X(std::uint64_t, fileType, FileType, 0)                            \
    X(std::uint64_t, fileSize, FileSize, 0)                            \
    X(bool, isEmpty, IsEmpty, false)                                   \
    X(std::int64_t, fileExt, FileExt, 0)                               \
    X(std::int64_t, canEdit, CanEdit, 0)                               \
    X(std::int64_t, editpermission, Editpermission, 0)                 \
    X(bool, isStartDownloadThumbnail, IsStartDownloadThumbnail, false) \
    X(bool, copyFromOtherApp, CopyFromOtherApp, false)                 \
    X(bool, isSearchResult, IsSearchResult, false)                     \
    X(std::int32_t, offlineflg, Offlineflg, -1)                        \
    X(std::int32_t, expiretime, Expiretime, -1)                        \
    X(bool, isReadOnly, IsReadOnly, false)                             \
    X(bool, isOffLineMode, IsOffLineMode, false)                       \
    X(bool, isManager, IsManager, false)                               \
    X(std::int64_t, indexColumnAt, IndexColumnAt, 0)                   \
    X(std::int64_t, indexRowAt, IndexRowAt, 0)

// One file or folder entry, shared between the windows and the background
// threads that list and transfer. Every accessor may be called from any
// thread; a folder's children are guarded by the entry's monitor().
class fileInformation {
public:
    using Children = std::vector<std::shared_ptr<fileInformation>>;

    fileInformation() = default;
    fileInformation(const fileInformation&) = delete;
    fileInformation& operator=(const fileInformation&) = delete;

#define TARNWICK_TEXT_ACCESSORS(name, Name)              \
    std::string name() const                             \
    {                                                    \
        return text(Text::name).value_or(std::string()); \
    }                                                    \
    bool has##Name() const                               \
    {                                                    \
        return text(Text::name).has_value();             \
    }                                                    \
    void set##Name(std::optional<std::string> value)     \
    {                                                    \
        setText(Text::name, std::move(value));           \
    }
    TARNWICK_FILE_TEXT_FIELDS(TARNWICK_TEXT_ACCESSORS)
#undef TARNWICK_TEXT_ACCESSORS

#define TARNWICK_VALUE_ACCESSORS(type, name, Name, initial) \
    type name() const                                       \
    {                                                       \
        return name##_.load();                              \
    }                                                       \
    void set##Name(type value)                              \
    {                                                       \
        name##_.store(value);                               \
    }
    TARNWICK_FILE_VALUE_FIELDS(TARNWICK_VALUE_ACCESSORS)
#undef TARNWICK_VALUE_ACCESSORS

    // Sets the fields of one entry with its texts' lock taken once for all
    // of them: a listing sets some twenty texts on each of thousands of
    // entries as it reads them, and a lock per text was much of the cost.
    // The entry's texts cannot be read while it lives.
    class Filling {
    public:
        explicit Filling(fileInformation& entry) : entry_(entry), lock_(entry.textMutex_) {}
#define TARNWICK_FILLING_TEXT(name, Name)                               \
    void set##Name(std::optional<std::string> value)                    \
    {                                                                   \
        entry_.texts_[static_cast<int>(Text::name)] = std::move(value); \
    }
        TARNWICK_FILE_TEXT_FIELDS(TARNWICK_FILLING_TEXT)
#undef TARNWICK_FILLING_TEXT
#define TARNWICK_FILLING_VALUE(type, name, Name, initial) \
    void set##Name(type value)                            \
    {                                                     \
        entry_.set##Name(value);                          \
    }
        TARNWICK_FILE_VALUE_FIELDS(TARNWICK_FILLING_VALUE)
#undef TARNWICK_FILLING_VALUE

    private:
        fileInformation& entry_;
        std::lock_guard<std::mutex> lock_;
    };

    // The downloaded thumbnail, as the encoded image bytes.
    std::shared_ptr<const std::string> thumb() const;
    void setThumb(std::shared_ptr<const std::string> image);

    // The children as last listed. The list object lives as long as the
    // entry; hold monitor() while reading or refilling it.
    Children& childrens()
    {
        return childrens_;
    }
    const Children& childrens() const
    {
        return childrens_;
    }
    std::recursive_mutex& monitor() const
    {
        return monitor_;
    }
    Children childrensSnapshot() const;

    bool isFile() const
    {
        return fileType() == 0;
    }
    bool isFolder() const
    {
        return fileType() == 1;
    }
    // 1 owner, 2 others may edit, 3 read-only for this user.
    std::int64_t accessType() const;
    bool isRedIconFileForPS() const
    {
        return accessType() == 3;
    }
    bool isShortCutOfFolder() const;
    bool isShortCutOfFile() const;

    // A new entry carrying the persistent fields; children, thumbnail and the
    // window's bookkeeping start afresh.
    std::shared_ptr<fileInformation> copy() const;
    bool compareFileInformation(const fileInformation& other) const;
    std::string description() const;

    static std::int64_t getFileTypeByFileName(const std::string& name);
    static void setFileType(fileInformation& entry);
    static std::string getFileTypeString(const fileInformation& entry);
    static std::string formatFileSize(std::int64_t bytes);

private:
    enum class Text {
#define TARNWICK_TEXT_ENUM(name, Name) name,
        TARNWICK_FILE_TEXT_FIELDS(TARNWICK_TEXT_ENUM)
#undef TARNWICK_TEXT_ENUM
            count
    };
    std::optional<std::string> text(Text field) const;
    void setText(Text field, std::optional<std::string> value);

    mutable std::mutex textMutex_;
    std::optional<std::string> texts_[static_cast<int>(Text::count)];
    std::shared_ptr<const std::string> thumb_;

#define TARNWICK_VALUE_MEMBER(type, name, Name, initial) std::atomic<type> name##_{initial};
    TARNWICK_FILE_VALUE_FIELDS(TARNWICK_VALUE_MEMBER)
#undef TARNWICK_VALUE_MEMBER

    mutable std::recursive_mutex monitor_;
    Children childrens_;
};

}  // namespace tarnwick
