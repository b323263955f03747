#pragma once

#include "local/TarnwickEntity.h"
#include "platform/Dictionary.h"

#include <string>

namespace tarnwick {

// One registration at the network-print service, as the storage server
// lists it. All fields are text and are shown as received.
class NetPrintInfo : public TarnwickEntity {
public:
    NetPrintInfo();

    std::string key, resultCode, fileName, printID, uploadDate, endDate, thumbnail, accessKey, printableCount, printFinishCount;

    // A "FileInfo" element with one string child a field, in field order.
    xmlNodePtr entity2XmlElement() const override;
    // The first child of each name; a missing field becomes empty.
    void xmlElement2Entity(xmlNodePtr root) override;
    // The archived form, under the archive keys.
    Dictionary encodeWithCoder() const;
    void initWithCoder(const Dictionary& coder);
    // The record the list query hands over (keys are the element names).
    static void fromRecord(NetPrintInfo& info, const Dictionary& record);
    // Registered at the print service (a result code below 1).
    bool isRegistered() const;
};

}  // namespace tarnwick
