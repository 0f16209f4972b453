// The Picasa Web Albums service against loopback stand-ins for its account
// provider (ClientLogin over TLS, with the picture test) and its album site
// (GData Atom feeds).

#include "netpost/PicasaService.h"
#include "peers/PicasaPeer.h"
#include "peers/ServiceFixture.h"

namespace {

// Takes the service from ClientLogin through album lists, new albums, uploads and comments to
// logout. Two loopback peers share one state in m_google: the secure one checks the password and
// issues tokens, the plain one serves the feeds and records the Authorization headers it gets.
// Tests call LogIn first and then compare both the parsed results and the raw XML that reached the
// peer. A picture test in the login is played through m_browser while Login is still waiting.
class Picasa : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The password holds '&', '+', a space and '%', which each have a meaning in a form body.
        // The login succeeds only if they are escaped.
        m_google.AddUser("ann@example.com", "p&ss+1 %");
        ServeSecure(m_google.Accounts());
        ServePlain(m_google.Site());
        SetSetting(u"PicasaAccountHost", u"127.0.0.1");
        SetSetting(u"PicasaAlbumHost", u"127.0.0.1");
    }
    int LogIn() { return m_service.Login(u"ann@example.com", u"p&ss+1 %"); }

    peers::PicasaPeer m_google;
    // Constructed before SetUp stores the host settings, so the service has to look the hosts up
    // later than its constructor.
    PicasaService m_service;
};

TEST_F(Picasa, ClientLoginOverTlsGivesTheToken) {
    EXPECT_EQ(m_service.Login(u"ann@example.com", u""), -7);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Please enter your login details.");
    EXPECT_EQ(m_service.Login(u"ann@example.com", u"wrong"), -1);
    EXPECT_FALSE(m_service.IsLoggedIn());

    ASSERT_EQ(LogIn(), 1);
    EXPECT_TRUE(m_service.IsLoggedIn());
    // Two requests for three attempts: the empty password was turned down with -7 without asking
    // the provider.
    EXPECT_EQ(m_google.Accounts().Requests().size(), 2u);
    // Login talks to the account host alone; the album host is first used by GetAlbums.
    EXPECT_TRUE(m_google.Site().Requests().empty());
    EXPECT_EQ(StepsOf(13004).back().value, 50);

    AlbumInfo* albums = nullptr;
    ASSERT_EQ(m_service.GetAlbums(&albums, nullptr), 2);
    // The token from the login travels in this header, not in the address.
    EXPECT_EQ(m_google.AuthorizationHeaders().back(), "GoogleLogin auth=AUTH1");
    EXPECT_EQ(peers::PathOf(m_google.Site().Requests().back()), "/data/feed/api/user/default");
    EXPECT_EQ(std::string(m_google.Site().Requests().back().Header("Accept-Language")), "en-us");
}

TEST_F(Picasa, APictureTestGoesThroughThePaneAndTheLoginIsRepeated) {
    m_google.RequireCaptcha(true);
    // Set inside the handler but checked after LogIn returns, so it lives outside the lambda.
    int watcher = 0;
    m_browser = [&](const std::u16string& page) {
        EXPECT_EQ(page, u"https://127.0.0.1/accounts/DisplayUnlockCaptcha");
        // Showing the picture test page itself answers 1: it is not yet a reason to try the login
        // again.
        EXPECT_EQ(Navigate(&m_service, "https://127.0.0.1/accounts/DisplayUnlockCaptcha"), 1);
        // Not yet unlocked: the repeated login meets the test again and the pane stays.
        EXPECT_EQ(Navigate(&m_service, "https://127.0.0.1/accounts/UnlockCaptcha?"), 1);
        m_google.RequireCaptcha(false);
        // The provider no longer asks for the test, so the login repeated from within Navigate
        // succeeds and 100 closes the pane.
        watcher = Navigate(&m_service, "https://127.0.0.1/accounts/UnlockCaptcha?");
        return 1;
    };
    EXPECT_EQ(LogIn(), 1);
    EXPECT_EQ(watcher, 100);
    EXPECT_TRUE(m_service.IsLoggedIn());
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0],
              u"Service requires additional authentication. After successful login return to the application.");
    EXPECT_EQ(m_captions[0], u"Picasa");
    // The same address that answered 100 during the login is ignored once no login is pending.
    EXPECT_EQ(Navigate(&m_service, "https://127.0.0.1/accounts/UnlockCaptcha?"), 0);   // no longer waiting

    // The user closes the pane instead.
    PicasaService other;
    m_google.RequireCaptcha(true);
    // No handler plays the user this time, so the pane ends without an unlocked login and the
    // result is the cancel -3.
    m_browser = nullptr;
    EXPECT_EQ(other.Login(u"ann@example.com", u"p&ss+1 %"), -3);
    EXPECT_FALSE(other.IsLoggedIn());
}

TEST_F(Picasa, AlbumsAreListedAndCreatedAsAtomEntries) {
    ASSERT_EQ(LogIn(), 1);
    AlbumInfo* albums = nullptr;
    ASSERT_EQ(m_service.GetAlbums(&albums, nullptr), 2);
    ASSERT_NE(albums, nullptr);
    ASSERT_NE(albums->next, nullptr);
    const AlbumInfo& trip = *albums->next;
    EXPECT_EQ(std::u16string(trip.id), u"5001");
    EXPECT_EQ(std::u16string(trip.owner), u"ann");
    // The title is returned with its entity as text, "&amp;" and not "&".
    EXPECT_EQ(std::u16string(trip.title), u"Trip &amp; friends");
    EXPECT_EQ(std::u16string(trip.description), u"Summer");
    EXPECT_EQ(std::u16string(trip.location), u"Rome");
    EXPECT_EQ(trip.photoCount, 12u);

    WCHAR id[8];
    EXPECT_EQ(m_service.CreateAlbum(u"", id, 8, nullptr, nullptr), -7);
    // Title, location and description go into the Atom entry, and the new album's id comes back in
    // the buffer.
    ASSERT_EQ(m_service.CreateAlbum(u"Sea & <sun>", id, 8, u"Nice", u"Warm"), 1);
    EXPECT_EQ(std::u16string(id), u"5002");
    const auto made = m_google.Albums().back();
    // The peer keeps the XML as received, so this checks the escaping: '&' became &amp;, '<'
    // became &lt; and '>' became &gt;.
    EXPECT_EQ(made.title, "Sea &amp; &lt;sun&gt;");
    EXPECT_EQ(made.location, "Nice");
    EXPECT_EQ(made.summary, "Warm");
    // A four-digit id needs five characters with its terminator, so a buffer of 4 gives -10 where
    // 8 was enough.
    EXPECT_EQ(m_service.CreateAlbum(u"Small", id, 4, nullptr, nullptr), -10);

    m_google.ExpireTokens();
    // A token that the site rejects is reported as -9, although the service object still holds it.
    EXPECT_EQ(m_service.GetAlbums(&albums, nullptr), -9);
}

TEST_F(Picasa, UploadsPostTheEntryAndThePictureAsOneRelatedBody) {
    ASSERT_EQ(LogIn(), 1);
    Picture picture(PictureBytes(60000), u"rome.png", u"Forum");
    WCHAR album[8];
    ASSERT_EQ(m_service.UploadPhoto(&picture.info, album, 8), 1) << platform::ToUtf8(m_service.GetLastErrorText())
                                                                 << m_google.Site().Requests().back().body.substr(0, 400);
    EXPECT_EQ(std::u16string(album), u"5000");   // the user's default feed
    const auto upload = m_google.Uploads().back();
    // The file name becomes the entry's title and the caption its summary.
    EXPECT_NE(upload.entry.find("<title type='text'>rome.png</title><summary type='text'>Forum</summary>"),
              std::string::npos)
        << upload.entry;
    EXPECT_NE(upload.entry.find("term=\"http://schemas.google.com/photos/2007#photo\""), std::string::npos);
    // The peer stores the part with its content type in front, hence the search at position 0.
    EXPECT_EQ(upload.entry.rfind("application/atom+xml", 0), 0u);
    EXPECT_EQ(upload.type, "image/png");
    EXPECT_TRUE(upload.data == picture.bytes);
    EXPECT_EQ(StepsOf(13010).back().value, 60000);

    // The fourth argument names the target album. Its id is returned through the buffer in the
    // same way as that of the default one.
    Picture second(PictureBytes(100), u"b.jpg", nullptr, u"5001");
    ASSERT_EQ(m_service.UploadPhoto(&second.info, album, 8), 1);
    EXPECT_EQ(std::u16string(album), u"5001");
    EXPECT_EQ(m_service.UploadPhoto(&second.info, album, 8), -4);   // the stream is used up: nothing whole to send
    Picture lost(PictureBytes(100), u"c.jpg", nullptr, u"9999");
    // Unlike the used-up stream, this request reaches the site; its refusal gives -5 with the
    // site's message.
    EXPECT_EQ(m_service.UploadPhoto(&lost.info, album, 8), -5);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: No such album");

    // A null album means the default one, as the recorded path shows. The text is escaped like a
    // title.
    EXPECT_EQ(m_service.AddComment(u"Nice & warm", u"p1", nullptr), 1);
    EXPECT_EQ(m_google.Comments().back(), "/albumid/default/photoid/p1 Nice &amp; warm");
    EXPECT_EQ(m_service.AddComment(u"x", nullptr, nullptr), -7);

    WCHAR address[32];
    EXPECT_EQ(m_service.GetWebUrl(nullptr, address, 16), -10);
    EXPECT_EQ(m_service.GetWebUrl(nullptr, address, 17), 0);
    EXPECT_EQ(std::u16string(address), u"http://127.0.0.1");

    EXPECT_EQ(m_service.Logout(), 1);
    EXPECT_FALSE(m_service.IsLoggedIn());
    // The logout goes to the album host, although the login went to the account host.
    EXPECT_EQ(peers::PathOf(m_google.Site().Requests().back()), "/accounts/Logout");
    m_google.Site().Stop();
    AlbumInfo* albums = nullptr;
    // GetAlbums still goes to the network without a login, so a stopped site gives -4 and not -9.
    EXPECT_EQ(m_service.GetAlbums(&albums, nullptr), -4);
}

}  // namespace
