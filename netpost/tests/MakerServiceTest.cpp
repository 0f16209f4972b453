// The identity query of the maker's web service and its requests.

#include "NetPostFixture.h"
#include "netpost/Encodings.h"
#include "netpost/MakerService.h"
#include "platform/deviceid.h"
#include "platform/shellui.h"

namespace {

// Seven characters of two bytes each. The length arguments below count bytes, so the full name is
// 14.
const char16_t kProduct[] = u"Marovel";

// The device's OEM text and identity switch are process-wide, so TearDown puts them back.
// Otherwise a later test would see the changed device.
class MakerService : public NetPostTest {
protected:
    void SetUp() override {
        NetPostTest::SetUp();
        WCHAR oem[64] = {};
        SystemParametersInfoW(SPI_GETOEMINFO, 64, oem, 0);
        m_oem = oem;
    }
    void TearDown() override {
        platform::SetOemInfo(m_oem);
        platform::SetDeviceIdentityAvailable(true);
        NetPostTest::TearDown();
    }
    std::u16string m_oem;
};

TEST_F(MakerService, TheIdentityQueryDescribesDeviceProductAndLibrary) {
    // Seven bytes are refused as a product length, and the same name with 14 bytes is accepted.
    EXPECT_EQ(BuildIdentityQuery(kProduct, 7, u"11", 711, nullptr), 0);
    platform::SetOemInfo(u"Emulated Device");
    ASSERT_EQ(BuildIdentityQuery(kProduct, 14, u"11", 711, nullptr), 1);
    // The device id is the base64 text of the device's identifier for this product.
    BYTE id[20];
    DWORD length = 20;
    ASSERT_EQ(GetDeviceUniqueID(reinterpret_cast<const BYTE*>(kProduct), 14, 1, id, &length), S_OK);
    // Twenty bytes become 28 base64 characters, 29 with the terminator, so 32 are enough.
    char expected[32];
    Base64Encode(id, 20, expected);
    const std::u16string deviceId = platform::FromUtf8(expected);
    EXPECT_EQ(std::u16string(DeviceIdText()), deviceId);
    // The empty "e" field is the null extra text. The query ends in an open "s=", to which a
    // service code and the question are appended later.
    EXPECT_EQ(std::u16string(IdentityQuery()),
              u"socialnet/?i=" + deviceId + u"&e=&d=Emulated Device&p=11&v=711&w=104&s=");

    // A second build replaces the query; an extra text is cut at 260 characters.
    const std::u16string extra(300, u'x');
    BuildIdentityQuery(kProduct, 14, u"12", 5, extra.c_str());
    EXPECT_NE(std::u16string(IdentityQuery()).find(u"&e=" + std::u16string(260, u'x') + u"&d="), std::u16string::npos);
    EXPECT_NE(std::u16string(IdentityQuery()).find(u"&p=12&v=5&w=104&s="), std::u16string::npos);

    // A device without an identity still describes itself, with twenty zero bytes.
    platform::SetDeviceIdentityAvailable(false);
    BuildIdentityQuery(kProduct, 14, u"11", 711, nullptr);
    // Twenty zero bytes are 160 bits. They fill 26 groups of six and leave four bits for a 27th,
    // each written as "A", and one "=" pads the text to 28 characters.
    EXPECT_EQ(std::u16string(DeviceIdText()), std::u16string(27, u'A') + u"=");
}

TEST_F(MakerService, CodesHostAndTime) {
    const char16_t* codes[] = {u"fb&q=", u"pw&q=", u"fc&q=", u"tw&q=", u"ms&q=", u"pb&q=", u"ft&q=", u"bn&q="};
    for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(std::u16string(ServiceCode(i)), codes[i]);
    // A number past the last service still yields a well-formed tail, with an empty code before
    // "&q=".
    EXPECT_EQ(std::u16string(ServiceCode(8)), u"&q=");
    // These are the built-in values. They have to be checked before UseMakerService writes the
    // registry settings that override them.
    EXPECT_EQ(std::u16string(MakerServiceHost()), u"www.zuvex.com");
    EXPECT_EQ(MakerServicePort(), 80);
    EXPECT_EQ(std::u16string(CallbackAddress()), u"http://www.zuvex.com/socialnet/callback.aspx");

    // Every other path gets "?", so a time can be read only if the request goes to the right page.
    // The line break after the digits must be tolerated.
    HttpTestPeer maker(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        return Answer(200, r.target == "/socialnet/timestamp.aspx" ? "1700000000\r\n" : "?");
    });
    UseMakerService(maker);
    EXPECT_EQ(std::u16string(MakerServiceHost()), u"127.0.0.1");
    EXPECT_EQ(MakerServicePort(), maker.Port());
    EXPECT_EQ(FetchServiceTime(), 1700000000u);
    EXPECT_EQ(maker.Requests().back().method, "GET");
    maker.SetHandler([](const PeerRequest&) { return Answer(200, "not a time"); });
    // Zero stands for failure, both for an answer that is not a number and for a service that
    // cannot be reached.
    EXPECT_EQ(FetchServiceTime(), 0u);
    maker.Stop();
    EXPECT_EQ(FetchServiceTime(), 0u);
}

TEST_F(MakerService, TokenExchangeAndSignaturesGoOverTheMakersService) {
    HttpTestPeer maker(HttpTestPeer::Security::Plain, [](const PeerRequest& r) {
        if (r.target.find("fb&q=code-1") != std::string::npos) return Answer(200, "access_token=AT&expires=3600");
        if (r.target.find("fc&q=") != std::string::npos) return Answer(200, "0123456789abcdef0123456789abcdef");
        return Answer(200, "err: unknown");
    });
    UseMakerService(maker);
    BuildIdentityQuery(kProduct, 14, u"11", 711, nullptr);
    // Kept in a named string because r.path points into it and it must live until the call has
    // returned. The end of the text becomes "&s=" + "fb&q=" + "code-1".
    const std::u16string exchange = std::u16string(IdentityQuery()) + ServiceCode(0) + u"code-1";
    ServiceRequest r{};
    r.host = MakerServiceHost();
    r.path = exchange.c_str();
    r.port = MakerServicePort();
    r.method = METHOD_GET;
    const WCHAR* answer = nullptr;
    ASSERT_EQ(CallService(nullptr, &answer, r), 1);
    EXPECT_EQ(std::u16string(answer), u"access_token=AT&expires=3600");
    const PeerRequest got = maker.Requests().back();
    EXPECT_EQ(got.method, "GET");
    // The query has no leading slash, so the one seen here was added when the request was made.
    EXPECT_EQ(got.target.rfind("/socialnet/?i=", 0), 0u);
    EXPECT_NE(got.target.find("&w=104&s=fb&q=code-1"), std::string::npos);

    const std::u16string flickr = std::u16string(IdentityQuery()) + ServiceCode(2) + u"api_keyKformatrest";
    // The other request fields stay as they were, so the second question goes to the same host and
    // port.
    r.path = flickr.c_str();
    ASSERT_EQ(CallService(nullptr, &answer, r), 1);
    EXPECT_EQ(wcslen(answer), 32u);
}

}  // namespace
