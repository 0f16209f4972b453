// The Buzznet service against a loopback edit host that speaks its XML-RPC
// interface with Basic credentials.

#include "netpost/BuzznetService.h"
#include "peers/BuzznetPeer.h"
#include "peers/ServiceFixture.h"

namespace {

class Buzznet : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The password has a colon, which also separates user and password in Basic credentials,
        // so the host must split at the first one: "ann:pa:ss<1>". The angle brackets would be
        // markup in an XML text.
        m_host.AddUser("ann", "pa:ss<1>");
        ServePlain(m_host.Http());
        SetSetting(u"BuzznetHost", u"127.0.0.1");
    }
    // Declared before the service, so the host outlives it: members are destroyed in reverse
    // order.
    peers::BuzznetPeer m_host{"e41f07c9b2d85a36f0c7e19d4b2a8563"};
    BuzznetService m_service;
};

TEST_F(Buzznet, LoginTestsTheCredentialsWithTheGalleryList) {
    EXPECT_EQ(m_service.Login(u"ann", nullptr), -7);
    // -7 stands for a missing argument, -1 for credentials the host refused.
    EXPECT_EQ(m_service.Login(u"ann", u"wrong"), -1);
    EXPECT_FALSE(m_service.IsLoggedIn());   // a refused login holds nothing
    AlbumInfo* albums = nullptr;
    EXPECT_EQ(m_service.GetAlbums(&albums, nullptr), -9);

    ASSERT_EQ(m_service.Login(u"ann", u"pa:ss<1>"), 1);
    EXPECT_TRUE(m_service.IsLoggedIn());
    EXPECT_EQ(peers::BasicCredentials(m_host.Http().Requests().back()), "ann:pa:ss<1>");
    EXPECT_TRUE(Saw(13000));
    EXPECT_EQ(m_host.Users().back(), "ann");

    EXPECT_EQ(m_service.Logout(), 1);
    EXPECT_FALSE(m_service.IsLoggedIn());
}

TEST_F(Buzznet, GalleriesAreListedAndCreatedUnderTheirKeys) {
    ASSERT_EQ(m_service.Login(u"ann", u"pa:ss<1>"), 1);
    AlbumInfo* albums = nullptr;
    ASSERT_EQ(m_service.GetAlbums(&albums, nullptr), 1);
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(std::u16string(albums->id), u"41");
    EXPECT_EQ(std::u16string(albums->title), u"Beach & sea");
    EXPECT_EQ(std::u16string(albums->description), u"Sun & sand");
    EXPECT_EQ(std::u16string(albums->owner), u"ann");
    ASSERT_NE(albums->next, nullptr);
    EXPECT_EQ(std::u16string(albums->next->title), u"Town");
    EXPECT_EQ(albums->next->next, nullptr);
    // The second argument names whose galleries to list; null means the logged-in user.
    ASSERT_EQ(m_service.GetAlbums(&albums, u"bob"), 1);
    EXPECT_EQ(std::u16string(albums->owner), u"bob");
    EXPECT_EQ(m_service.GetAlbums(nullptr, u"bob"), -7);

    const size_t before = m_host.Http().Requests().size();
    // The key keeps the letters of the title, as "Seasun" below shows. Nothing is left of "!?-",
    // so the call ends with -8 before a request is sent.
    EXPECT_EQ(m_service.CreateAlbum(u"!?-", nullptr, 0, nullptr, nullptr), -8);
    EXPECT_EQ(m_host.Http().Requests().size(), before);

    WCHAR id[8] = {};
    ASSERT_EQ(m_service.CreateAlbum(u"Sea & <sun>", id, 8, nullptr, u"Warm"), 1);
    EXPECT_EQ(std::u16string(id), u"43");
    const auto made = m_host.Galleries().back();
    EXPECT_EQ(made.key, "Seasun");
    EXPECT_EQ(made.title, "Sea &amp; &lt;sun&gt;");   // a text of the document, not markup
    EXPECT_EQ(made.description, "Warm");
    // The same key again: the host answers 0.
    EXPECT_EQ(m_service.CreateAlbum(u"Sea sun", id, 8, nullptr, nullptr), -1);
}

TEST_F(Buzznet, AnUploadStreamsThePictureAsBase64InsideTheCall) {
    Picture picture(PictureBytes(50000), u"harbour.jpg", u"Boats", u"41");
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -9);
    ASSERT_EQ(m_service.Login(u"ann", u"pa:ss<1>"), 1);
    ASSERT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), 1);
    const auto post = m_host.Posts().back();
    // Compared inside EXPECT_TRUE, so a failure does not print 50000 bytes of picture.
    EXPECT_TRUE(post.picture == picture.bytes);
    // The title is the file name without its extension.
    EXPECT_EQ(post.title, "harbour");
    EXPECT_EQ(post.description, "Boats");
    EXPECT_EQ(post.gallery, "41");
    // The length has to be known before the picture is read. Base64 makes that possible: 50000
    // bytes give 4 * 16667 = 66668 characters.
    EXPECT_EQ(post.announced, post.received);
    // Progress counts the base64 characters sent.
    EXPECT_EQ(StepsOf(13010).back().value, 4 * ((50000 + 2) / 3));

    Picture empty(std::string(), u"none.jpg");
    // An error reported by the host becomes -14, and its number and message are kept for
    // GetLastErrorText.
    EXPECT_EQ(m_service.UploadPhoto(&empty.info, nullptr, 0), -14);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: 5\nNo image");

    m_host.Http().Stop();
    Picture again(PictureBytes(10), u"a.jpg");
    // With the host stopped there is no connection, which is -4 and not a host error.
    EXPECT_EQ(m_service.UploadPhoto(&again.info, nullptr, 0), -4);
    // The null buffer is accepted, and the call succeeds although the host is down.
    EXPECT_EQ(m_service.GetWebUrl(nullptr, nullptr, 0), 1);
}

}  // namespace
