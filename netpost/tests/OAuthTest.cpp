// The OAuth signer against the published examples, its clock and nonces,
// the remote signature of the maker's service, signed requests and the
// protected token store.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NetPostFixture.h"
#include "netpost/MakerService.h"
#include "netpost/OAuthSigner.h"
#include "netpost/TokenStore.h"
#include "platform/shellui.h"

namespace {

class OAuth : public NetPostTest {
protected:
    void SetUp() override {
        NetPostTest::SetUp();
        // The target decides the answer: an exact match gives the time, a prefix match gives the
        // signature, and anything else gets "<ok/>". A request to a wrong address therefore shows
        // up as a wrong time or signature. The lambda holds this, so m_time is read at each
        // request.
        m_maker = std::make_unique<HttpTestPeer>(HttpTestPeer::Security::Plain, [this](const PeerRequest& r) {
            if (r.target == "/socialnet/timestamp.aspx") return Answer(200, m_time);
            if (r.target.rfind("/socialnet/?", 0) == 0) return Answer(200, "SIGNATURE-FROM-THE-MAKER-123456789");
            return Answer(200, "<ok/>");
        });
        UseMakerService(*m_maker);
        WCHAR oem[64] = {};
        // The OEM text is a system-wide setting, so the old one is kept here for TearDown to
        // restore.
        SystemParametersInfoW(SPI_GETOEMINFO, 64, oem, 0);
        m_oem = oem;
        platform::SetOemInfo(u"Handheld");
        const char16_t app[] = u"Marovel";
        BuildIdentityQuery(app, 14, u"11", 711, nullptr);
    }
    void TearDown() override {
        platform::SetOemInfo(m_oem);
        m_maker.reset();
        NetPostTest::TearDown();
    }
    static std::vector<OAuthSigner::Param> Params(std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) {
        std::vector<OAuthSigner::Param> out;
        for (const auto& p : list) out.push_back({p.first, p.second});
        return out;
    }

    std::u16string m_oem;
    // In seconds, as the text that the time service answers. It is declared before m_maker, whose
    // handler reads it, so it outlives the peer.
    std::string m_time = "1191242096";
    std::unique_ptr<HttpTestPeer> m_maker;
};

TEST_F(OAuth, BaseStringsAndSignaturesMatchThePublishedExamples) {
    OAuthSigner signer(u"dpf43f3p2l4k3l03", u"kd94hf93k423kf44");
    signer.SetToken(u"nnpp935s01sl7vtp", u"pfkkdhi9sl3r4s00");
    std::string base;
    // The parameters are passed unsorted, with the timestamp ahead of the nonce; the base string
    // must come back in name order whatever the caller's order.
    ASSERT_EQ(signer.BuildBaseString(u"photos.example.net", u"/photos",
                                     Params({{u"file", u"vacation.jpg"},
                                             {u"size", u"original"},
                                             {u"oauth_consumer_key", u"dpf43f3p2l4k3l03"},
                                             {u"oauth_token", u"nnpp935s01sl7vtp"},
                                             {u"oauth_signature_method", u"HMAC-SHA1"},
                                             {u"oauth_timestamp", u"137131202"},
                                             {u"oauth_nonce", u"chapoH"}}),
                                     METHOD_GET, &base),
              1);
    EXPECT_EQ(base,
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
              "%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_token"
              "%3Dnnpp935s01sl7vtp%26size%3Doriginal");
    // An HMAC-SHA1 is 20 bytes, which Base64 turns into 28 characters; the 29th holds the
    // terminator.
    WCHAR signature[29];
    ASSERT_EQ(signer.Sign(base, signature), 1);
    EXPECT_EQ(std::u16string(signature), u"MdpQcU8iPSUjWoN/UDMsK2sui9I=");

    // The same request with the version and the older example's nonce and time.
    signer.Sign(
        "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
        "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
        "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal",
        signature);
    // The buffer still held the first signature before this call, so a match also proves that Sign
    // wrote a new one.
    EXPECT_EQ(std::u16string(signature), u"tR3+Ty81lMeYAr/Fid0kMTYa/WM=");

    // Names and values are encoded before they are sorted and joined.
    OAuthSigner other(u"9djdj82h48djs9d2", nullptr);
    // Values are encoded once by themselves and again as part of the joined string: "r b" becomes
    // r%20b and then r%2520b. The order shows that encoding comes first, because "c@" sorts as
    // c%40 and '%' lies before the '2' of c2, while a raw '@' would lie after it. The two a3
    // entries are ordered by value, "2 q" before "a", and an empty value keeps its "=".
    ASSERT_EQ(other.BuildBaseString(u"example.com", u"request",
                                    Params({{u"b5", u"=%3D"},
                                            {u"a3", u"a"},
                                            {u"c@", u""},
                                            {u"a2", u"r b"},
                                            {u"oauth_consumer_key", u"9djdj82h48djs9d2"},
                                            {u"oauth_token", u"kkg2d1bg8f75shh5"},
                                            {u"oauth_signature_method", u"HMAC-SHA1"},
                                            {u"oauth_timestamp", u"137131201"},
                                            {u"oauth_nonce", u"7d8f3e4a"},
                                            {u"c2", u""},
                                            {u"a3", u"2 q"}}),
                                    METHOD_POST, &base),
              1);
    EXPECT_EQ(base,
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540"
              "%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3D"
              "HMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");

    // A leading "/" of the path signs the same; a signing host stands in for the host.
    std::string withSlash, without;
    const auto few = Params({{u"a", u"1"}});
    other.BuildBaseString(u"h", u"/p/q", few, METHOD_GET, &withSlash);
    other.BuildBaseString(u"h", u"p/q", few, METHOD_GET, &without);
    EXPECT_EQ(withSlash, without);
    EXPECT_EQ(without, "GET&http%3A%2F%2Fh%2Fp%2Fq&a%3D1");
    other.SetSigningHost(u"api.example.com");
    // The host argument is still "h", yet only the signing host shows in the result. A service can
    // thus be reached at one host and signed for another, as the Photobucket tests need for the
    // user's subdomain.
    other.BuildBaseString(u"h", u"p", few, METHOD_DELETE, &without);
    EXPECT_EQ(without, "DELETE&http%3A%2F%2Fapi.example.com%2Fp&a%3D1");
}

TEST_F(OAuth, TheClockFollowsTheMakersTimeAndNoncesNeverRepeat) {
    OAuthSigner signer(u"key", nullptr);
    // No clock has been set yet, so the first call asks the time service and takes its answer as
    // the start.
    EXPECT_EQ(signer.AdvanceClock(), 1191242096u);
    platform::UseManualClock(5000);
    // Pairs the service's second with the tick count 5000. From here the clock moves only by the
    // ticks that the test adds.
    signer.SetClock(1191242096u, GetTickCount());
    platform::AdvanceClock(2500);
    // 2500 ms give two whole seconds, and the current tick becomes the new reference.
    EXPECT_EQ(signer.AdvanceClock(), 1191242098u);   // the half second is dropped
    platform::AdvanceClock(600);
    // Only 600 ms have passed since that reference, so no second is added. Had the spare 500 ms
    // been carried over, 1100 ms would have made it 1191242099.
    EXPECT_EQ(signer.AdvanceClock(), 1191242098u);
    const std::u16string first = signer.MakeNonce();
    const std::u16string second = signer.MakeNonce();
    // A nonce is the clock's second followed by a counter. The counter keeps two nonces apart when
    // they fall within the same second, as these two do.
    EXPECT_EQ(first, u"11912420980");
    EXPECT_EQ(second, u"11912420981");

    // Without an answer from the time service the clock starts at 0.
    platform::UseRealClock();
    m_maker->Stop();
    // A new signer is needed because the first one already holds a time and would not show what
    // happens without the service.
    OAuthSigner late(u"key", nullptr);
    EXPECT_EQ(late.AdvanceClock(), 0u);
}

TEST_F(OAuth, SignedRequestsCarryTheHeaderAndTheirQuery) {
    OAuthSigner signer(u"ck", u"cs");
    signer.SetToken(u"tok en", u"ts");
    // SetToken keeps the token percent-encoded, and Token() returns that form. The header and the
    // loaded token below are compared in the encoded form too.
    EXPECT_EQ(signer.Token(), u"tok%20en");
    HttpTestPeer service(HttpTestPeer::Security::Plain, [](const PeerRequest&) { return Answer(200, "<done/>"); });
    // The pair of nulls ends the list; there is no separate count.
    const NameValue params[] = {{u"Zeta", u"z 1"}, {u"alpha", u"a"}, {nullptr, nullptr}};
    ServiceRequest r{};
    r.host = u"127.0.0.1";
    r.path = u"/album/upload";
    r.params = params;
    r.bodyType = BodyType::Raw;
    r.port = service.Port();
    r.method = METHOD_PUT;
    const WCHAR* answer = nullptr;
    ASSERT_EQ(signer.SignedRequest(&answer, r, true, true), 1);
    EXPECT_EQ(std::u16string(answer), u"<done/>");
    const PeerRequest got = service.Requests().back();
    EXPECT_EQ(got.method, "PUT");
    // The query keeps the caller's order and encodes the values. With both flags set the
    // parameters travel here and in the header, and the body stays empty.
    EXPECT_EQ(got.target, "/album/upload?Zeta=z%201&alpha=a");
    EXPECT_EQ(got.body, "");
    const std::string header = got.Header("Authorization");
    // The realm is built from host and path alone: the request goes to service.Port(), but no port
    // appears.
    EXPECT_EQ(header.rfind("OAuth realm=\"http://127.0.0.1/album/upload\",", 0), 0u) << header;
    // The request's own parameters stand beside the oauth ones, in name order regardless of case.
    const size_t alpha = header.find(",alpha=\"a\"");
    const size_t nonce = header.find(",oauth_nonce=\"");
    const size_t token = header.find(",oauth_token=\"tok%20en\"");
    const size_t zeta = header.find(",Zeta=\"z%201\"");
    EXPECT_NE(alpha, std::string::npos);
    EXPECT_LT(alpha, nonce);
    EXPECT_LT(nonce, token);
    // A bytewise sort would put "Zeta" first, since 'Z' is 0x5A and 'a' is 0x61. It comes last
    // here because case is ignored.
    EXPECT_LT(token, zeta);
    EXPECT_NE(header.find(",oauth_version=\"1.0\""), std::string::npos);
    EXPECT_NE(header.find(",oauth_signature=\""), std::string::npos);
    EXPECT_EQ(header.find("realm=\"https"), std::string::npos);

    r.path = nullptr;
    // A missing path is refused as a bad argument, -7.
    EXPECT_EQ(signer.SignedRequest(&answer, r, true, false), -7);
    r.path = u"x";
    // The path is valid again, so the -9999 comes from the third argument being false.
    EXPECT_EQ(signer.SignedRequest(&answer, r, false, false), -9999);
}

TEST_F(OAuth, TheMakersServiceSignsRemotely) {
    OAuthSigner signer(u"ck", nullptr);
    // From here Sign no longer computes the signature itself but posts the base string to the
    // maker's service.
    signer.UseRemoteSignature(5, true);
    signer.SetToken(u"t", u"secret-of-token");
    WCHAR signature[29];
    ASSERT_EQ(signer.Sign("GET&http%3A%2F%2Fh%2Fp&a%3D1", signature), 1);
    EXPECT_EQ(std::u16string(signature), u"SIGNATURE-FROM-THE-MAKER-123");   // the first 28 characters
    const PeerRequest got = m_maker->Requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/" + platform::ToUtf8(IdentityQuery()) + "pb&q=");
    // MakeBoundary gives the same text on each call, so the expected body can be put together
    // after the request was sent.
    const std::string B = MakeBoundary();
    // The base string goes out in field q exactly as it was passed to Sign, and the token's secret
    // in field t. No consumer secret is sent; this signer was built without one.
    EXPECT_EQ(got.body, "--" + B + "\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nGET&http%3A%2F%2Fh%2Fp&a%3D1\r\n--" +
                            B + "\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nsecret-of-token\r\n--" + B + "--");
    m_maker->Stop();
    // With the service gone there is no local fallback: Sign reports the connection error -4.
    EXPECT_EQ(signer.Sign("x", signature), -4);
}

TEST_F(OAuth, TokensAreStoredProtectedPerUser) {
    OAuthSigner signer(u"ck", nullptr);
    // The missing token is reported although service and user are both valid.
    EXPECT_EQ(signer.SaveToken(u"Photobucket", u"ann", nullptr), -9);   // no token held
    signer.SetToken(u"token/value", u"very-secret");
    EXPECT_EQ(signer.SaveToken(u"Photobucket", nullptr, nullptr), -7);
    ASSERT_EQ(signer.SaveToken(u"Photobucket", u"ann", u"id-17"), 1);

    // Nothing of the token or its secret lies in the registry file in the clear.
    platform::ReloadRegistry();
    // Opened as binary and read whole, so the searches below see the bytes just as they were
    // stored.
    std::ifstream file(platform::RegistryFilePath(), std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(stored.find("very-secret"), std::string::npos);
    // The same word as UTF-16: the literal has seven characters, and its terminator serves as the
    // high byte of the 'y'. The length 8 must be given, or the search would stop at the first zero
    // and look for "v" alone.
    EXPECT_EQ(stored.find("v\0e\0r\0y", 0, 8), std::string::npos);
    EXPECT_EQ(stored.find("token%2Fvalue"), std::string::npos);

    // A second signer that never had a token set, so what it returns below can only come from the
    // registry.
    OAuthSigner later(u"ck", nullptr);
    WCHAR id[32] = {};
    ASSERT_EQ(later.LoadToken(u"Photobucket", u"ann", id, 32), 1);
    EXPECT_EQ(later.Token(), u"token%2Fvalue");
    EXPECT_EQ(later.TokenSecret(), u"very-secret");
    EXPECT_EQ(std::u16string(id), u"id-17");

    EXPECT_EQ(later.LoadToken(u"Photobucket", u"bob", nullptr, 0), -1);
    // The signer still held ann's token before this call. A failed load drops it, so one user's
    // token is never used for another.
    EXPECT_FALSE(later.HasToken());

    // A value changed behind the store's back does not open: missing.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Zuvex\\NetPost\\Photobucket", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    // Only the first four bytes are given; the language fills the other 36 with zeros.
    const BYTE junk[40] = {'Z', 'D', 'P', '1'};
    RegSetValueExW(key, u"ann_", 0, REG_BINARY, junk, sizeof junk);
    RegCloseKey(key);
    EXPECT_EQ(later.LoadToken(u"Photobucket", u"ann", nullptr, 0), -1);

    // The failed load above left the damaged entry in place: it can still be deleted once, and the
    // second attempt finds nothing.
    EXPECT_EQ(DeleteServiceToken(u"Photobucket", u"ann"), 1);
    EXPECT_EQ(DeleteServiceToken(u"Photobucket", u"ann"), -1);
    EXPECT_EQ(DeleteServiceToken(nullptr, u"ann"), -7);
    // Stored under a second service name so that the sweep over all services has an entry to
    // remove.
    signer.SaveToken(u"MySpace", u"ann", nullptr);
    DeleteAllServiceTokens();
    EXPECT_EQ(later.LoadToken(u"MySpace", u"ann", nullptr, 0), -1);
}

}  // namespace
