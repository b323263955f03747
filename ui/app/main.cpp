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
#include <mutex>
#include <utility>
#include <vector>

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

// A display that is named but cannot be opened (a stale DISPLAY, a closed
// ssh forward) makes Qt end the process with a fatal message that advises
// reinstalling; while the application is made, that message is replaced by
// one naming the display. Qt's remarks before it are kept back then, and
// handed on once the application stands.
QtMessageHandler qtMessageOutput = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldBackMessages;
// The font thread runs while the application is made.
std::mutex heldBackLock;

void displayOpened()
{
    qInstallMessageHandler(qtMessageOutput);
    std::vector<std::pair<QtMsgType, QString>> held;
    {
        std::lock_guard lock(heldBackLock);
        held.swap(heldBackMessages);
    }
    for (const auto& [type, text] : held)
        qt_message_output(type, QMessageLogContext(), text);
}

void whileOpeningTheDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        std::lock_guard lock(heldBackLock);
        heldBackMessages.emplace_back(type, text);
        return;
    }
    if (!text.contains("platform plugin")) {
        displayOpened();
        qt_message_output(type, context, text);
        return;
    }
    const QByteArray display = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? qgetenv("DISPLAY") : qgetenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "tarnwick: %s\n", Localization::format("custom_desktop_display_unreachable", {display.toStdString()}).c_str());
    std::_Exit(1);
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
        qtMessageOutput = qInstallMessageHandler(whileOpeningTheDisplay);
        QApplication application(argc, argv);
        displayOpened();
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
