// The Photobucket service against a loopback OAuth API host that speaks its
// interface (tokens, the web login page, the user's subdomain), with a
// loopback maker's service that signs.

#include "netpost/PhotobucketService.h"
#include "netpost/TokenStore.h"
#include "peers/PhotobucketPeer.h"
#include "peers/ServiceFixture.h"

namespace {

// Drives the service through its login, album and upload calls while the fixture plays the user in
// the browser pane. Login asks for a token, shows the login page through m_browser, and the
// handler there approves or refuses and feeds the page addresses back with Navigate. Signatures
// come from one loopback peer and the API from another, which share a secret so that the API peer
// can check what it receives. A successful login leaves a sealed token and a plain host entry in
// the registry, which a later object uses instead of the web page.
class Photobucket : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        UseMakerService(m_maker.Http());
        ServePlain(m_api.Http());
        SetSetting(u"PhotobucketApiHost", u"127.0.0.1");
        SetSetting(u"PhotobucketWwwHost", u"127.0.0.1");
        m_service = std::make_unique<PhotobucketService>();
        // Runs inside Login, which waits for the page. It reads m_service at call time, so tests
        // may replace the object and the handler follows.
        m_browser = [this](const std::u16string& page) {
            const std::string address = platform::ToUtf8(page);
            const std::string prefix = "http://127.0.0.1/apilogin/login?oauth_token=";
            EXPECT_EQ(address.rfind(prefix, 0), 0u) << address;
            // The token is whatever follows the prefix in the address. The API peer has to accept
            // it before the "done" page is reported; a refusal leaves it unapproved.
            if (m_approve) m_api.Authorize(address.substr(prefix.size()));
            // A page in the middle of the login answers 1 and the pane stays open. Both the done
            // page and the stop page answer 100, which ends it.
            EXPECT_EQ(Navigate(m_service.get(), "http://127.0.0.1/apilogin/login?step=2"), 1);
            EXPECT_EQ(Navigate(m_service.get(), m_approve ? "http://127.0.0.1/apilogin/done?x=1"
                                                          : "http://127.0.0.1/apilogin/stop"),
                      100);
            return 1;
        };
    }

    peers::MakerPeer m_maker;
    // Takes its secret from m_maker, so m_maker must stay declared above it: members are
    // initialised in order of declaration.
    peers::PhotobucketPeer m_api{"602751436", m_maker.oauthSecret, "127.0.0.1"};
    std::unique_ptr<PhotobucketService> m_service;
    bool m_approve = true;
};

TEST_F(Photobucket, LoginGoesThroughTheWebPageAndKeepsTheSubdomain) {
    EXPECT_EQ(m_service->Login(u"", nullptr), -7);
    m_approve = false;
    // A refusal on the web page counts as a cancel, -3, not as a failed login.
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
    EXPECT_FALSE(m_service->IsLoggedIn());
    m_approve = true;
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1) << platform::ToUtf8(m_service->GetLastErrorText()) << "\nMAKER " << m_maker.Asked().back().second;
    EXPECT_TRUE(m_service->IsLoggedIn());
    // An empty list means that the peer accepted each signature it has checked so far.
    EXPECT_TRUE(m_api.Refusals().empty());
    EXPECT_EQ(StepsOf(13005).back().value, 33);
    EXPECT_EQ(StepsOf(13003).back().value, 66);

    // Requests now go to the subdomain, signed for the main host (the peer checks both).
    AlbumInfo* albums = nullptr;
    // The 1 is not the length of the list: two entries are read from it below, the user's top
    // album and then its sub-album.
    ASSERT_EQ(m_service->GetAlbums(&albums, nullptr), 1) << platform::ToUtf8(m_service->GetLastErrorText())
                                                          << m_api.Http().Requests().back().target;
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(std::u16string(albums->id), u"ann_pb");
    EXPECT_EQ(albums->photoCount, 2u);
    ASSERT_NE(albums->next, nullptr);
    EXPECT_EQ(std::u16string(albums->next->title), u"ann_pb/Trips");
    EXPECT_EQ(std::u16string(albums->next->owner), u"ann_pb");
    EXPECT_EQ(albums->next->photoCount, 5u);
    EXPECT_EQ(m_api.Http().Requests().back().Header("Host").rfind("localhost", 0), 0u);
    EXPECT_TRUE(m_api.Refusals().empty());

    // The next object logs in from the registry: the sealed token and the plain host and name.
    WCHAR kept[260];
    ASSERT_EQ(ReadPlainValue(u"Photobucket", u"ann_u", kept, 260), 1);
    // Host and album name are kept in one value, split at the "&".
    EXPECT_EQ(std::u16string(kept), u"localhost&ann_pb");
    EXPECT_EQ(ReadPlainValue(u"Photobucket", u"ann", kept, 260), 0);
    const size_t requests = m_api.Http().Requests().size();
    m_service = std::make_unique<PhotobucketService>();
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    // An unchanged count proves that the second login came from the registry alone.
    EXPECT_EQ(m_api.Http().Requests().size(), requests);
    // Shows that the restored token and host are good for a real request, not just for the login
    // state.
    EXPECT_EQ(m_service->GetAlbums(&albums, nullptr), 1);

    // An entry without its "&" runs the web login again.
    ASSERT_EQ(WritePlainValue(u"Photobucket", u"ann_u", u"localhost"), 1);
    // Emptied so that the single page counted below belongs to the login that follows.
    m_pages.clear();
    m_service = std::make_unique<PhotobucketService>();
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    EXPECT_EQ(m_pages.size(), 1u);
}

TEST_F(Photobucket, UploadsGoToTheUsersTopAlbum) {
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    // The last two arguments, caption and album, have no effect on where or how this service
    // uploads.
    Picture picture(PictureBytes(30000), u"view.gif", u"ignored", u"ignored");
    ASSERT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), 1);
    const auto upload = m_api.Uploads().back();
    EXPECT_EQ(upload.type, "image");
    EXPECT_EQ(upload.fileName, "view.gif");
    EXPECT_EQ(upload.fileType, "image/gif");
    EXPECT_TRUE(upload.data == picture.bytes);
    EXPECT_EQ(StepsOf(13010).back().value, 30000);
    // Calls that this service does not offer answer -9999 before any argument matters.
    EXPECT_EQ(m_service->CreateAlbum(u"a", nullptr, 0, nullptr, nullptr), -9999);
    EXPECT_EQ(m_service->GetWebUrl(nullptr, nullptr, 0), -9999);

    // Stopped during the transfer of a signed upload: a cancel, not a connection error.
    const size_t uploads = m_api.Uploads().size();
    // At 100000 bytes the file takes several pieces to send, which leaves steps of code 13010 at
    // which to cancel.
    Picture large(PictureBytes(100000), u"large.gif", nullptr, nullptr);
    m_cancelAt = 13010;
    EXPECT_EQ(m_service->UploadPhoto(&large.info, nullptr, 0), -3);
    m_cancelAt = -1;
    EXPECT_EQ(m_api.Uploads().size(), uploads);

    m_api.ExpireTokens();
    // The first upload read the stream to its end, so it has to be rewound or there would be
    // nothing whole to send.
    picture.stream->Seek(0, 0);
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), -14);
    // The service's own code and message are passed on as text, joined by a line break.
    EXPECT_EQ(std::u16string(m_service->GetLastErrorText()),
              u"Server error: 7\nInvalid Token specified in the request");

    // Without the maker's signature nothing reaches the service.
    const size_t requests = m_api.Http().Requests().size();
    // The token has expired too, but signing comes first, so the result is the connection error -4
    // and not -14.
    m_maker.Http().Stop();
    picture.stream->Seek(0, 0);
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, nullptr, 0), -4);
    EXPECT_EQ(m_api.Http().Requests().size(), requests);

    EXPECT_EQ(m_service->Logout(), 1);
    AlbumInfo* albums = nullptr;
    // After Logout the call is refused with -9 for want of a token.
    EXPECT_EQ(m_service->GetAlbums(&albums, nullptr), -9);
}

}  // namespace
