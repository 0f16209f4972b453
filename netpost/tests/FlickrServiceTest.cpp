// The Flickr service against a loopback API host that speaks its signed REST
// interface with the frob login, and a loopback maker's service that signs.

#include "netpost/FlickrService.h"
#include "netpost/TokenStore.h"
#include "peers/FlickrPeer.h"
#include "peers/ServiceFixture.h"

namespace {

constexpr const char* kKey = "0b7e45d29c13fa68e5d0b9271c4af36e";

// The fixture plays both sides of the login. The service under test talks to two loopback peers,
// and m_browser stands in for the user at the authorization page. The service object is built with
// the members, before SetUp writes the host settings, so these tests rely on the hosts being
// looked up later than construction.
class Flickr : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        UseMakerService(m_maker.Http());
        ServePlain(m_api.Http());
        for (const char16_t* name : {u"FlickrApiHost", u"FlickrMobileHost", u"FlickrWwwHost"})
            SetSetting(name, u"127.0.0.1");
        // The user grants the frob on the authorization page, which then goes on to its done page.
        m_browser = [this](const std::u16string& page) {
            const std::string address = platform::ToUtf8(page);
            // Without a "?" find returns npos, and npos + 1 wraps to 0, so the whole address would
            // be parsed as the query.
            const std::string query = address.substr(address.find('?') + 1);
            auto fields = peers::Pairs(query);
            const std::string signature = fields["api_sig"];
            // The signature covers the other fields, so it has to leave the map before the peer
            // computes its own value for comparison.
            fields.erase("api_sig");
            m_pageSigned = signature == m_api.Signature(fields) && fields["perms"] == "write";
            m_api.Authorize(fields["frob"]);
            // An address with a query is still the page itself and is answered with 1. The bare
            // landing address ends the wait with 100, but not when 1134 comes with it.
            EXPECT_EQ(Navigate(m_service.get(), "http://127.0.0.1/services/auth/?frob=x"), 1);
            EXPECT_EQ(Navigate(m_service.get(), m_landing, 1134), 1);   // not the completed navigation
            EXPECT_EQ(Navigate(m_service.get(), m_landing), 100);
            return 1;
        };
    }
    size_t ApiCalls() { return m_api.Http().Requests().size(); }

    peers::MakerPeer m_maker;
    // Takes its secret from m_maker, which therefore has to be declared first. Both peers then
    // sign alike.
    peers::FlickrPeer m_api{kKey, m_maker.flickrSecret};
    std::unique_ptr<FlickrService> m_service = std::make_unique<FlickrService>();
    std::string m_landing = "http://127.0.0.1/services/auth/";
    bool m_pageSigned = false;
};

TEST_F(Flickr, TheFrobLoginShowsTheSignedPageAndKeepsTheToken) {
    EXPECT_EQ(m_service->Login(u"", nullptr), -7);
    EXPECT_EQ(Navigate(m_service.get(), m_landing), 0);   // not waiting for a page
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    EXPECT_TRUE(m_service->IsLoggedIn());
    EXPECT_TRUE(m_pageSigned);
    ASSERT_EQ(m_pages.size(), 1u);
    // rfind with position 0 can match at the start alone, so a result of 0 means that the address
    // begins with this text. The signature after it is left open because m_pageSigned has already
    // checked it.
    EXPECT_EQ(platform::ToUtf8(m_pages[0]).rfind("http://127.0.0.1/services/auth/?api_key=" + std::string(kKey) +
                                                   "&perms=write&frob=frob-1&api_sig=", 0),
              0u);
    const std::vector<std::pair<int, INT_PTR>> expected = {
        {13000, 0}, {13000, 0}, {13001, 33}, {PROGRESS_SHOW_PAGE, 0}, {13005, 66}};
    std::vector<std::pair<int, INT_PTR>> seen;
    // Steps with code 0 are dropped, and the value of the page step is replaced by 0, so the
    // comparison covers the order of the codes and the plain numbers.
    for (const Step& s : m_steps)
        if (s.code != 0) seen.push_back({s.code, s.code == PROGRESS_SHOW_PAGE ? 0 : s.value});
    EXPECT_EQ(seen, expected);

    // The token is kept sealed; the next login of the user makes no request.
    WCHAR token[261];
    ASSERT_EQ(ReadProtectedValue(u"Flickr", u"ann", token, 261), 1);
    EXPECT_EQ(std::u16string(token), u"token-1");
    EXPECT_EQ(ReadPlainValue(u"Flickr", u"ann", token, 261), 0);
    const size_t calls = ApiCalls();
    const size_t signatures = m_maker.Asked().size();
    // A new object has no token in memory, so a login without requests can succeed through the
    // stored value alone.
    m_service = std::make_unique<FlickrService>();
    EXPECT_EQ(m_service->Login(u"ann", nullptr), 1);
    EXPECT_EQ(ApiCalls(), calls);
    EXPECT_EQ(m_maker.Asked().size(), signatures);

    // Logout forgets the token in memory only.
    EXPECT_EQ(m_service->Logout(), 1);
    EXPECT_FALSE(m_service->IsLoggedIn());
    EXPECT_EQ(ReadProtectedValue(u"Flickr", u"ann", token, 261), 1);
}

TEST_F(Flickr, ARefusedOrClosedPageEndsTheLoginAsCancelled) {
    // The page handler still authorizes the frob and still gets 100 for this address. The landing
    // address alone therefore turns the login into a cancelled one.
    m_landing = "http://127.0.0.1/";
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
    EXPECT_FALSE(m_service->IsLoggedIn());
    m_browser = nullptr;   // the user closes the pane
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
    // Step 13001 is reported before the page is shown, so this cancels at an earlier point than
    // the closed pane.
    m_cancelAt = 13001;
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
}

TEST_F(Flickr, UploadsAreSignedOverTheSortedFieldsWithTheSignatureLast) {
    Picture picture(PictureBytes(40000), u"Old.Harbour.jpg", u"Boats & nets, 100% wood");
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), -9);
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    ASSERT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), 1);
    EXPECT_EQ(m_service->GetLastErrorText(), nullptr);
    const auto upload = m_api.Uploads().back();
    // The title is the file name without its last extension: "Old.Harbour.jpg" loses ".jpg" and
    // keeps the inner dot.
    EXPECT_EQ(upload.title, "Old.Harbour");
    EXPECT_EQ(upload.description, "Boats & nets, 100% wood");
    EXPECT_TRUE(upload.data == picture.bytes);
    EXPECT_EQ(StepsOf(13010).back().value, 40000);
    EXPECT_EQ(m_api.lastOrder.back(), "api_sig");
    // The text to sign joins names and values without separators, sorted by name: api_key,
    // auth_token, description, title. The values are the raw ones, with "&", "%" and spaces
    // unencoded, and the picture bytes are not part of it.
    EXPECT_EQ(m_maker.Asked().back().second,
              std::string("api_key") + kKey + "auth_tokentoken-1descriptionBoats & nets, 100% woodtitleOld.Harbour");

    WCHAR address[64];
    // The address has 39 characters and needs 40 with its terminator, so 20 are refused with -10
    // and 64 are enough.
    EXPECT_EQ(m_service->GetWebUrl(nullptr, address, 20), -10);
    ASSERT_EQ(m_service->GetWebUrl(nullptr, address, 64), 1);
    EXPECT_EQ(std::u16string(address), u"http://127.0.0.1/photos/12037949754@N01");
    EXPECT_EQ(m_service->GetAlbums(nullptr, nullptr), -9998);
    EXPECT_EQ(m_service->CreateAlbum(u"a", nullptr, 0, nullptr, nullptr), -9999);

    m_api.RevokeTokens();
    // The first upload has read the stream to its end. It is rewound so that the next one has the
    // picture to send again.
    picture.stream->Seek(0, 0);
    // A refusal by the service gives -14, and the error text carries the service's own number and
    // message on two lines.
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), -14);
    EXPECT_EQ(std::u16string(m_service->GetLastErrorText()), u"Server error: 98\nInvalid auth token");

    // Without its signature nothing reaches the service.
    const size_t calls = ApiCalls();
    // The API host keeps running, so -4 comes from the signing request. The unchanged call count
    // shows that signing precedes the upload.
    m_maker.Http().Stop();
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), -4);
    EXPECT_EQ(ApiCalls(), calls);
}

}  // namespace
