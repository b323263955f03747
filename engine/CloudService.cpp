/*
 * Runs each command of the cloud client against the storage adaptor: doCommand() dispatches by
 * command type, and each operation stores its result code, and mostly the adaptor's detail error,
 * on the command. The status_ value orders the calls: connect() moves it to 2, login() to 3, and
 * every file operation needs 3 or 53, holds 53 while it runs and puts back 3. Uploads send chunks
 * from the offset the server reports, downloads fetch fixed ranges into memory or a file, and both
 * retry failed requests through TransferRetry, turning a user stop into result 4.
 */
#include "engine/CloudService.h"

#include "engine/DownloadTarget.h"
#include "engine/RangedDownload.h"
#include "engine/TransferRetry.h"
#include "http/ASIHTTPRequest.h"
#include "http/CurrentNetworkStatus.h"
#include "local/Digest.h"
#include "model/Path.h"
#include "platform/AlertView.h"
#include "protocol/TransferStopFlag.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace tarnwick {
namespace {

// Domain of the error doCommand() sets when the network is unreachable.
const char* const errorDomain = "CloudServiceErrorDomain";

std::string optionText(const std::shared_ptr<Dictionary>& options, const char* key)
{
    // Missing options and missing keys both read as empty text.
    return options ? options->stringOr(key, "") : "";
}

long accessFlagOf(const std::shared_ptr<Dictionary>& options)
{
    return options ? static_cast<long>(options->integerOr("accessFlag", 0)) : 0;
}

bool overwriteOf(const std::shared_ptr<Dictionary>& options)
{
    // Only the exact text "YES" turns overwriting on.
    return optionText(options, "overwrite") == "YES";
}

bool isPdfPageRequest(const std::string& path)
{
    // A page request starts with one of the two PDF prefixes and carries a page query, e.g.
    // "/PDF/a.pdf?pageno=2"; getToFile() does not bound such a reply by the listed size.
    return (path.rfind("/SHAREPDF/", 0) == 0 || path.rfind("/PDF/", 0) == 0) && path.find("?pageno=") != std::string::npos;
}

struct FileCloser {
    // Lets a unique_ptr close the FILE on every return path of putByFile().
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// Without an adaptor the state is 101: connect(), login() and logout() then return without a
// result, and enterCommand() refuses every operation.
CloudService::CloudService(std::shared_ptr<StorageServiceAdaptor> storage) : storage_(std::move(storage)), status_(storage_ ? 1 : 101)
{
    // A stop flag left set from before is cleared, so the new service starts unstopped.
    TransferStopFlag::clear();
}

void CloudService::doCommand(int mode, const Command& command)
{
    // Any mode but 1 only records the mode; the command does not run here.
    command->executeMode = mode;
    if (mode == 1)
        doCommand(command);
}

void CloudService::doCommand(const Command& command)
{
    // Ties the stop flag to this command's stopRequested until the command returns.
    const TransferStopFlag::Scope ownStop(&command->stopRequested);
    // An unreachable network fails every command type with result 3 before the state changes.
    if (!CurrentNetworkStatus::reachable()) {
        command->commandErr = Error{errorDomain, 1, {}, {}, nullptr};
        command->commandRes = 3;
        return;
    }
    switch (command->commandType) {
    case 1: connect(command); break;
    case 2: login(command); break;
    case 3: logout(command); break;
    case 4: cd(command); break;
    case 5: ls(command); break;
    case 6: mkdir(command); break;
    case 7:
        // Without a local file the upload comes from memory; a result 22 from that upload tries
        // again as a post through goneFallback().
        if (command->inputParameter->localFileName.empty()) {
            putByMemory(command);
            if (command->commandRes == 22)
                goneFallback(command);
        } else {
            putByFile(command);
        }
        break;
    case 8: get(command); break;
    case 9: rm(command); break;
    case 10: cp(command); break;
    case 11: mv(command); break;
    case 12: chmod(command); break;
    case 13: changePassword(command); break;
    case 14: publish(command); break;
    case 15: search(command); break;
    case 16: netPrint(command); break;
    // Unknown types leave the command as it was.
    default: break;
    }
}

// ---- state ------------------------------------------------------------------

bool CloudService::enterCommand()
{
    // Any other state makes the operation return without setting a result.
    const int state = status_.load();
    if (state != 3 && state != 53)
        return false;
    status_ = 53;
    return true;
}

void CloudService::copyDetailError(const Command& command)
{
    // The adaptor's detail error replaces whatever the command held.
    command->commandErr = storage_->storageDetailErr();
}

void CloudService::leaveCommand(const Command& command, int result)
{
    // The state goes back to 3 before the result is stored.
    status_ = 3;
    copyDetailError(command);
    command->commandRes = result;
}

void CloudService::connect(const Command& command)
{
    const int state = status_.load();
    if (state == 101)
        return;
    // Already connected, logged in or busy, or in the state a failed login leaves (103): success
    // without connecting again.
    if (state == 2 || state == 3 || state == 53 || state == 103) {
        command->commandRes = 1;
        return;
    }
    status_ = 51;
    const int result = storage_->connect();
    // 51 marks the connection under way; a failure leaves 102, which login() and logout() then
    // ignore.
    status_ = result == 1 ? 2 : 102;
    copyDetailError(command);
    command->commandRes = result;
}

void CloudService::login(const Command& command)
{
    const int state = status_.load();
    if (state == 101 || state == 102)
        return;
    // A running operation (53) counts as logged in.
    if (state == 3 || state == 53) {
        command->commandRes = 1;
        return;
    }
    status_ = 52;
    // The adaptor writes into the output options, so they are made when missing.
    if (!command->outputParameter->cmdOption)
        command->outputParameter->cmdOption = std::make_shared<Dictionary>();
    const int result =
        storage_->login(command->inputParameter->authString, command->outputParameter->cmdOption.get(), command->inputParameter->cmdOption.get());
    status_ = result == 1 ? 3 : 103;
    copyDetailError(command);
    command->commandRes = result;
}

void CloudService::changePassword(const Command& command)
{
    const int state = status_.load();
    if (state == 101 || state == 102)
        return;
    // Unlike login(), this runs in any state but 101 and 102, and ends in 3 or 103 by its result.
    status_ = 53;
    if (!command->outputParameter->cmdOption)
        command->outputParameter->cmdOption = std::make_shared<Dictionary>();
    const int result = storage_->changePassword(command->inputParameter->authString, command->outputParameter->cmdOption.get());
    status_ = result == 1 ? 3 : 103;
    copyDetailError(command);
    command->commandRes = result;
}

void CloudService::logout(const Command& command)
{
    const int state = status_.load();
    if (state == 101 || state == 102)
        return;
    // The state is 1 whatever the adaptor answers, and no detail error is copied.
    status_ = 1;
    command->commandRes = storage_->logout();
}

// ---- simple operations --------------------------------------------------------

void CloudService::cd(const Command& command)
{
    if (!enterCommand())
        return;
    leaveCommand(command, storage_->cd(command->inputParameter->pathName));
}

void CloudService::mkdir(const Command& command)
{
    if (!enterCommand())
        return;
    leaveCommand(command, storage_->mkdir(command->inputParameter->pathName));
}

// The result list is made when missing; a list the command already holds is not cleared before the
// first call.
void CloudService::ls(const Command& command)
{
    if (!enterCommand())
        return;
    auto& out = command->outputParameter;
    if (!out->fileInfo)
        out->fileInfo = std::make_shared<FileList>();
    const auto& in = command->inputParameter;
    // A listing that is part of a transfer (a folder download's walk) gets
    // the transfer's tries; one the window shows fails at once.
    TransferRetry retry(optionText(in->cmdOption, "retry") == "YES" ? storage_->config()->retries : 0);
    // Zero tries, for a listing without the retry option, let the first failure stand.
    int result = storage_->ls(in->pathName, *out->fileInfo, in->cmdOption.get());
    // Each new try clears what the failed one listed, so entries are not doubled.
    while (result != 1 && retry.again(result, *storage_)) {
        out->fileInfo->clear();
        result = storage_->ls(in->pathName, *out->fileInfo, in->cmdOption.get());
    }
    // A stop during the waits wins over the last result.
    leaveCommand(command, retry.stopped() ? 4 : result);
}

void CloudService::search(const Command& command)
{
    if (!enterCommand())
        return;
    auto& out = command->outputParameter;
    if (!out->fileInfo)
        out->fileInfo = std::make_shared<FileList>();
    leaveCommand(command, storage_->search(command->inputParameter->pathName, *out->fileInfo));
}

void CloudService::netPrint(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    std::string message, message2;
    const int result = storage_->netPrint(in->pathName, optionText(in->cmdOption, "password"), optionText(in->cmdOption, "day"), message, message2);
    auto& out = command->outputParameter;
    if (!out->cmdOption)
        out->cmdOption = std::make_shared<Dictionary>();
    // Each message is set only when non-empty, so a missing key means no message.
    if (!message.empty())
        out->cmdOption->set("outputMessage", message);
    if (!message2.empty())
        out->cmdOption->set("outputMessage2", message2);
    leaveCommand(command, result);
}

void CloudService::rm(const Command& command)
{
    if (!enterCommand())
        return;
    leaveCommand(command, storage_->rm(command->inputParameter->remoteFileName, command->applicationType));
}

void CloudService::cp(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    leaveCommand(command, storage_->cp(in->remoteFileName, in->localFileName, command->applicationType, command->postOrPut,
                                       accessFlagOf(in->cmdOption), overwriteOf(in->cmdOption), in->cmdOption.get()));
}

void CloudService::mv(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    leaveCommand(command, storage_->mv(in->remoteFileName, in->localFileName, command->applicationType, command->postOrPut,
                                       accessFlagOf(in->cmdOption), overwriteOf(in->cmdOption), in->cmdOption.get()));
}

void CloudService::chmod(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    leaveCommand(command, storage_->chmod(in->remoteFileName, command->applicationType, command->postOrPut, accessFlagOf(in->cmdOption)));
}

void CloudService::publish(const Command& command)
{
    if (!enterCommand())
        return;
    auto& out = command->outputParameter;
    // The reply to the publish request is written into memoryData, made when missing.
    if (!out->memoryData)
        out->memoryData = std::make_shared<std::string>();
    const auto& in = command->inputParameter;
    leaveCommand(command, storage_->publish(in->remoteFileName, command->applicationType, in->cmdOption.get(), *out->memoryData));
}

// ---- uploads ------------------------------------------------------------------

std::optional<std::string> CloudService::fileMD5(const std::string& path)
{
    return Digest::fileMD5(path);
}

int CloudService::checkPutFailedResult(int code)
{
    // Result 16 shows an alert and is kept; 19 is kept without one; any other failure becomes 2.
    if (code == 16) {
        AlertView::alertWithMessage("message_device_failed").show();
        return 16;
    }
    return code == 19 ? 19 : 2;
}

void CloudService::putByFile(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    std::error_code sizeError;
    // The size is taken once; a file that shrinks during the upload fails at the read below.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(in->localFileName, sizeError));
    if (sizeError) {
        status_ = 3;
        command->commandErr = Error{"NSPOSIXErrorDomain", sizeError.value(), sizeError.message(), {}, nullptr};
        command->commandRes = 2;
        return;
    }
    // A digest given with the command is reused only when it was made for this size; otherwise the
    // file is read and hashed.
    const auto digest = in->localFileMD5Size == size && !in->localFileMD5.empty() ? std::optional(in->localFileMD5) : fileMD5(in->localFileName);
    if (!digest) {
        status_ = 3;
        command->commandRes = 2;
        return;
    }
    // Starts from what an earlier run of this command sent; the status query may move offset to
    // what the server already holds.
    std::int64_t offset = command->uploadedSize;
    TransferRetry retry(storage_->config()->retries);
    int checked = storage_->getCurrentPutStatus(in->remoteFileName, size, *digest, command->applicationType, command->postOrPut, offset);
    while (checked != 1 && retry.again(checked, *storage_))
        checked = storage_->getCurrentPutStatus(in->remoteFileName, size, *digest, command->applicationType, command->postOrPut, offset);
    // Failing the status query, tries included, ends the upload before the file is opened.
    if (checked != 1) {
        // A stop while asking is no failure: the user must not see an alert.
        leaveCommand(command, checked == 4 || retry.stopped() ? 4 : checkPutFailedResult(checked));
        return;
    }
    File file(std::fopen(in->localFileName.c_str(), "rb"));
    if (!file) {
        leaveCommand(command, 2);
        return;
    }

    const auto maxChunk = static_cast<std::int64_t>(storage_->config()->maxUploadSize);
    std::string chunk;
    int result = 1;
    for (;;) {
        // An offset outside 0..size, e.g. one the server reported past the end, fails the upload
        // instead of seeking there.
        if (offset < 0 || offset > size || fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
            result = 2;
            break;
        }
        const std::int64_t remaining = size - offset;
        // Example: size 10 MB and maxUploadSize 4 MB give chunks of 4, 4 and 2 MB, then an empty
        // closing chunk at offset 10 MB.
        const std::int64_t length = std::min(remaining, maxChunk);
        chunk.resize(static_cast<size_t>(length));
        if (length > 0 && std::fread(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            // The file shrank or failed to read while we sent it.
            result = 2;
            break;
        }
        std::int64_t at = offset;
        // put() may change `at`; on result 12 the loop goes on from there.
        result =
            storage_->put(in->remoteFileName, at, size, *digest, chunk, command->applicationType, command->postOrPut, command, in->cmdOption.get());
        // Only the server knows where to go on after a try that may have
        // landed.
        auto resumeWhereHeld = [&] {
            std::int64_t held = offset;
            if (storage_->getCurrentPutStatus(in->remoteFileName, size, *digest, command->applicationType, command->postOrPut, held) == 1)
                offset = held;
            command->uploadedSize = offset;
        };
        // Any failure but 4 and 12 uses up tries; after a try the offset comes from the server,
        // not from what was sent.
        if (result != 1 && result != 4 && result != 12) {
            // The chunk may have landed before the connection broke.
            if (retry.again(result, *storage_)) {
                // Before the next try the offset is set to what the server reports holding, or
                // kept when that query fails.
                resumeWhereHeld();
                continue;
            }
            if (retry.stopped())
                result = 4;
        }
        // A remaining of 0 marks the closing request, sent with an empty chunk.
        if (remaining == 0) {
            // The status query said every byte is there, but only this
            // closing request commits the file: its answer decides. A server
            // that keeps claiming the whole file without committing it
            // would otherwise be asked forever.
            if (result == 12 && at >= 0 && at < size) {
                // Goes back to the offset the server named, inside the file, and sends from there.
                offset = at;
                command->uploadedSize = offset;
                continue;
            }
            // The refusal may come while the server still takes another
            // copy of this request (an empty file's only piece above all);
            // once that copy is done it answers for the file.
            if (result == 12 && retry.againWhileBusy()) {
                resumeWhereHeld();
                continue;
            }
            // A 12 that outlasts the tries fails the upload, or counts as a stop.
            if (result == 12)
                result = retry.stopped() ? 4 : 2;
            break;
        }
        if (result == 1 || result == 4) {
            // A stopped put still counts its chunk; a stop before the end ends the loop, a stop on
            // the last chunk counts as success.
            offset += length;
            command->uploadedSize = offset;
            if (result == 4 && offset < size)
                break;
            if (offset >= size) {
                result = 1;
                break;
            }
            continue;
        }
        if (result == 12) {
            // A 12 mid-file goes on from where put() pointed, without using a try.
            offset = at;
            command->uploadedSize = offset;
            continue;
        }
        break;
    }
    // The file is closed before the state and result are set.
    file.reset();
    status_ = 3;
    if (result != 1) {
        copyDetailError(command);
        command->commandRes = result;
    } else {
        // Only a success records the server's stored timestamp; a failure copies the detail error
        // instead.
        command->storedTimestamp = storage_->lastStoredTimestamp();
        command->commandRes = 1;
    }
    if (result == 11)
        AlertView::alertWithTitle("message_upload_size_too_big").show();
    else if (result == 8)
        AlertView::alertWithTitle("message_space_not_enough").show();
}

void CloudService::putByMemory(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    static const std::string empty;
    const std::string& data = in->memoryData ? *in->memoryData : empty;
    const auto size = static_cast<std::int64_t>(data.size());
    const std::string digest = Digest::MD5DigestString(data);
    // userInfo 8 or 10 sends everything as one piece without first asking the server what it
    // holds.
    const bool onePiece = command->userInfo == 8 || command->userInfo == 10;

    // In one piece, offset stays at uploadedSize, so a command run again sends from there.
    std::int64_t offset = command->uploadedSize;
    if (!onePiece) {
        const int checked = storage_->getCurrentPutStatus(in->remoteFileName, size, digest, command->applicationType, command->postOrPut, offset);
        if (checked != 1) {
            leaveCommand(command, checked == 4 ? 4 : checkPutFailedResult(checked));
            return;
        }
    }
    // In one piece the chunk is all the data; empty data still sends one empty request.
    const auto maxChunk = onePiece ? size : static_cast<std::int64_t>(storage_->config()->maxUploadSize);
    int result = 1;
    for (;;) {
        if (offset < 0 || offset > size) {
            result = 2;
            break;
        }
        const std::int64_t remaining = size - offset;
        const std::int64_t length = std::min(remaining, maxChunk);
        std::int64_t at = offset;
        // The piece is a view into the data, cut at offset for length bytes.
        result = storage_->put(in->remoteFileName, at, size, digest,
                               std::string_view(data).substr(static_cast<size_t>(offset), static_cast<size_t>(length)), command->applicationType,
                               command->postOrPut, command, in->cmdOption.get());
        // Unlike putByFile(), a stop ends the loop with result 4 even on the last chunk, and no
        // failure is tried again.
        if (result == 1 || result == 4) {
            offset += length;
            command->uploadedSize = offset;
            if (result == 4 || offset >= size)
                break;
            continue;
        }
        if (result == 12) {
            offset = at;
            command->uploadedSize = offset;
            continue;
        }
        break;
    }
    status_ = 3;
    // The server's error text is kept with the command whatever the result.
    command->commandRestringWhenErr = storage_->errResponseString();
    copyDetailError(command);
    command->commandRes = result;
    // A space alert is not shown when the options mark the command as making a folder.
    if (result == 11)
        AlertView::alertWithTitle("message_upload_size_too_big").show();
    else if (result == 8 && optionText(in->cmdOption, "cmdType") != "makeFolder")
        AlertView::alertWithTitle("message_space_not_enough").show();
}

void CloudService::goneFallback(const Command& command)
{
    auto& in = command->inputParameter;
    // Without the name to post to there is nothing sensible to send: a put
    // without a remote name would go to the server's root. Keep the 22.
    if (!in->cmdOption || !in->cmdOption->string("for_post_remoteFileName"))
        return;
    // The options turn the put into a post: the name, creation date and owners come from the
    // for_post_ keys, missing ones as empty text, the timestamp is dropped and postOrPut becomes
    // 1.
    in->remoteFileName = *in->cmdOption->string("for_post_remoteFileName");
    in->cmdOption->set("creationdate", in->cmdOption->stringOr("for_post_creationdate", ""));
    in->cmdOption->set("owner", in->cmdOption->stringOr("for_post_owner", ""));
    in->cmdOption->set("ownername", in->cmdOption->stringOr("for_post_ownername", ""));
    in->cmdOption->remove("timestamp");
    command->postOrPut = 1;
    // Sends again from uploadedSize as the failed put left it; putByMemory() enters the command
    // anew, since the first try put the state back to 3.
    putByMemory(command);
}

// ---- downloads ----------------------------------------------------------------

void CloudService::get(const Command& command)
{
    // An empty local name downloads into memory, any other into that file.
    if (command->inputParameter->localFileName.empty())
        getToMemory(command);
    else
        getToFile(command);
}

void CloudService::getToMemory(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    auto& out = command->outputParameter;
    if (!out->memoryData)
        out->memoryData = std::make_shared<std::string>();
    // A missing or negative totalSize counts as 0, which the loop treats as unknown.
    const std::int64_t total = std::max<std::int64_t>(0, in->cmdOption ? in->cmdOption->integerOr("totalSize", 0) : 0);
    const auto range = static_cast<std::int64_t>(storage_->config()->maxDownloadSize);
    const bool pdf = Path::isPdfPath(in->remoteFileName);
    // A thumbnail or page is not the entry itself, so the listed size is no
    // exact bound here; but nothing held in memory may outgrow both it and
    // the ceiling of an in-memory reply.
    const auto ceiling = std::max(static_cast<std::uint64_t>(total), ASIHTTPRequest::defaultMaximumResponseSize);
    std::int64_t start = 0;
    std::string scratch;
    int result = 1;
    for (;;) {
        scratch.clear();
        result = storage_->get(in->remoteFileName, scratch, command->applicationType, start, range, command, total, start, in->cmdOption.get(),
                               command->lastExecuteTime);
        if (result != 1)
            break;
        const auto received = static_cast<std::int64_t>(scratch.size());
        // The ceiling is the larger of the listed total and defaultMaximumResponseSize, so with
        // total 0 the default alone bounds it; going over drops everything received and fails with
        // 2.
        if (out->memoryData->size() + scratch.size() > ceiling) {
            out->memoryData->clear();
            result = 2;
            break;
        }
        // The first range is swapped in rather than copied.
        if (out->memoryData->empty())
            out->memoryData->swap(scratch);
        else
            out->memoryData->append(scratch);
        // Ends after one reply for PDF paths, after a short range, or once the total is reached;
        // e.g. range 1 MB and total 2.5 MB end on the third reply.
        if (pdf || received < range || (total > 0 && start + received >= total))
            break;
        start += range;
    }
    leaveCommand(command, result);
}

void CloudService::getToFile(const Command& command)
{
    if (!enterCommand())
        return;
    const auto& in = command->inputParameter;
    // A page request has no bound from the listed size, and downloadInSequence() stops it after
    // its first range.
    const bool pdfPage = isPdfPageRequest(in->remoteFileName);
    std::uint64_t total = 0;
    // The listed size bounds what is written: a server that sends more, or
    // less, than the entry holds must not leave a file that looks finished.
    std::optional<std::uint64_t> listed;
    if (in->cmdOption) {
        // A negative totalSize is not taken, leaving both total and listed unset.
        if (auto given = in->cmdOption->integer("totalSize"); given && *given >= 0) {
            total = static_cast<std::uint64_t>(*given);
            if (!pdfPage)
                listed = total;
        }
    }
    const auto& config = *storage_->config();
    const auto range = static_cast<std::int64_t>(config.maxDownloadSize);
    TransferRetry retry(config.retries);
    DownloadTarget file;
    int result = 1;
    // Parallel ranges only with a listed size, more than one transfer allowed and more than four
    // ranges to fetch, e.g. range 1 MB needs over 4 MB.
    const bool ranged = listed && config.transfers > 1 && range > 0 && *listed > 4 * static_cast<std::uint64_t>(range);
    // A pipe or a device takes the bytes only in order.
    if (ranged && !file.create(in->localFileName))
        result = 2;
    else if (ranged && !file.isStream())
        result = RangedDownload(*storage_, command, file, config.retries).run(*listed, static_cast<std::uint64_t>(range), config.transfers);
    else
        result = downloadInSequence(command, file, retry, range, total, listed, pdfPage);
    // What a failed download wrote is a piece of some version of the file, or
    // more or less than the entry holds: nothing on disk may look like a
    // finished copy.
    if (result == 1 && !file.close())
        result = 2;
    // On any failure the write error goes to the command and a file this download created is
    // removed.
    if (result != 1) {
        command->localWriteError = file.writeError();
        file.removeCreated();
    }
    leaveCommand(command, result);
}

// Fetches ranges one after another and appends each to the file; a file not yet open is created
// when the first range arrives.
int CloudService::downloadInSequence(const Command& command, DownloadTarget& file, TransferRetry& retry, std::int64_t range, std::uint64_t total,
                                     std::optional<std::uint64_t> listed, bool pdfPage)
{
    const auto& in = command->inputParameter;
    std::int64_t start = 0;
    std::string scratch;
    for (;;) {
        scratch.clear();
        const int result = storage_->get(in->remoteFileName, scratch, command->applicationType, start, range, command,
                                         static_cast<std::int64_t>(total), start, in->cmdOption.get(), command->lastExecuteTime);
        if (result != 1) {
            // Ranges already written stay; the failed one is asked again.
            if (retry.again(result, *storage_))
                continue;
            // A stop during the waits turns the result into 4.
            return retry.stopped() ? 4 : result;
        }
        const auto reached = static_cast<std::uint64_t>(start) + scratch.size();
        // More bytes than listed fail at once, before they are written.
        if (listed && reached > *listed)
            return 2;
        // A range that cannot be stored fails the download.
        if ((start == 0 && !file.isOpen() && !file.create(in->localFileName)) || !file.write(scratch))
            return 2;
        // A short range ends the download and must then match a listed size exactly, e.g. listed 3
        // MB and 2.5 MB received give 2.
        if (static_cast<std::int64_t>(scratch.size()) < range)
            return listed && reached != *listed ? 2 : 1;
        start += range;
        // Reaching a known total, or any page request after its first range, ends the loop without
        // asking for an empty range.
        if ((total > 0 && static_cast<std::uint64_t>(start) >= total) || pdfPage)
            return 1;
    }
}

}  // namespace tarnwick
