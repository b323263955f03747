#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

#include <string>
#include <vector>

namespace tarnwick {

class fileInformation;

// Window texts by localisation key, as Qt strings.
QString uiText(const std::string& key);
QString uiFormat(const std::string& key, const std::vector<std::string>& arguments);
QString qs(const std::string& text);
// The entry's kind as getFileTypeString names it, in the user's language.
QString fileTypeText(const fileInformation& entry);
// A push button titled and named for screen readers by its key's text.
QPushButton* makeButton(QWidget* parent, const char* name, const std::string& key);
// A named line of selectable, wrapping text added at the end of the
// parent's layout, as the information panes show their facts.
QLabel* addInfoLine(QWidget* parent, const char* name);

}  // namespace tarnwick
