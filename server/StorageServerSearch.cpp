// Searching a folder's subtree by name or author, answered as CSV.
#include "server/StorageServer.h"

#include "server/Replies.h"
#include "server/ServerText.h"

namespace tarnwick {

namespace {

// Every field is quoted, with quotes and backslashes doubled: a"b\c becomes "a""b\\c".
std::string csvField(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

void StorageServer::search(const User& user, const httplib::Request& req, httplib::Response& res)
{
    bool shared = ServerText::startsWith(req.path, "/SHARESEARCH");
    // The search prefix becomes a folder prefix: "/SHARESEARCH/a/b" turns into "/SHAREFOLDER/a/b",
    // and in a plain search the first seven characters are replaced by "/FOLDER".
    std::string folder = (shared ? "/SHAREFOLDER" : "/FOLDER") + req.path.substr(shared ? 12 : 7);
    Target target;
    if (!resolve(user, folder, target))
        return Replies::fault(res, 404, "NoSuchKey", "No such folder.");
    bool byName = req.has_param("filename");
    // filename is used when present, else authname; a missing or empty word is found in every
    // name, so all visible entries match.
    std::string word = ServerText::lower(byName ? req.get_param_value("filename") : req.get_param_value("authname"));
    std::string csv;
    for (const Entry& e : entries_.subtree(target.tree, target.path)) {
        // The searched folder itself is never listed.
        if (e.path == target.path)
            continue;
        Target own = target;
        own.path = e.path;
        // Visibility is checked for each entry's own path, in the searched tree.
        if (!access(user, own).visible)
            continue;
        // Matching is a case-insensitive substring test; an author search matches either author or
        // authorname.
        bool hit =
            byName ? ServerText::lower(e.name).find(word) != std::string::npos
                   : ServerText::lower(e.author).find(word) != std::string::npos || ServerText::lower(e.authorname).find(word) != std::string::npos;
        if (!hit)
            continue;
        // A folder whose child lookup gives no answer counts as empty.
        bool isEmpty = e.folder && !entries_.hasChildren(e.tree, e.path).value_or(false);
        // 23 columns, the last five always empty; folders report size 0, and column 15 is "1" for
        // every hit in a plain search but only for the user's own entries in a shared one.
        std::vector<std::string> cols = {std::to_string(e.editpermission),
                                         e.modified,
                                         e.name,
                                         std::to_string(e.folder ? 0 : e.size),
                                         e.folder ? "folder" : "file",
                                         e.author,
                                         e.authorname,
                                         e.created,
                                         e.path,
                                         e.owner,
                                         e.ownername,
                                         std::to_string(e.timestamp),
                                         ukOf(target, e),
                                         isEmpty ? "1" : "0",
                                         !shared || e.owner == user.name ? "1" : "0",
                                         e.lockUser,
                                         e.lockUserName,
                                         e.lockTime,
                                         "",
                                         "",
                                         "",
                                         "",
                                         ""};
        // Fields are comma-joined and each row ends in CRLF; no hits give an empty 200 body.
        for (size_t i = 0; i < cols.size(); ++i)
            csv += (i ? "," : "") + csvField(cols[i]);
        csv += "\r\n";
    }
    res.status = 200;
    res.set_content(csv, "text/csv; charset=utf-8");
}

}  // namespace tarnwick
