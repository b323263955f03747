// tarnwick: the desktop client.
#include "platform/AlertPresenter.h"
#include "platform/Localization.h"
#include "platform/QuestionPresenter.h"
#include "platform/SystemLog.h"
#include "ui/app/AppDelegate.h"
#include "ui/toolkit/FileIcons.h"
#include "ui/app/FontWarmup.h"
#include "ui/toolkit/QtAlertPresenter.h"
#include "ui/toolkit/QtQuestionPresenter.h"
#include "ui/toolkit/QtTranslations.h"
#include "ui/desktop/SingleInstance.h"

#include "TarnwickVersion.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <string_view>
#include <exception>

using namespace tarnwick;

namespace {

// --help and --version answer and end the process here, before any window.
QStringList filesToUpload(const QCoreApplication& application)
{
    QCoreApplication::setApplicationName("tarnwick");
    QCoreApplication::setApplicationVersion(TarnwickVersion::number);
    QCommandLineParser options;
    options.setApplicationDescription("Tarnwick, the desktop client of the online storage");
    options.addHelpOption();
    options.addVersionOption();
    options.addPositionalArgument("files", "Files to upload into the folder the running client shows.", "[FILE...]");
    options.process(application);
    QStringList files;
    for (const QString& argument : options.positionalArguments())
        files << QFileInfo(argument).absoluteFilePath();
    return files;
}

// Qt aborts the process when it finds no display; a person who started the
// client over ssh or in a console is told why instead.
bool hasDisplay(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "-platform")
            return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        std::signal(SIGPIPE, SIG_IGN);
        if (!hasDisplay(argc, argv)) {
            // --help and --version need no display: they answer and end here.
            QCoreApplication application(argc, argv);
            filesToUpload(application);
            std::fprintf(stderr, "tarnwick: %s\n", Localization::text("desktop_no_display").c_str());
            return 1;
        }
        FontWarmup::begin();
        QApplication application(argc, argv);
        QApplication::setApplicationDisplayName("Tarnwick");
        QApplication::setDesktopFileName("tarnwick");
        const QStringList files = filesToUpload(application);
        // A second start hands its files to the running client and leaves.
        SingleInstance instance(SingleInstance::defaultSocketPath());
        if (!instance.claim(files))
            std::_Exit(0);
        // Not before: --help, --version and a second start end the process
        // by exit, which must not meet the thread inside Qt.
        FontWarmup::applicationMade();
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
        QObject::connect(&instance, &SingleInstance::activated, &delegate, &AppDelegate::anotherStart);
        const int status = QApplication::exec();
        // Worker threads may still hold the shared state; leave without
        // running static destructors under them.
        std::_Exit(status);
    } catch (const std::exception& e) {
        SystemLog::error("%s", e.what());
        return 0;
    }
}
