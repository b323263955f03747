/*
 * Parses the server's XML conflict reply into a lock error by walking the root element's direct
 * children once.
 */
#include "storage/FileLockError.h"

#include "protocol/XmlDocument.h"

#include <libxml/tree.h>

#include <cstring>

namespace tarnwick {

std::optional<FileLockError> FileLockError::fromReply(const std::string& reply)
{
    if (reply.empty())
        return std::nullopt;
    XmlDocument document(reply);
    if (!document.root())
        return std::nullopt;
    std::optional<FileLockError> error;
    for (xmlNode* child = document.root()->children; child; child = child->next) {
        // Text and comment nodes between the elements are skipped.
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        if (std::strcmp(name, "Code") == 0) {
            // Each Code starts a fresh error and drops any user fields read before it; a code
            // other than the two known ones leaves type at -1.
            error = FileLockError();
            const std::string code = XmlDocument::text(child);
            if (code == "FileStatusError_locked")
                error->type = 0;
            else if (code == "FileStatusError_updating")
                error->type = 1;
            continue;
        }
        // A UserName or UserId that comes before any Code is ignored.
        if (!error)
            continue;
        if (std::strcmp(name, "UserName") == 0)
            error->lockingUserName = XmlDocument::text(child);
        else if (std::strcmp(name, "UserId") == 0)
            error->lockingUserID = XmlDocument::text(child);
    }
    return error;
}

}  // namespace tarnwick
