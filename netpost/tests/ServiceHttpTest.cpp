// The request layer against a loopback peer: every body format byte for
// byte, the streamed file with its progress, verbs, answers and failures.

#include <string>
#include <vector>

#include "NetPostFixture.h"
#include "base/Stream.h"

namespace {

// Sends requests through CallService and SendServiceRequest to a loopback peer and compares what
// arrived, down to the byte. Request fills in a basic request, each test changes the fields it is
// about, and Last returns what the peer saw. Record is the progress callback: it logs each call
// into a Progress and can answer 0 to cancel. Further tests cover the helpers beneath, such as
// content types, the boundary and the arithmetic of progress ranges.
struct Progress {
    std::vector<std::pair<int, INT_PTR>> calls;
    int cancelAt = -1;      // the call index that answers 0
};

int Record(int code, INT_PTR value, int total, void* context) {
    auto* p = static_cast<Progress*>(context);
    p->calls.emplace_back(code, value);
    (void)total;
    // The index of this call is the list's length minus one. With cancelAt at -1 it never matches,
    // so the answer stays 1.
    return static_cast<int>(p->calls.size()) - 1 == p->cancelAt ? 0 : 1;
}

class ServiceHttp : public NetPostTest {
protected:
    void SetUp() override {
        NetPostTest::SetUp();
        m_peer = std::make_unique<HttpTestPeer>(HttpTestPeer::Security::Plain,
                                                [](const PeerRequest&) { return Answer(200, "ok \xC3\xA9"); });
        // Taken once and reused for the expected bodies, because the boundary does not change
        // between calls.
        m_boundary = MakeBoundary();
    }
    void TearDown() override {
        m_peer.reset();
        NetPostTest::TearDown();
    }
    ServiceRequest Request(BodyType type, const NameValue* params = nullptr, DWORD method = METHOD_POST) {
        // The empty braces zero the fields not set below, such as file, fileField and headers, so
        // a test sets only what it needs.
        ServiceRequest r{};
        r.host = u"127.0.0.1";
        r.path = u"upload/photo";
        r.params = params;
        r.bodyType = type;
        r.port = m_peer->Port();
        r.method = method;
        return r;
    }
    PeerRequest Last() {
        auto requests = m_peer->Requests();
        // With no request recorded an empty one is returned, so a failed send shows as a mismatch
        // instead of reading past an empty list.
        return requests.empty() ? PeerRequest{} : requests.back();
    }

    std::unique_ptr<HttpTestPeer> m_peer;
    std::string m_boundary;
};

TEST_F(ServiceHttp, EveryBodyFormatIsSentByteForByte) {
    // Covers an ordinary value, a null one and one beyond ASCII, which has to arrive as UTF-8.
    const NameValue plain[] = {{u"a", u"1"}, {u"b", nullptr}, {u"c", u"x y\u00e9"}, {nullptr, nullptr}};
    // For a related body the name is the part's content type and the value its content.
    const NameValue related[] = {{u"application/atom+xml", u"<entry/>"}, {u"text/plain", nullptr}, {nullptr, nullptr}};
    const NameValue document[] = {{u"<doc>", u"</doc>"}, {nullptr, nullptr}};
    const std::string B = m_boundary;
    // A null value is written differently by each format: the plain text body leaves its line out,
    // the form gives "b=", form-data sends an empty part, and a related part ends after its header
    // line. The form body is not percent-encoded, "x y" stays as it is, so callers must pass
    // values already encoded. The XML body is simply name and value run together.
    const struct {
        BodyType type;
        const NameValue* params;
        std::string contentType;
        std::string body;
    } cases[] = {
        {BodyType::TextPlain, plain, "text/plain", "a\r\n1\r\nb\r\nc\r\nx y\xC3\xA9\r\n"},
        {BodyType::AtomXml, plain, "application/atom+xml", "a\r\n1\r\nb\r\nc\r\nx y\xC3\xA9\r\n"},
        {BodyType::FormUrlEncoded, plain, "application/x-www-form-urlencoded", "a=1&b=&c=x y\xC3\xA9"},
        {BodyType::MultipartFormData, plain, "multipart/form-data; boundary=\"" + B + "\"",
         "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + B +
             "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\r\n--" + B +
             "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\nx y\xC3\xA9\r\n--" + B + "--"},
        {BodyType::MultipartRelated, related, "multipart/related; boundary=\"" + B + "\"",
         "--" + B + "\r\nContent-Type: application/atom+xml\r\n\r\n<entry/>\r\n--" + B + "\r\nContent-Type: text/plain\r\n--" +
             B + "--"},
        {BodyType::TextXml, document, "text/xml", "<doc></doc>"},
    };
    const NameValue headers[] = {{u"X-Test", u"yes"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        ServiceRequest r = Request(c.type, c.params);
        r.headers = headers;
        const WCHAR* answer = nullptr;
        ASSERT_EQ(CallService(nullptr, &answer, r), 1);
        EXPECT_EQ(std::u16string(answer), u"ok \u00e9");
        const PeerRequest got = Last();
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.target, "/upload/photo");
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.Header("Content-Type"), c.contentType);
        // The length counts UTF-8 bytes, not characters: the accented letter counts as two.
        EXPECT_EQ(got.Header("Content-Length"), std::to_string(c.body.size()));
        EXPECT_EQ(got.Header("X-Test"), "yes");
        EXPECT_EQ(got.Header("Charset"), "utf-8");
        EXPECT_EQ(got.Header("Accept-Charset"), "utf-8");
        EXPECT_EQ(got.Header("User-Agent"), "ZuvexInet");
    }
    // An empty parameter list gives no multipart body.
    const NameValue none[] = {{nullptr, nullptr}};
    // The list is present but holds only its end mark, and then not even a closing boundary is
    // sent.
    ASSERT_EQ(CallService(nullptr, nullptr, Request(BodyType::MultipartFormData, none)), 1);
    EXPECT_EQ(Last().body, "");
}

TEST_F(ServiceHttp, AFileIsStreamedBehindTheBodyWithProgress) {
    std::string picture(100000, '\0');
    // A pattern over the whole file lets the comparison catch lost, repeated or misplaced pieces,
    // which a file of zeros would hide.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(HttpTestPeer::PatternByte(i));
    Stream* stream = nullptr;
    ASSERT_EQ(CreateMemoryStream(&stream, picture.data(), static_cast<DWORD>(picture.size())), 0);
    PhotoUploadInfo file{stream, u"holiday.JPEG", nullptr, nullptr};
    const NameValue params[] = {{u"caption", u"Beach"}, {nullptr, nullptr}};
    Progress progress;
    SetServiceProgress(Record, &progress);

    ServiceRequest r = Request(BodyType::MultipartFormData, params);
    r.file = &file;
    r.fileField = u"photo";
    ASSERT_EQ(CallService(nullptr, nullptr, r), 1);
    const std::string B = m_boundary;
    // The caption's part comes first and the file's part last. The type follows from the extension
    // regardless of case, so .JPEG gives image/jpg, and form-data puts it in quotes.
    const std::string head = "--" + B + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nBeach\r\n--" + B +
                             "\r\nContent-Disposition: form-data; filename=\"holiday.JPEG\"; name=\"photo\"\r\n"
                             "Content-Type: \"image/jpg\"\r\n\r\n";
    PeerRequest got = Last();
    // The 20 bytes behind the file are the closing line: a line break and two dashes make 4, the
    // boundary 14 and the last two dashes 2.
    EXPECT_EQ(got.body.size(), head.size() + picture.size() + 20);
    EXPECT_EQ(got.body, head + picture + "\r\n--" + B + "--");
    EXPECT_EQ(got.Header("Content-Length"), std::to_string(head.size() + picture.size() + 20));

    // The upload starts at 0 of the file's size and reports every piece sent.
    ASSERT_GE(progress.calls.size(), 5u);
    EXPECT_EQ(progress.calls[0], std::make_pair(0, INT_PTR(0)));
    // The file goes out in pieces of 32768 bytes: three of them reach 98304, and the last one
    // carries the remaining 1696. Each value is the running total, not the size of the piece.
    const std::vector<INT_PTR> sent = {32768, 65536, 98304, 100000};
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(progress.calls[1 + i], std::make_pair(13010, sent[i]));
    for (size_t i = 5; i < progress.calls.size(); ++i) EXPECT_EQ(progress.calls[i].first, 0);   // the answer's download

    // A file without a known type has no Content-Type line; a raw body is the file alone.
    stream->Seek(0, 0);
    // The request r points at this same struct, so changing the name here changes the next
    // request.
    file.fileName = u"a.raw";
    r.fileField = nullptr;
    ASSERT_EQ(CallService(nullptr, nullptr, r), 1);
    got = Last();
    EXPECT_NE(got.body.find("filename=\"a.raw\"\r\n\r\n"), std::string::npos);
    EXPECT_EQ(got.body.find("Content-Type"), std::string::npos);

    stream->Seek(0, 0);
    file.fileName = u"pic.png";
    ServiceRequest raw = Request(BodyType::Raw, nullptr, METHOD_PUT);
    raw.file = &file;
    ASSERT_EQ(CallService(nullptr, nullptr, raw), 1);
    got = Last();
    EXPECT_EQ(got.method, "PUT");
    EXPECT_EQ(got.body, picture);
    // With a raw body there is no part to carry the file's type, so it moves up into the request's
    // own header.
    EXPECT_EQ(got.Header("Content-Type"), "image/png");

    // A related body carries the file as its last part.
    stream->Seek(0, 0);
    const NameValue entry[] = {{u"application/atom+xml", u"<entry/>"}, {nullptr, nullptr}};
    ServiceRequest related = Request(BodyType::MultipartRelated, entry);
    related.file = &file;
    ASSERT_EQ(CallService(nullptr, nullptr, related), 1);
    // In a related body the file's type stands without quotes, unlike in form-data.
    EXPECT_EQ(Last().body, "--" + B + "\r\nContent-Type: application/atom+xml\r\n\r\n<entry/>\r\n--" + B +
                               "\r\nContent-Type: image/png\r\n\r\n" + picture + "\r\n--" + B + "--");

    // The caller cancels in the middle of the file: no answer, no second
    // attempt, and a cancel (-3), not a connection error.
    stream->Seek(0, 0);
    // Record counts by the length of this list, so it must be emptied for cancelAt to count from
    // the new request.
    progress.calls.clear();
    // Index 0 is the start at 0, index 1 reports 32768, and index 2 reports 65536 and answers 0,
    // in the middle of the 100000 bytes.
    progress.cancelAt = 2;
    r.file = &file;
    const size_t before = m_peer->Requests().size();
    // Preset to a value that is not null, so the check below proves that a cancelled call clears
    // it.
    const WCHAR* answer = reinterpret_cast<const WCHAR*>(1);
    EXPECT_EQ(CallService(nullptr, &answer, r), -3);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(progress.calls.size(), 3u);
    // The peer may or may not have recorded the broken-off request, but a second attempt would add
    // one more.
    EXPECT_LE(m_peer->Requests().size(), before + 1);
    EXPECT_TRUE(!netpost::ErrorText() || std::u16string(netpost::ErrorText()).empty());
    stream->Release();
}

TEST_F(ServiceHttp, VerbsFollowTheMethodAndTheParameters) {
    const NameValue params[] = {{u"a", u"1"}, {nullptr, nullptr}};
    // Parameters turn a GET into a POST, since they travel in the body, while PUT keeps its verb.
    // A method value that is not known, here 7, is sent as GET.
    const struct {
        DWORD method;
        const NameValue* params;
        const char* verb;
    } cases[] = {{METHOD_GET, params, "POST"}, {METHOD_GET, nullptr, "GET"}, {7, nullptr, "GET"},
                 {METHOD_DELETE, nullptr, "DELETE"}, {METHOD_PUT, params, "PUT"}};
    for (const auto& c : cases) {
        ASSERT_EQ(CallService(nullptr, nullptr, Request(BodyType::FormUrlEncoded, c.params, c.method)), 1);
        EXPECT_EQ(Last().method, c.verb) << c.method;
    }
}

TEST_F(ServiceHttp, AnswersAreReadWholeAndBounded) {
    m_peer->SetHandler([](const PeerRequest& r) {
        if (r.target == "/empty") return Answer(200, "");
        if (r.target == "/error") return Answer(500, "<err>no</err>");
        // A lone 0xE9 is not valid UTF-8. The answer must still come back as text and not be lost.
        if (r.target == "/latin") return Answer(200, "caf\xE9");
        // Announced beyond any service's answer, and sent only in part.
        PeerAnswer huge;
        // One byte over the limit is announced but only 100000 are sent, so the caller gets null
        // for it and never a partial text.
        huge.generatedLength = kMaxAnswerBytes + 1;
        huge.sendOnly = 100000;
        return huge;
    });
    ServiceRequest r = Request(BodyType::Raw, nullptr, METHOD_GET);
    r.path = u"empty";
    // Preset to 99 to show that the call writes it.
    DWORD length = 99;
    const WCHAR* answer = SendServiceRequest(r, &length);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::u16string(answer), u"");
    // An empty answer is a valid empty string, not null, and its length reads 1 rather than 0.
    EXPECT_EQ(length, 1u);
    // The layer hands back any answer's text; its status is the services' business.
    r.path = u"error";
    ASSERT_NE(SendServiceRequest(r), nullptr);
    EXPECT_EQ(std::u16string(SendServiceRequest(r)), u"<err>no</err>");
    r.path = u"latin";
    ASSERT_NE(SendServiceRequest(r), nullptr);
    r.path = u"huge";
    EXPECT_EQ(SendServiceRequest(r), nullptr);
}

TEST_F(ServiceHttp, NoPeerMeansAConnectionError) {
    ServiceRequest r = Request(BodyType::Raw, nullptr, METHOD_GET);
    // Stopped only after Request has asked the peer for its port.
    m_peer->Stop();
    EXPECT_EQ(CallService(nullptr, nullptr, r), -4);
    EXPECT_EQ(std::u16string(netpost::ErrorText()),
              u"Connection error: " + platform::FromUtf8(std::to_string(netpost::Connection().GetLastRequestError())));
    EXPECT_NE(netpost::Connection().GetLastRequestError(), 0u);
}

TEST_F(ServiceHttp, SecureRequestsTrustOnlyTheDevicesAuthorities) {
    HttpTestPeer secure(HttpTestPeer::Security::Trusted, [](const PeerRequest& r) {
        return Answer(200, r.method + " " + r.body);
    });
    HttpTestPeer stranger(HttpTestPeer::Security::Untrusted, [](const PeerRequest&) { return Answer(200, "x"); });
    const NameValue params[] = {{u"a", u"1"}, {nullptr, nullptr}};
    ServiceRequest r = Request(BodyType::FormUrlEncoded, params);
    r.port = 443;
    // Port 443 makes the request a secure one; the platform leads it to the port on which the test
    // peer really listens.
    platform::ServePortAt(443, secure.Port());
    const WCHAR* answer = nullptr;
    ASSERT_EQ(CallService(nullptr, &answer, r), 1);
    EXPECT_EQ(std::u16string(answer), u"POST a=1");

    // Drops the open connection, so that the next request needs a new handshake and cannot travel
    // over the one to the trusted peer.
    netpost::Connection().CloseHandles();
    platform::ServePortAt(443, stranger.Port());
    EXPECT_EQ(CallService(nullptr, &answer, r), -4);
    EXPECT_EQ(netpost::Connection().GetLastRequestError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    // The certificate is refused during the handshake, before the verb or the parameters leave the
    // device.
    EXPECT_TRUE(stranger.Requests().empty());
    // Takes the redirection of the port back, so it does not outlast the peers of this test.
    platform::ServePortAt(443, 0);
}

TEST_F(ServiceHttp, ContentTypesAndTheBoundary) {
    // The text after the last dot decides, whatever its case, so "a.b.jpg" is a JPEG. An unknown
    // extension or none gives null.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"a.jpg", "image/jpg"},  {u"a.JPEG", "image/jpg"}, {u"b.bmp", "image/bmp"},   {u"c.Png", "image/png"},
        {u"d.gif", "image/gif"},  {u"e.tif", "image/tiff"}, {u"f.tiff", "image/tiff"}, {u"g.jp2", "image/jp2"},
        {u"h.wbmp", "image/wbmp"}, {u"i.xbm", "image/xbm"}, {u"x.raw", nullptr},        {u"noext", nullptr},
        {u"a.b.jpg", "image/jpg"}};
    for (const auto& c : cases) {
        const char* type = ContentTypeForFile(c.first);
        // A null type is compared as "none", because a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(type ? std::string(type) : "none", c.second ? c.second : "none");
    }
    EXPECT_EQ(ContentTypeForFile(nullptr), nullptr);
    const std::string b = MakeBoundary();
    EXPECT_EQ(b.size(), 14u);
    EXPECT_EQ(b.front(), '*');
    EXPECT_EQ(b.back(), '*');
    // A second call has to give the same text, since the header and the body name the boundary
    // separately.
    EXPECT_EQ(b, std::string(MakeBoundary()));
}

TEST_F(ServiceHttp, ProgressStepsThroughItsRange) {
    Progress progress;
    SetServiceProgress(Record, &progress);
    // Opens the range 10 to 20 for code 13004 and reports its start at once.
    EXPECT_EQ(BeginProgress(13004, 10, 20, 100), 1);
    // Half of the total is half of the range: 10 + 10 * 5000 / 10000 = 15.
    StepProgress(5000, 10000, 13004);            // a known total: in proportion
    // In proportion this would be 11, a step back; the value instead goes from 15 to 16.
    StepProgress(10, 100, 13004);                // a small total: one step on
    ASSERT_EQ(progress.calls.size(), 3u);
    EXPECT_EQ(progress.calls[0], std::make_pair(13004, INT_PTR(10)));
    EXPECT_EQ(progress.calls[1], std::make_pair(13004, INT_PTR(15)));
    EXPECT_EQ(progress.calls[2], std::make_pair(13004, INT_PTR(16)));
    BeginProgress(0, 0, 2, 0);
    StepProgress(1, 1, 0);
    // The range is 0 to 2: the first step gives 1, and the second would reach the end and starts
    // again at 0.
    StepProgress(1, 1, 0);                       // wraps back to the start
    EXPECT_EQ(progress.calls.back(), std::make_pair(0, INT_PTR(0)));
    // Pages to show go to the caller.
    EXPECT_EQ(OpenUrlInBrowser(u"http://x/login", false), 1);
    EXPECT_EQ(progress.calls.back().first, 1);
    // For code 1 the value is no number but a pointer to the address text.
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR*>(progress.calls.back().second)), u"http://x/login");
    SetServiceProgress(nullptr, nullptr);
    // Without a callback a step answers 1, so a caller that sets none is never taken to have
    // cancelled.
    EXPECT_EQ(StepProgress(1, 1, 0), 1);
}

}  // namespace
