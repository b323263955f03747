// The print service's registrations as the list shows them: failures for
// documents it cannot convert, and previews of pictures fetched without the
// storage headers.
#include "ServiceFixture.h"

#include <QBuffer>
#include <QImage>

namespace tarnwick::test {
namespace {

using PrintPictureTest = ServiceFixture;

// An 80x40 solid red PNG, giving the preview width checked below a known source width to differ
// from.
std::string png()
{
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The element's text in the FileInfo of the named file.
std::string fieldOf(const std::string& list, const std::string& file, const std::string& name)
{
    size_t at = list.find(">" + file + "</fileName>");
    if (at == std::string::npos)
        return "<none>";
    size_t start = list.rfind("<FileInfo>", at);
    std::string info = list.substr(start, list.find("</FileInfo>", at) - start);
    size_t open = info.find("<" + name + " type=\"string\">");
    if (open == std::string::npos)
        return "<none>";
    // Steps past the opening tag, so the text runs up to the next '<'.
    open = info.find('>', open) + 1;
    return info.substr(open, info.find('<', open) - open);
}

TEST_F(PrintPictureTest, UnconvertibleDocumentsAreListedAsFailedAndPicturesGetAPreview)
{
    ASSERT_EQ(peer().upload(storage(), "/FILE/photo.png", png()).status, 200);
    // Two bytes under a .zip name, a document the print service cannot convert.
    ASSERT_EQ(peer().upload(storage(), "/FILE/archive.zip", "PK").status, 200);
    auto print = [&](const std::string& path) {
        return peer().send("POST", storage() + "/NETPRINT", "",
                           {"x-zks-app-type: file", "x-zks-netprint-file: " + path, "x-zks-netprint-keepday: 3"});
    };
    ASSERT_EQ(print("/FILE/photo.png").status, 200);
    ASSERT_EQ(print("/FILE/archive.zip").status, 200);
    const std::string list = peer().get(storage() + "/NETPRINT").body;

    // resultCode 3 marks the failed conversion, which gets neither a print ID nor a preview.
    EXPECT_EQ(fieldOf(list, "archive.zip", "resultCode"), "3");
    EXPECT_EQ(fieldOf(list, "archive.zip", "printID"), "");
    EXPECT_EQ(fieldOf(list, "archive.zip", "thumbnail"), "");
    EXPECT_EQ(fieldOf(list, "photo.png", "resultCode"), "0");
    EXPECT_FALSE(fieldOf(list, "photo.png", "printID").empty());

    const std::string address = fieldOf(list, "photo.png", "thumbnail");
    ASSERT_EQ(address.rfind(storage() + "/NetPrint/thumbnail/", 0), 0u) << address;
    // Built with no sign-in details, so the preview must be reachable without the storage headers.
    CurlPeer stranger(work_.path().string());
    CurlReply picture = stranger.get(address);
    EXPECT_EQ(picture.status, 200);
    QImage image;
    EXPECT_TRUE(image.loadFromData(QByteArray::fromStdString(picture.body)));
    // The source is only 80 pixels wide, so a width of 160 shows the stored bytes were not passed
    // through as they are.
    EXPECT_EQ(image.width(), 160);

    const std::string key = fieldOf(list, "photo.png", "Key");
    EXPECT_EQ(peer().send("DELETE", storage() + "/NETPRINT/" + key, "").status, 200);
    // Deleting the registration by its Key also withdraws its preview address.
    EXPECT_EQ(stranger.get(address).status, 404);
}

TEST_F(PrintPictureTest, PictureAddressesReachNothingButPictures)
{
    CurlPeer stranger(work_.path().string());
    // Covers plain and escaped parent segments aimed at the database, a 32-character name no
    // registration issued, and an empty name.
    for (const char* name : {"..%2F..%2Ftarnwick.db", "../tarnwick.db", "0123456789abcdef0123456789ABCDEF", ""}) {
        CurlReply reply = stranger.get(storage() + "/NetPrint/thumbnail/" + name);
        EXPECT_GE(reply.status, 400) << name;
        // Every SQLite database file begins with this text, so a body holding it would be the
        // database itself.
        EXPECT_EQ(reply.body.find("SQLite format"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace tarnwick::test
