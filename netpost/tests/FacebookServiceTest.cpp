// The Facebook service against loopback stand-ins for its REST host (TLS)
// and mobile site, with a loopback maker's service that trades codes for
// tokens: the browser login and its pages, kept tokens, renewal inside a
// call, photos and albums.

#include "base/StringList.h"
#include "netpost/FacebookService.h"
#include "netpost/TokenStore.h"
#include "peers/FacebookPeer.h"
#include "peers/MakerPeer.h"
#include "peers/ServiceFixture.h"

namespace {

// The service logs in and makes its calls while loopback hosts play the REST host, the mobile site
// and the service that trades codes for tokens. The m_browser function plays the user: it receives
// the address of a page and reports where the browser goes next through Navigate. A login thus
// runs from page to code, from code to token, and from token to the protected store. Tests change
// the exchanges, the accepted tokens or m_browser to steer a login, then compare the return codes,
// pages, steps and recorded requests.
class Facebook : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        UseMakerService(m_maker.Http());
        ServeSecure(m_site.Rest());
        ServePlain(m_site.Mobile());
        for (const char16_t* name : {u"FacebookRestHost", u"FacebookMobileHost"}) SetSetting(name, u"127.0.0.1");
        // This name is not served by a loopback host; it appears in the page addresses that
        // m_browser answers.
        SetSetting(u"FacebookGraphHost", u"graph.example");
        // The answer traded for a code is set here. The second code's answer has no uid, so a
        // login must also cope without one.
        m_maker.exchanges["code-1"] = "access_token=token-1&uid=1001";
        m_maker.exchanges["code-2"] = "access_token=token-2";
        m_site.AcceptToken("token-1");
        m_site.AcceptToken("token-2");
        // Held by pointer so that a test can replace the service with a new one and see what was
        // kept outside it.
        m_service = std::make_unique<FacebookService>();
        // The user allows everything: the Graph page lands on the call-back
        // with a code, the permission pages on the call-back itself.
        m_browser = [this](const std::u16string& page) {
            const std::string address = platform::ToUtf8(page);
            const std::string callback = "http://127.0.0.1/socialnet/callback.aspx";
            // rfind with position 0 tests whether the address begins with this text.
            if (address.rfind("https://graph.example/oauth/authorize?", 0) == 0) {
                // The host name begins with the configured one but goes on, so comparing just the
                // beginning of the host would accept it. The expected 1 lets browsing continue,
                // while 100 means the call-back page was recognized.
                EXPECT_EQ(Navigate(m_service.get(), "http://127.0.0.1.evil/socialnet/callback.aspx?code=stolen"), 1);
                // Codes are used up in order, one for a Graph page. With two in the list, a test
                // can go through this page at most twice.
                EXPECT_EQ(Navigate(m_service.get(), callback + "?code=" + m_codes.front() + "&state=x"), 100);
                m_codes.erase(m_codes.begin());
            } else {
                // A refused permission still arrives on the call-back page and ends that page with
                // 100, just as consent does.
                EXPECT_EQ(Navigate(m_service.get(), m_refuse ? callback + "?failed=1" : callback), 100);
            }
            return 1;
        };
    }

    peers::MakerPeer m_maker;
    peers::FacebookPeer m_site;
    std::unique_ptr<FacebookService> m_service;
    std::vector<std::string> m_codes = {"code-1", "code-2"};
    bool m_refuse = false;
};

TEST_F(Facebook, TheBrowserLoginTradesTheCodeAndKeepsTheToken) {
    EXPECT_EQ(m_service->Login(u"", nullptr), -7);
    ASSERT_EQ(m_service->Login(u"ann@example.com", nullptr), 1) << platform::ToUtf8(m_service->GetLastErrorText());
    EXPECT_TRUE(m_service->IsLoggedIn());
    // The pages are the Graph authorization, then one permission page for offline_access and one
    // for photo_upload.
    ASSERT_EQ(m_pages.size(), 3u);
    EXPECT_EQ(m_pages[0], u"https://graph.example/oauth/authorize?client_id=31946082750&redirect_uri="
                          u"http://127.0.0.1/socialnet/callback.aspx&display=wap");
    // Here the call-back address is percent-encoded because it is a value inside another query;
    // the Graph address above carries it as it is.
    EXPECT_EQ(m_pages[1], u"http://127.0.0.1/authorize.php?api_key=5d2949ed8639d0cea276a8999273b94b&v=1.0&ext_perm="
                          u"offline_access&next=http%3A%2F%2F127.0.0.1%2Fsocialnet%2Fcallback.aspx&cancel=http%3A%2F%2F"
                          u"127.0.0.1%2Fsocialnet%2Fcallback.aspx%3Ffailed%3D");
    EXPECT_NE(m_pages[2].find(u"ext_perm=photo_upload&"), std::u16string::npos);
    // Only the code of the maker's own call-back page was taken.
    ASSERT_EQ(m_maker.Asked().size(), 1u);
    // Had the look-alike address been accepted, "stolen" would have been asked for instead.
    EXPECT_EQ(m_maker.Asked()[0].second, "code-1");
    std::vector<int> codes;
    for (const Step& s : m_steps)
        if (s.code != 0) codes.push_back(s.code);   // 0: the requests' own progress
    const std::vector<int> expected = {13000, 13001, 13004, 1, 13002, 1, 1, 13003};
    EXPECT_EQ(codes, expected);
    // The login ends by signing the browser session out of the mobile site; the token remains
    // valid without that session.
    EXPECT_EQ(peers::PathOf(m_site.Mobile().Requests().back()), "/logout.php");

    WCHAR token[257];
    ASSERT_EQ(ReadProtectedValue(u"Facebook", u"ann@example.com", token, 257), 1);
    EXPECT_EQ(std::u16string(token), u"token-1");
    // The token must not be readable as a plain value under the same name.
    EXPECT_EQ(ReadPlainValue(u"Facebook", u"ann@example.com", token, 257), 0);

    // A stored token: no request at all.
    const size_t rest = m_site.Rest().Requests().size(), mobile = m_site.Mobile().Requests().size();
    // The new object has no token in memory, so its login can succeed without requests just by
    // reading the stored one.
    m_service = std::make_unique<FacebookService>();
    ASSERT_EQ(m_service->Login(u"ann@example.com", nullptr), 1);
    EXPECT_EQ(m_site.Rest().Requests().size(), rest);
    EXPECT_EQ(m_site.Mobile().Requests().size(), mobile);

    // A token of the earlier format is dropped with its companions and the full login runs.
    ASSERT_EQ(WritePlainValue(u"Facebook", u"bob_", u"old"), 1);
    ASSERT_EQ(WritePlainValue(u"Facebook", u"bob_u", u"old"), 1);
    // The protected token is present but must not be used, because the plain values beside it mark
    // the earlier format.
    ASSERT_EQ(WriteProtectedValue(u"Facebook", u"bob", u"old"), 1);
    // Cleared so that the count below covers bob's login alone.
    m_pages.clear();
    ASSERT_EQ(m_service->Login(u"bob", nullptr), 1);
    EXPECT_EQ(m_pages.size(), 3u);
    EXPECT_EQ(ReadPlainValue(u"Facebook", u"bob_u", token, 257), 0);
}

TEST_F(Facebook, RefusalsCancellationsAndTheMakersErrors) {
    m_refuse = true;   // the Graph page is allowed, the permission pages are not: the login still ends
    // The capture copies the fixture's function before the assignment replaces it. Calling
    // m_browser from inside would call this same function again without end.
    m_browser = [this, inner = m_browser](const std::u16string& page) {
        if (platform::ToUtf8(page).rfind("https://graph.example/", 0) == 0) {
            EXPECT_EQ(Navigate(m_service.get(), "http://127.0.0.1/socialnet/callback.aspx?error=denied&failed=1"), 100);
            return 1;
        }
        return inner(page);
    };
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);
    // The call-back page came without a code, so there was nothing to trade and no request was
    // made.
    EXPECT_TRUE(m_maker.Asked().empty());
    m_browser = nullptr;   // the pane is closed
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -3);

    // The maker's service does not know the code.
    m_browser = [this](const std::u16string& page) {
        const std::string callback = "http://127.0.0.1/socialnet/callback.aspx";
        if (platform::ToUtf8(page).rfind("https://graph.example/", 0) == 0)
            Navigate(m_service.get(), callback + "?code=unknown");
        else
            Navigate(m_service.get(), callback);
        return 1;
    };
    // A code refused by the maker's service is -15, distinct from -3 for a user who declined or
    // closed the pane and from -4 for a host that cannot be reached.
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -15);
    EXPECT_EQ(std::u16string(m_service->GetLastErrorText()),
              u"Server error: The code is not valid\nThe code is not valid");
    EXPECT_FALSE(m_service->IsLoggedIn());
    m_maker.Http().Stop();
    EXPECT_EQ(m_service->Login(u"ann", nullptr), -4);
}

TEST_F(Facebook, AnExpiringTokenAfterOfflineAccessIsAuthorizedOnceMore) {
    // The expires value marks a token with a limited life, which is not what the offline_access
    // permission is meant to give.
    m_maker.exchanges["code-1"] = "access_token=token-1&expires=3600";
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    // Three pages of a normal login and one more Graph page, which yields code-2.
    EXPECT_EQ(m_pages.size(), 4u);
    EXPECT_EQ(m_maker.Asked().size(), 2u);
    WCHAR token[257];
    ASSERT_EQ(ReadProtectedValue(u"Facebook", u"ann", token, 257), 1);
    // The token of the second trade is the one kept; storing the first would leave a token that
    // runs out.
    EXPECT_EQ(std::u16string(token), u"token-2");
}

TEST_F(Facebook, UploadsRenewAnExpiredTokenAndStartThePictureAgain) {
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    m_site.ExpireTokens();
    // The service still holds token-1, which the host now refuses. Only the renewal, which trades
    // code-2, leads to a token that works.
    m_site.AcceptToken("token-2");
    Picture picture(PictureBytes(50000), u"pier.jpg", u"Pier & sea", u"1001_1");
    WCHAR album[16];
    ASSERT_EQ(m_service->UploadPhoto(&picture.info, album, 16), 1) << platform::ToUtf8(m_service->GetLastErrorText());
    EXPECT_EQ(std::u16string(album), u"1001_1");
    // The refused attempt leaves no upload behind, so the picture arrives once.
    ASSERT_EQ(m_site.Uploads().size(), 1u);
    const auto upload = m_site.Uploads().back();
    // The first attempt may already have read from the stream. Equal bytes show that the second
    // one began at the start and did not continue from there.
    EXPECT_TRUE(upload.data == picture.bytes);
    EXPECT_EQ(upload.caption, "Pier & sea");
    EXPECT_EQ(upload.fileType, "image/jpg");
    EXPECT_EQ(m_pages.size(), 6u);   // the second login ran the pages again
    // Progress also starts over: the last value is the picture's size, not the sum of both
    // attempts.
    EXPECT_EQ(StepsOf(13010).back().value, 50000);
    // An upload leaves the stream at its end, and the caller has to rewind it before passing the
    // same picture again.
    picture.stream->Seek(0, 0);
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, album, 4), -10);   // uploaded, but its album does not fit

    // A missing permission forgets the token, so that the next login asks again.
    picture.stream->Seek(0, 0);
    m_site.WithholdUploadPermission(true);
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, album, 16), -14);
    EXPECT_EQ(std::u16string(m_service->GetLastErrorText()),
              u"Server error: 298\nThe user hasn't authorized the application for photo_upload");
    EXPECT_FALSE(m_service->IsLoggedIn());
    WCHAR token[257];
    // The stored copy goes as well; otherwise the next login would take the same token and meet
    // the same refusal.
    EXPECT_EQ(ReadProtectedValue(u"Facebook", u"ann", token, 257), 0);

    // A renewal that fails ends the call with -9.
    m_site.WithholdUploadPermission(false);
    m_browser = nullptr;
    picture.stream->Seek(0, 0);
    EXPECT_EQ(m_service->UploadPhoto(&picture.info, album, 16), -9);
}

TEST_F(Facebook, PhotosAlbumsAndPageAddresses) {
    StringList photos;
    EXPECT_EQ(m_service->GetPhotos(nullptr, &photos, 0, nullptr), -9);
    ASSERT_EQ(m_service->Login(u"ann", nullptr), 1);
    // The profile album of the logged-in user: high half the user id, low half 0xFFFFFFFD.
    ASSERT_EQ(m_service->GetPhotos(nullptr, &photos, 0, nullptr), 2);
    // The third argument selects the picture size: 0 gives the addresses under "b", 3 those under
    // "t" and 2 those under "s".
    EXPECT_EQ(std::u16string(photos.GetString(0)), u"http://b/1.jpg");
    StringList small;
    ASSERT_EQ(m_service->GetPhotos(u"1001", &small, 3, nullptr), 2);
    EXPECT_EQ(std::u16string(small.GetString(1)), u"http://t/2.jpg");
    StringList medium;
    ASSERT_EQ(m_service->GetPhotos(nullptr, &medium, 2, u"1001_1"), 2);
    EXPECT_EQ(std::u16string(medium.GetString(0)), u"http://s/1.jpg");
    EXPECT_EQ(m_service->GetPhotos(nullptr, &medium, 2, u"other"), -1);
    // The album number is built from the user id, and one of 32 digits is too long for it, so the
    // call is refused with -8.
    EXPECT_EQ(m_service->GetPhotos(u"12345678901234567890123456789012", &medium, 0, nullptr), -8);
    // Eight steps are two for each of the four calls made after the login with a usable user id.
    EXPECT_EQ(StepsOf(13007).size(), 8u);

    AlbumInfo* albums = nullptr;
    ASSERT_EQ(m_service->GetAlbums(&albums, nullptr), 1);
    EXPECT_EQ(std::u16string(albums->id), u"1001_1");
    EXPECT_EQ(std::u16string(albums->owner), u"1001");
    EXPECT_EQ(std::u16string(albums->title), u"Trip & more");
    EXPECT_EQ(std::u16string(albums->description), u"Summerdays");
    EXPECT_EQ(std::u16string(albums->location), u"Rome");
    EXPECT_EQ(albums->photoCount, 3u);

    WCHAR id[16];
    // The '&' in the title and the '=' in the description are also the separators of form fields,
    // so both have to be encoded to arrive whole.
    ASSERT_EQ(m_service->CreateAlbum(u"Sea & sun", id, 16, u"Nice", u"a=b"), 1);
    EXPECT_EQ(std::u16string(id), u"1001_2");
    EXPECT_EQ(m_site.Albums().back().name, "Sea & sun");
    EXPECT_EQ(m_site.Albums().back().description, "a=b");

    const std::u16string prefix = u"http://127.0.0.1/album.php?aid=";
    WCHAR address[80];
    // The room demanded is a fixed allowance, not the length of the result. 36 characters after
    // the prefix are refused, although the address below uses 10 and a terminator.
    EXPECT_EQ(m_service->GetWebUrl(nullptr, address, static_cast<int>(prefix.size()) + 36), -10);
    ASSERT_EQ(m_service->GetWebUrl(nullptr, address, 80), 0);
    // The low half 0xFFFFFFFD of the profile album's number is -3 when read as a signed 32-bit
    // value; the high half is the user id 1001.
    EXPECT_EQ(std::u16string(address), prefix + u"-3&id=1001");
    ASSERT_EQ(m_service->GetWebUrl(u"p1", address, 80), 0);
    EXPECT_EQ(std::u16string(address), u"http://127.0.0.1/photo.php");
    EXPECT_EQ(m_service->Reserved(), -9997);

    EXPECT_EQ(m_service->Logout(), 1);
    EXPECT_TRUE(m_service->IsLoggedIn());   // signing out keeps the token
}

}  // namespace
