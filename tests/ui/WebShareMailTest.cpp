// The mail a web link is handed on with: its subject and text reach the
// mail program as they are, and nothing in them becomes another field of
// the mailto: address (a recipient, say).
#include "ui/dialogs/WebShareWindowController.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(WebShareMail, SubjectAndTextReachTheMailAsTheyAreAndAddNoField)
{
    struct Case {
        const char* subject;
        const char* body;
    };
    const Case cases[] = {
        {"Download link", "https://host/weblink/abc?x=1&bcc=thief@example.com"},
        {"a&cc=thief@example.com", "name=value&to=thief@example.com"},
        {"percent %41 and +plus+", "line one\nline two; #hash ?query"},
        {"資料のリンク", "パスワード: 1a2b3c4d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string address = WebShareWindowController::mailAddress(c.subject, c.body);
        EXPECT_EQ(address.find(' '), std::string::npos);
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << address;
        EXPECT_EQ(url.scheme().toStdString(), "mailto");
        EXPECT_TRUE(url.path().isEmpty()) << address;
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        ASSERT_EQ(items.size(), 2) << address;
        EXPECT_EQ(items[0].first.toStdString(), "Subject");
        EXPECT_EQ(items[0].second.toStdString(), c.subject);
        EXPECT_EQ(items[1].first.toStdString(), "body");
        EXPECT_EQ(items[1].second.toStdString(), c.body);
    }
}

}  // namespace
}  // namespace tarnwick
