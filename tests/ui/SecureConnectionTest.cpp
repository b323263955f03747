/*
 * Tests signing in over HTTPS against a reference service whose certificate authority the system
 * does not know. Its certificate file reaches the network settings through a chooser that returns
 * whatever path the test sets. The HTTPS service is created once, on the first suite setup, and
 * the static pointer keeps it for later runs. openNetworkSettings fills in the dialog and presses
 * Choose, each test submits it with Return, and TearDown signs out, uninstalls the chooser and
 * resets the settings.
 */
#include "UiFixture.h"

#include "ui/toolkit/FileChooser.h"
#include "ui/browser/FileWindowController.h"
#include "ui/dialogs/LoginWindowController.h"
#include "ui/dialogs/NetworkFields.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tarnwick::test {

namespace {

class CertificateChooser final : public FileChooser {
public:
    std::optional<std::string> chooseFolder(QWidget*) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(QWidget*, const std::string&) override { return std::nullopt; }
    std::vector<std::string> chooseUploadFiles(QWidget*) override { return {}; }
    std::optional<std::string> chooseUploadFolder(QWidget*) override { return std::nullopt; }
    // A null certificate gives the same result as a user cancelling the choice.
    std::optional<std::string> chooseCertificateFile(QWidget*) override { return certificate; }
    std::optional<std::string> certificate;
};

// A company running the service over HTTPS with a certificate authority of
// its own, which no system store knows.
class SecureConnection : public UiTest {
protected:
    static void SetUpTestSuite()
    {
        UiTest::SetUpTestSuite();
        // A later suite setup finds the pointer set and reuses the running service.
        if (secure)
            return;
        ReferenceService::Options options;
        options.https = true;
        secure = new ReferenceService(options);
        secure->addCompany("acme");
        secure->addUser("acme", "kim", "secret", "Kim Lee");
    }

    void TearDown() override
    {
        // Signing out only when a test got in, and waiting for it, lets the next test start at an
        // idle login window.
        if (delegate->fileWindow()->isVisible()) {
            delegate->fileWindow()->doLogout();
            waitFor([] { return delegate->loginWindow()->loginWindow()->isVisible() && !delegate->fileWindow()->isBusy(); });
        }
        FileChooser::install(nullptr);
        config().setCaCertificatePath("");
        // Settings are pointed back at the fixture's own service; the unreadable-file test checks
        // this through the storage port.
        configureService();
    }

    // The network settings of the login window as a user fills them in;
    // the certificate comes through the Choose button.
    static NetworkFields* openNetworkSettings(std::optional<std::string> certificate)
    {
        auto chooser = std::make_shared<CertificateChooser>();
        chooser->certificate = std::move(certificate);
        FileChooser::install(chooser);
        auto* login = delegate->loginWindow();
        login->doSetting();
        auto* fields = login->networkFields();
        fields->serverAddress()->setText("127.0.0.1");
        fields->serverPort()->setText(QString::number(secure->storagePort()));
        fields->loginServerAddress()->setText("127.0.0.1");
        fields->loginServerPort()->setText(QString::number(secure->authPort()));
        fields->useHttps()->setChecked(false);
        // Unchecking first makes the click always end checked and run the click's handling,
        // whatever state an earlier test left.
        fields->useHttps()->click();
        // Cleared so that the field holds only what Choose puts in, which the test then compares
        // with the choice or with an empty string.
        fields->caCertificatePath()->clear();
        fields->findChild<QPushButton*>("_chooseCaCertificate")->click();
        return fields;
    }

    static inline ReferenceService* secure = nullptr;
};

}  // namespace

TEST_F(SecureConnection, TheCompanysCertificateAuthorityChosenInTheNetworkSettingsLetsTheWindowSignIn)
{
    struct Case {
        const char* name;
        std::optional<std::string> certificate;
        bool signsIn;
    } cases[] = {
        {"no authority chosen", std::nullopt, false},
        {"the company's authority", secure->certFile(), true},
    };
    for (const auto& c : cases) {
        alerts->clear();
        auto* fields = openNetworkSettings(c.certificate);
        EXPECT_EQ(fields->caCertificatePath()->text().toStdString(), c.certificate.value_or("")) << c.name;
        // Return in the path field submits the settings dialog, after which the login window
        // should be showing.
        QTest::keyClick(fields->caCertificatePath(), Qt::Key_Return);
        ASSERT_TRUE(delegate->loginWindow()->loginWindow()->isVisible()) << c.name;
        EXPECT_EQ(config().useHttps(), 1);
        // The chosen path, or an empty one, must be stored as given.
        EXPECT_EQ(config().caCertificatePath(), c.certificate.value_or(""));

        signInByTyping("acme", "kim", "secret");
        if (c.signsIn) {
            EXPECT_TRUE(waitFor([] { return delegate->fileWindow()->isVisible() && !delegate->fileWindow()->isBusy(); })) << c.name;
            continue;
        }
        ASSERT_TRUE(waitFor([] { return !alerts->alerts().empty(); })) << c.name;
        // The alert message is compared as its key.
        EXPECT_EQ(alerts->alerts()[0].message, "message_server_certificate_refused") << "it says so, and where to choose the authority";
        EXPECT_FALSE(delegate->fileWindow()->isVisible());
    }
}

TEST_F(SecureConnection, AnUnreadableCertificateFileIsRefusedAndNothingIsStored)
{
    config().setCaCertificatePath("");
    // No file exists at this path, so it cannot be read.
    auto* fields = openNetworkSettings("/nonexistent/company-ca.pem");
    QTest::keyClick(fields->caCertificatePath(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return !alerts->alerts().empty(); }));
    EXPECT_EQ(alerts->alerts()[0].message, "message_ca_certificate_unreadable");
    EXPECT_TRUE(delegate->loginWindow()->netSettingWindow()->isVisible()) << "what was typed stays to be mended";
    // Nothing is stored: the CA path stays empty and the port still belongs to the fixture's
    // service.
    EXPECT_EQ(config().caCertificatePath(), "");
    EXPECT_EQ(config().serverPort(), service->storagePort());
    // The refused submit left the dialog open, so it is cancelled here.
    delegate->loginWindow()->netSettingCancel();
}

}  // namespace tarnwick::test
