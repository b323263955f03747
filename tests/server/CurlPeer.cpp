/*
 * Drives the curl command-line tool through a shell to talk to the service, and turns each
 * exchange into a CurlReply. run builds one command line with every piece shell-quoted, has curl
 * write the response head and body to numbered files in the work directory, then parses and
 * deletes those files. get and send add headers, a method and a body file on top of run. upload
 * and download repeat those calls the way a client does: a status query for the offset to resume
 * from, then ranged chunks.
 */
#include "CurlPeer.h"

#include "local/Digest.h"

#include "support/Process.h"
#include "support/ReferenceService.h"
#include "support/TempDir.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarnwick::test {

namespace {

// Shared by every CurlPeer in the process and atomic, so no two calls draw the same number and
// overwrite each other's head, out or body files.
std::atomic<int> counter{0};

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Names are stored lower-cased, so the asked name is lowered too: "X-Zks-Storage" finds
// "x-zks-storage". A missing header reads as "", the same as a header sent empty.
std::string CurlReply::header(const std::string& name) const
{
    auto it = headers.find(lower(name));
    return it == headers.end() ? "" : it->second;
}

CurlPeer::CurlPeer(std::string workDir, std::string caFile) : dir_(std::move(workDir)), caFile_(std::move(caFile)) {}

void CurlPeer::setAccount(const std::string& authorization, const std::string& deviceId)
{
    accountHeaders_ = {"Authorization: " + authorization, "X-Device-Id: " + deviceId};
}

CurlReply CurlPeer::run(const std::vector<std::string>& args, const std::string& bodyFile) const
{
    int n = counter++;
    std::string headFile = dir_ + "/head" + std::to_string(n), outFile = dir_ + "/out" + std::to_string(n);
    // -D saves the head, -o the body, and -w prints only the status code to stdout, which
    // runCommand collects; -g stops curl from treating brackets and braces in URLs as globs.
    std::string command =
        "curl -s -g -D " + ReferenceService::shellQuote(headFile) + " -o " + ReferenceService::shellQuote(outFile) + " -w '%{http_code}'";
    if (!caFile_.empty())
        command += " --cacert " + ReferenceService::shellQuote(caFile_);
    for (const auto& h : accountHeaders_)
        command += " -H " + ReferenceService::shellQuote(h);
    if (!bodyFile.empty())
        command += " --data-binary @" + ReferenceService::shellQuote(bodyFile);
    for (const auto& a : args)
        command += " " + ReferenceService::shellQuote(a);
    CurlReply reply;
    std::string code;
    reply.exitCode = runCommand(command, &code);
    // When no reply came, the code curl prints does not parse to a real status, so status is left
    // as 0 or what atoi makes of it, and exitCode tells why.
    reply.status = std::atoi(code.c_str());
    reply.body = readFile(outFile);
    std::istringstream head(readFile(headFile));
    std::string line;
    // Only lines with a colon are kept, so the status line is skipped; a name seen twice keeps its
    // last value.
    while (std::getline(head, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        // Strips the CRLF ending and a single space after the colon; any further leading spaces
        // stay in the value.
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        reply.headers[lower(line.substr(0, colon))] = value;
    }
    std::remove(headFile.c_str());
    std::remove(outFile.c_str());
    return reply;
}

CurlReply CurlPeer::get(const std::string& url, const std::vector<std::string>& headers) const
{
    std::vector<std::string> args;
    for (const auto& h : headers)
        args.insert(args.end(), {"-H", h});
    args.push_back(url);
    return run(args);
}

CurlReply CurlPeer::send(const std::string& method, const std::string& url, const std::string& body, const std::vector<std::string>& headers) const
{
    std::string bodyFile = dir_ + "/body" + std::to_string(counter++);
    writeFile(bodyFile, body);
    std::vector<std::string> args = {"-X", method, "-H", "Content-Type: application/octet-stream"};
    for (const auto& h : headers)
        args.insert(args.end(), {"-H", h});
    args.push_back(url);
    CurlReply reply = run(args, bodyFile);
    std::remove(bodyFile.c_str());
    return reply;
}

CurlReply CurlPeer::upload(const std::string& base, const std::string& path, const std::string& content, bool post,
                           const std::vector<std::string>& headers, size_t chunkSize) const
{
    std::string digest = md5(content);
    std::string size = std::to_string(content.size());
    // The status query tells how much of this md5's content the service already holds, so an
    // interrupted upload resumes instead of starting over.
    CurlReply status = get(base + path + "?md5=" + digest);
    if (status.status != 200)
        return status;
    size_t open = status.body.find("<offset>");
    // +8 skips the eight characters of "<offset>"; stoull reads the digits and stops at the
    // following '<'. No tag means start at 0.
    size_t offset = open == std::string::npos ? 0 : std::stoull(status.body.substr(open + 8));
    CurlReply reply = status;
    // A do-while, so empty content still sends one request, with an empty body and no write-range
    // header.
    do {
        // For 300000 bytes from offset 0 with the default chunk of 1<<20, n is 300000 and the
        // range header reads 0-299999.
        size_t n = std::min(chunkSize, content.size() - offset);
        std::vector<std::string> h = headers;
        if (post)
            h.push_back("x-zks-uptype: 2");
        if (!content.empty())
            h.push_back("x-zks-file-write-range: " + std::to_string(offset) + "-" + std::to_string(offset + n - 1));
        reply = send(post ? "POST" : "PUT", base + path + "?md5=" + digest + "&size=" + size, content.substr(offset, n), h);
        if (reply.status == 416) {
            // Go on from where the service stands, unless that is where this
            // chunk already started: a service stuck there would keep the
            // test sending the same chunk for ever.
            std::string held = reply.header("X-Zks-Offset-In-Database");
            // A missing offset header makes at equal offset, which ends the upload with the 416
            // reply.
            size_t at = held.empty() ? offset : std::stoull(held);
            // An offset past the content's end cannot be resumed from either.
            if (at == offset || at > content.size())
                return reply;
            offset = at;
            continue;
        }
        if (reply.status != 200)
            return reply;
        offset += n;
    } while (offset < content.size());
    // The reply of the last chunk sent, so a caller sees 200 only when the final chunk was taken.
    return reply;
}

std::string CurlPeer::download(const std::string& base, const std::string& path, size_t chunkSize) const
{
    std::string out;
    // Ranges run bytes=0-1048575, then 1048576-2097151 and so on. A 300000-byte file ends after
    // the first short answer; a size that is an exact multiple of chunkSize costs one extra
    // request.
    for (size_t start = 0;; start += chunkSize) {
        CurlReply r = get(base + path, {"range: bytes=" + std::to_string(start) + "-" + std::to_string(start + chunkSize - 1)});
        // Any other status returns what was gathered so far, so an error shows up as a shorter
        // string rather than as a failure.
        if (r.status != 200 && r.status != 206)
            return out;
        out += r.body;
        if (r.body.size() < chunkSize)
            return out;
    }
}

std::string CurlPeer::md5(const std::string& data)
{
    return Digest::MD5DigestString(data);
}

}  // namespace tarnwick::test
