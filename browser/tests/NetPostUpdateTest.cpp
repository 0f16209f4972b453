// The module update against a loopback component service (TLS with a
// trusted test certificate): the once-a-day rule across runs and within one,
// the offer of a newer library, and the downloaded library that replaces the
// installed one only when its digest is the one the service lists and it
// loads; otherwise the old one stays and the user is told.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <mutex>

#include "base/RegKey.h"
#include "base/testing/ShellServicesDouble.h"
#include "base/UpdateClient.h"
#include "browser/NetPostUpdate.h"
#include "browser/testing/ServiceSites.h"
#include "platform/clock.h"
#include "platform/internet.h"

namespace {

using platform::testing::HttpTestPeer;
using platform::testing::PeerAnswer;
using platform::testing::PeerRequest;

std::string HexSha256(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// The component service: a version, the library's bytes and the digest it lists.
class ComponentService {
public:
    ComponentService() : m_peer(HttpTestPeer::Security::Trusted, [this](const PeerRequest& r) { return Handle(r); }) {}
    HttpTestPeer& Http() { return m_peer; }
    void Offer(const std::string& version, const std::string& library, const std::string& digest) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_version = version;
        m_library = library;
        m_digest = digest;
    }
    int VersionQuestions() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_questions;
    }

private:
    PeerAnswer Handle(const PeerRequest& r) {
        std::lock_guard<std::mutex> lock(m_lock);
        PeerAnswer a;
        auto has = [&](const char* text) { return r.target.find(text) != std::string::npos; };
        if (has("Command=GetVersion")) {
            ++m_questions;
            if (!m_version.empty()) a.headers = {{"Zuvex-Response-Code", "OK " + m_version}};
            return a;
        }
        a.headers = {{"Zuvex-Response-Code", "OK"}};
        a.body = has("Component=NetPostMarovel.sha256") ? m_digest + "\n" : m_library;
        return a;
    }
    std::mutex m_lock;
    std::string m_version, m_library, m_digest;
    int m_questions = 0;
    HttpTestPeer m_peer;
};

class NetPostUpdateTest : public ServiceSitesDevice {
protected:
    void SetUp() override {
        ServiceSitesDevice::SetUp();
        ResetUpdateCheckState();
        SetShellServices(&shell);
        platform::SetInternetTrustedCertificates(HttpTestPeer::TrustedCaPem());
        platform::ServePortAt(443, service.Http().Port());
        UpdateClient::SetDefaultHost(u"127.0.0.1");
        ASSERT_TRUE(LoadNetPostModule());
        installed = Get("Program Files/Marovel/NetPost.so");
        const int v = GetNetPostBinding().libVersion + 1;
        newer = std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100);
    }
    void TearDown() override {
        UpdateClient::SetDefaultHost(nullptr);
        platform::ServePortAt(443, 0);
        platform::SetInternetTrustedCertificates("");
        ResetUpdateCheckState();
        SetShellServices(nullptr);
        ServiceSitesDevice::TearDown();
    }
    static void StoreLastCheck(const std::vector<BYTE>& value) {
        RegKey key(u"Software\\ZUVEX\\Zuvex Marovel", HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.Open(nullptr, 1));
        DWORD length = static_cast<DWORD>(value.size());
        ASSERT_TRUE(key.SetBinary(u"WebServLastCheck", value.data(), &length));
    }
    static std::vector<BYTE> FileTimeBytes(INT64 offsetMinutes) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        UINT64 t = (static_cast<UINT64>(now.dwHighDateTime) << 32 | now.dwLowDateTime) +
                   static_cast<UINT64>(offsetMinutes * 60 * 10000000LL);
        std::vector<BYTE> out(8);
        for (int i = 0; i < 8; ++i) out[i] = static_cast<BYTE>(t >> (8 * i));
        return out;
    }
    static std::vector<BYTE> LastCheck() {
        DWORD type = 0;
        RegKey key(u"Software\\ZUVEX\\Zuvex Marovel", HKEY_LOCAL_MACHINE);
        std::vector<BYTE> data(64);
        DWORD size = static_cast<DWORD>(data.size());
        if (!key.Open(nullptr, 0) ||
            RegQueryValueExW(key.GetKey(), u"WebServLastCheck", nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            return {};
        data.resize(size);
        return data;
    }
    bool LeftOvers() {
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(L("Program Files/Marovel")))
            if (e.path().string().find("$$$") != std::string::npos) return true;
        return Exists(u"\\Temp\\NetPostCheck.so");
    }

    ComponentService service;
    TestShellServices shell;
    std::string installed, newer;
};

TEST_F(NetPostUpdateTest, TheServiceIsAskedAtMostOnceADayAcrossRunsAndWithinOne) {
    struct Row {
        const char* what;
        std::vector<BYTE> raw;    // stored as it is; empty: a time, or nothing
        bool time;                // store the time minutesFromNow from the row's own moment
        INT64 minutesFromNow;
        bool asked;
    };
    // Each time is taken when its row runs: the test's manual clock moves on
    // while earlier rows wait for the service, by a minute or more on a
    // loaded machine. The future time is a day ahead so that no such move
    // turns it into a recent past.
    const Row rows[] = {
        {"no value", {}, false, 0, true},
        {"6 bytes", {1, 2, 3, 4, 5, 6}, false, 0, true},
        {"a day in the future", {}, true, 24 * 60, true},
        {"an hour ago", {}, true, -60, false},
        {"25 hours ago", {}, true, -25 * 60, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetUpdateCheckState();   // a new program run
        {
            RegKey key(u"Software\\ZUVEX\\Zuvex Marovel", HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(key.Open(nullptr, 1));
            key.DeleteValue(u"WebServLastCheck");
        }
        const std::vector<BYTE> stored = row.time ? FileTimeBytes(row.minutesFromNow) : row.raw;
        if (!stored.empty()) StoreLastCheck(stored);
        const int before = service.VersionQuestions();
        CheckNetPostUpdate(nullptr);
        EXPECT_EQ(service.VersionQuestions() - before, row.asked ? 1 : 0);
        EXPECT_EQ(LastCheck().size(), 8u);
        if (!row.asked) {
            EXPECT_EQ(LastCheck(), stored);
        }
    }
    EXPECT_TRUE(m_boxes.empty());   // nothing newer: nothing said

    // Within one run: after a check, ten minutes later nothing is read or asked...
    ResetUpdateCheckState();
    StoreLastCheck(FileTimeBytes(-25 * 60));
    CheckNetPostUpdate(nullptr);
    const int asked = service.VersionQuestions();
    StoreLastCheck({9, 9});
    platform::AdvanceClock(10 * 60 * 1000);
    CheckNetPostUpdate(nullptr);
    EXPECT_EQ(service.VersionQuestions(), asked);
    EXPECT_EQ(LastCheck(), (std::vector<BYTE>{9, 9}));
    // ...but when the first found nothing due, the stored time is read again.
    ResetUpdateCheckState();
    StoreLastCheck(FileTimeBytes(-60));
    CheckNetPostUpdate(nullptr);
    StoreLastCheck(FileTimeBytes(-25 * 60));
    CheckNetPostUpdate(nullptr);
    EXPECT_EQ(service.VersionQuestions(), asked + 1);
}

TEST_F(NetPostUpdateTest, ANewerLibraryReplacesTheOldOnlyWhenItsListedDigestMatchesAndItLoads) {
    const std::string updated = installed + std::string("\0updated", 8);   // still a loadable library
    const std::string garbage(4096, 'x');
    struct Row {
        const char* what;
        std::string library, digest;
        int answer;
        bool replaced;
        UINT told;   // 0: nothing
    };
    // The downloads run on the real clock: with the pushed manual clock a
    // loopback service slowed by a loaded machine looks silent after a quarter
    // second, the clock jumps past the transfer's time-out and a download on
    // its way is reported as an error. No time-out is under test here.
    pusher.reset();
    platform::UseRealClock();
    const Row rows[] = {
        {"declined", updated, HexSha256(updated), IDNO, false, 0},
        {"another digest", updated, HexSha256(installed), IDYES, false, 1694},
        {"no digest", updated, "", IDYES, false, 1694},
        {"does not load", garbage, HexSha256(garbage), IDYES, false, 1694},
        {"verified", updated, HexSha256(updated), IDYES, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetUpdateCheckState();
        RegKey key(u"Software\\ZUVEX\\Zuvex Marovel", HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.Open(nullptr, 1));
        key.DeleteValue(u"WebServLastCheck");
        ASSERT_TRUE(LoadNetPostModule());
        service.Offer(newer, row.library, row.digest);
        m_boxes.clear();
        m_answers = {row.answer};
        CheckNetPostUpdate(nullptr);
        ASSERT_GE(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, Text(1632));
        EXPECT_EQ(m_boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        if (row.told) {
            ASSERT_EQ(m_boxes.size(), 2u);
            EXPECT_EQ(m_boxes[1].text, Text(row.told));
        } else {
            EXPECT_EQ(m_boxes.size(), 1u);
        }
        EXPECT_EQ(Get("Program Files/Marovel/NetPost.so"), row.replaced ? updated : installed);
        EXPECT_FALSE(LeftOvers());
        // Whatever happened, a working library is bound.
        ASSERT_TRUE(LoadNetPostModule());
        NetPostBinding& b = GetNetPostBinding();
        if (!b.storeTable) b.storeCount = b.EnumPhotoStores(&b.storeTable);
        EXPECT_GT(b.storeCount, 0);
    }
}

}  // namespace
