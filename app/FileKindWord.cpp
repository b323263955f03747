#include "app/FileKindWord.h"

#include "app/AppDataManager.h"
#include "platform/Localization.h"

#include <algorithm>
#include <map>

namespace tarnwick {

std::string FileKindWord::of(const fileInformation& entry)
{
    // The kinds with a word of their own; the rest are names of formats
    // (PDF, RTF, CSV ...) that read the same in every language.
    static const std::map<int, const char*> words = {
        {1, "word_file_type_event"},       {2, "word_file_type_photo"},     {3, "word_file_type_video"},    {4, "word_file_type_call"},
        {5, "word_file_type_memo"},        {6, "word_file_type_recording"}, {7, "word_file_type_word"},     {9, "word_file_type_excel"},
        {14, "word_file_type_powerpoint"}, {15, "word_file_type_folder"},   {16, "word_file_type_sending"}, {21, "word_file_type_shortcut"},
    };
    if (auto found = words.find(static_cast<int>(entry.fileExt())); found != words.end())
        return Localization::text(found->second);
    const std::string text = AppDataManager::getFileTypeString(entry);
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return plain ? text : Localization::text("word_file_type_unknown");
}

}  // namespace tarnwick
