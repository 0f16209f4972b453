// The TwitPic service against a loopback picture host that speaks its
// upload interface.

#include "netpost/TwitPicService.h"
#include "peers/ServiceFixture.h"
#include "peers/TwitPicPeer.h"

namespace {

// Each test gets its own host and its own service that is not logged in. The host is declared
// first, so it is still there when the service is destroyed.
class TwitPic : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The password holds & and =, which separate fields in form encoding, so a login succeeds
        // only if they reach the host as part of the password.
        m_host.AddUser("ann", "s3cret&=x");
        ServePlain(m_host.Http());
        // Points the service at the loopback address through the same setting store that the
        // program reads.
        SetSetting(u"TwitPicHost", u"127.0.0.1");
    }
    peers::TwitPicPeer m_host;
    TwitPicService m_service;
};

TEST_F(TwitPic, LoginKeepsOnlyCredentialsTheHostTook) {
    // An empty password is turned down with -7 before anything goes out, which the empty request
    // list confirms.
    EXPECT_EQ(m_service.Login(u"ann", u""), -7);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Please enter your login details.");
    EXPECT_TRUE(m_host.Http().Requests().empty());

    EXPECT_EQ(m_service.Login(u"ann", u"wrong"), -1);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()),
              u"Server error: 1001\nInvalid twitter username or password");
    Picture picture(PictureBytes(100));
    // The refused login left no credentials behind, so the upload fails with -9 locally. The count
    // stays at 1, the request of the wrong login.
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -9);
    EXPECT_EQ(m_host.Http().Requests().size(), 1u);

    // The host answers a login without picture with 1002: the credentials are good.
    m_steps.clear();
    EXPECT_EQ(m_service.Login(u"ann", u"s3cret&=x"), 1);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: 1002\nImage not found");
    // ASSERT, because the next lines index the first two steps and must not run on a shorter list.
    ASSERT_GE(m_steps.size(), 2u);
    EXPECT_EQ(m_steps[0].code, 13000);
    EXPECT_EQ(m_steps[1].code, 13004);
    EXPECT_EQ(m_steps[1].value, 50);
    EXPECT_TRUE(m_host.Posts().empty());
    EXPECT_EQ(m_service.IsLoggedIn(), -9998);   // nonzero: the caller may go on

    // A cancel at the login step sends nothing.
    const size_t before = m_host.Http().Requests().size();
    // The fixture cancels at this step code, the one seen above as the second step of a login.
    m_cancelAt = 13004;
    EXPECT_EQ(m_service.Login(u"ann", u"s3cret&=x"), -3);
    EXPECT_EQ(m_host.Http().Requests().size(), before);
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -9);   // the held login went first
}

TEST_F(TwitPic, UploadsGoPublicUnlessTheNotPublicAlbumIsChosen) {
    ASSERT_EQ(m_service.Login(u"ann", u"s3cret&=x"), 1);
    // The list comes back as a chain linked by next. It has exactly two entries here, and their
    // ids are what an upload later passes as its album.
    AlbumInfo* albums = nullptr;
    ASSERT_EQ(m_service.GetAlbums(&albums, nullptr), 1);
    ASSERT_NE(albums, nullptr);
    ASSERT_NE(albums->next, nullptr);
    EXPECT_EQ(std::u16string(albums->id), u"");
    EXPECT_EQ(std::u16string(albums->title), u"Public (default)");
    EXPECT_EQ(std::u16string(albums->next->id), u"x");
    EXPECT_EQ(std::u16string(albums->next->title), u"Not public");
    EXPECT_EQ(albums->next->next, nullptr);
    // Albums of another user and new albums are both answered with -9998.
    EXPECT_EQ(m_service.GetAlbums(&albums, u"bob"), -9998);
    EXPECT_EQ(m_service.CreateAlbum(u"new", nullptr, 0, nullptr, nullptr), -9998);

    const std::string bytes = PictureBytes(80000);
    // No album and the empty id of the default entry take the same path; only the id "x" leads to
    // the other one.
    struct Case {
        const char16_t* album;
        const char* path;
    } cases[] = {{nullptr, "/api/uploadAndPost"}, {u"", "/api/uploadAndPost"}, {u"x", "/api/upload"}};
    for (const Case& c : cases) {
        // The upper-case extension has to survive in the file name and still give the type
        // image/jpg below. The title arrives as the message.
        Picture picture(bytes, u"beach.JPG", u"At the sea", c.album);
        m_steps.clear();
        EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), 1);
        EXPECT_EQ(m_service.GetLastErrorText(), nullptr);
        const auto post = m_host.Posts().back();
        EXPECT_EQ(post.path, c.path);
        EXPECT_EQ(post.user, "ann");
        EXPECT_EQ(post.message, "At the sea");
        EXPECT_EQ(post.fileName, "beach.JPG");
        EXPECT_EQ(post.fileType, "image/jpg");
        // Compared inside EXPECT_TRUE so that a mismatch does not print 80000 bytes of picture
        // data.
        EXPECT_TRUE(post.data == bytes);
        // Progress: the start at 0, then the bytes sent up to the whole file.
        const auto sent = StepsOf(13010);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().value, 80000);
        EXPECT_EQ(sent.back().total, 80000);
        EXPECT_TRUE(Saw(0));
    }
    EXPECT_EQ(m_host.Posts().size(), 3u);

    WCHAR address[64];
    const std::u16string expected = u"http://127.0.0.1/photos/ann";
    // The address has 27 characters. A capacity of 27 leaves no room for the terminator and gives
    // -10, so 28 is the least that could do.
    EXPECT_EQ(m_service.GetWebUrl(nullptr, address, static_cast<int>(expected.size())), -10);
    EXPECT_EQ(m_service.GetWebUrl(nullptr, address, 64), 1);
    EXPECT_EQ(std::u16string(address), expected);

    // Logout drops the held credentials, so the next upload ends like one without a login.
    EXPECT_EQ(m_service.Logout(), 1);
    Picture picture(bytes);
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -9);
}

TEST_F(TwitPic, RefusedAndBrokenUploadsReportTheirCodes) {
    ASSERT_EQ(m_service.Login(u"ann", u"s3cret&=x"), 1);
    // With the limit at 1000 bytes the picture of 5000 is refused by the host, so -2 comes with
    // the host's own code and text.
    m_host.maxBytes = 1000;
    Picture big(PictureBytes(5000));
    EXPECT_EQ(m_service.UploadPhoto(&big.info, nullptr, 0), -2);
    EXPECT_EQ(std::u16string(m_service.GetLastErrorText()), u"Server error: 1004\nImage larger than 4MB");

    // A picture without a file name is refused with -7, even though the login is good and the size
    // is within the limit.
    Picture noName(PictureBytes(10), u"");
    EXPECT_EQ(m_service.UploadPhoto(&noName.info, nullptr, 0), -7);

    // The user stops the upload: nothing more is sent, and it is a cancel,
    // not a connection error.
    m_host.maxBytes = 1 << 20;
    // 100000 bytes lie below the raised limit of 1048576, so the size cannot be what ends this
    // upload.
    Picture picture(PictureBytes(100000));
    m_cancelAt = 13010;
    EXPECT_EQ(m_service.UploadPhoto(&picture.info, nullptr, 0), -3);
    EXPECT_TRUE(m_host.Posts().empty());
    EXPECT_TRUE(!m_service.GetLastErrorText() || std::u16string(m_service.GetLastErrorText()).empty());
    // Without this reset the next upload could end as a cancel, -3, instead of reaching the
    // stopped host.
    m_cancelAt = -1;

    m_host.Http().Stop();
    Picture again(PictureBytes(100));
    EXPECT_EQ(m_service.UploadPhoto(&again.info, nullptr, 0), -4);
    const std::u16string text = m_service.GetLastErrorText();
    // rfind with start 0 matches only at the very beginning, so this tests the prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(text.rfind(u"Connection error: ", 0), 0u) << platform::ToUtf8(text);
    EXPECT_NE(m_service.GetLastConnectionError(), 0u);
}

}  // namespace
