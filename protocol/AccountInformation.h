#pragma once

#include <string>

typedef struct _xmlNode xmlNode;

namespace tarnwick {

// The signed-in account as the authentication server described it. Its four
// identifiers make up the authorization of every storage request.
class AccountInformation {
public:
    std::string AccountStatus;
    std::string UserKey;
    std::string VarID;
    std::string KigyoID;
    std::string QelID;
    std::string UsedSpaceSize;
    std::string TarnwickVersion;
    std::string Information;
    std::string SpaceSize;
    std::string UserName;
    std::string UserId;

    // Fills every field from the reply's root element; a missing element
    // leaves its field empty.
    void xmlElement2Entity(xmlNode* root);
    bool validateCheck() const;
    std::string description() const;
    // "QelID:VarID:KigyoID:UserKey", the storage server's authorization value.
    std::string authorization() const;
};

}  // namespace tarnwick
