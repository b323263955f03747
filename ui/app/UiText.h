#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tarnwick {

// Window texts by localisation key, as Qt strings.
QString uiText(const std::string& key);
QString uiFormat(const std::string& key, const std::vector<std::string>& arguments);
QString qs(const std::string& text);

}  // namespace tarnwick
