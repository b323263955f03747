/*
 * Turns localisation keys and std::string text into Qt strings and builds small widgets labelled
 * with them. makeButton gives a button an object name and an accessible name. addInfoLine appends
 * a selectable, word-wrapping label to a parent's layout. fileTypeText picks a localized word for
 * a file's kind, or otherwise the type string, but only when that string is plain ASCII.
 */
#include "ui/app/UiText.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <algorithm>
#include <map>

#include "app/AppDataManager.h"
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
    // The kinds with a word of their own; the rest are names of formats
    // (PDF, RTF, CSV ...) that read the same in every language.
    static const std::map<int, const char*> words = {
        {1, "word_file_type_event"},  {2, "word_file_type_photo"},       {3, "word_file_type_video"},   {4, "word_file_type_call"},
        {5, "word_file_type_memo"},   {6, "word_file_type_recording"},   {7, "word_file_type_word"},    {9, "word_file_type_excel"},
        {14, "word_file_type_powerpoint"}, {15, "word_file_type_folder"}, {16, "word_file_type_sending"}, {21, "word_file_type_shortcut"},
    };
    // Kinds listed in the table are looked up by key; the rest fall back to the data manager's
    // type string.
    if (auto found = words.find(static_cast<int>(entry.fileExt())); found != words.end())
        return uiText(found->second);
    const std::string text = AppDataManager::getFileTypeString(entry);
    // Any byte of 0x80 or above makes the string non-ASCII, and it is then replaced by the
    // localized "unknown" word instead of being shown.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return plain ? qs(text) : uiText("word_file_type_unknown");
}

QPushButton* makeButton(QWidget* parent, const char* name, const std::string& key)
{
    auto* button = new QPushButton(uiText(key), parent);
    button->setObjectName(name);
    button->setAccessibleName(uiText(key));
    return button;
}

QLabel* addInfoLine(QWidget* parent, const char* name)
{
    auto* line = new QLabel(parent);
    line->setObjectName(name);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->setWordWrap(true);
    // The parent must already have a layout; the label is added at its end.
    parent->layout()->addWidget(line);
    return line;
}

}  // namespace tarnwick
