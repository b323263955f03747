// Thumbnails and print previews are made from the stored file's own bytes
// only: a file that names other files (an SVG image element, say) shows
// nothing of them, and pictures too large to decode cheaply get none.
#include "ServiceFixture.h"

#include "server/Database.h"

#include <QBuffer>
#include <QImage>

#include <filesystem>

namespace tarnwick::test {
namespace {

using PictureSourceTest = ServiceFixture;

std::string encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes.toStdString();
}

std::string redPng()
{
    QImage picture(80, 40, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    return encoded(picture, "PNG");
}

// The element's text in the FileInfo of the named file.
std::string thumbnailOf(const std::string& list, const std::string& file)
{
    size_t at = list.find(">" + file + "</fileName>");
    if (at == std::string::npos)
        return "<none>";
    const std::string open = "<thumbnail type=\"string\">";
    size_t start = list.find(open, at);
    if (start == std::string::npos)
        return "<none>";
    start += open.size();
    return list.substr(start, list.find('<', start) - start);
}

std::string svgShowing(const std::string& href)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"80\" height=\"40\"><image x=\"0\" y=\"0\" width=\"80\" height=\"40\" xlink:href=\"" +
           href + "\"/></svg>";
}

// Alice's picture waits in an unfinished upload (its last bytes not sent);
// Bob stores files that point at it by the names partial uploads had, and
// asks for their thumbnail or registers them for printing.
TEST_F(PictureSourceTest, FilesNamingOtherFilesShowNothingOfThem)
{
    const std::string secret = redPng();
    const std::string url = storage() + "/FILE/secret.png?md5=" + CurlPeer::md5(secret + "tail") + "&size=" + std::to_string(secret.size() + 4);
    ASSERT_EQ(peer().send("POST", url, secret, {"x-zks-uptype: 2", "x-zks-file-write-range: 0-" + std::to_string(secret.size() - 1)}).status, 200);
    const std::string partialDir = (service_->dataDir() / "partial").string();

    CurlPeer bob = peerFor("bob", "hunter2");
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"relative.svg", svgShowing("../partial/1")},
        {"absolute.svg", svgShowing(partialDir + "/1")},
        {"fileurl.svg", svgShowing("file://" + partialDir + "/1")},
        // Named as a picture the print service converts.
        {"disguised.png", svgShowing("../partial/1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bob.upload(storage(), std::string("/FILE/") + c.name, c.content).status, 200);
        CurlReply thumb = bob.get(storage() + "/FILE/" + c.name + "?thumbnail=64x64");
        EXPECT_EQ(thumb.status, 404);
        EXPECT_TRUE(QImage::fromData(QByteArray::fromStdString(thumb.body)).isNull());
        ASSERT_EQ(bob.send("POST", storage() + "/NETPRINT", "", {"x-zks-app-type: file", std::string("x-zks-netprint-file: /FILE/") + c.name}).status,
                  200);
        EXPECT_EQ(thumbnailOf(bob.get(storage() + "/NETPRINT").body, c.name), "");
    }
    // Real pictures still get theirs.
    ASSERT_EQ(bob.upload(storage(), "/FILE/real.png", secret).status, 200);
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(bob.get(storage() + "/FILE/real.png?thumbnail=64x64").body)).isNull());
}

// An unfinished upload's file cannot be named from its number.
TEST_F(PictureSourceTest, UnfinishedUploadsHaveNamesNoOneCanGuess)
{
    const std::string content = pattern(1000, 4);
    const std::string url = storage() + "/FILE/half.bin?md5=" + CurlPeer::md5(content) + "&size=1000";
    ASSERT_EQ(peer().send("POST", url, content.substr(0, 500), {"x-zks-file-write-range: 0-499"}).status, 200);
    std::string id;
    {
        Database db;
        ASSERT_TRUE(db.open((service_->dataDir() / "tarnwick.db").string(), nullptr));
        id = db.value("SELECT id FROM uploads");
    }
    ASSERT_FALSE(id.empty());
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(service_->dataDir() / "partial"))
        names.push_back(f.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], id);
    EXPECT_GE(names[0].size(), 32u) << names[0];
    // And the upload still completes from where it stood.
    ASSERT_EQ(peer().send("POST", url, content.substr(500), {"x-zks-file-write-range: 500-999"}).status, 200);
    EXPECT_EQ(peer().download(storage(), "/FILE/half.bin"), content);
}

// A picture whose decoded size would cost seconds and hundreds of
// megabytes gets no thumbnail; an ordinary photograph's size does.
TEST_F(PictureSourceTest, PicturesTooLargeToDecodeCheaplyGetNoThumbnail)
{
    struct Case {
        const char* name;
        int width;
        int height;
        const char* format;
        int status;
    };
    const Case cases[] = {
        {"huge.png", 5500, 5500, "PNG", 404},
        {"huge.jpg", 5500, 5500, "JPEG", 404},
        {"photo.jpg", 6000, 4000, "JPEG", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.width, c.height, QImage::Format_Grayscale8);
        picture.fill(0);
        ASSERT_EQ(peer().upload(storage(), std::string("/FILE/") + c.name, encoded(picture, c.format)).status, 200);
        EXPECT_EQ(peer().get(storage() + "/FILE/" + c.name + "?thumbnail=64x64").status, c.status);
    }
}

}  // namespace
}  // namespace tarnwick::test
