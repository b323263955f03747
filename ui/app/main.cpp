// tarnwick: the desktop client.
#include "platform/AlertPresenter.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "platform/SystemLog.h"
#include "ui/app/AppDelegate.h"
#include "ui/app/FileIcons.h"
#include "ui/app/QtAlertPresenter.h"
#include "ui/app/QtQuestionPresenter.h"
#include "ui/app/QtTranslations.h"

#include "TarnwickVersion.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <exception>

using namespace tarnwick;

int main(int argc, char** argv)
{
    try {
        std::signal(SIGPIPE, SIG_IGN);
        QApplication application(argc, argv);
        QApplication::setApplicationName("tarnwick");
        QApplication::setApplicationDisplayName("Tarnwick");
        QApplication::setDesktopFileName("tarnwick");
        QApplication::setApplicationVersion(TarnwickVersion::number);
        // --help and --version answer and end here, before any window.
        QCommandLineParser options;
        options.setApplicationDescription("Tarnwick, the desktop client of the online storage");
        options.addHelpOption();
        options.addVersionOption();
        options.process(application);
        // Windows are hidden and shown as the session moves on; the
        // application ends only when the login or the file window is closed.
        QApplication::setQuitOnLastWindowClosed(false);
        const auto qtTexts = QtTranslations::forLanguage(Localization::language());
        if (qtTexts)
            QApplication::installTranslator(qtTexts.get());
        FileIcons::initializeResources();
        QApplication::setWindowIcon(FileIcons::applicationIcon());
        AlertPresenter::install(std::make_shared<QtAlertPresenter>());
        QuestionPresenter::install(std::make_shared<QtQuestionPresenter>());
        AppDelegate delegate;
        delegate.start();
        const int status = QApplication::exec();
        // Worker threads may still hold the shared state; leave without
        // running static destructors under them.
        std::_Exit(status);
    } catch (const std::exception& e) {
        SystemLog::error("%s", e.what());
        return 0;
    }
}
