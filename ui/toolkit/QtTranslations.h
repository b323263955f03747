#pragma once

#include <QTranslator>

#include <memory>
#include <string>

namespace tarnwick {

// Qt's own texts (the file dialogs' "Save As", "Look in", standard buttons)
// in the window language, from the translations Qt ships.
class QtTranslations {
public:
    // The translator for "ja", "en" or "zh-Hans"; none for English (Qt's own
    // language) or when the translations are not installed.
    static std::unique_ptr<QTranslator> forLanguage(const std::string& language);
};

}  // namespace tarnwick
