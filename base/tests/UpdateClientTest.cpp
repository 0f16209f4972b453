/*
 * Checks the client that asks a component service for versions and downloads new components, using
 * a scripted HTTPS peer on the local machine. The component name in the query selects the peer's
 * answer, so each test picks a behaviour by name and then looks at the request target, the
 * returned code and the files. A download is written to a file with the suffix .$$$ beside the
 * target and takes the target's place only after it is complete. The failure tests therefore check
 * that the old component is unchanged and that the temporary file is gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetworkFixture.h"
#include "base/UpdateClient.h"
#include "platform/wstring.h"

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

namespace {

const char kScript[] = "/_ext_app/getcomponent.aspx";

// The component service: answers by command and component name.
PeerAnswer Service(const PeerRequest& r) {
    PeerAnswer a;
    auto has = [&](const char* text) { return r.target.find(text) != std::string::npos; };
    // Compares without the terminating zero, so the script name may be followed by a query. Other
    // paths get a 404, which the test with /other.aspx relies on.
    if (r.target.compare(0, sizeof kScript - 1, kScript) != 0) {
        a.status = 404;
        a.reason = "Not Found";
        return a;
    }
    if (has("Command=GetVersion")) {
        // Names not listed here get the complete answer "OK 3.1"; the others lack the minor
        // number, the "OK" or the whole header.
        const char* answer = has("Component=OneNumber") ? "OK 3"
                             : has("Component=Refused") ? "NO 3.1"
                             : has("Component=Silent")  ? nullptr
                                                        : "OK 3.1";
        if (answer) a.headers = {{"Zuvex-Response-Code", answer}};
        return a;
    }
    if (has("Component=Empty")) {
        a.headers = {{"Zuvex-Response-Code", "OK"}};
    } else if (has("Component=Refused")) {
        a.headers = {{"Zuvex-Response-Code", "Error unknown component"}};
        a.body = "x";
    } else if (has("Component=Silent")) {
        // Sends content without the response header, so a failure can come only from the missing
        // header.
        a.body = "x";
    } else if (has("Component=Short")) {
        // The lower-case answer is accepted like "OK", so this case gets past the header check and
        // fails on the length: 50000 bytes arrive of the 100000 announced.
        a.headers = {{"Zuvex-Response-Code", "ok"}};
        a.generatedLength = 50000;
        a.contentLength = 100000;
    } else if (has("Component=Hung")) {
        a.headers = {{"Zuvex-Response-Code", "OK"}};
        a.generatedLength = 100000;
        // The headers arrive and the body never does, so the client is left waiting in its read.
        a.mode = PeerAnswer::Mode::HangAfterHeaders;
    } else {
        a.headers = {{"Zuvex-Response-Code", "OK"}};
        a.generatedLength = 100000;
    }
    return a;
}

// Builds the same bytes that the peer generates for a body, so a downloaded file can be compared
// in full.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(HttpTestPeer::PatternByte(i));
    return s;
}

// Collects the progress reports of a download. The object's address travels as the context value,
// so it has to outlive the Download call.
struct Progress {
    std::vector<DWORD> totals;
    LONG length = 0;
    size_t cancelAfter = 0;     // 0 never
    static int Callback(DWORD total, LONG contentLength, DWORD_PTR context, DWORD) {
        auto* self = reinterpret_cast<Progress*>(context);
        self->totals.push_back(total);
        self->length = contentLength;
        // A nonzero result cancels the download; with cancelAfter at 1 this happens on the first
        // report.
        return self->cancelAfter && self->totals.size() >= self->cancelAfter;
    }
};

class UpdateClientTest : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // Created after the base fixture is set up and destroyed before it is torn down.
        m_service = std::make_unique<HttpTestPeer>(HttpTestPeer::Security::Trusted, Service);
    }
    void TearDown() override {
        m_service.reset();
        NetworkTest::TearDown();
    }
    std::unique_ptr<UpdateClient> Client(DWORD timeout = 5000) {
        return std::make_unique<UpdateClient>(u"127.0.0.1", m_service->Port(), timeout);
    }
    // Needs at least one recorded request, because back() on an empty list is undefined.
    std::string LastTarget() const { return m_service->Requests().back().target; }

    std::unique_ptr<HttpTestPeer> m_service;
};

TEST_F(UpdateClientTest, GetVersionSendsTheCurrentVersionAndParsesTheAnswer) {
    auto client = Client();
    // Versions are hundredths in the code and dotted in the protocol: 205 is sent as 2.05. The
    // minor part of the answer is read as a whole number, so "3.1" gives 3 * 100 + 1 = 301, not
    // 310.
    EXPECT_EQ(client->GetVersion(u"ZViewer", 205, nullptr), 301);
    EXPECT_EQ(LastTarget(), "/_ext_app/getcomponent.aspx?Command=GetVersion&Component=ZViewer&Version=2.05");
    EXPECT_EQ(client->GetRequest(), nullptr);
    // A current version of 0 leaves the Version parameter out, and a given path replaces the
    // default script.
    EXPECT_EQ(client->GetVersion(u"ZViewer", 0, u"/other.aspx"), 0);       // 404 from the service
    EXPECT_EQ(LastTarget(), "/other.aspx?Command=GetVersion&Component=ZViewer");
    EXPECT_EQ(client->GetVersion(u"OneNumber", 100, nullptr), 0);
    EXPECT_EQ(client->GetVersion(u"Refused", 100, nullptr), 0);
    EXPECT_EQ(client->GetVersion(u"Silent", 100, nullptr), 0);
    // The minor part is padded to two digits, so 1 is sent as 0.01, making the compared tail 13
    // characters long.
    EXPECT_EQ(client->GetVersion(u"ZViewer", 1, nullptr), 301);
    EXPECT_EQ(LastTarget().substr(LastTarget().size() - 13), "&Version=0.01");
}

TEST_F(UpdateClientTest, DownloadReplacesTheComponentWhenAllOfItCame) {
    Put(u"\\Program Files\\App\\ZViewer.dll", "old component");
    auto client = Client();
    Progress progress;
    EXPECT_EQ(client->Download(u"ZViewer", u"\\Program Files\\App\\ZViewer.dll", TRUE, &Progress::Callback,
                               reinterpret_cast<DWORD_PTR>(&progress), nullptr),
              0u);
    EXPECT_EQ(LastTarget(), "/_ext_app/getcomponent.aspx?Command=Download&Component=ZViewer");
    EXPECT_EQ(Get(u"\\Program Files\\App\\ZViewer.dll"), Pattern(100000));
    EXPECT_FALSE(Exists(u"\\Program Files\\App\\ZViewer.dll.$$$"));
    // Stops the test here if no report came, because back() below needs an element.
    ASSERT_FALSE(progress.totals.empty());
    EXPECT_EQ(progress.totals.back(), 100000u);
    EXPECT_EQ(progress.length, 100000);

    // Without the replace flag the new file waits beside the old one.
    Put(u"\\Program Files\\App\\ZViewer.dll", "old component");
    // FALSE leaves the replacement to a later step, so the download stays under its temporary name
    // and the old component is untouched.
    EXPECT_EQ(client->Download(u"ZViewer", u"\\Program Files\\App\\ZViewer.dll", FALSE, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(Get(u"\\Program Files\\App\\ZViewer.dll"), "old component");
    EXPECT_EQ(Get(u"\\Program Files\\App\\ZViewer.dll.$$$"), Pattern(100000));
    EXPECT_TRUE(DeleteDownloadTempFile(u"\\Program Files\\App\\ZViewer.dll"));
    EXPECT_FALSE(Exists(u"\\Program Files\\App\\ZViewer.dll.$$$"));
}

TEST_F(UpdateClientTest, FailedDownloadsLeaveTheComponentAlone) {
    const char16_t* target = u"\\Program Files\\App\\Part.dll";
    const char16_t* temp = u"\\Program Files\\App\\Part.dll.$$$";
    Put(target, "old");
    auto client = Client();
    struct Case {
        const char16_t* component;
        DWORD expected;
    } cases[] = {
        {u"Empty", 5},                                   // no content
        {u"Refused", 5},                                 // no "OK"
        {u"Silent", 1201},                               // no answer header
        {u"Short", ERROR_INTERNET_CONNECTION_ABORTED},   // less than announced
    };
    // Each case asks for replacement, so an unchanged target shows that the failure was noticed
    // before the swap.
    for (const Case& c : cases) {
        EXPECT_EQ(client->Download(c.component, target, TRUE, nullptr, 0, nullptr), c.expected)
            << platform::ToUtf8(c.component);
        EXPECT_EQ(Get(target), "old");
        EXPECT_FALSE(Exists(temp));
    }

    Progress progress;
    progress.cancelAfter = 1;
    // Cancelling returns 12000, and the single recorded report shows that the callback is not
    // called again afterwards.
    EXPECT_EQ(client->Download(u"ZViewer", target, TRUE, &Progress::Callback, reinterpret_cast<DWORD_PTR>(&progress),
                               nullptr),
              12000u);
    EXPECT_EQ(progress.totals.size(), 1u);
    EXPECT_EQ(Get(target), "old");
    EXPECT_FALSE(Exists(temp));
}

TEST_F(UpdateClientTest, AHungServiceIsCutAfterTheTimeout) {
    const char16_t* target = u"\\Program Files\\App\\Part.dll";
    Put(target, "old");
    // On the manual clock the time-out of 3000 ms passes as fast as the pusher moves it.
    platform::UseManualClock();
    auto client = Client(3000);
    ClockPusher pusher;
    const uint64_t start = platform::NowMs();
    const DWORD code = client->Download(u"Hung", target, TRUE, nullptr, 0, nullptr);
    // The call's own receive time-out ends it 100 ms before the guard would.
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    EXPECT_GE(platform::NowMs() - start, 3000u);      // bringing the device online comes first
    EXPECT_EQ(Get(target), "old");
    EXPECT_FALSE(Exists(u"\\Program Files\\App\\Part.dll.$$$"));
    // Lets go of the answer the peer is still holding before TearDown destroys the peer.
    m_service->ReleaseHangs();
}

TEST_F(UpdateClientTest, OnlyAVerifiedServiceIsUsed) {
    HttpTestPeer untrusted(HttpTestPeer::Security::Untrusted, Service);
    HttpTestPeer plain(HttpTestPeer::Security::Plain, Service);
    const char16_t* target = u"\\Program Files\\App\\Part.dll";
    UpdateClient bad(u"127.0.0.1", untrusted.Port(), 5000);
    // The certificate is rejected during the handshake, so the peer records no request at all, not
    // even for GetVersion.
    EXPECT_EQ(bad.Download(u"ZViewer", target, TRUE, nullptr, 0, nullptr), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));
    EXPECT_EQ(bad.GetVersion(u"ZViewer", 100, nullptr), 0);
    EXPECT_TRUE(untrusted.Requests().empty());
    UpdateClient cleartext(u"127.0.0.1", plain.Port(), 5000);
    // The client insists on a secure connection, which a plain peer cannot set up. The exact error
    // code is left open; what counts is that no request and no file appear.
    EXPECT_NE(cleartext.Download(u"ZViewer", target, TRUE, nullptr, 0, nullptr), 0u);
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_FALSE(Exists(target));
    EXPECT_FALSE(Exists(u"\\Program Files\\App\\Part.dll.$$$"));

    // The service's plain port stands for its secure one.
    UpdateClient defaults(nullptr, 80, 5000);
    EXPECT_EQ(defaults.GetPort(), 443);
    EXPECT_EQ(std::u16string(defaults.GetHost()), std::u16string(UpdateClient::GetDefaultHost()));
}

TEST_F(UpdateClientTest, ReplacingKeepsTheOldComponentUntilTheNewOneIsInPlace) {
    const char16_t* target = u"\\Program Files\\App\\Part.dll";
    const char16_t* temp = u"\\Program Files\\App\\Part.dll.$$$";
    // A target that cannot be deleted goes to the delete-later folder.
    Put(target, "old");
    Put(temp, "new");
    // The blocked delete forces the other route: the old file is moved out of the way so that the
    // new one can take its name.
    platform::InjectFileFault(platform::kFileDelete, target, ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(ReplaceWithDownloadedFile(target));
    platform::ClearFileFaults();
    EXPECT_EQ(Get(target), "new");
    EXPECT_FALSE(Exists(temp));

    // The final move fails: the old component is still there.
    Put(temp, "newer");
    // Both moving and copying fail for the temporary file, so a copy cannot stand in for the
    // failed move.
    platform::InjectFileFault(platform::kFileMove | platform::kFileCopy, temp, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReplaceWithDownloadedFile(target));
    platform::ClearFileFaults();
    EXPECT_EQ(Get(target), "new");
    // The download is kept as well, so a failed replacement loses neither file.
    EXPECT_EQ(Get(temp), "newer");

    // There is no downloaded file beside this name, so there is nothing to put in place.
    EXPECT_FALSE(ReplaceWithDownloadedFile(u"\\Program Files\\App\\Missing.dll"));
}

}  // namespace
