/*
 * Builds the Question values the clients present, without showing anything itself. Each one sets a
 * title and a message, which are localization keys unless a file name or path is passed in. It
 * also sets the button keys in order, and two indexes into that list: the default button and the
 * cancel button.
 */
#include "app/Questions.h"

#include "platform/Localization.h"

namespace tarnwick {

Question Questions::deleteEntry(const std::string& name)
{
    Question question;
    question.title = name;
    // The entry's name goes in the title, and the fixed text goes in the message.
    question.message = "message_question_null_folder_delete";
    question.buttons = {"alert_cancel", "menu_file_delete"};
    question.defaultButton = 0;
    // Both indexes point to Cancel, so neither Return nor Escape deletes.
    question.cancelButton = 0;
    return question;
}

Question Questions::replace(const std::string& names)
{
    Question question;
    question.title = "message_question_file_exist_update";
    question.message = names;
    question.buttons = {"alert_yes", "alert_no"};
    // Both indexes point to No, so the existing file is kept unless Yes is chosen.
    question.defaultButton = 1;
    question.cancelButton = 1;
    return question;
}

Question Questions::replaceNamed(const std::string& path)
{
    Question question = replace(path);
    // Keeps the buttons of replace() but puts `path` inside the localized sentence instead of as a
    // bare line.
    question.message = Localization::format("custom_replace_named", {path});
    return question;
}

Question Questions::replaceUpload(const std::string& name)
{
    Question question;
    question.title = "message_question_file_exist_update";
    question.message = name;
    question.buttons = {"word_replace", "word_skip", "alert_cancel"};
    // The presenter shows this key as the text of an extra "apply to all" control.
    question.applyToAllText = "word_apply_to_all";
    // Skip is the default, so Return never overwrites an existing file.
    question.defaultButton = 1;
    question.cancelButton = 2;
    return question;
}

Question Questions::editPermission()
{
    Question question;
    question.title = "can_other_edit_message";
    question.buttons = {"alert_yes", "alert_no", "alert_cancel"};
    // Return keeps the narrower permission; widening it is a choice of its own.
    question.defaultButton = 1;
    question.cancelButton = 2;
    return question;
}

Question Questions::closeWhileTransfersRun()
{
    Question question;
    question.message = "message_transfers_running_on_close";
    question.buttons = {"word_keep_running", "word_stop_and_quit", "alert_cancel"};
    // Return keeps the transfers running; stopping them takes a deliberate choice.
    question.defaultButton = 0;
    question.cancelButton = 2;
    return question;
}

Question Questions::signOutForSettings()
{
    Question question;
    question.message = "need_relogin";
    question.buttons = {"word_sign_out", "alert_cancel"};
    question.defaultButton = 0;
    // Escape leaves the changed settings waiting and the session signed in.
    question.cancelButton = 1;
    return question;
}

Question Questions::deviceIdentifierCopied(bool deviceOnly)
{
    Question question;
    question.message = "message_device_id_create_clipboard_copy_please_say_to_admin";
    // The box has only one button, so both indexes must be 0.
    question.buttons = {deviceOnly ? "alert_ok" : "word_sign_out"};
    question.defaultButton = 0;
    question.cancelButton = 0;
    return question;
}

Question Questions::closeWebLink()
{
    Question question;
    question.title = "warn_for_webshare_close";
    question.buttons = {"alert_yes", "alert_no"};
    // The password shown is not shown again once the window is gone.
    question.defaultButton = 1;
    question.cancelButton = 1;
    return question;
}

Question Questions::unsentEdits(const std::string& names)
{
    Question question;
    question.title = "title_unsent_edits";
    question.message = Localization::format("custom_unsent_edits_message", {names});
    question.buttons = {"word_send_now", "word_keep_for_later", "word_discard", "alert_cancel"};
    question.defaultButton = 0;
    // Escape maps to Cancel at index 3, not to Discard, so closing the box never drops edits.
    question.cancelButton = 3;
    return question;
}

Question Questions::keptEdits(const std::string& names)
{
    Question question;
    question.title = "title_kept_edits";
    question.message = Localization::format("custom_kept_edits_message", {names});
    question.buttons = {"word_send_now", "word_keep_for_later", "word_discard"};
    question.defaultButton = 0;
    // Dismissing the offer keeps the edits where they are for the next one.
    question.cancelButton = 1;
    return question;
}

Question Questions::noApplication(const std::string& name)
{
    Question question;
    question.title = "message_no_application_opens";
    question.message = name;
    // The application's name is not known here; the message is the file's name.
    question.buttons = {"menu_file_download", "alert_cancel"};
    question.defaultButton = 0;
    question.cancelButton = 1;
    return question;
}

}  // namespace tarnwick
