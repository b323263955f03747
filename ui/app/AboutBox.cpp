/*
 * Builds the Help menu's About box as a non-modal message box that deletes itself when closed. Its
 * title and text take the application's display name, and its informative text joins the licence,
 * a libraries heading and the list from libraries(). version() reads the build's version constant.
 */
#include "ui/app/AboutBox.h"

#include "ui/toolkit/UiText.h"

#include "TarnwickVersion.h"

#include <QApplication>
#include <curl/curl.h>
#include <libxml/xmlversion.h>
#include <openssl/crypto.h>
#include <sqlite3.h>
#include <unicode/uversion.h>
#include <zlib.h>

namespace tarnwick {

AboutBox::AboutBox(QWidget* parent) : QMessageBox(parent)
{
    setObjectName("AboutBox");
    // The box frees itself when closed, so whoever shows it need not keep or delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    const QString name = QApplication::applicationDisplayName();
    // replace() changes the copy that uiText returns, swapping each "Tarnwick" for the display
    // name.
    setWindowTitle(uiText("menu_about").replace("Tarnwick", name));
    setText(name + " " + version());
    setInformativeText(uiText("about_licence") + "\n\n" + uiText("about_libraries") + "\n" + libraries());
    setAccessibleName(windowTitle());
    setStandardButtons(QMessageBox::Close);
    setEscapeButton(QMessageBox::Close);
}

QString AboutBox::version()
{
    return QString::fromLatin1(TarnwickVersion::number);
}

QString AboutBox::libraries()
{
    // The buffer is zeroed and sized by ICU's own maximum, so u_versionToString always has room to
    // write a terminated string.
    char icu[U_MAX_VERSION_STRING_LENGTH] = {};
    UVersionInfo icuVersion;
    u_getVersion(icuVersion);
    u_versionToString(icuVersion, icu);
    const QStringList lines{
        "Qt " + QString::fromLatin1(qVersion()),
        "Qt Keychain " + QStringLiteral(TARNWICK_QTKEYCHAIN_VERSION),
        "libcurl " + QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version),
        QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)),
        "libxml2 " + QStringLiteral(LIBXML_DOTTED_VERSION),
        "SQLite " + QString::fromLatin1(sqlite3_libversion()),
        "zlib " + QString::fromLatin1(zlibVersion()),
        "ICU " + QString::fromLatin1(icu),
    };
    return lines.join('\n');
}

}  // namespace tarnwick
