// The Fotki service against a loopback album site that speaks its REST
// interface.

#include "netpost/FotkiService.h"
#include "peers/FotkiPeer.h"
#include "peers/ServiceFixture.h"

namespace {

// Runs the service against one loopback site with a single known user. The password holds "&" and
// a space because both would break a query string if they were sent unencoded.
class Fotki : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        m_site.AddUser("ann", "p&ss word");
        ServePlain(m_site.Http());
        SetSetting(u"FotkiHost", u"127.0.0.1");
    }
    peers::FotkiPeer m_site;
    FotkiService m_service;
};

TEST_F(Fotki, LoginGetsASessionAndAWrongPasswordIsRejected) {
    // An empty user name is an argument error, -7, while a password that the site refuses gives -1
    // and leaves the site's number and message as the error text.
    EXPECT_EQ(m_service.Login(u"", u"x"), -7);
    EXPECT_EQ(m_service.Login(u"ann", u"wrong"), -1);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: 10\nInvalid login or password");
    EXPECT_FALSE(m_service.IsLoggedIn());
    AlbumInfo* albums = nullptr;
    // The failed login left no session, so the list is refused with -9.
    EXPECT_EQ(m_service.GetAlbums(&albums, nullptr), -9);

    // The password travels encoded, so that its "&" and space stay in it.
    EXPECT_EQ(m_service.Login(u"ann", u"p&ss word"), 1);
    EXPECT_TRUE(m_service.IsLoggedIn());
    EXPECT_NE(m_site.Http().Requests().back().target.find("password=p%26ss%20word"), std::string::npos) << m_site.Http().Requests().back().target;
    EXPECT_EQ(StepsOf(13004).back().value, 50);

    // The name and password are right here, so -3 can come from the cancelled progress step alone.
    m_cancelAt = 13000;
    EXPECT_EQ(m_service.Login(u"ann", u"p&ss word"), -3);
}

TEST_F(Fotki, AlbumsComeFromBothHomesAndNewOnesGoToTheListedFolder) {
    ASSERT_EQ(m_service.Login(u"ann", u"p&ss word"), 1);
    // Creating right after the login reads the list first for the folder.
    WCHAR id[16];
    ASSERT_EQ(m_service.CreateAlbum(u"Sea & sun", id, 16, nullptr, nullptr), 1);
    EXPECT_EQ(std::u16string(id), u"305");
    const auto targets = m_site.Http().Requests();
    // Login, list and creation make at least three requests. The check also keeps size() - 2 below
    // from wrapping round on a short list.
    ASSERT_GE(targets.size(), 3u);
    EXPECT_EQ(peers::PathOf(targets[targets.size() - 2]), "/get_albums");
    EXPECT_EQ(m_site.Albums().back().name, "Sea & sun");
    // The caller names no folder. The number comes from the album list that was read just before
    // the creation.
    EXPECT_EQ(m_site.Albums().back().folder, "12");

    AlbumInfo* albums = nullptr;
    // The count is the return value and the albums form a linked chain. The description of an
    // album holds the name of its home: 301 comes first from the public one and 302 third from the
    // private one. Titles arrive decoded, with a plain "&".
    ASSERT_EQ(m_service.GetAlbums(&albums, nullptr), 3);
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(std::u16string(albums->id), u"301");
    EXPECT_EQ(std::u16string(albums->title), u"Trips & more");
    EXPECT_EQ(std::u16string(albums->description), u"Public Home");
    ASSERT_NE(albums->next, nullptr);
    ASSERT_NE(albums->next->next, nullptr);
    EXPECT_EQ(std::u16string(albums->next->next->id), u"302");
    EXPECT_EQ(std::u16string(albums->next->next->description), u"Private Home");
    // Another user's albums are not supported, which is a different answer from an empty list or a
    // failed request.
    EXPECT_EQ(m_service.GetAlbums(&albums, u"bob"), -9998);

    // An id such as 305 takes four characters with its terminator, so a buffer of three cannot
    // hold it.
    EXPECT_EQ(m_service.CreateAlbum(u"Tiny", id, 3, nullptr, nullptr), -10);
    WCHAR url[64];
    ASSERT_EQ(m_service.GetWebUrl(u"302", url, 64), 1);
    // The web address uses the public host although FotkiHost points at the loopback site. It has
    // 32 characters, so it needs a buffer of 33 and the one of 10 below is refused.
    EXPECT_EQ(std::u16string(url), u"http://public.fotki.com/ann/302/");
    EXPECT_EQ(m_service.GetWebUrl(u"302", url, 10), -10);
    EXPECT_EQ(m_service.GetWebUrl(nullptr, url, 64), -7);
}

TEST_F(Fotki, UploadsNeedAnAlbumAndReportTheSitesErrors) {
    Picture picture(PictureBytes(70000), u"dune.trip.png", u"Dunes", u"301");
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -9);
    ASSERT_EQ(m_service.Login(u"ann", u"p&ss word"), 1);
    const size_t before = m_site.Http().Requests().size();
    // An empty album id is refused with -7 before anything is sent, which the unchanged request
    // count confirms.
    Picture noAlbum(PictureBytes(10), u"a.jpg", nullptr, u"");
    EXPECT_EQ(m_service.UploadPhoto(&noAlbum.info, nullptr, 0), -7);
    EXPECT_EQ(m_site.Http().Requests().size(), before);

    ASSERT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), 1);
    const auto upload = m_site.Uploads().back();
    EXPECT_EQ(upload.album, "301");
    EXPECT_EQ(upload.title, "dune.trip");
    EXPECT_EQ(upload.description, "Dunes");
    // The type follows the picture's format: in this test "png" appears in the file name alone.
    EXPECT_EQ(upload.fileType, "image/png");
    EXPECT_TRUE(upload.data == picture.bytes);
    EXPECT_EQ(StepsOf(13010).back().value, 70000);

    Picture elsewhere(PictureBytes(10), u"a.jpg", nullptr, u"999");
    // A non-empty album id is not checked locally. The site rejects 999, and its message becomes
    // the error text.
    EXPECT_EQ(m_service.UploadPhoto(&elsewhere.info, nullptr, 0), -14);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: 20\nAlbum not found");

    m_site.ExpireSessions();
    AlbumInfo* albums = nullptr;
    // An expired session is reported as a server error, -14, and not as the -9 of a missing login.
    EXPECT_EQ(m_service.GetAlbums(&albums, nullptr), -14);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: 3\nSession expired");

    m_site.Http().Stop();
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -4);
}

// Calls the two static parsers directly with short answers, so no site, session or fixture is
// needed.
TEST(FotkiAnswers, ResultsAndAlbumListsReadAsTheSiteSendsThem) {
    struct Case {
        const char16_t* answer;
        int result;
    } cases[] = {{u"<result>OK</result>", 2},
                 {u"<result>Error</result><id>10</id>", -9},
                 {u"<result>error</result><id>4</id><message>m</message>", -14},
                 {u"<result>later</result>", 0},
                 {u"<response/>", -5},
                 {u"<result>ok", -5}};
    // "Error" and "error" are both recognized, and the id then picks the result: 10 gives -9 and 4
    // gives -14. Login reports the same id 10 as -1, so the two results must not be mixed up. An
    // unknown word gives 0, while a missing or unclosed result element gives -5.
    for (const Case& c : cases) EXPECT_EQ(FotkiService::ReadResult(c.answer), c.result) << platform::ToUtf8(c.answer);

    MemPool pool(1024);
    AlbumInfo* albums = nullptr;
    WCHAR folder[260];
    EXPECT_EQ(FotkiService::ReadAlbums(u"<album><id>1</id></album>", &pool, &albums, folder), -5);   // no folder
    EXPECT_EQ(FotkiService::ReadAlbums(u"folder_id=\"7\"<album><id>1</id>", &pool, &albums, folder), -5);
    // An album without an id makes the whole answer invalid, even though a folder was found.
    EXPECT_EQ(FotkiService::ReadAlbums(u"folder_id=\"7\"<album><name>n</name></album>", &pool, &albums, folder), -5);
    // A folder without albums is a valid empty list: the count is 0, not an error, and the folder
    // is still handed back.
    EXPECT_EQ(FotkiService::ReadAlbums(u"folder_id=\"7\"", &pool, &albums, folder), 0);
    EXPECT_EQ(std::u16string(folder), u"7");
}

}  // namespace
