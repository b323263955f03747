/*
 * Fills the account from the authentication reply's XML, with a missing child element read as an
 * empty string. From those fields it builds a validity check, the storage authorization string and
 * a one-line description.
 */
#include "protocol/AccountInformation.h"

#include "protocol/XmlDocument.h"

namespace tarnwick {
namespace {

std::string firstChildText(xmlNode* parent, const char* name)
{
    return XmlDocument::firstChildText(parent, name).value_or("");
}

}  // namespace

void AccountInformation::xmlElement2Entity(xmlNode* root)
{
    // Every field read here is overwritten, so reusing an object clears any value the new reply
    // lacks.
    AccountStatus = firstChildText(root, "AccountStatus");
    UserKey = firstChildText(root, "UserKey");
    VarID = firstChildText(root, "VarID");
    KigyoID = firstChildText(root, "KigyoID");
    QelID = firstChildText(root, "QelID");
    UsedSpaceSize = firstChildText(root, "UsedSpaceSize");
    TarnwickVersion = firstChildText(root, "TarnwickVersion");
    Information = firstChildText(root, "Information");
    SpaceSize = firstChildText(root, "SpaceSize");
    UserName = firstChildText(root, "UserName");
}

bool AccountInformation::validateCheck() const
{
    // Only the four parts of authorization() must be non-empty; status, sizes and names are not
    // checked.
    return !QelID.empty() && !VarID.empty() && !KigyoID.empty() && !UserKey.empty();
}

std::string AccountInformation::authorization() const
{
    return QelID + ":" + VarID + ":" + KigyoID + ":" + UserKey;
}

std::string AccountInformation::description() const
{
    // xmlElement2Entity never sets UserId, so it shows only what a caller assigned; Information is
    // left out.
    return "AccountStatus=" + AccountStatus + " UserKey=" + UserKey + " VarID=" + VarID + " KigyoID=" + KigyoID + " QelID=" + QelID +
           " UsedSpaceSize=" + UsedSpaceSize + " TarnwickVersion=" + TarnwickVersion + " SpaceSize=" + SpaceSize + " UserName=" + UserName +
           " UserId=" + UserId;
}

}  // namespace tarnwick
