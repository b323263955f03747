/*
 * Declares ConfigInfo, whose fields all come from the two X-macro lists below. Each list is
 * expanded several times, each time with a different X. Here the expansions give each field a
 * member with its initial value, a locked getter and a change-counting setter. ConfigInfo.cpp uses
 * the persisted list for XML writing and reading, and both lists for the description. Adding a
 * field to a list therefore gives it storage, accessors, file handling and logging in one step,
 * and its position in TARNWICK_CONFIG_FIELDS decides its place in the file.
 */
#pragma once

#include "local/TarnwickEntity.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

// Persisted fields in file order: (kind, field, Setter suffix, default).
// Kinds: String, Integer (64-bit), Flag (8-bit), Secret (kept encrypted,
// see userPass; written only while savePasswordServer allows it),
// Transient (held in memory only; its element is written empty so the file
// keeps its form, and ignored when read).
// sslValidate and caCertificatePath close the list so that older files,
// which lack them, still load with the defaults.
#define TARNWICK_CONFIG_FIELDS(X)                                            \
    X(String, serverIP, ServerIP, "")                                        \
    X(Integer, serverPort, ServerPort, 0)                                    \
    X(String, loginServerIP, LoginServerIP, "")                              \
    X(Integer, loginServerPort, LoginServerPort, 0)                          \
    X(Flag, useProxy, UseProxy, 0)                                           \
    X(String, proxyIP, ProxyIP, "")                                          \
    X(Integer, proxyPort, ProxyPort, 0)                                      \
    X(String, proxyUser, ProxyUser, "")                                      \
    X(String, proxyPass, ProxyPass, "")                                      \
    X(Flag, useHttps, UseHttps, 1)                                           \
    X(String, baseUUID, BaseUUID, "")                                        \
    X(Flag, saveLoginInfo, SaveLoginInfo, 0)                                 \
    X(String, companyCode, CompanyCode, "")                                  \
    X(String, userName, UserName, "")                                        \
    X(Secret, userPass, UserPass, "")                                        \
    X(Transient, oldPass, OldPass, "")                                       \
    X(Transient, theNewPass, TheNewPass, "")                                 \
    X(String, lastLoginTime, LastLoginTime, "")                              \
    X(Integer, showDownloadLogOn, ShowDownloadLogOn, 1)                      \
    X(Integer, autoFileLockOn, AutoFileLockOn, 0)                            \
    X(Integer, cacheOn, CacheOn, 1)                                          \
    X(Flag, useCustomizedPdfViewer, UseCustomizedPdfViewer, 0)               \
    X(String, information, Information, "")                                  \
    X(String, spaceSize, SpaceSize, "")                                      \
    X(String, usedSpaceSize, UsedSpaceSize, "")                              \
    X(String, fullName, FullName, "")                                        \
    X(String, userKey, UserKey, "")                                          \
    X(String, kigyoID, KigyoID, "")                                          \
    X(String, authorization, Authorization, "")                              \
    X(String, deviceID, DeviceID, "")                                        \
    X(Integer, leftRightMode, LeftRightMode, -1)                             \
    X(String, uploadFolderOfAlbum, UploadFolderOfAlbum, "")                  \
    X(String, uploadFolderOfMemo, UploadFolderOfMemo, "")                    \
    X(String, uploadFolderOfRecorder, UploadFolderOfRecorder, "")            \
    X(String, uploadFolderOfFvrt, UploadFolderOfFvrt, "")                    \
    X(Flag, savePasswordClient, SavePasswordClient, 0)                       \
    X(Flag, savePasswordServer, SavePasswordServer, 0)                       \
    X(Flag, lastSessionSignOut, LastSessionSignOut, 0)                       \
    X(Flag, offlineNotifyDifference, OfflineNotifyDifference, 1)             \
    X(String, dateAppKill, DateAppKill, "")                                  \
    X(Flag, isAutoSignOut, IsAutoSignOut, 0)                                 \
    X(Integer, expireTime, ExpireTime, 300)                                  \
    X(Integer, defaultPicSizeSelectedIndex, DefaultPicSizeSelectedIndex, 1)  \
    X(Flag, enabledChangePassword, EnabledChangePassword, 1)                 \
    X(Flag, enabledLoaclDownload, EnabledLoaclDownload, 1)                   \
    X(Flag, enableMail, EnableMail, 1)                                       \
    X(Integer, webPublishMaxFileSize, WebPublishMaxFileSize, 512)            \
    X(Integer, webPublishMaxDay, WebPublishMaxDay, 90)                       \
    X(Integer, webPublishMaxCount, WebPublishMaxCount, 100)                  \
    X(Integer, webPublishInitDay, WebPublishInitDay, 2)                      \
    X(Integer, webPublishInitCount, WebPublishInitCount, 3)                  \
    X(Flag, webPublishEnable, WebPublishEnable, 1)                           \
    X(Flag, disableAcceptFileFromOtherApp, DisableAcceptFileFromOtherApp, 0) \
    X(Flag, disableSendFileToOtherApp, DisableSendFileToOtherApp, 0)         \
    X(Integer, disableCalendar, DisableCalendar, 0)                          \
    X(Integer, disablePhoneBookAndGroup, DisablePhoneBookAndGroup, 0)        \
    X(Integer, disableTvOut, DisableTvOut, 0)                                \
    X(Integer, disableAlbum, DisableAlbum, 0)                                \
    X(Integer, disableMemo, DisableMemo, 0)                                  \
    X(Integer, disableRecorder, DisableRecorder, 0)                          \
    X(Flag, enablePDFViewer, EnablePDFViewer, 0)                             \
    X(Flag, disablePDFNote, DisablePDFNote, 1)                               \
    X(Flag, disableOffLineLog, DisableOffLineLog, 1)                         \
    X(Flag, disableCallLog, DisableCallLog, 0)                               \
    X(Flag, disableShare, DisableShare, 0)                                   \
    X(Flag, autoDeviceRegist, AutoDeviceRegist, 0)                           \
    X(Flag, sslValidate, SslValidate, 1)                                     \
    X(String, caCertificatePath, CaCertificatePath, "")                      \
    X(Integer, transfers, Transfers, 4)                                      \
    X(Integer, retries, Retries, 3)

// Fields that live in memory only: (kind, field, Setter suffix, default).
#define TARNWICK_CONFIG_MEMORY_FIELDS(X)                           \
    X(Integer, maxLogCount, MaxLogCount, 50)                       \
    X(Flag, isShowPhotoCommentDialog, IsShowPhotoCommentDialog, 0) \
    X(Flag, isShowRenameDialog, IsShowRenameDialog, 0)             \
    X(Flag, passwordInKeyring, PasswordInKeyring, 0)

// The client's settings, the last account's sign-in data and the server's
// feature policy. Every accessor may be called from any thread; each field
// is replaced whole.
class ConfigInfo : public TarnwickEntity {
public:
    using String = std::string;
    using Integer = std::int64_t;
    using Flag = std::int8_t;
    using Secret = std::string;
    using Transient = std::string;

    // Only names the entity for the base class; every field starts from its initial value in the
    // lists.
    ConfigInfo();

// Each kind maps to an accessor generator, and the kind's name also serves as the member type
// through the aliases above, so String becomes std::string and Flag becomes std::int8_t.
#define TARNWICK_CONFIG_ACCESSORS_String(name, Name) TARNWICK_CONFIG_ACCESSORS_PLAIN(String, name, Name)
#define TARNWICK_CONFIG_ACCESSORS_Integer(name, Name) TARNWICK_CONFIG_ACCESSORS_PLAIN(Integer, name, Name)
#define TARNWICK_CONFIG_ACCESSORS_Flag(name, Name) TARNWICK_CONFIG_ACCESSORS_PLAIN(Flag, name, Name)
#define TARNWICK_CONFIG_ACCESSORS_Transient(name, Name) TARNWICK_CONFIG_ACCESSORS_PLAIN(Transient, name, Name)
// Secret generates nothing; userPass() and setUserPass() below are written by hand because they
// decrypt and encrypt.
#define TARNWICK_CONFIG_ACCESSORS_Secret(name, Name)
// The getter returns a copy taken under the lock. The setter takes its argument by value and
// returns early when it equals the current value; otherwise it moves the value in and bumps
// changes_. Setting useHttps to 1 while it is already 1 therefore leaves the counter alone.
#define TARNWICK_CONFIG_ACCESSORS_PLAIN(kind, name, Name) \
    kind name() const                                     \
    {                                                     \
        std::lock_guard lock(mutex_);                     \
        return name##_;                                   \
    }                                                     \
    void set##Name(kind value)                            \
    {                                                     \
        std::lock_guard lock(mutex_);                     \
        if (name##_ == value)                             \
            return;                                       \
        name##_ = std::move(value);                       \
        ++changes_;                                       \
    }
// Pastes the kind into the generator's name. For example, X(Flag, useProxy, UseProxy, 0) becomes
// TARNWICK_CONFIG_ACCESSORS_Flag(useProxy, UseProxy), which yields useProxy() and
// setUseProxy(Flag).
#define TARNWICK_CONFIG_ACCESSORS(kind, name, Name, initial) TARNWICK_CONFIG_ACCESSORS_##kind(name, Name)
    // Both lists get accessors, so memory-only fields such as passwordInKeyring are read and set
    // the same way, though they never reach the file.
    TARNWICK_CONFIG_FIELDS(TARNWICK_CONFIG_ACCESSORS)
    TARNWICK_CONFIG_MEMORY_FIELDS(TARNWICK_CONFIG_ACCESSORS)
#undef TARNWICK_CONFIG_ACCESSORS
#undef TARNWICK_CONFIG_ACCESSORS_PLAIN
#undef TARNWICK_CONFIG_ACCESSORS_Secret
#undef TARNWICK_CONFIG_ACCESSORS_Transient
#undef TARNWICK_CONFIG_ACCESSORS_Flag
#undef TARNWICK_CONFIG_ACCESSORS_Integer
#undef TARNWICK_CONFIG_ACCESSORS_String

    // The password in plain text. The field itself holds it encrypted
    // (AES-128-CBC, Base64 with "_" padding); text that cannot be decoded or
    // decrypted reads as the empty password. The file keeps it only while
    // the company's policy (savePasswordServer) allows saving it and no
    // keyring holds it (passwordInKeyring); otherwise it is known to this
    // process alone.
    std::string userPass() const;
    // Stores the encrypted, Base64-encoded form and counts a change only when that stored text
    // differs from the current one.
    void setUserPass(const std::string& password);

    // Writes the base element, then every persisted field in list order. Secret fields stay empty
    // unless savePasswordServer is non-zero and passwordInKeyring is zero.
    xmlNodePtr entity2XmlElement() const override;
    // Reads every persisted field found among the root's child elements, leaving missing ones as
    // they are, then lets the base class read its part.
    void xmlElement2Entity(xmlNodePtr root) override;
    // Lists the fields of both lists, with non-empty password values replaced by "(hidden)".
    std::string description() const override;
    void revertDefaultValue() {}
    // Always holds a value: the current count of changes and loads.
    std::optional<std::uint64_t> changeCount() const override;

private:
    // Mutable so the const getters can lock it; it guards changes_ and every field.
    mutable std::mutex mutex_;
    // Bumped by every setter that changes a value and by every load.
    std::uint64_t changes_ = 0;
// Each field becomes name_ initialised from the list's last column. For example, X(Integer,
// expireTime, ExpireTime, 300) gives std::int64_t expireTime_ = 300.
#define TARNWICK_CONFIG_MEMBER(kind, name, Name, initial) kind name##_ = initial;
    // Members follow list order, with the persisted fields first.
    TARNWICK_CONFIG_FIELDS(TARNWICK_CONFIG_MEMBER)
    TARNWICK_CONFIG_MEMORY_FIELDS(TARNWICK_CONFIG_MEMBER)
#undef TARNWICK_CONFIG_MEMBER
};

}  // namespace tarnwick
