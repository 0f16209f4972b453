// The contact store: a card's PHOTO written, replaced and read back with
// every other line kept, names, the application object's logon, items and
// picture streams writing the card file, and the contact chooser (scripted
// and by its menu).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/display.h"
#include "platform/keys.h"
#include "platform/pimstore.h"
#include "platform/tests/DeviceFixture.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// Holds what a line-by-line edit could get wrong: an escaped comma, a PHOTO with a group prefix
// folded over two lines, and a folded NOTE. The first space of a continuation line belongs to the
// fold and the second to the text, so the note reads "two parts".
const char kCard[] =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "FN:Ann\\, the Baker\r\n"
    "N:Baker;Ann;;;\r\n"
    "item1.PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
    " BBBB\r\n"
    "NOTE:two\r\n"
    "  parts\r\n"
    "END:VCARD\r\n";

// Makes n repeatable bytes, starting 11, 48, 85. It is not a real picture, so the store must treat
// photos as plain bytes. The factor is odd, so 256 bytes in a row take every value, zero and line
// breaks included.
std::string Jpeg(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

class PimStoreTest : public DeviceTest {
protected:
    void TearDown() override {
        // The choice is kept outside the fixture, so a scripted answer would otherwise reach the
        // next test.
        platform::SetContactChoice(platform::kChooseFromMenu);
        DeviceTest::TearDown();
    }
    // A failed read is recorded but does not stop the test; the caller then gets an empty card.
    static std::string Card(CEOID id) {
        std::string card;
        EXPECT_TRUE(platform::ReadContact(id, &card));
        return card;
    }
};

TEST_F(PimStoreTest, APhotoReplacesTheOldOneAndKeepsEveryOtherLine) {
    const std::string jpeg = Jpeg(1000);
    std::string out;
    ASSERT_TRUE(platform::VCardSetPhoto(kCard, jpeg, &out));
    std::string back;
    ASSERT_TRUE(platform::VCardPhoto(out, &back));
    EXPECT_EQ(back, jpeg);
    // The old photo (both of its lines) is gone; the rest is as it was, in order.
    EXPECT_EQ(out.find("AAAA"), std::string::npos);
    EXPECT_EQ(out.find(" BBBB"), std::string::npos);
    // The kept lines must form one unbroken start of the card, so the new PHOTO can only stand
    // between NOTE and END.
    EXPECT_EQ(out.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\\, the Baker\r\nN:Baker;Ann;;;\r\nNOTE:two\r\n  parts\r\n", 0),
              0u);
    EXPECT_EQ(out.substr(out.size() - 11), "END:VCARD\r\n");
    // Folded lines of at most 75 octets.
    size_t pos = 0;
    // Takes the card apart at each CRLF, so a bare line feed or a last line without a break fails
    // too. The length leaves out the break but counts the leading space of a continuation line.
    while (pos < out.size()) {
        const size_t end = out.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - pos, 75u);
        pos = end + 2;
    }
    // Setting again keeps one photo.
    std::string again;
    // Five bytes replace a thousand here, so continuation lines left over from the longer photo
    // would show up in what is read back.
    ASSERT_TRUE(platform::VCardSetPhoto(out, Jpeg(5), &again));
    size_t count = 0;
    for (size_t at = again.find("PHOTO"); at != std::string::npos; at = again.find("PHOTO", at + 1)) ++count;
    EXPECT_EQ(count, 1u);
    ASSERT_TRUE(platform::VCardPhoto(again, &back));
    EXPECT_EQ(back, Jpeg(5));
}

TEST_F(PimStoreTest, CardsAreReadWithTheirVariants) {
    struct Case {
        const char* card;
        const char16_t* name;
        bool photo;
    };
    // The name comes from FN with its escapes removed, or else from N with the given name put
    // first, so Smith;Joe becomes Joe Smith. With neither it is empty. A photo counts only if its
    // bytes are in the card and can be decoded: a link or broken base64 gives none.
    const Case cases[] = {
        {kCard, u"Ann, the Baker", true},
        {"BEGIN:VCARD\nN:Smith;Joe\nPHOTO;BASE64:AAEC\nEND:VCARD\n", u"Joe Smith", true},           // 2.1, LF only
        {"BEGIN:VCARD\nPHOTO:data:image/jpeg;base64,AAEC\nEND:VCARD", u"", true},                     // 4.0 data URI
        {"BEGIN:VCARD\nPHOTO;VALUE=uri:http://x/y.jpg\nEND:VCARD", u"", false},
        {"BEGIN:VCARD\nPHOTO;ENCODING=b:!!!!\nEND:VCARD", u"", false},
        {"no card at all", u"", false},
        {"", u"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::VCardName(c.card), c.name) << c.card;
        std::string bytes;
        EXPECT_EQ(platform::VCardPhoto(c.card, &bytes), c.photo) << c.card;
    }
    std::string out;
    // The photo goes in before the END line, so a card without one is refused. The next card lacks
    // BEGIN as well.
    EXPECT_FALSE(platform::VCardSetPhoto("BEGIN:VCARD\r\nFN:x\r\n", "j", &out));   // no END
    EXPECT_FALSE(platform::VCardSetPhoto("FN:x\r\n", "j", &out));
    ASSERT_TRUE(platform::VCardSetPhoto("BEGIN:VCARD\nFN:x\nEND:VCARD", "jpg", &out));   // no final break
    // The 22 characters are 12 for BEGIN, 5 for FN and 5 for PHOTO, each with its single line feed
    // where it has one. The card's own lines keep their breaks.
    EXPECT_EQ(out.substr(0, 22), "BEGIN:VCARD\nFN:x\nPHOTO");
    // END:VCARD is 9 characters, so no break was added to a card that ended without one.
    EXPECT_EQ(out.substr(out.size() - 9), "END:VCARD");
}

TEST_F(PimStoreTest, APictureWrittenThroughTheItemLandsInTheCardFile) {
    const CEOID ann = platform::AddContact(kCard);
    const CEOID bob = platform::AddContact("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob\r\nEND:VCARD\r\n");
    // A fresh store numbers from 1, and the id also names the file: the second card is
    // Contacts/2.vcf, as the check near the end relies on.
    ASSERT_EQ(ann, 1u);
    ASSERT_EQ(bob, 2u);
    EXPECT_EQ(platform::ListContacts(), (std::vector<CEOID>{1, 2}));

    IPOutlookApp2* app = nullptr;
    // A made-up class id; any class that is not registered must be refused.
    const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2, reinterpret_cast<void**>(&app)),
              REGDB_E_CLASSNOTREG);
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp2,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    IItem* item = nullptr;
    // Items are handed out only after Logon, so the same call with the same id succeeds further
    // down.
    EXPECT_EQ(app->GetItemFromOidEx(bob, 0, &item), E_FAIL);   // not logged on
    ASSERT_EQ(app->Logon(nullptr), S_OK);
    EXPECT_EQ(app->GetItemFromOidEx(99, 0, &item), E_FAIL);
    ASSERT_EQ(app->GetItemFromOidEx(bob, 0, &item), S_OK);
    IStream* stream = nullptr;
    EXPECT_EQ(item->OpenProperty(0x123, GENERIC_WRITE, &stream), E_INVALIDARG);
    ASSERT_EQ(item->OpenProperty(PIMPR_PICTURE, GENERIC_WRITE, &stream), S_OK);
    const std::string jpeg = Jpeg(3000);
    ULONG written = 0;
    // Each write goes on where the last one ended: 1000 and 2000 bytes make up the 3000 of the
    // picture.
    ASSERT_EQ(stream->Write(jpeg.data(), 1000, &written), S_OK);
    ASSERT_EQ(stream->Write(jpeg.data() + 1000, 2000, &written), S_OK);
    // Saving before the commit changes nothing.
    ASSERT_EQ(item->Save(), S_OK);
    std::string photo;
    EXPECT_FALSE(platform::VCardPhoto(Card(bob), &photo));
    // The picture travels in two steps: Commit passes the stream's bytes to the item, and Save
    // writes the item to the card file. The order matters, as the Save before this showed.
    ASSERT_EQ(stream->Commit(0), S_OK);
    // Zero means that nobody else holds the stream. The Save that follows still writes the
    // picture, so the item must have its bytes without the stream.
    EXPECT_EQ(stream->Release(), 0u);
    ASSERT_EQ(item->Save(), S_OK);
    EXPECT_EQ(item->Release(), 0u);
    ASSERT_TRUE(platform::VCardPhoto(Card(bob), &photo));
    EXPECT_EQ(photo, jpeg);
    EXPECT_EQ(platform::VCardName(Card(bob)), u"Bob");
    // Ann's card has a photo of its own from kCard, so the check is that it is not the new one,
    // not that there is none.
    EXPECT_FALSE(platform::VCardPhoto(Card(ann), &photo) && photo == jpeg);
    // No half-finished copy may stay beside the card once the save is done.
    EXPECT_FALSE(std::filesystem::exists(L("Contacts/2.vcf.new")));
    EXPECT_EQ(app->Logoff(), S_OK);
    EXPECT_EQ(app->Release(), 0u);
}

// A timer procedure is a plain function and cannot capture anything, so what it should do is
// passed through this variable.
std::function<void()> g_during;
void Tick(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer belongs to no window and is known by its id alone. It is stopped first so that the
    // action runs once for each SetTimer.
    KillTimer(nullptr, id);
    if (g_during) g_during();
}

TEST_F(PimStoreTest, TheChooserAnswersTheScriptOrTheMenu) {
    CHOOSECONTACT choose{};
    choose.cbSize = sizeof choose;
    choose.dwFlags = 3;
    platform::SetContactChoice(platform::kChooseFromMenu);
    EXPECT_EQ(ChooseContact(&choose), E_FAIL);   // nobody to choose
    const CEOID ann = platform::AddContact(kCard);
    const CEOID bob = platform::AddContact("BEGIN:VCARD\r\nFN:Bob\r\nEND:VCARD\r\n");
    platform::SetContactChoice(bob);
    ASSERT_EQ(ChooseContact(&choose), S_OK);
    EXPECT_EQ(choose.oidContactID, bob);
    // Zero plays a user who backs out and gives E_ABORT, while 77 names a contact that does not
    // exist and gives E_FAIL.
    platform::SetContactChoice(0);
    EXPECT_EQ(ChooseContact(&choose), E_ABORT);
    platform::SetContactChoice(77);
    EXPECT_EQ(ChooseContact(&choose), E_FAIL);
    CHOOSECONTACT small{};
    // The size field is checked first, so a structure too small to hold the answer is turned away.
    small.cbSize = 4;
    EXPECT_EQ(ChooseContact(&small), E_INVALIDARG);

    // The menu lists the names in id order: Down, Down, Return picks the second.
    platform::SetContactChoice(platform::kChooseFromMenu);
    platform::SetScreenSize(240, 320);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ChooserOwner";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND owner = CreateWindowExW(0, u"ChooserOwner", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    choose.hwndOwner = owner;
    // Bob's id is still here from the scripted choice; clearing it makes sure that the answer
    // below comes from the menu.
    choose.oidContactID = 0;
    // The menu opens with nothing selected: the first Down reaches Ann, the second Bob.
    g_during = [] {
        platform::InjectKey(VK_DOWN, true);
        platform::InjectKey(VK_DOWN, true);
        platform::InjectKey(VK_RETURN, true);
    };
    // ChooseContact does not return until the menu is closed, so the keys have to come from a
    // timer that is set beforehand and fires while the menu runs its message loop.
    SetTimer(nullptr, 0, 1, Tick);
    EXPECT_EQ(ChooseContact(&choose), S_OK);
    EXPECT_EQ(choose.oidContactID, bob);
    g_during = [] { platform::InjectKey(VK_ESCAPE, true); };
    SetTimer(nullptr, 0, 1, Tick);
    EXPECT_EQ(ChooseContact(&choose), E_ABORT);
    g_during = nullptr;
    EXPECT_NE(ann, 0u);
    DestroyWindow(owner);
    MSG m;
    // Takes out messages that are still waiting, such as unused key presses, so that they cannot
    // reach a later test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
    UnregisterClassW(u"ChooserOwner", nullptr);
    platform::SetScreenSize(480, 640);
}

}  // namespace
