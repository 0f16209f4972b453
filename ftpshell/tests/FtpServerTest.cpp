// The client against real servers on loopback: vsftpd and pure-ftpd, plain
// and with TLS, passive and active, clear and protected data.

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ftpshell/FtpClient.h"
#include "ftpshell/FtpDriver.h"
#include "ftpshell/testing/FtpTestServer.h"
#include "ftpshell/testing/TestDevice.h"
#include "platform/files.h"
#include "platform/securesockets.h"
#include "platform/testing/LocalName.h"

using ftptesting::FtpTestServer;
using Kind = FtpTestServer::Kind;
using Tls = FtpTestServer::Tls;

namespace {

namespace fs = std::filesystem;

// Copies the log out, so the text stays valid while the client goes on. A null Data() is replaced
// by an empty literal, because std::string must not be built from a null pointer; this counts on
// Length() being 0 in that case.
std::string LogOf(const FtpClient& client) {
    return std::string(client.Log().Data() ? client.Log().Data() : "", client.Log().Length());
}

// Byte i is 7*i plus one more for each 251 bytes passed, cut to eight bits. The second term keeps
// the data from repeating every 256 bytes: byte 0 is 0, byte 256 is (1792 + 1) & 0xFF = 1. A
// 16384-byte block that is lost or sent twice therefore shows in a comparison. Byte 38 is a line
// feed and byte 75 a carriage return, so a text-mode conversion would show as well.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so a missing upload shows up as a content mismatch.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test on a device of its own, which may trust the test authority.
class FtpServerTest : public ::testing::TestWithParam<Kind> {
protected:
    // A skip in SetUp also keeps the test body from running, so the bodies can start their server
    // without asking again.
    void SetUp() override {
        if (!FtpTestServer::Available(GetParam())) GTEST_SKIP() << "server not installed (tools/setup)";
    }
    // Called by the tests themselves, not by SetUp, because one test needs a device that does not
    // trust the authority yet. ASSERT_TRUE returns from this helper alone; the calling test goes
    // on with the failure recorded.
    void TrustTestAuthority() { ASSERT_TRUE(m_device.TrustTestAuthority()); }

    static int Connect(FtpDriver& driver, const FtpTestServer& server, DWORD security, bool passive,
                       const char* host = "127.0.0.1") {
        return driver.Client().Connect(host, server.Port(), server.User(), server.Password(), nullptr, security,
                                       passive, -1);
    }

    // With an empty Folder() the result still starts with a slash, "sub" becoming "/sub". The
    // folder by itself has no such slash, which is why RoundTrip puts "/" in its place for
    // listings.
    static std::u16string In(const FtpTestServer& server, const std::u16string& name) {
        return std::u16string(server.Folder()) + u"/" + name;
    }

    // Every entry of a folder, by name.
    static std::map<std::u16string, FtpEntry> List(FtpDriver& driver, const std::u16string& folder,
                                                   bool foldersOnly = false) {
        std::map<std::u16string, FtpEntry> entries;
        FtpListing* listing = nullptr;
        // EXPECT and not ASSERT, since ASSERT needs a function returning void; the null check
        // below then stops the helper.
        EXPECT_EQ(driver.OpenList(folder.c_str(), &listing, foldersOnly), 0);
        if (!listing) return entries;
        WCHAR name[MAX_PATH];
        FtpEntry entry;
        // The loop ends at the first nonzero result, which must be kFtpNoMoreEntries; a listing
        // that breaks off halfway is thus not taken for a complete one. The list is closed in both
        // cases.
        int error;
        while ((error = driver.ReadEntry(listing, name, &entry)) == 0) entries[name] = entry;
        EXPECT_EQ(error, kFtpNoMoreEntries);
        EXPECT_EQ(driver.CloseList(listing), 0);
        return entries;
    }

    // Returns 0 or the first error met on opening, writing or closing, in that order.
    static int Upload(FtpDriver& driver, const std::u16string& path, const std::string& content) {
        // Attributes of 0 ask for a plain file; RoundTrip opens with the same mode and
        // FILE_ATTRIBUTE_DIRECTORY to get a folder.
        FtpInfo info{kFtpInfoAttributes, 0, content.size()};
        FtpTransfer* transfer = nullptr;
        int error = driver.OpenFile(path.c_str(), 0x1002, &info, &transfer);
        if (error) return error;
        size_t at = 0;
        while (at < content.size() && !error) {
            // 300000 bytes go out as 18 blocks of 16384 and a last one of 5088.
            const DWORD block = static_cast<DWORD>(std::min<size_t>(16384, content.size() - at));
            // Moves on by what Write reports as taken, so a short write is continued from where it
            // stopped.
            at += static_cast<size_t>(transfer->Write(content.data() + at, block, &error));
        }
        // Closed after a failed write too, so the transfer is not left open; the write error still
        // wins over the result of closing.
        const int closed = driver.CloseFile(transfer);
        return error ? error : closed;
    }

    // Appends to *content, so callers pass an empty string. Errors are reported as in Upload.
    static int Download(FtpDriver& driver, const std::u16string& path, std::string* content) {
        FtpInfo info{};
        FtpTransfer* transfer = nullptr;
        int error = driver.OpenFile(path.c_str(), 0x2001, &info, &transfer);
        if (error) return error;
        char block[16384];
        while (!transfer->Done() && !error) {
            const int n = transfer->Read(block, sizeof block, &error);
            content->append(block, static_cast<size_t>(n));
        }
        const int closed = driver.CloseFile(transfer);
        return error ? error : closed;
    }

    // Upload, listing, download, rename, folders and deletion in one session.
    void RoundTrip(const FtpTestServer& server, DWORD security, bool passive) {
        // The tests run this body several times with other modes, so each failure has to name its
        // own. The steps remove what they create, which lets the next run on the same server use
        // the same names.
        SCOPED_TRACE(std::string(passive ? "passive" : "active") + " security " + std::to_string(security));
        FtpDriver driver;
        ASSERT_EQ(Connect(driver, server, security, passive), 0) << LogOf(driver.Client());
        const std::string content = Pattern(300000);
        const std::u16string file = In(server, u"data file.bin");
        ASSERT_EQ(Upload(driver, file, content), 0) << LogOf(driver.Client());
        // Checked on the server's disk, not just by downloading, where an error made alike in both
        // directions would cancel out.
        EXPECT_EQ(ReadFileText(server.Files() + "/data file.bin"), content);

        auto entries = List(driver, server.Folder()[0] ? server.Folder() : u"/");
        // Has to stop here on failure: operator[] below would insert an empty entry for a missing
        // name.
        ASSERT_EQ(entries.count(u"data file.bin"), 1u);
        EXPECT_EQ(entries[u"data file.bin"].size, content.size());
        EXPECT_EQ(entries[u"data file.bin"].attributes, 0u);

        std::string back;
        ASSERT_EQ(Download(driver, file, &back), 0) << LogOf(driver.Client());
        EXPECT_EQ(back, content);

        FtpInfo info{};
        ASSERT_EQ(driver.GetInfo(file.c_str(), nullptr, &info), 0);
        EXPECT_EQ(info.mask, kFtpInfoAttributes | kFtpInfoSize);
        EXPECT_EQ(info.size, content.size());

        // A folder made through OpenFile, a rename into it, a folders-only listing.
        FtpInfo folder{kFtpInfoAttributes, FILE_ATTRIBUTE_DIRECTORY, 0};
        // A folder has no data to transfer, so no transfer pointer is passed and there is nothing
        // to close.
        ASSERT_EQ(driver.OpenFile(In(server, u"sub").c_str(), 0x1002, &folder, nullptr), 0) << LogOf(driver.Client());
        EXPECT_TRUE(fs::is_directory(server.Files() + "/sub"));
        const std::u16string parent = server.Folder()[0] ? server.Folder() : u"/";
        // Both names are relative to the parent folder. The new one leads through "sub", which
        // must exist by now, so the rename moves the file.
        ASSERT_EQ(driver.Client().RenameRemote(parent.c_str(), u"data file.bin", u"sub/renamed.bin"), 0)
            << LogOf(driver.Client());
        EXPECT_TRUE(fs::exists(server.Files() + "/sub/renamed.bin"));
        auto folders = List(driver, parent, true);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders.begin()->first, u"sub");
        EXPECT_EQ(folders.begin()->second.attributes, FILE_ATTRIBUTE_DIRECTORY);
        FtpInfo isFolder{};
        EXPECT_EQ(driver.GetInfo(In(server, u"sub").c_str(), nullptr, &isFolder), 0);
        EXPECT_EQ(isFolder.attributes, FILE_ATTRIBUTE_DIRECTORY);

        // Delete a file, then a folder (through RMD).
        EXPECT_EQ(driver.Delete(In(server, u"sub/renamed.bin").c_str()), 0) << LogOf(driver.Client());
        EXPECT_EQ(driver.Delete(In(server, u"sub").c_str()), 0) << LogOf(driver.Client());
        EXPECT_FALSE(fs::exists(server.Files() + "/sub"));
        FtpInfo gone{};
        // A missing path gives the same code that ends a listing.
        EXPECT_EQ(driver.GetInfo(In(server, u"sub").c_str(), nullptr, &gone), kFtpNoMoreEntries);
        driver.Close();
    }

    // As a fixture member it is built before the test body runs and outlives the drivers and
    // servers local to it.
    ftptesting::TestDevice m_device;
};

TEST_P(FtpServerTest, PlainSessionsInBothModes) {
    FtpTestServer server({GetParam(), Tls::None});
    ASSERT_TRUE(server.Started()) << server.Error();
    RoundTrip(server, kFtpSecurityNone, true);
    RoundTrip(server, kFtpSecurityNone, false);

    // TLS asked for but not offered: optional goes on in plain text, required fails.
    FtpDriver optional;
    // The result is 0 with or without TLS, so the check on IsControlProtected is what shows the
    // fallback.
    EXPECT_EQ(Connect(optional, server, kFtpSecurityOptional, true), 0);
    EXPECT_FALSE(optional.Client().IsControlProtected());
    FtpDriver required;
    EXPECT_EQ(Connect(required, server, kFtpSecurityRequired, true), kFtpTlsRefused);
}

TEST_P(FtpServerTest, ProtectedSessions) {
    // Must come before the first TLS connection, which would otherwise fail on an unknown
    // authority.
    TrustTestAuthority();
    FtpTestServer optional({GetParam(), Tls::Optional});
    ASSERT_TRUE(optional.Started()) << optional.Error();
    RoundTrip(optional, kFtpSecurityOptional, true);
    RoundTrip(optional, kFtpSecurityRequired | kFtpProtectData, false);

    FtpTestServer required({GetParam(), Tls::RequiredWithData});
    ASSERT_TRUE(required.Started()) << required.Error();
    RoundTrip(required, kFtpSecurityRequired | kFtpProtectData, true);
    RoundTrip(required, kFtpSecurityRequired | kFtpProtectData, false);
    FtpDriver plain;
    EXPECT_NE(Connect(plain, required, kFtpSecurityNone, true), 0);   // the server wants TLS

    // Skipping returns from the body here; the checks above have already counted.
    if (!platform::testing::LocalhostIsLoopback()) GTEST_SKIP() << "\"localhost\" is no loopback name here";
    FtpDriver driver;
    ASSERT_EQ(Connect(driver, required, kFtpSecurityRequired | kFtpProtectData, true, "localhost"), 0);
    EXPECT_TRUE(driver.Client().IsControlProtected());
    EXPECT_TRUE(driver.Client().ProtectsData());
    const std::string log = LogOf(driver.Client());
    EXPECT_NE(log.find("***Secure Channel***"), std::string::npos);
    // Limited to pure-ftpd, as vsftpd serves anonymous logins only in this setup.
    if (GetParam() == Kind::PureFtpd) {
        EXPECT_EQ(log.find(required.Password()), std::string::npos);
    }
}

TEST_P(FtpServerTest, CertificatesThatAreRefused) {
    FtpTestServer wrongName({GetParam(), Tls::Required, true});
    ASSERT_TRUE(wrongName.Started()) << wrongName.Error();
    FtpTestServer server({GetParam(), Tls::Required});
    ASSERT_TRUE(server.Started()) << server.Error();
    {
        // The authority is nowhere trusted yet.
        FtpDriver driver;
        EXPECT_EQ(Connect(driver, server, kFtpSecurityRequired, true), SEC_E_CERT_UNKNOWN);
        EXPECT_NE(LogOf(driver.Client()).find("--->SecureConnectFailed"), std::string::npos);
    }
    // Comes after the first attempt on purpose: that one has to fail for want of trust.
    TrustTestAuthority();
    if (!platform::testing::LocalhostIsLoopback()) GTEST_SKIP() << "\"localhost\" is no loopback name here";
    FtpDriver driver;
    // Same code as for an unknown authority. Since the next line succeeds with the same driver,
    // trust and host, the refusal here comes from the server's certificate.
    EXPECT_EQ(Connect(driver, wrongName, kFtpSecurityRequired, true, "localhost"), SEC_E_CERT_UNKNOWN);
    EXPECT_EQ(Connect(driver, server, kFtpSecurityRequired, true, "localhost"), 0);
}

TEST_P(FtpServerTest, AbortedDownloadAndTheSessionGoesOn) {
    TrustTestAuthority();
    FtpTestServer server({GetParam(), Tls::Optional});
    ASSERT_TRUE(server.Started()) << server.Error();
    // 8 MiB, or 512 read blocks, so that one read leaves most of the file outstanding. The
    // temporary stream is closed at the end of the statement, before the server opens the file.
    std::ofstream(server.Files() + "/large.bin", std::ios::binary) << Pattern(8 << 20);
    for (DWORD security : {kFtpSecurityNone, kFtpSecurityRequired | kFtpProtectData}) {
        FtpDriver driver;
        ASSERT_EQ(Connect(driver, server, security, true), 0);
        FtpInfo info{};
        FtpTransfer* transfer = nullptr;
        ASSERT_EQ(driver.OpenFile(In(server, u"large.bin").c_str(), 0x2001, &info, &transfer), 0);
        char block[16384];
        int error = 0;
        EXPECT_GT(transfer->Read(block, sizeof block, &error), 0) << LogOf(driver.Client());
        EXPECT_EQ(error, 0);
        // Closing counts as an abort just while data is outstanding, so this guards the ABOR check
        // below.
        EXPECT_FALSE(transfer->Done());
        // Breaking off is no error for the caller. The commands that follow use the same
        // connection and would go wrong if a reply to the abort were left unread.
        EXPECT_EQ(driver.CloseFile(transfer), 0) << LogOf(driver.Client());
        EXPECT_NE(LogOf(driver.Client()).find("ABOR"), std::string::npos);
        // A zero-byte file is done after its first read.
        ASSERT_EQ(Upload(driver, In(server, u"empty.bin"), ""), 0);
        std::string nothing;
        EXPECT_EQ(Download(driver, In(server, u"empty.bin"), &nothing), 0) << LogOf(driver.Client());
        EXPECT_TRUE(nothing.empty());
        EXPECT_EQ(driver.Delete(In(server, u"empty.bin").c_str()), 0);
    }
}

TEST_P(FtpServerTest, LoginFailures) {
    if (GetParam() != Kind::PureFtpd) GTEST_SKIP() << "vsftpd serves anonymous logins only here";
    FtpTestServer server({GetParam(), Tls::None});
    ASSERT_TRUE(server.Started()) << server.Error();
    FtpClient client;
    EXPECT_EQ(client.Connect("127.0.0.1", server.Port(), server.User(), "wrong-password", nullptr, 0, true, -1),
              kFtpNotLoggedIn);
    EXPECT_EQ(LogOf(client).find("wrong-password"), std::string::npos);
    FtpClient good;
    ASSERT_EQ(good.Connect("127.0.0.1", server.Port(), server.User(), server.Password(), u"/", 0, true, -1), 0);
    EXPECT_EQ(LogOf(good).find(server.Password()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpServerTest, ::testing::Values(Kind::Vsftpd, Kind::PureFtpd),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // The name becomes part of the test's name, as in
                             // Servers/FtpServerTest.LoginFailures/pureftpd. GoogleTest allows
                             // just letters, digits and underscores there, hence no hyphen.
                             return info.param == Kind::Vsftpd ? std::string("vsftpd") : std::string("pureftpd");
                         });

}  // namespace
