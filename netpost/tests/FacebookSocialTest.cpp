// The Facebook service's friends, profiles and message threads against the
// loopback REST host, with their caches.

#include "netpost/FacebookService.h"
#include "netpost/TokenStore.h"
#include "peers/FacebookPeer.h"
#include "peers/MakerPeer.h"
#include "peers/ServiceFixture.h"

namespace {

// Friends, profiles and message threads are loaded from fixed XML answers and compared field by
// field. SetUp gives these answers to the loopback REST host, stores a token and logs in with it,
// so the tests start with a working session and no browser pages. Calls counts the requests for
// one method name. Comparing that count before and after repeated calls shows whether an answer
// came from a cache or from the host.
constexpr const char* kBob =
    "<user><uid>2002</uid><name>Bob &amp; Co</name><first_name>Bob</first_name><last_name>Stone</last_name>"
    "<pic>http://p/b.jpg</pic><pic_square>http://p/bs.jpg</pic_square><hometown_location><city>Oslo</city>"
    "<country>Norway</country></hometown_location><current_location><city>Rome</city><zip>00100</zip>"
    "</current_location><birthday>May 1</birthday><status><message>Out &lt;b&gt;sailing</message><time>1</time>"
    "</status><profile_url>http://f/bob</profile_url><website>http://bob</website><contact_email>bob@work"
    "</contact_email><email>bob@home</email></user>";
// Carol lacks most of the fields, which lets a test ask for one that is absent.
constexpr const char* kCarol = "<user><uid>2003</uid><name>Carol</name><first_name>Carol</first_name></user>";

// The service is declared last and so destroyed first, while the hosts it talks to still exist.
// The maker's host has no code to trade here: the login in SetUp rests on the stored token.
class FacebookSocial : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        UseMakerService(m_maker.Http());
        ServeSecure(m_site.Rest());
        ServePlain(m_site.Mobile());
        for (const char16_t* name : {u"FacebookRestHost", u"FacebookMobileHost"}) SetSetting(name, u"127.0.0.1");
        m_site.AcceptToken("token-1");
        m_site.friends = "<Friends_get_response_elt>2002</Friends_get_response_elt>"
                         "<Friends_get_response_elt>2003</Friends_get_response_elt>";
        m_site.users = std::string(kBob) + kCarol;
        // Index 0 is the inbox and 1 the sent folder. Thread t1 has a message by somebody else and
        // one by the user, 1001; t2 has just the user's own, so its other party must come from the
        // snippet's author.
        m_site.threads[0] =
            "<thread><thread_id>t1</thread_id><subject>Trip</subject><updated_time>1300000100</updated_time>"
            "<snippet>See you</snippet><snippet_author>2002</snippet_author><unread>12</unread><messages>"
            "<message><author_id>2002</author_id><body>Hi &amp; hello</body><created_time>1300000000</created_time>"
            "</message><message><author_id>1001</author_id><body>See you</body><created_time>1300000100"
            "</created_time></message></messages></thread>"
            "<thread><thread_id>t2</thread_id><subject>Old</subject><updated_time>1200000000</updated_time>"
            "<snippet>x</snippet><snippet_author>2003</snippet_author><unread>0</unread><messages><message>"
            "<author_id>1001</author_id><body>x</body><created_time>1200000000</created_time></message>"
            "</messages></thread>";
        // This thread has no messages and no time, so its message list has to stay null.
        m_site.threads[1] = "<thread><thread_id>t9</thread_id><subject>Sent</subject><unread>0</unread></thread>";
        // Stored before the login, which would otherwise need a browser page and fail.
        WriteProtectedValue(u"Facebook", u"ann", u"token-1");
        ASSERT_EQ(m_service.Login(u"ann", nullptr), 1);
    }
    size_t Calls(const std::string& method) {
        size_t n = 0;
        // The comparison is made first and adds 1 for an equal name, 0 otherwise.
        for (const std::string& m : m_site.Methods()) n += m == method;
        return n;
    }

    peers::MakerPeer m_maker;
    peers::FacebookPeer m_site;
    FacebookService m_service;
};

TEST_F(FacebookSocial, FriendsLoadWithTheirProfilesAndAreKeptForTheirAge) {
    DynArray* list = nullptr;
    // The second argument is the greatest age at which a kept list may still be served.
    ASSERT_EQ(m_service.GetFriends(&list, 60000), 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 2);
    EXPECT_TRUE(Saw(13006));
    ProfileField* bob = m_service.GetFriend(0);
    ASSERT_NE(bob, nullptr);
    std::vector<std::pair<DWORD, std::u16string>> fields;
    // A profile is a linked list of fields in the order of the answer, so the comparison below
    // covers the order too.
    for (const ProfileField* f = bob; f; f = f->next) fields.push_back({f->fieldId, f->text});
    // The enclosing element decides the number: <city> is 18 in the hometown and 23 in the current
    // location. Both e-mail elements map to 14, so a number can occur twice. Entities are decoded
    // after the markup is read, which is why "<b>" survives as text in the status.
    const std::vector<std::pair<DWORD, std::u16string>> expected = {
        {0, u"2002"},  {1, u"Bob & Co"},       {2, u"Bob"},        {3, u"Stone"},     {4, u"http://p/b.jpg"},
        {7, u"http://p/bs.jpg"}, {18, u"Oslo"}, {20, u"Norway"},    {23, u"Rome"},     {26, u"00100"},
        {11, u"May 1"}, {12, u"Out <b>sailing"},  {28, u"http://f/bob"}, {16, u"http://bob"}, {14, u"bob@work"},
        {14, u"bob@home"}};
    EXPECT_EQ(fields, expected);
    // Index 2 equals the count and is just past the end, which gives null.
    EXPECT_EQ(m_service.GetFriend(2), nullptr);
    EXPECT_EQ(std::u16string(m_service.GetProfileField(m_service.GetFriend(1), 1)), u"Carol");
    EXPECT_EQ(m_service.GetProfileField(m_service.GetFriend(1), 14), nullptr);

    int start = 0;
    EXPECT_EQ(m_service.FindFriend(2, u"Carol", &start), m_service.GetFriend(1));
    // The start index is read as the place to begin and, on a match, set to the position found.
    // Without a match it keeps its value, as the search from 2 shows.
    EXPECT_EQ(start, 1);
    start = 2;
    EXPECT_EQ(m_service.FindFriend(2, u"Carol", &start), nullptr);
    EXPECT_EQ(start, 2);
    // Values are compared with regard to case, and the start index may be null.
    EXPECT_EQ(m_service.FindFriend(2, u"carol", nullptr), nullptr);

    // Within its age the list is served from the cache; older, it is fetched again.
    EXPECT_EQ(m_service.GetFriends(&list, 60000), 2);
    EXPECT_EQ(Calls("Friends.get"), 1u);
    // An age of 0 accepts no kept list and forces a download.
    EXPECT_EQ(m_service.GetFriends(&list, 0), 2);
    EXPECT_EQ(Calls("Friends.get"), 2u);

    // The fixture cancels at this step, and the service turns that into -3.
    m_cancelAt = 13006;
    EXPECT_EQ(m_service.RefreshFriendsInfo(), -3);
}

TEST_F(FacebookSocial, UsersAreLookedUpOnceAndKept) {
    ProfileField* person = nullptr;
    EXPECT_EQ(m_service.GetUserInfo(&person, nullptr), -7);
    ASSERT_EQ(m_service.GetUserInfo(&person, u"2002"), 1);
    EXPECT_EQ(std::u16string(m_service.GetProfileField(person, 3)), u"Stone");
    ProfileField* again = nullptr;
    ASSERT_EQ(m_service.GetUserInfo(&again, u"2002"), 1);
    // The same pointer shows that the kept profile was handed out, not a second copy.
    EXPECT_EQ(again, person);
    EXPECT_EQ(Calls("Users.getInfo"), 1u);

    // A refused token is renewed inside the call (here the renewal has no pane and fails).
    m_site.ExpireTokens();
    m_browser = nullptr;
    // The user 2003 has not been looked up yet, so this call must reach the host; 2002 would be
    // answered from the cache without noticing the expired token.
    EXPECT_EQ(m_service.GetUserInfo(&person, u"2003"), -9);
}

TEST_F(FacebookSocial, MessageThreadsLoadPerFolderWithOneDownloadTime) {
    MessageThread* threads = nullptr;
    EXPECT_EQ(m_service.GetMessages(nullptr, 4, 0, 60000), -7);
    // The flags combine: 4 downloads, 8 tests one thread, 1 selects the sent folder and 2 keeps
    // unread threads only. With neither 4 nor 8 there is nothing to do.
    EXPECT_EQ(m_service.GetMessages(&threads, 0, 0, 60000), -7);   // neither download nor test
    ASSERT_EQ(m_service.GetMessages(&threads, 4, 0, 60000), 2);
    ASSERT_NE(threads, nullptr);
    const MessageThread& trip = *threads;
    EXPECT_EQ(trip.flags, 0u);
    EXPECT_EQ(std::u16string(trip.threadId), u"t1");
    EXPECT_EQ(std::u16string(trip.subject), u"Trip");
    EXPECT_EQ(std::u16string(trip.otherPartyId), u"2002");
    EXPECT_EQ(std::u16string(trip.reserved), u"");
    // Unix seconds become 100-nanosecond units counted from 1601: 1300000100 gives
    // 129444737000000000. The structure stores this as two 32-bit halves, hence the shift below.
    const UINT64 updated = 1300000100ull * 10000000ull + 116444736000000000ull;
    EXPECT_EQ(trip.updated.dwLowDateTime, static_cast<DWORD>(updated));
    EXPECT_EQ(trip.updated.dwHighDateTime, static_cast<DWORD>(updated >> 32));
    ASSERT_NE(trip.firstMessage, nullptr);
    EXPECT_EQ(trip.firstMessage->flags, 0u);
    EXPECT_EQ(std::u16string(trip.firstMessage->body), u"Hi & hello");
    ASSERT_NE(trip.firstMessage->next, nullptr);
    EXPECT_EQ(trip.firstMessage->next->flags, 1u);   // the user's own message
    ASSERT_NE(trip.next, nullptr);
    EXPECT_EQ(std::u16string(trip.next->otherPartyId), u"2003");   // only own messages: the snippet's author
    EXPECT_EQ(trip.next->next, nullptr);

    // Twice within a minute: one download, the same list.
    MessageThread* same = nullptr;
    EXPECT_EQ(m_service.GetMessages(&same, 4, 0, 60000), 2);
    // The same pointer means the kept list was returned, not rebuilt.
    EXPECT_EQ(same, threads);
    EXPECT_EQ(Calls("Message.getThreadsInFolder"), 1u);

    // Only unread threads: "12" counts, "0" does not.
    ASSERT_EQ(m_service.GetMessages(&threads, 6, 0, 0), 1);
    EXPECT_EQ(std::u16string(threads->threadId), u"t1");

    // The sent folder.
    MessageThread* sent = nullptr;
    ASSERT_EQ(m_service.GetMessages(&sent, 5, 0, 0), 1);
    // The thread's flag records the folder it came from, 1 for sent and 0 for the inbox.
    EXPECT_EQ(sent->flags, 1u);
    EXPECT_EQ(sent->firstMessage, nullptr);
    EXPECT_EQ(m_site.Methods().back(), "Message.getThreadsInFolder");

    // Testing a thread without downloading: a kept one with messages, one
    // without, and one of a list the sent folder's download replaced.
    EXPECT_EQ(m_service.GetMessages(&sent, 9, 0, 0), -1);
    // For a test the argument is also an input: it points to the thread to look for. A copy is
    // passed so that threads itself is not touched.
    MessageThread* stale = threads;
    EXPECT_EQ(m_service.GetMessages(&stale, 8, 0, 0), -1);
    // The inbox is downloaded again, so that the next test uses a thread of the list now kept.
    ASSERT_EQ(m_service.GetMessages(&threads, 4, 0, 0), 2);
    MessageThread* kept = threads;
    EXPECT_EQ(m_service.GetMessages(&kept, 8, 0, 0), 1);

    FacebookService loggedOut;
    // A stored token is not enough: this object has not logged in, so its calls end with -9.
    EXPECT_EQ(loggedOut.GetMessages(&threads, 4, 0, 0), -9);
    EXPECT_EQ(loggedOut.RefreshFriendsInfo(), -9);
}

}  // namespace
