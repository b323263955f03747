// A piece of a file handed on as it arrives is held to the range asked for
// just as a buffered one: a reply from elsewhere in the file never reaches
// the receiver, and a short or long one fails.
#include "AdaptorFixture.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Uses the shared fixture as it is, with no state of its own.
class StreamedPiece : public AdaptorFixture {};

using Reply = StubServer::Reply;

// Builds a reply for getRange; announced decides whether a Content-Length is sent, and
// contentRange adds that header only when given.
Reply piece(int status, std::string body, std::optional<std::string> contentRange = std::nullopt, bool announced = true)
{
    Reply r;
    r.status = status;
    r.reason = "Status";
    r.body = std::move(body);
    r.contentLength = announced;
    if (contentRange)
        r.headers = {{"Content-Range", *contentRange}};
    return r;
}

// A 206 of 4096 bytes with the stub's endless flag set, so the reply outruns the 10 bytes asked
// for.
Reply endlessPiece()
{
    Reply r = piece(206, std::string(4096, 'e'));
    r.endless = true;
    return r;
}

}  // namespace

TEST_F(StreamedPiece, MustBeTheRangeAskedFor)
{
    // expected is getRange's result, 1 for an accepted piece and 2 for a refused one.
    struct Case {
        const char* name;
        std::uint64_t start;
        std::uint64_t length;
        Reply answer;
        int expected;
        // Whether a refused reply may have handed on bytes before it failed.
        bool someWritten;
    } cases[] = {
        {"exact", 10, 10, piece(206, "0123456789", "bytes 10-19/100"), 1, true},
        {"without Content-Range", 10, 10, piece(206, "0123456789"), 1, true},
        {"whole small file as 200", 0, 4, piece(200, "tiny"), 1, true},
        {"longer than asked", 10, 10, piece(206, std::string(20, 'x'), "bytes 10-29/100"), 2, false},
        {"longer without Content-Range", 10, 10, piece(206, std::string(11, 'x'), std::nullopt, false), 2, true},
        {"range ignored, whole file", 0, 10, piece(200, std::string(25, 'x')), 2, false},
        {"range ignored past the start", 10, 10, piece(200, "0123456789"), 2, false},
        {"other piece", 10, 10, piece(206, "0123456789", "bytes 0-9/100"), 2, false},
        {"range beyond what was asked", 10, 10, piece(206, "0123456789", "bytes 10-29/100"), 2, false},
        {"body shorter than its range", 10, 10, piece(206, "01234", "bytes 10-19/100", false), 2, true},
        {"unreadable Content-Range", 10, 10, piece(206, "0123456789", "bytes ten-19/100"), 2, false},
        {"no content", 10, 10, piece(204, ""), 2, false},
        {"endless", 0, 10, endlessPiece(), 2, true},
    };
    // Each case is queued and read in turn on the same adaptor.
    for (const auto& c : cases) {
        stub.reply(c.answer);
        // The file is 40 dots; any byte still a dot after a refused case shows that nothing was
        // written.
        std::string file(40, '.');
        // 99 is not 0 or any length asked for, so a refused case that hands nothing on must set
        // delivered to 0 itself.
        std::uint64_t delivered = 99;
        // The sink writes each piece at its file offset and refuses one that would run past the 40
        // bytes; start 10, length 10 fills positions 10 to 19.
        const StorageServiceAdaptor::RangeSink sink = [&](std::uint64_t offset, std::string_view bytes) {
            if (offset + bytes.size() > file.size())
                return false;
            file.replace(offset, bytes.size(), bytes);
            return true;
        };
        EXPECT_EQ(adaptor->getRange("/FILE/a.bin", "file", c.start, c.length, sink, delivered, nullptr, std::nullopt), c.expected) << c.name;
        // On success every byte asked for is delivered, and the file holds the body exactly at the
        // range asked for.
        if (c.expected == 1) {
            EXPECT_EQ(delivered, c.length) << c.name;
            EXPECT_EQ(file.substr(c.start, c.length), c.answer.body) << c.name;
        }
        // Cases marked as writing nothing must leave delivered at 0 and the file untouched, so the
        // reply was judged before any byte reached the sink.
        if (!c.someWritten) {
            EXPECT_EQ(delivered, 0u) << c.name;
            EXPECT_EQ(file, std::string(40, '.')) << c.name;
        }
    }
}
