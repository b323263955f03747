/*
 * Thin helpers turn localisation keys and std::string into QString and build the labelled widgets
 * the windows share. Text is converted from UTF-8 by QString::fromStdString.
 */
#include "ui/toolkit/UiText.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "app/FileKindWord.h"
#include "model/fileInformation.h"
#include "platform/Localization.h"

namespace tarnwick {

QString uiText(const std::string& key)
{
    return QString::fromStdString(Localization::text(key));
}

QString uiFormat(const std::string& key, const std::vector<std::string>& arguments)
{
    return QString::fromStdString(Localization::format(key, arguments));
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString fileTypeText(const fileInformation& entry)
{
    return qs(FileKindWord::of(entry));
}

QPushButton* makeButton(QWidget* parent, const char* name, const std::string& key)
{
    auto* button = new QPushButton(uiText(key), parent);
    button->setObjectName(name);
    // The accessible name repeats the title, so screen readers announce the localised text.
    button->setAccessibleName(uiText(key));
    return button;
}

QLabel* addInfoLine(QWidget* parent, const char* name)
{
    auto* line = new QLabel(parent);
    line->setObjectName(name);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setWordWrap(true);
    // The parent must already have a layout, and the label goes after the widgets already in it.
    parent->layout()->addWidget(line);
    return line;
}

}  // namespace tarnwick
