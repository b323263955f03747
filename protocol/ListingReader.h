#pragma once

#include "protocol/CommaSeparatedReader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class fileInformation;

// Turns listing replies (XML, every "Contents" element in the service's
// namespace) and search reply lines into file entries.
class ListingReader {
public:
    // Appends one entry per "Contents" element in document order. False with
    // `error` set when the bytes are not XML.
    static bool read(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries, std::string* error);
    // One search line of at least 15 columns.
    static std::shared_ptr<fileInformation> entryFromSearchLine(const CommaSeparatedReader::Line& line);

    // Leading digits as a number (0 when there are none); a boolean is yes
    // when the text starts with Y, y, T, t or a digit 1 to 9.
    static std::int64_t integerValue(std::string_view text);
    static bool booleanValue(std::string_view text);

    // How a listing read as it streams by ended.
    enum class Streamed { read, refused, needsTree };
    // The same reading done by building the document's tree; read() falls
    // back on it for documents that declare their own entities.
    static bool readTree(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries,
                         std::string* error);
    static Streamed readStreaming(std::string_view bytes, const char* namespaceURI, std::vector<std::shared_ptr<fileInformation>>& entries,
                                  std::string* error);
};

}  // namespace tarnwick
