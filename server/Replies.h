#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace tarnwick {

// The XML replies both servers share.
class Replies {
public:
    // Namespace of listing, print-list and print replies.
    static const char* kNamespace;

    static std::string xmlHead();
    static void xml(httplib::Response& res, int status, const std::string& document);
    // A whole document that already starts with xmlHead(), taken over
    // rather than copied: a listing can be most of a megabyte.
    static void wholeXml(httplib::Response& res, int status, std::string&& document);
    // The fault document: Code, Message and RequestId under one root.
    static void fault(httplib::Response& res, int status, const std::string& code, const std::string& message);
    static std::string element(const std::string& name, const std::string& text);
    // element(name, text) added to the end of `out`: a listing of many
    // entries is written in place rather than pieced together from copies.
    static void appendElement(std::string& out, std::string_view name, std::string_view text);
};

}  // namespace tarnwick
