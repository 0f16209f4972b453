// The MySpace service against loopback OAuth API and OpenSocial hosts, with
// the authorization page opened in the (recorded) system browser between
// the two questions.

#include "netpost/MySpaceService.h"
#include "netpost/TokenStore.h"
#include "peers/MySpacePeer.h"
#include "peers/ServiceFixture.h"
#include "platform/process.h"

namespace {

// The system browser: records the address and lets the user approve the token it names.
class Browser : public platform::ProcessLauncher {
public:
    explicit Browser(peers::MySpacePeer& peer) : m_peer(peer) {}
    // Records the address first and then reads the token from the recorded copy. It reports
    // success with a null process handle and id 0, so there is no real process behind the launch.
    bool Launch(const platform::ProcessLaunch& launch, HANDLE* process, DWORD* id) override {
        addresses.push_back(platform::ToUtf8(launch.program));
        auto query = peers::Pairs(addresses.back().substr(addresses.back().find('?') + 1));
        if (approve) m_peer.Authorize(query["oauth_token"]);
        *process = nullptr;
        *id = 0;
        return true;
    }
    std::vector<std::string> addresses;
    bool approve = true;

private:
    // Only a reference, so the peer has to outlive this object. The fixture declares m_api before
    // m_browserApp for that reason.
    peers::MySpacePeer& m_peer;
};

// Joins a signing peer, an API peer and the recorded browser. Unlike the peers, the service is
// created in SetUp, once the host settings and the launcher are in place. m_api takes its secret
// from m_maker, so the order of those members matters.
class MySpace : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        UseMakerService(m_maker.Http());
        ServePlain(m_api.Http());
        SetSetting(u"MySpaceApiHost", u"127.0.0.1");
        SetSetting(u"MySpaceOpenSocialHost", u"127.0.0.1");
        platform::SetProcessLauncher(&m_browserApp);
        m_service = std::make_unique<MySpaceService>();
    }
    void TearDown() override {
        // The service goes first, while its peers still run. The launcher is then cleared because
        // it points at a member that dies with the fixture.
        m_service.reset();
        platform::SetProcessLauncher(nullptr);
        ServiceTest::TearDown();
    }
    // Answers both questions of a first login with consent. A login that finds a stored token asks
    // nothing and does not need it.
    int LogIn() {
        m_answers = {1, 6};   // OK, then Yes
        return m_service->Login(u"ann", nullptr);
    }

    peers::MakerPeer m_maker;
    peers::MySpacePeer m_api{"c9c62c1d90c7cf430ab75b8363ccc874", m_maker.oauthSecret};
    Browser m_browserApp{m_api};
    std::unique_ptr<MySpaceService> m_service;
};

TEST_F(MySpace, LoginAsksOpensTheSystemBrowserAndKeepsTheToken) {
    m_answers = {2};   // Cancel at the first question: the browser never opens
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
    EXPECT_TRUE(m_browserApp.addresses.empty());
    ASSERT_EQ(m_captions.size(), 1u);
    EXPECT_EQ(m_captions[0], u"MySpace");
    EXPECT_EQ(m_messages[0].rfind(u"Service requires initial authentication.", 0), 0u);

    // The browser opens and the token is approved there, yet the answer to the second question
    // decides and the login still ends with -3.
    m_answers = {1, 7};   // No at the second
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
    EXPECT_EQ(m_browserApp.addresses.size(), 1u);
    EXPECT_EQ(m_messages.back(), u"Have you successfully login to your account and allowed permission for our application?");

    // Cleared so that the count below covers this login alone. The browser addresses are not
    // cleared, which is why the last one is examined.
    m_messages.clear();
    ASSERT_EQ(LogIn(), 1) << platform::ToUtf8(m_service->GetLastErrorText());
    EXPECT_TRUE(m_service->IsLoggedIn());
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_pages.size(), 0u);   // not in the caller's pane
    // The readable token goes into the address encoded again.
    EXPECT_EQ(m_browserApp.addresses.back().rfind("http://127.0.0.1/authorize?oauth_token=req%2F3%2Bx&oauth_callback="
                                                  "http://127.0.0.1/socialnet/callback.aspx",
                                                  0),
              0u)
        << m_browserApp.addresses.back();
    WCHAR id[260];
    // The user's id is stored in plain form under the user name with "_u" appended. GetAlbums
    // without a user later reports it as the owner.
    ASSERT_EQ(ReadPlainValue(u"MySpace", u"ann_u", id, 260), 1);
    EXPECT_EQ(std::u16string(id), u"123456");

    // The next object logs in from the registry without a question.
    m_messages.clear();
    m_service = std::make_unique<MySpaceService>();
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    EXPECT_TRUE(m_messages.empty());
    AlbumInfo* albums = nullptr;
    ASSERT_EQ(m_service->GetAlbums(&albums, nullptr), 1);
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(std::u16string(albums->owner), u"123456");

    // A token the service no longer takes is forgotten: the next login asks again.
    m_api.ExpireTokens();
    // An expired token gives -9, the same result as no login at all.
    EXPECT_EQ(m_service->GetAlbums(&albums, nullptr), -9);
    // A new object can know the token from the store alone, so being asked again shows that the
    // stored one is gone.
    m_service = std::make_unique<MySpaceService>();
    m_messages.clear();
    ASSERT_EQ(LogIn(), 1);
    EXPECT_EQ(m_messages.size(), 2u);
}

TEST_F(MySpace, AlbumsUploadsAndNewAlbums) {
    ASSERT_EQ(LogIn(), 1);
    AlbumInfo* albums = nullptr;
    // A user id given by the caller goes into the request path and comes back as the owner, in
    // place of the id stored at login.
    ASSERT_EQ(m_service->GetAlbums(&albums, u"777"), 1);
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(std::u16string(albums->id), u"a1");
    EXPECT_EQ(std::u16string(albums->owner), u"777");
    EXPECT_EQ(std::u16string(albums->title), u"Trip & more");
    EXPECT_EQ(std::u16string(albums->description), u"Everyone");
    EXPECT_EQ(std::u16string(albums->location), u"Rome");
    EXPECT_EQ(albums->photoCount, 4u);
    EXPECT_EQ(peers::PathOf(m_api.Http().Requests().back()), "/v1/users/777/albums");

    Picture picture(PictureBytes(45000), u"x.jpg", u"Sun & sea 100%");
    WCHAR id[8];
    ASSERT_EQ(m_service->UploadPhoto(&picture.info, id, 8), 1);
    EXPECT_EQ(std::u16string(id), u"981");
    auto upload = m_api.Uploads().back();
    // No album was named for this picture, and the upload goes to album "0". The second picture
    // names "a2" and goes there.
    EXPECT_EQ(upload.album, "0");
    EXPECT_EQ(upload.caption, "Sun & sea 100%");
    EXPECT_EQ(upload.type, "image/jpg");
    EXPECT_TRUE(upload.data == picture.bytes);
    EXPECT_EQ(StepsOf(13010).back().value, 45000);
    Picture second(PictureBytes(10), u"y.png", nullptr, u"a2");
    // A caller that does not want the new photo's id may pass a null buffer with length 0.
    ASSERT_EQ(m_service->UploadPhoto(&second.info, nullptr, 0), 1);
    EXPECT_EQ(m_api.Uploads().back().album, "a2");

    WCHAR album[8];
    ASSERT_EQ(m_service->CreateAlbum(u"New & old", album, 8, u"Paris", nullptr), 1);
    EXPECT_EQ(std::u16string(album), u"a3");
    EXPECT_EQ(m_api.Albums().back().title, "New & old");
    EXPECT_EQ(m_api.Albums().back().location, "Paris");
    EXPECT_EQ(m_service->GetWebUrl(nullptr, album, 8), -9998);

    // The API host is still up, so the -4 shows that creating an album needs the maker's service
    // for each signature.
    m_maker.Http().Stop();
    EXPECT_EQ(m_service->CreateAlbum(u"Later", album, 8, nullptr, nullptr), -4);
    EXPECT_EQ(m_service->Logout(), 1);
    // The maker's service is still stopped, so -9 instead of -4 shows that the login is checked
    // before a signature is asked for.
    EXPECT_EQ(m_service->UploadPhoto(&second.info, nullptr, 0), -9);
}

}  // namespace
