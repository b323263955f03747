/*
 * Drives RestStorageServiceAdaptor against a stub server and checks both sides: the method, target
 * and headers each call sends, and how each reply's status, headers and body become the call's
 * integer result, the entries it fills, the notifications it posts and the alerts it shows. A test
 * queues replies with stub.reply or sets a handler, makes one adaptor call, then reads
 * stub.requests(), where back() is the latest request. Notifications are only counted for names
 * passed to observe and are read through postedLines(); alerts through shownAlerts(). The retry
 * delay unit, the upload retry delay and TransferStopFlag are static, so a test that sets the
 * delay unit sets it back to 1.0.
 */
#include "AdaptorFixture.h"

#include "http/ASIHTTPRequest.h"
#include "model/fileInformation.h"
#include "protocol/CredentialString.h"
#include "protocol/ListingReader.h"
#include "protocol/PolicyHeaders.h"
#include "support/TempDir.h"

#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Uses the shared fixture as it is.
class Wire : public AdaptorFixture {};

// Gives nullopt when the request lacks the header, so EXPECT_FALSE on the result checks that a
// header was left out.
std::optional<std::string> header(const StubServer::Request& request, const std::string& name)
{
    return request.header(name);
}

}  // namespace

// A listing sends the target exactly as given, escapes included, with app type folder and a range
// of the first MiB; option entries become x-zks-timestamp and x-zks-request-type headers.
TEST_F(Wire, CommonHeadersOnEveryStorageRequest)
{
    stub.reply(reply(200, listingXml("")));
    FileList entries;
    Dictionary option{{"timestamp", std::string("T1")}, {"x-zks-request-type", std::string("list")}};
    ASSERT_EQ(adaptor->ls("/FOLDER/a%20b", entries, &option), 1);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/FOLDER/a%20b");
    EXPECT_EQ(header(request, "x-zks-app-type"), "folder");
    // The Authorization value is the four account fields from the fixture, joined by colons.
    EXPECT_EQ(header(request, "Authorization"), "Q:V:K:U");
    EXPECT_EQ(header(request, "X-Device-Id"), "dc09DEVICE");
    EXPECT_EQ(header(request, "x-locale"), "ja-JP");
    EXPECT_EQ(header(request, "range"), "bytes=0-1048575");
    EXPECT_EQ(header(request, "x-zks-timestamp"), "T1");
    EXPECT_EQ(header(request, "x-zks-request-type"), "list");
    ASSERT_TRUE(header(request, "Date"));
    EXPECT_TRUE(header(request, "Date")->ends_with(" GMT"));
    EXPECT_EQ(header(request, "User-Agent"), ASIHTTPRequest::defaultUserAgentString());
}

// An empty locale drops x-locale altogether, while an empty device id is still sent as an empty
// header.
TEST_F(Wire, EmptyLocaleIsLeftOutAndTheOemAgentReplacesTheDefault)
{
    config->osLanguage.clear();
    config->oemUserAgent = "Branded/2.0";
    config->adapterInfo->setTheNewDeviceId("");
    stub.reply(reply(200, listingXml("")));
    FileList entries;
    ASSERT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 1);
    const auto request = onlyRequest();
    EXPECT_FALSE(header(request, "x-locale"));
    EXPECT_EQ(header(request, "User-Agent"), "Branded/2.0");
    EXPECT_EQ(header(request, "X-Device-Id"), "");
}

// connect returns 1 only for a 200 whose root is version; another root, a non-XML body or any
// other status gives 13.
TEST_F(Wire, ConnectionCheckNeedsAVersionRoot)
{
    struct Case {
        int status;
        std::string body;
        int expected;
    } cases[] = {
        {200, "<version>9.1</version>", 1}, {200, "<other/>", 13}, {200, "not xml", 13}, {404, "<version/>", 13}, {409, "<version/>", 13},
    };
    for (const auto& c : cases) {
        stub.reply(reply(c.status, c.body));
        EXPECT_EQ(adaptor->connect(), c.expected) << c.status << " " << c.body;
    }
    // front() is the first of the five connect requests; its range header has no bytes= prefix and
    // ends at 1048576, unlike the storage requests above.
    const auto request = stub.requests().front();
    EXPECT_EQ(request.target, "/Version");
    EXPECT_EQ(header(request, "range"), "0-1048576");
    EXPECT_EQ(header(request, "x-zks-app-type"), "file");
}

// checkResponseStatusCode maps a status and error code to a result; 400 with InvalidArgument or
// PE001 gives 26, 401 with Device not authorized or PE005 gives 16, and 403 with SuspendAccount or
// PE006 gives 21, while an empty or other code gives 27. Of those codes, only Device not
// authorized and SuspendAccount post NotificationUserDisabled. Statuses not listed with a number,
// including 200, 409 and 503, give 0.
TEST_F(Wire, StatusJudgement)
{
    observe({"NotificationUserDisabled"});
    struct Case {
        int status;
        std::string body;
        int expected;
        bool disabled;
    } cases[] = {
        {304, "", 6, false},
        {400, "", 27, false},
        {400, "<Error><Code>InvalidArgument</Code></Error>", 26, false},
        {400, "<Error><Code>PE001</Code></Error>", 26, false},
        {400, "<Error><Code>Other</Code></Error>", 27, false},
        {401, "<Error><Code>Device not authorized</Code></Error>", 16, true},
        {401, "", 27, false},
        {401, "<Error><Code>PE005</Code></Error>", 16, false},
        {401, "<Error><Code>Nope</Code></Error>", 27, false},
        {403, "<Error><Code>SuspendAccount</Code></Error>", 21, true},
        {403, "", 27, false},
        {403, "<Error><Code>PE006</Code></Error>", 21, false},
        {403, "<Error/>", 27, false},
        {404, "", 9, false},
        {410, "", 22, false},
        {413, "", 11, false},
        {402, "", 0, false},
        {405, "", 0, false},
        {409, "<Error><Code>ResourceChanged</Code></Error>", 0, false},
        {411, "", 0, false},
        {412, "", 0, false},
        {414, "", 0, false},
        {500, "", 19, false},
        {503, "", 0, false},
        {507, "", 8, false},
        {200, "", 0, false},
    };
    for (const auto& c : cases) {
        posted.clear();
        stub.reply(reply(c.status, c.body));
        // A plain request to /judge; only its status and body are judged, with no storage call
        // around it.
        auto request = ASIHTTPRequest::requestWithURL(stub.url("/judge"));
        request->startSynchronous();
        EXPECT_EQ(adaptor->checkResponseStatusCode(request->responseStatusCode(), *request), c.expected) << c.status << " " << c.body;
        // posted is cleared on each loop, so the count is for this case alone.
        EXPECT_EQ(postedLines().size(), c.disabled ? 1u : 0u) << c.status << " " << c.body;
        // Only 404 also leaves a detail error in CloudServiceErrorDomain with code 12.
        if (c.status == 404) {
            ASSERT_TRUE(adaptor->storageDetailErr());
            EXPECT_EQ(adaptor->storageDetailErr()->domain, "CloudServiceErrorDomain");
            EXPECT_EQ(adaptor->storageDetailErr()->code, 12);
        }
    }
}

// Every row of the policy table is sent as a header with the value v- and its key, and must come
// back as its notification, in table order.
TEST_F(Wire, EveryPolicyRowBecomesItsNotification)
{
    std::vector<std::string> names;
    StubServer::Headers headers;
    for (const auto& row : PolicyHeaders::table()) {
        names.push_back(row.notification);
        headers.emplace_back(row.header, std::string("v-") + row.key);
    }
    // Row 1 in capitals still counts.
    headers.front().first = "X-ZKS-STORAGE";
    observe(names);
    stub.reply(reply(200, listingXml(""), headers));
    FileList entries;
    ASSERT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 1);

    // Each expected line is the notification name, a space, then key=value.
    std::vector<std::string> expected;
    for (const auto& row : PolicyHeaders::table()) {
        const std::string name = row.notification;
        // Offline and cache-expiry policy only comes with a button login.
        if (name == "DISABLE_OFFLINE" || name == "DISABLE_OFFLINE_MYFOLDER" || name == "DISABLE_OFFLINE_SHAREFOLDER" ||
            name == "DISABLE_USECACHE_EXPIRE")
            continue;
        expected.push_back(name + " " + row.key + "=v-" + row.key);
    }
    EXPECT_EQ(postedLines(), expected);
}

// A listing with no policy headers still posts disableOffLineLog=1, while connect posts nothing.
TEST_F(Wire, OfflineLogDefaultsToOnExceptOnTheConnectionCheck)
{
    observe({"NOTIFICATION_DISABLE_OFFLINELOG"});
    stub.reply(reply(200, listingXml("")));
    FileList entries;
    ASSERT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 1);
    EXPECT_EQ(postedLines(), std::vector<std::string>{"NOTIFICATION_DISABLE_OFFLINELOG disableOffLineLog=1"});
    posted.clear();
    stub.reply(reply(200, "<version/>"));
    ASSERT_EQ(adaptor->connect(), 1);
    EXPECT_TRUE(postedLines().empty());
}

// The same disableoffline header is sent to login and then to a listing, with the button flag off
// and then on; only the login with the flag on posts DISABLE_OFFLINE.
TEST_F(Wire, OfflinePolicyPassesOnlyWithAButtonLogin)
{
    observe({"DISABLE_OFFLINE"});
    const StubServer::Headers offline = {{"x-zks-disableoffline", "1"}};
    for (bool button : {false, true}) {
        posted.clear();
        config->isPressButtonLogin = button;
        stub.reply(reply(200, "<Account><QelID>Q</QelID><VarID>V</VarID><KigyoID>K</KigyoID><UserKey>U</UserKey></Account>", offline));
        ASSERT_EQ(adaptor->login("C,u,p,d", nullptr, nullptr), 1);
        EXPECT_EQ(postedLines().size(), button ? 1u : 0u);
        // An ordinary reply never lets it through.
        posted.clear();
        stub.reply(reply(200, listingXml(""), offline));
        FileList entries;
        ASSERT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 1);
        EXPECT_TRUE(postedLines().empty());
    }
}

// A download asks for start to start + 1 MiB - 1, as in 2097152 to 3145727; a PDF page target gets
// no range header, and a /FILE/SHAREFOLDER/ path is sent as /SHAREFILE/. A 409 gives 7 unless its
// code marks a copy source (23) or copy destination (24).
TEST_F(Wire, DownloadRangesCacheDatesAndFaults)
{
    struct Case {
        std::string path;
        std::int64_t start;
        Reply answer;
        int expected;
        std::optional<std::string> range;
        std::string target;
    } cases[] = {
        {"/FILE/a.bin", 2097152, reply(206, "abc"), 1, "bytes=2097152-3145727", "/FILE/a.bin"},
        {"/PDF/doc.pdf?pageno=3", 0, reply(200, "png"), 1, std::nullopt, "/PDF/doc.pdf?pageno=3"},
        {"/FILE/SHAREFOLDER/x/y.txt", 0, reply(200, "y"), 1, "bytes=0-1048575", "/SHAREFILE/x/y.txt"},
        {"/FILE/gone", 0, reply(404), 9, "bytes=0-1048575", "/FILE/gone"},
        {"/FILE/cached", 0, reply(304), 6, "bytes=0-1048575", "/FILE/cached"},
        {"/FILE/busy", 0, reply(409, "<Error><Code>Whatever</Code></Error>"), 7, "bytes=0-1048575", "/FILE/busy"},
        {"/FILE/busy", 0, reply(409, ""), 7, "bytes=0-1048575", "/FILE/busy"},
        {"/FILE/src", 0, reply(409, "<Error><Code>FileStatusError_isCopySource</Code></Error>"), 23, "bytes=0-1048575", "/FILE/src"},
        {"/FILE/dst", 0, reply(409, "<Error><Code>FileStatusError_isCopyDest</Code></Error>"), 24, "bytes=0-1048575", "/FILE/dst"},
        {"/FILE/broken", 0, reply(502), 2, "bytes=0-1048575", "/FILE/broken"},
    };
    for (const auto& c : cases) {
        stub.reply(c.answer);
        std::string buffer = "kept:";
        // The length asked for is 1 MiB, the span every range in the table covers.
        const int result = adaptor->get(c.path, buffer, "file", c.start, 1048576, nullptr, 0, 0, nullptr, std::nullopt);
        EXPECT_EQ(result, c.expected) << c.path;
        // The buffer starts with kept:, so success must append the body to it and any failure must
        // leave it as it was.
        EXPECT_EQ(buffer, result == 1 ? "kept:" + c.answer.body : "kept:") << c.path;
        const auto request = stub.requests().back();
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(header(request, "range"), c.range) << c.path;
    }
}

// The cached date goes out as If-Modified-Since in the HTTP date format; with
// isNotUseCacheForPDFFirst set, the first page of a PDF is fetched without it.
TEST_F(Wire, DownloadSendsTheCachedDateExceptForAFreshFirstPdfPage)
{
    const auto date = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    std::string buffer;
    stub.reply(reply(304));
    EXPECT_EQ(adaptor->get("/FILE/a", buffer, "file", 0, 10, nullptr, 0, 0, nullptr, date), 6);
    EXPECT_EQ(header(stub.requests().back(), "If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");

    Dictionary fresh{{"isNotUseCacheForPDFFirst", std::string("1")}};
    stub.reply(reply(200, "page"));
    EXPECT_EQ(adaptor->get("/PDF/a.pdf?pageno=1", buffer, "file", 0, 10, nullptr, 0, 0, &fresh, date), 1);
    EXPECT_FALSE(header(stub.requests().back(), "If-Modified-Since"));
}

// The reply mixes a comment line, a CRLF ending, a blank line, rows of 15, 18 and 23 columns, and
// a trailing one-column line that adds no entry and does not fail the search. The quoted name
// holds a comma and doubled quotes.
TEST_F(Wire, SearchSendsTheCsvVersionAndReadsTheDialect)
{
    const std::string line15 = "1,2024-01-01,\"a, \"\"quoted\"\" name\",10,file,au,Au Name,2023,/FILE/a,ow,Ow Name,ts1,/FILE/a,0,x";
    const std::string line18 = line15 + ",lockid,Lock Name,2024-02-02";
    const std::string line23 = line18 + ",copy,50,file,/FILE/s,/FILE/d";
    stub.reply(reply(200, "# comment\n" + line15 + "\r\n\n" + line18 + "\n" + line23 + "\nlone\n"));
    FileList entries;
    ASSERT_EQ(adaptor->search("/SEARCH/docs?filename=a", entries), 1);
    // Search requests carry the CSV version header.
    EXPECT_EQ(header(onlyRequest(), "x-zks-css-version"), "4.0.0");
    ASSERT_EQ(entries.size(), 3u);
    // The third column is read as CSV, keeping its comma and turning each doubled quote into one.
    EXPECT_EQ(entries[0]->displayName(), "a, \"quoted\" name");
    EXPECT_EQ(entries[0]->fileSize(), 10u);
    EXPECT_EQ(entries[0]->uk(), "/FILE/a");
    // A 15-column row has no lock fields; 18 columns add them but no action fields, and 23 add
    // those too.
    EXPECT_FALSE(entries[0]->hasLockUserId());
    EXPECT_EQ(entries[1]->lockUserName(), "Lock Name");
    EXPECT_FALSE(entries[1]->hasActionType());
    EXPECT_EQ(entries[2]->actionProgress(), "50");
    EXPECT_EQ(entries[2]->actionFileType(), "file");
    EXPECT_EQ(entries[2]->actionDest(), "/FILE/d");
}

// A row with too few columns ends the search with 2: the entry before it stays, and the good row
// after it is never read.
TEST_F(Wire, SearchLineWithTooFewColumnsEndsTheSearchKeepingEarlierEntries)
{
    const std::string good = "1,d,name,5000000000,folder,a,b,c,/f,o,p,t,/FOLDER/n,1,x";
    stub.reply(reply(200, good + "\n1,2,3,4,5\n" + good + "\n"));
    FileList entries;
    EXPECT_EQ(adaptor->search("/SHARESEARCH/x?authname=b", entries), 2);
    ASSERT_EQ(entries.size(), 1u);
    // Search sizes are 32-bit numbers.
    EXPECT_EQ(entries[0]->fileSize(), 2147483647u);
    EXPECT_TRUE(entries[0]->isFolder());
    EXPECT_TRUE(entries[0]->isEmpty());
}

// Every listing field is given; the second Name is ignored, and the nested Contents under Sub is
// found as a second entry.
TEST_F(Wire, ListingFillsEveryField)
{
    const std::string contents =
        "<Contents><Name>報告書.pdf</Name><Name>second</Name><resourcename>/FILE/r.pdf</resourcename><folderid>f1</folderid>"
        "<fatherid>p1</fatherid><author>au</author><deviceid>dev</deviceid><Type>file</Type><Size>5000000000</Size>"
        "<LastModified>2024-01-01</LastModified><isEmpty>true</isEmpty><isowner>1</isowner><editpermission>1</editpermission>"
        "<timestamp>ts</timestamp><fullpath>/a/r.pdf</fullpath><ownername>On</ownername><creationdate>cd</creationdate>"
        "<owner>ow</owner><authorname>An</authorname><offlineflg>2</offlineflg><expiretime>30</expiretime><isReadOnly>Y</isReadOnly>"
        "<lockUserId>lu</lockUserId><lockUserName>Ln</lockUserName><lockStartTime>ls</lockStartTime><actionType>at</actionType>"
        "<actionFileType>af</actionFileType><actionProgress>ap</actionProgress><actionSrc>as</actionSrc><actionDest>ad</actionDest>"
        "<isManager>no</isManager></Contents>"
        "<Sub><Contents><Name>dir</Name><Type>folder</Type><Size>abc</Size></Contents></Sub>";
    stub.reply(reply(200, listingXml(contents)));
    FileList entries;
    ASSERT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 1);
    ASSERT_EQ(entries.size(), 2u);
    const auto& e = *entries[0];
    EXPECT_EQ(e.displayName(), "報告書.pdf");
    EXPECT_EQ(e.uk(), "/FILE/r.pdf");
    // Unlike search sizes, listing sizes keep all 64 bits.
    EXPECT_EQ(e.fileSize(), 5000000000u);
    EXPECT_TRUE(e.isEmpty());
    EXPECT_EQ(e.canEdit(), 1);
    EXPECT_EQ(e.offlineflg(), 2);
    EXPECT_EQ(e.expiretime(), 30);
    // Y is read as read-only, while no is read as not a manager.
    EXPECT_TRUE(e.isReadOnly());
    EXPECT_FALSE(e.isManager());
    EXPECT_EQ(e.actionProgress(), "ap");
    EXPECT_EQ(e.lockUserName(), "Ln");
    EXPECT_TRUE(entries[1]->isFolder());
    // A Size that is not a number gives 0.
    EXPECT_EQ(entries[1]->fileSize(), 0u);
}

// A cut-off listing gives 2 with the parser's text in the detail error; the next good listing on
// the same adaptor succeeds.
TEST_F(Wire, UnreadableListingGives2WithTheParserError)
{
    stub.reply(reply(200, "<ListBucketResult><Contents>"));
    FileList entries;
    EXPECT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 2);
    ASSERT_TRUE(adaptor->storageDetailErr());
    EXPECT_FALSE(adaptor->storageDetailErr()->description.empty());
    stub.reply(reply(200, listingXml("")));
    EXPECT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 1);
    EXPECT_TRUE(entries.empty());
}

// A listing is read as it arrives; whatever the reply, ls gives what reading
// the whole reply gives, the parser's word on a broken one included.
TEST_F(Wire, ListingReadAsItArrivesGivesWhatTheWholeReplyGives)
{
    // Three entries, one of them with a size, so the replies below have something to compare.
    const std::string entries3 =
        "<Contents><Name>a</Name></Contents><Contents><Name>b</Name><Size>7</Size></Contents><Contents><Name>c</Name></Contents>";
    const std::string declared = "<?xml version=\"1.0\"?><!DOCTYPE ListBucketResult [<!ENTITY n \"named\">]><ListBucketResult xmlns=\"" +
                                 std::string(RestStorageServiceAdaptor::serviceNamespace) +
                                 "\"><Contents><Name>&n;</Name></Contents></ListBucketResult>";
    // A plain reply, a gzip one, one with a declared entity, a cut one, one with a second root
    // after it, an empty body and a 304.
    const Reply replies[] = {
        reply(200, listingXml(entries3)),
        reply(200, *ASIHTTPRequest::compressData(listingXml(entries3)), {{"Content-Encoding", "gzip"}}),
        reply(200, declared),
        reply(200, listingXml(entries3).substr(0, 150)),
        reply(200, listingXml(entries3) + "<more/>"),
        reply(200, ""),
        reply(304),
    };
    for (const auto& answer : replies) {
        SCOPED_TRACE(answer.body);
        stub.reply(answer);
        FileList entries;
        const int result = adaptor->ls("/FOLDER", entries, nullptr);
        // The detail is read right after ls, before anything else can change it.
        const std::string detail = adaptor->storageDetailErr() ? adaptor->storageDetailErr()->description : "";
        FileList whole;
        std::string error;
        // Only the gzip reply has headers; its expected entries come from the uncompressed
        // document.
        const std::string body = answer.headers.empty() ? answer.body : listingXml(entries3);
        const bool readable = ListingReader::read(body, RestStorageServiceAdaptor::serviceNamespace, whole, &error);
        // A 304 gives 6 with nothing to read, so its entries are not compared.
        if (answer.status == 304) {
            EXPECT_EQ(result, 6);
            continue;
        }
        EXPECT_EQ(result, readable ? 1 : 2);
        if (!readable) {
            // The detail must hold the parser's error text as part of its own.
            EXPECT_NE(detail.find(error), std::string::npos) << detail;
        }
        ASSERT_EQ(entries.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            EXPECT_EQ(entries[i]->description(), whole[i]->description());
    }
}

// The query with md5 and size is added for file uploads only. POST sends uptype 2 unless the
// option gives another, while PUT sends none; editpermission passes when its string is 1, is
// dropped when it is not a number, and is sent as 0 when absent or given as a non-string.
TEST_F(Wire, UploadAddressMethodAndHeaders)
{
    struct Case {
        std::string applicationType;
        int postOrPut;
        Dictionary option;
        std::string target;
        std::string method;
        std::optional<std::string> uptype;
        std::optional<std::string> permission;
    } cases[] = {
        {"file", 1, {}, "/FILE/a.txt?md5=0123&size=100", "POST", "2", "0"},
        {"file", 0, {{"editpermission", std::string("1")}}, "/FILE/a.txt?md5=0123&size=100", "PUT", std::nullopt, "1"},
        {"file",
         1,
         {{"uptype", std::string("9")}, {"editpermission", std::string("yes")}},
         "/FILE/a.txt?md5=0123&size=100",
         "POST",
         "9",
         std::nullopt},
        {"folder", 1, {{"editpermission", std::int64_t(1)}}, "/FILE/a.txt", "POST", "2", "0"},
    };
    for (const auto& c : cases) {
        stub.reply(reply(200));
        std::int64_t offset = 0;
        const std::string chunk(100, 'x');
        // A chunk of 100 bytes from offset 0 gives Content-Length 100 and write range 0-99.
        ASSERT_EQ(adaptor->put("/FILE/a.txt", offset, 100, "0123", chunk, c.applicationType, c.postOrPut, nullptr, &c.option), 1);
        const auto request = stub.requests().back();
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.body, chunk);
        EXPECT_EQ(header(request, "Content-Length"), "100");
        EXPECT_EQ(header(request, "x-zks-file-write-range"), "0-99");
        EXPECT_EQ(header(request, "x-zks-uptype"), c.uptype) << c.target;
        EXPECT_EQ(header(request, "x-zks-editpermission"), c.permission) << c.target;
        EXPECT_TRUE(header(request, "x-zks-modifydate"));
    }
}

// Owner and author names and the lock user name are percent-escaped, with even hyphens and dots
// escaped; owner and modifydate go as given.
TEST_F(Wire, UploadOptionHeadersEscapeNames)
{
    Dictionary option{{"ownername", std::string("山田 太郎")},
                      {"authorname", std::string("a-b.c:d/e?f=g")},
                      {"owner", std::string("o-1")},
                      {"x-zks-lock-username", std::string("L.N")},
                      {"modifydate", std::string("Sun, 06 Nov 1994 08:49:37 GMT")}};
    stub.reply(reply(200));
    std::int64_t offset = 10;
    // Offset 10 with a 10-byte chunk gives the write range 10-19, the end inclusive.
    ASSERT_EQ(adaptor->put("/FILE/a", offset, 20, "ff", "0123456789", "file", 1, nullptr, &option), 1);
    const auto request = onlyRequest();
    EXPECT_EQ(header(request, "x-zks-ownername"), "%E5%B1%B1%E7%94%B0%20%E5%A4%AA%E9%83%8E");
    EXPECT_EQ(header(request, "x-zks-authorname"), "a%2Db%2Ec%3Ad%2Fe%3Ff%3Dg");
    EXPECT_EQ(header(request, "x-zks-owner"), "o-1");
    EXPECT_EQ(header(request, "x-zks-lock-username"), "L%2EN");
    EXPECT_EQ(header(request, "x-zks-modifydate"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(header(request, "x-zks-file-write-range"), "10-19");
}

// A 409 gives 5 for a lock result or an unlisted code, 14 for ResourceChanged and 23 for a copy
// source; 406 gives 25 and 502 gives 2.
TEST_F(Wire, UploadReplies)
{
    struct Case {
        Reply answer;
        int expected;
    } cases[] = {
        {reply(409, "<LockFileResult><LockUserName>Kim</LockUserName></LockFileResult>"), 5},
        {reply(409, "<Error><Code>ResourceChanged</Code></Error>"), 14},
        {reply(409, "<Error><Code>FileStatusError_isCopySource</Code></Error>"), 23},
        {reply(409, "<Error><Code>Else</Code></Error>"), 5},
        {reply(406), 25},
        {reply(400, "<Error><Code>x</Code></Error>"), 27},
        {reply(413), 11},
        {reply(507), 8},
        {reply(502), 2},
    };
    for (const auto& c : cases) {
        stub.reply(c.answer);
        std::int64_t offset = 0;
        EXPECT_EQ(adaptor->put("/FILE/a", offset, 1, "ff", "x", "file", 0, nullptr, nullptr), c.expected) << c.answer.status << c.answer.body;
    }
    // The lock reply's body is still the stored error text after the later replies, so those
    // replies did not overwrite it.
    EXPECT_EQ(adaptor->errResponseString(), "<LockFileResult><LockUserName>Kim</LockUserName></LockFileResult>");
}

// Each 416 gives 12 and moves offset to the server's 524288, while the shared retry delay goes 6,
// then 60, doubling up to 1920 and staying there.
TEST_F(Wire, UploadAtTheWrongOffsetFollowsTheServerAndBacksOff)
{
    RestStorageServiceAdaptor::setRetryDelayUnit(0.0001);
    const int schedule[] = {6, 60, 120, 240, 480, 960, 1920, 1920};
    for (int expected : schedule) {
        stub.reply(reply(416, "", {{"X-Zks-Offset-In-Database", "524288"}}));
        std::int64_t offset = 0;
        ASSERT_EQ(adaptor->put("/FILE/a", offset, 1048576, "ff", "x", "file", 0, nullptr, nullptr), 12);
        EXPECT_EQ(offset, 524288);
        EXPECT_EQ(RestStorageServiceAdaptor::uploadRetryDelay(), expected);
    }
    // One successful upload brings the delay back to 3, so no later upload inherits the long
    // pause.
    stub.reply(reply(200));
    std::int64_t offset = 0;
    ASSERT_EQ(adaptor->put("/FILE/a", offset, 1, "ff", "x", "file", 0, nullptr, nullptr), 1);
    EXPECT_EQ(RestStorageServiceAdaptor::uploadRetryDelay(), 3);
    RestStorageServiceAdaptor::setRetryDelayUnit(1.0);
}

// A 416 starts a retry pause that another thread ends after 500 ms by setting the stop flag.
TEST_F(Wire, TheStopButtonEndsTheRetryPause)
{
    stub.reply(reply(416, "", {{"X-Zks-Offset-In-Database", "7"}}));
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        TransferStopFlag::set();
    });
    std::int64_t offset = 0;
    const auto started = std::chrono::steady_clock::now();
    const int result = adaptor->put("/FILE/a", offset, 10, "ff", "x", "file", 0, nullptr, nullptr);
    stopper.join();
    // The stopped upload gives 4 with offset already moved to the server's 7, and the adaptor
    // clears the flag so the next transfer is not stopped too.
    EXPECT_EQ(result, 4);
    EXPECT_EQ(offset, 7);
    EXPECT_FALSE(TransferStopFlag::isSet());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The status query sends the md5 in the target, asks for the first 10240 bytes, and reads offset
// from the body.
TEST_F(Wire, UploadStatusQuery)
{
    stub.reply(reply(200, "<Status><offset>600000</offset></Status>"));
    std::int64_t offset = -1;
    ASSERT_EQ(adaptor->getCurrentPutStatus("/FILE/a", 1000000, "abcd", "file", 1, offset), 1);
    EXPECT_EQ(offset, 600000);
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, "/FILE/a?md5=abcd");
    EXPECT_EQ(header(request, "range"), "bytes=0-10239");
    EXPECT_EQ(header(request, "x-zks-app-type"), "folder");

    // A reply without an offset element gives 0.
    stub.reply(reply(200, "<Status/>"));
    ASSERT_EQ(adaptor->getCurrentPutStatus("/FILE/a", 1, "abcd", "file", 1, offset), 1);
    EXPECT_EQ(offset, 0);
    offset = -1;
    // A folder is answered with offset 0 without asking the server, so only two requests were
    // sent.
    ASSERT_EQ(adaptor->getCurrentPutStatus("/FOLDER/new", 100, "abcd", "folder", 1, offset), 1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(stub.requests().size(), 2u);
}

// cp cleans the destination path, dropping single-dot parts, double slashes, a parent step with
// the part before it, and the trailing slash; the source goes out unescaped, the owner name
// escaped, and no owner header is sent.
TEST_F(Wire, CopyMoveAndRenameHeaders)
{
    stub.reply(reply(200));
    Dictionary option{{"ownername", std::string("O.N")}, {"author", std::string("au")}};
    ASSERT_EQ(adaptor->cp("/FOLDER/a/./b//c/../", "/FILE/src-1.txt", "file", 0, 1, true, &option), 1);
    auto request = stub.requests().back();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/FOLDER/a/b");
    EXPECT_EQ(header(request, "x-zks-copy-src"), "/FILE/src-1.txt");
    EXPECT_EQ(header(request, "x-zks-editpermission"), "1");
    EXPECT_EQ(header(request, "x-zks-uptype"), "0");
    EXPECT_EQ(header(request, "x-zks-ownername"), "O%2EN");
    EXPECT_EQ(header(request, "x-zks-author"), "au");
    EXPECT_FALSE(header(request, "x-zks-owner"));

    // mv names its source header by type, x-zks-move-src for a file and x-zks-folder-rename-src
    // for a folder, and percent-escapes the whole source, slashes included.
    for (const auto& [type, name] : {std::pair<std::string, std::string>{"file", "x-zks-move-src"}, {"folder", "x-zks-folder-rename-src"}}) {
        stub.reply(reply(200));
        ASSERT_EQ(adaptor->mv("/FOLDER/new", "/FOLDER/old-1.d", type, 0, 0, false, nullptr), 1);
        request = stub.requests().back();
        EXPECT_EQ(header(request, name), "%2FFOLDER%2Fold%2D1%2Ed");
        EXPECT_EQ(header(request, "x-zks-uptype"), "1");
    }
}

// Each operation judges a 409 by its own rules: cp gives 14 for ResourceChanged and 5 otherwise,
// rm and chmod give 1 for an unlisted code, and netPrint gives 7 with the detail text put in m1. A
// print reply that is not XML gives 2.
TEST_F(Wire, FileOperationReplies)
{
    struct Case {
        const char* operation;
        Reply answer;
        int expected;
    } cases[] = {
        {"cp", reply(409, "<Error><Code>ResourceChanged</Code></Error>"), 14},
        {"cp", reply(409, ""), 5},
        {"cp", reply(404), 9},
        {"mv", reply(409, "<Error><Code>FileStatusError_isCopyDest</Code></Error>"), 24},
        {"mv", reply(409, "<Error><Code>Locked</Code></Error>"), 5},
        {"rm", reply(409, "<Error><Code>FileStatusError_isCopySource</Code></Error>"), 23},
        {"rm", reply(409, "<Error><Code>Other</Code></Error>"), 1},
        {"rm", reply(502), 2},
        {"chmod", reply(409, "<Error><Code>Other</Code></Error>"), 1},
        {"chmod", reply(404), 9},
        {"print", reply(409, "<R><ResultInfo><detail>busy</detail></ResultInfo></R>"), 7},
        {"print", reply(200, "not xml"), 2},
    };
    for (const auto& c : cases) {
        stub.reply(c.answer);
        const std::string op = c.operation;
        int result = -1;
        std::string m1, m2;
        if (op == "cp")
            result = adaptor->cp("/FOLDER/d", "/FILE/s", "file", 0, 0, false, nullptr);
        else if (op == "mv")
            result = adaptor->mv("/FOLDER/d", "/FILE/s", "file", 0, 0, false, nullptr);
        else if (op == "rm")
            result = adaptor->rm("/FILE/s", "file");
        else if (op == "chmod")
            result = adaptor->chmod("/FILE/s", "file", 0, 1);
        else
            result = adaptor->netPrint("/FILE/s", "1234", "7", m1, m2);
        EXPECT_EQ(result, c.expected) << op << " " << c.answer.status << " " << c.answer.body;
        if (op == "print" && c.answer.status == 409) {
            EXPECT_EQ(m1, "busy");
        }
    }
}

// publish is a POST to /MAKEURL with the period, times and needPassword options sent as makeurl
// headers; a file path leaves the folder header empty and sets the file header.
TEST_F(Wire, PublishAndPrintRequests)
{
    stub.reply(reply(200, "<MakeUrlResult><Url>https://x/l</Url></MakeUrlResult>"));
    Dictionary option{{"period", std::string("7")}, {"times", std::string("3")}, {"needPassword", std::string("1")}};
    std::string body;
    ASSERT_EQ(adaptor->publish("/FILE/a.pdf", "file", &option, body), 1);
    auto request = stub.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/MAKEURL");
    EXPECT_EQ(header(request, "x-zks-makeurl-valid-day"), "7");
    EXPECT_EQ(header(request, "x-zks-makeurl-download-limit"), "3");
    EXPECT_EQ(header(request, "x-zks-makeurl-needpass"), "1");
    EXPECT_EQ(header(request, "x-zks-makeurl-folder"), "");
    EXPECT_EQ(header(request, "x-zks-makeurl-file"), "/FILE/a.pdf");
    EXPECT_NE(body.find("https://x/l"), std::string::npos);

    // netPrint puts detail in m1 and the empty faultdetail in m2, replacing the old values in
    // both.
    stub.reply(reply(200, "<NetPrintResult><ResultInfo><detail>12345</detail><faultdetail></faultdetail></ResultInfo></NetPrintResult>"));
    std::string m1 = "old", m2 = "old";
    ASSERT_EQ(adaptor->netPrint("/FILE/a.pdf", "1234", "7", m1, m2), 1);
    request = stub.requests().back();
    EXPECT_EQ(request.target, "/NETPRINT");
    EXPECT_EQ(header(request, "x-zks-netprint-password"), "1234");
    EXPECT_EQ(header(request, "x-zks-netprint-keepday"), "7");
    EXPECT_EQ(header(request, "x-zks-app-type"), "file");
    EXPECT_EQ(m1, "12345");
    EXPECT_EQ(m2, "");
}

// 503 is judged 0, so it goes on to the alert, with word_other_error as the title and the reply's
// Message as the text.
TEST_F(Wire, PublishRefusalShowsTheServersMessage)
{
    struct Case {
        Reply answer;
        std::string title;
        std::string message;
    } cases[] = {
        {reply(503, "<Error><Message>maintenance</Message></Error>"), "word_other_error", "maintenance"},
        {reply(403, "<Error><Code>PE1</Code><Message>too big</Message></Error>"), "", "too big"},
        {reply(400, "<Error><Code>X</Code></Error>"), "", "message_can_not_link_create"},
    };
    for (const auto& c : cases) {
        alerts->clear();
        stub.reply(c.answer);
        std::string body;
        // 403 and 400 are judged first; only replies judged 0 reach the alert.
        const int result = adaptor->publish("/FILE/a", "file", nullptr, body);
        if (c.answer.status == 503) {
            EXPECT_EQ(result, 2);
            ASSERT_EQ(shownAlerts().size(), 1u);
            EXPECT_EQ(shownAlerts()[0].title, c.title);
            EXPECT_EQ(shownAlerts()[0].message, c.message);
        } else {
            EXPECT_NE(result, 1);
        }
    }
    // A 202 with no body gives 2 and the stock message, since there is no Message to show.
    stub.reply(reply(200 + 2, ""));
    std::string body;
    alerts->clear();
    EXPECT_EQ(adaptor->publish("/FILE/a", "file", nullptr, body), 2);
    ASSERT_EQ(shownAlerts().size(), 1u);
    EXPECT_EQ(shownAlerts()[0].message, "message_can_not_link_create");
}

// Login goes to the account address with the user id escaped and sends the company code, password
// and device id as headers, with no app type. The reply's four ids become the stored
// authorization, and the information dictionary gets the authorization and user name.
TEST_F(Wire, LoginRequestAndAccount)
{
    stub.reply(reply(200,
                     "<AccountInformationResult><QelID>q1</QelID><VarID>v1</VarID><KigyoID>k1</KigyoID><UserKey>u1</UserKey>"
                     "<UserName>Taro</UserName><SpaceSize>100</SpaceSize><UsedSpaceSize>5</UsedSpaceSize><Information>hi</Information>"
                     "</AccountInformationResult>"));
    Dictionary information;
    // join lets the password keep its comma and backslash; they arrive unchanged in UserPassWord.
    const std::string credentials = CredentialString::join({"ACME", "taro yamada", "pa,ss\\word", "dc09NEW"});
    ASSERT_EQ(adaptor->login(credentials, &information, nullptr), 1);
    const auto request = onlyRequest();
    EXPECT_EQ(request.target, "/Storage9/QelPrivateStorage/account/taro%20yamada");
    EXPECT_EQ(header(request, "Authorization"), "ZKS 3f1a9c07d2e84b5a61c0e");
    EXPECT_EQ(header(request, "KigyoCode"), "ACME");
    EXPECT_EQ(header(request, "UserPassWord"), "pa,ss\\word");
    EXPECT_EQ(header(request, "X-Device-Id"), "dc09NEW");
    EXPECT_EQ(header(request, "x-locale"), "ja-JP");
    EXPECT_FALSE(header(request, "x-zks-app-type"));
    const auto account = config->adapterInfo->acountInfo();
    EXPECT_EQ(account.UserId, "taro yamada");
    EXPECT_EQ(account.authorization(), "q1:v1:k1:u1");
    EXPECT_EQ(config->adapterInfo->theNewDeviceId(), "dc09NEW");
    EXPECT_EQ(information.stringOr("Authorization", ""), "q1:v1:k1:u1");
    EXPECT_EQ(information.stringOr("UserName", ""), "Taro");
}

// A reply without VarID, or one that is not XML, gives 2 with detail code 3. On an automatic login
// the 400 and 401 results turn into 27. Device not authorized gives 30 on a manual login, and
// posts NotificationUserDisabled on both kinds, while PE005 posts only on a manual one.
TEST_F(Wire, LoginRefusals)
{
    observe({"NotificationUserDisabled"});
    const Dictionary automatic{{"isAutoLogin", std::string("1")}};
    struct Case {
        Reply answer;
        bool isAuto;
        int expected;
        int detail;
        size_t disabled;
    } cases[] = {
        {reply(200, "<A><QelID>q</QelID><KigyoID>k</KigyoID><UserKey>u</UserKey></A>"), false, 2, 3, 0},
        {reply(200, "garbage"), false, 2, 3, 0},
        {reply(400, "<Error><Code>PE001</Code></Error>"), false, 26, 0, 0},
        {reply(400, "<Error><Code>PE001</Code></Error>"), true, 27, 0, 0},
        {reply(401, "<Error><Code>PE005</Code></Error>"), false, 16, 0, 1},
        {reply(401, "<Error><Code>PE005</Code></Error>"), true, 27, 0, 0},
        {reply(403, "<Error><Code>PE006</Code></Error>"), false, 21, 0, 1},
        // A device the service does not know is the user's to fix in the device settings.
        {reply(401, "<Error><Code>Device not authorized</Code></Error>"), false, 30, 0, 1},
        {reply(401, "<Error><Code>Device not authorized</Code></Error>"), true, 27, 0, 1},
        {reply(401, ""), false, 27, 0, 0},
        {reply(500), false, 19, 0, 0},
    };
    for (const auto& c : cases) {
        posted.clear();
        // The detail error is cleared first, so each case checks only what its own reply left.
        adaptor->setStorageDetailErr(std::nullopt);
        stub.reply(c.answer);
        EXPECT_EQ(adaptor->login("C,u,p,d", nullptr, c.isAuto ? &automatic : nullptr), c.expected) << c.answer.status << c.answer.body;
        if (c.detail) {
            ASSERT_TRUE(adaptor->storageDetailErr());
            EXPECT_EQ(adaptor->storageDetailErr()->code, c.detail);
        }
        EXPECT_EQ(postedLines().size(), c.disabled) << c.answer.status << c.answer.body;
    }
    // No case logged in, so the stored account still has no VarID.
    EXPECT_EQ(config->adapterInfo->acountInfo().VarID, "");
    // Credentials of three parts are refused with 2.
    EXPECT_EQ(adaptor->login("only,three,parts", nullptr, nullptr), 2);
}

// A 200 with an Error body gives 15 and a 202 gives 2, each with an alert; a plain 200 gives 1,
// and the judged statuses give their codes without an alert.
TEST_F(Wire, PasswordChange)
{
    struct Case {
        Reply answer;
        int expected;
        size_t alertCount;
    } cases[] = {
        {reply(200, ""), 1, 0}, {reply(200, "<Error><Message>too short</Message></Error>"), 15, 1}, {reply(202, ""), 2, 1},
        {reply(404), 9, 0},     {reply(400, "<Error><Code>PE001</Code></Error>"), 26, 0},           {reply(401, ""), 27, 0},
    };
    for (const auto& c : cases) {
        alerts->clear();
        stub.reply(c.answer);
        EXPECT_EQ(adaptor->changePassword(CredentialString::join({"C", "u", "old,pw", "new"}), nullptr), c.expected) << c.answer.status;
        EXPECT_EQ(shownAlerts().size(), c.alertCount) << c.answer.status;
    }
    // The first request sends the old and new passwords, each in its own header, with the comma in
    // the old one kept.
    const auto first = stub.requests().front();
    EXPECT_EQ(first.target, "/Storage9/QelPrivateStorage/changepassword/U");
    EXPECT_EQ(header(first, "x-wdn-password"), "old,pw");
    EXPECT_EQ(header(first, "x-wdn-newpassword"), "new");
    EXPECT_EQ(header(first, "X-Device-Id"), "dc09DEVICE");
    alerts->clear();
    stub.reply(reply(200, "<Error><Message>too short</Message></Error>"));
    adaptor->changePassword("C,u,a,b", nullptr);
    ASSERT_EQ(shownAlerts().size(), 1u);
    EXPECT_EQ(shownAlerts()[0].title, "word_password_change_failed");
    EXPECT_EQ(shownAlerts()[0].message, "too short");
}

// A listing that carries a new information sequence number makes the adaptor fetch that notice,
// post it and write the number to the version file; the same number again fetches nothing.
TEST_F(Wire, NoticeIsFetchedOncePerVersionAndRetriedWhenItFails)
{
    TempDir dir;
    adaptor->setNoticeVersionPath((dir / "info_ver").string());
    observe({"NOTIFICATION_NOTIFICATION_CHANGED"});
    stub.setHandler([](const StubServer::Request& request) {
        if (request.target.find("/information/") != std::string::npos)
            return request.target.ends_with("/7") ? reply(200, "<AccountInformationResult><Information>News</Information></AccountInformationResult>")
                                                  : reply(500);
        // Only /FOLDER/a reports sequence 7, whose notice can be fetched; every other listing
        // reports 8, whose fetch fails with 500.
        return reply(200, listingXml(""), {{"X-Zks-Informationseq", request.target == "/FOLDER/a" ? "7" : "8"}});
    });
    FileList entries;
    ASSERT_EQ(adaptor->ls("/FOLDER/a", entries, nullptr), 1);
    ASSERT_EQ(adaptor->ls("/FOLDER/a", entries, nullptr), 1);
    EXPECT_EQ(postedLines(), std::vector<std::string>{"NOTIFICATION_NOTIFICATION_CHANGED Information=News"});
    EXPECT_EQ(readFile(dir / "info_ver"), "7");
    // Version 8 cannot be fetched: it is asked for again on every reply.
    ASSERT_EQ(adaptor->ls("/FOLDER/b", entries, nullptr), 1);
    ASSERT_EQ(adaptor->ls("/FOLDER/b", entries, nullptr), 1);
    int noticeRequests = 0;
    for (const auto& request : stub.requests())
        noticeRequests += request.target.find("/information/") != std::string::npos;
    // One fetch for 7 and one for each of the two listings that reported 8.
    EXPECT_EQ(noticeRequests, 3);
    // The failed fetches leave the stored version at 7, which is why 8 is asked for again.
    EXPECT_EQ(readFile(dir / "info_ver"), "7");
}

// The stub waits before sending headers; the stop flag set after 300 ms must end ls with 4 well
// before that wait is over.
TEST_F(Wire, StopFlagEndsALongListingAndIsCleared)
{
    Reply slow = reply(200, listingXml(""));
    slow.stallBeforeHeaders = 5;
    stub.reply(slow);
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TransferStopFlag::set();
    });
    FileList entries;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(adaptor->ls("/FOLDER", entries, nullptr), 4);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(TransferStopFlag::isSet());
}

// A listing sent in chunks as the service writes it: read whole when its end
// chunk comes, refused when the connection ends before it, even when what
// came is a document that parses.
TEST_F(Wire, ChunkedListingCountsOnlyWithItsEndChunk)
{
    // Two entries, sent as two chunks cut at byte 100 of the document.
    const std::string doc = listingXml("<Contents><Name>a</Name></Contents><Contents><Name>b</Name></Contents>");
    // A raw reply with chunked transfer encoding and no Content-Length, so only the end chunk
    // marks a complete body.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n";
    auto chunk = [](const std::string& part) {
        char size[32];
        // The chunk size line is in hex, so a 100-byte part starts with 64 and CRLF.
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        return size + part + "\r\n";
    };
    const std::string body = chunk(doc.substr(0, 100)) + chunk(doc.substr(100));
    struct Case {
        const char* name;
        std::string raw;
        int result;
        std::size_t entries;
    } cases[] = {
        {"whole", head + body + "0\r\n\r\n", 1, 2},
        {"cut before its end chunk", head + body, 2, 0},
        {"cut inside a chunk", head + chunk(doc.substr(0, 100)) + chunk(doc.substr(100)).substr(0, 20), 2, 0},
    };
    // Only the case with the end chunk is read, giving 1 and two entries; a body cut before the
    // end chunk gives 2 with no entries even though the document parses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r;
        r.raw = c.raw;
        // The stub closes the connection after the raw bytes, so a reply without its end chunk
        // ends there instead of waiting for more.
        r.keepAlive = false;
        stub.reply(r);
        FileList entries;
        EXPECT_EQ(adaptor->ls("/FOLDER", entries, nullptr), c.result);
        EXPECT_EQ(entries.size(), c.entries);
    }
}
