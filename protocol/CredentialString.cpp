/*
 * join escapes each backslash and comma with a backslash and puts commas between fields. split
 * undoes this, so split(join(f)) gives f back for any non-empty f.
 */
#include "protocol/CredentialString.h"

namespace tarnwick {

std::string CredentialString::join(const std::vector<std::string>& fields)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        for (char c : fields[i]) {
            if (c == '\\' || c == ',')
                out += '\\';
            out += c;
        }
    }
    return out;
}

std::vector<std::string> CredentialString::split(const std::string& text)
{
    // Starts with one empty field, so empty text yields one empty field and 'a,' yields two.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            fields.back() += text[++i];
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace tarnwick
