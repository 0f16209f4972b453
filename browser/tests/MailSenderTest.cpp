// "Email" and "MMS" from the browser page: the message the messaging
// stand-in writes into the account's outbox is read back as a mail program
// reads it (body text, attachments byte for byte), with the account lookup,
// the prepared copies and their clean-up, and the pictures that could not be
// prepared.
#include <gtest/gtest.h>

#include "base/ShowMessage.h"
#include "base/StringList.h"
#include "browser/AppSettings.h"
#include "browser/MailSender.h"
#include "browser/UploadDialog.h"
#include "browser/testing/ScriptedSteps.h"
#include "browser/testing/BrowserPageDevice.h"
#include "library/BrowserServices.h"
#include "library/AlbumWriter.h"
#include "library/FileItem.h"
#include "library/ImageNotes.h"
#include "library/ItemFactory.h"
#include "platform/messaging.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/MailMessage.h"
#include "platform/wstring.h"

namespace {

// Collects the texts given to the message handler. It is a global because the handler is installed
// as a plain function and cannot reach the fixture.
std::vector<std::u16string> g_messages;
// Answers IDOK at once, so no message box waits for a user. A null text is recorded as an empty
// string, so the call still counts in g_messages.size().
int RecordMessage(const WCHAR* text, const WCHAR*, UINT) {
    g_messages.push_back(text ? text : u"");
    return IDOK;
}

// Every test starts with two JPEGs in \Pics and four message stores. Of these "Work" is the
// looked-up mail account: SMS and MMS are passed over, and ActiveSync gives way to any other
// store.
class MailSending : public BrowserPageDevice {
protected:
    // The looked-up account name is kept between calls, so a name from an earlier test has to be
    // forgotten before the stores of this one can count.
    void SetUp() override {
        BrowserPageDevice::SetUp();
        MakeFolder("Pics");
        MakeJpeg(u"\\Pics\\red.jpg", 64, 48, 0xE02020);
        MakeJpeg(u"\\Pics\\green.jpg", 64, 48, 0x20C020);
        ForgetMailAccountName();
        ASSERT_TRUE(platform::SetMessageAccounts({u"SMS", u"MMS", u"ActiveSync", u"Work"}));
        g_messages.clear();
        SetShowMessageHandler(RecordMessage);
    }
    // The handler and the account name outlive the fixture object, so both are reset here for the
    // next test.
    void TearDown() override {
        SetShowMessageHandler(nullptr);
        ForgetMailAccountName();
        BrowserPageDevice::TearDown();
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it. Waiting for
    // the thumbnails lets a test start on a fully loaded page.
    void OpenFolder(const WCHAR* folder) {
        MakeBrowser();
        ASSERT_EQ(browser->Navigate(kPageFolder, folder, TRUE, nullptr), 1);
        ASSERT_TRUE(AllThumbnailsLoaded());
    }
    // Turns names into row numbers of the page now open, so the folder or album must be open
    // first. The result points to m_selection, which the next call empties and fills again: only
    // one selection is valid at a time.
    DynArray* Selection(std::initializer_list<const WCHAR*> names) {
        m_selection.RemoveAll();
        for (const WCHAR* name : names) {
            const DynSlot row = static_cast<DynSlot>(Row(name));
            m_selection.AddValue(&row);
        }
        return &m_selection;
    }
    ImageItem* Item(const WCHAR* name) { return Items()->GetItem(Row(name)); }
    // SendByEmail whose send options dialog (the profile asks first) is
    // confirmed as soon as it shows; the dialog must have shown.
    BOOL SendConfirmed(DynArray* selection, BOOL email) {
        bool asked = false;
        // SendByEmail returns only after its dialog has closed, so the script must be in place
        // before the call. If its one step never runs, asked stays false and the check below
        // fails.
        ScriptedSteps script(1, [&](int) {
            asked = dynamic_cast<UploadDialog*>(host->GetActiveElement()) != nullptr;
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        });
        const BOOL sent = SendByEmail(browser, selection, email);
        EXPECT_TRUE(asked);
        return sent;
    }
    // Reads the account's outbox folder anew on each call, so a test can count messages after
    // every send. An account without messages gives an empty vector.
    std::vector<mailtest::Message> Outbox(const char* account) {
        std::vector<mailtest::Message> messages;
        for (const auto& file : mailtest::MessageFiles(root + "/Messaging/" + account + "/Outbox"))
            messages.push_back(mailtest::ReadMessage(file));
        return messages;
    }
    // A file that cannot be opened reads as an empty string, which is why the tests check size() >
    // 0 to show that a picture still exists.
    std::string File(const char* relative) {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A missing folder sets ec and counts as 0, so a result of 0 means either no send folder or an
    // empty one.
    size_t SendFolderCount() {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(root + "/Temp/Send", ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

    // Backs the pointer returned by Selection, so it has to live as long as the test.
    DynArray m_selection;
};

}  // namespace

class MailDevice : public DeviceTest {};

// SMS and MMS are skipped in any letter case, and ActiveSync is taken only if no other store is
// left. From SMS, ActiveSync, Work the account is "Work", though the list still names both. With
// no usable store the name falls back to "ActiveSync" while the list stays empty.
TEST_F(MailDevice, TheFirstRealStoreIsTheAccount) {
    struct Case {
        std::vector<std::u16string> stores;
        const char16_t* account;
        std::vector<std::u16string> listed;
    };
    const Case cases[] = {
        {{u"SMS", u"ActiveSync", u"Work"}, u"Work", {u"ActiveSync", u"Work"}},
        {{u"SMS", u"MMS", u"ActiveSync"}, u"ActiveSync", {u"ActiveSync"}},
        {{u"Home", u"Work"}, u"Home", {u"Home", u"Work"}},
        {{u"sms", u"mms"}, u"ActiveSync", {}},
        {{}, u"ActiveSync", {}},
    };
    for (const Case& c : cases) {
        // Without this the name found for the row before would be returned again.
        ForgetMailAccountName();
        ASSERT_TRUE(platform::SetMessageAccounts(c.stores));
        EXPECT_EQ(std::u16string(GetMailAccountName()), c.account);
        // Looked up once: a later change is not seen until it is forgotten.
        ASSERT_TRUE(platform::SetMessageAccounts({u"Other"}));
        EXPECT_EQ(std::u16string(GetMailAccountName()), c.account);
        // The list is compared with the row's own stores, so they have to replace "Other" first.
        ASSERT_TRUE(platform::SetMessageAccounts(c.stores));
        StringList list;
        EXPECT_EQ(ListMailAccounts(&list) != 0, !c.listed.empty());
        std::vector<std::u16string> names;
        for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.GetString(i));
        EXPECT_EQ(names, c.listed);
    }
    ForgetMailAccountName();
}

// Only the part after the last slash or backslash is used, so a name cannot lead out of the send
// folder. Characters such as : and ? become underscores, and dots and spaces at the end go. Where
// nothing is left, as with ".." or "dir\", the name is "picture".
TEST_F(MailDevice, CopiesStayInTheSendFolder) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"IMG 1.jpg", u"\\Temp\\Send\\IMG 1.jpg"},
        {u"..\\..\\Windows\\evil.jpg", u"\\Temp\\Send\\evil.jpg"},
        {u"../../x.jpg", u"\\Temp\\Send\\x.jpg"},
        {u"..", u"\\Temp\\Send\\picture"},
        {u"a:b?.jpg", u"\\Temp\\Send\\a_b_.jpg"},
        {u"dir\\", u"\\Temp\\Send\\picture"},
        {u"name. . ", u"\\Temp\\Send\\name"},
        {nullptr, u"\\Temp\\Send\\picture"},
    };
    for (const auto& [name, expected] : cases) {
        WCHAR path[MAX_PATH];
        ASSERT_TRUE(MakeSendFolderPath(name, path));
        EXPECT_EQ(std::u16string(path), expected);
    }
    WCHAR path[MAX_PATH];
    // A name of 300 characters cannot fit the MAX_PATH (260) buffer: the call fails and does not
    // hand back a shortened path.
    EXPECT_FALSE(MakeSendFolderPath(std::u16string(300, u'x').c_str(), path));
    EXPECT_TRUE(std::filesystem::is_directory(L("Temp/Send")));
}

TEST_F(MailSending, AnEmailOfOnePictureAttachesItsOwnFile) {
    OpenFolder(u"\\Pics");
    // Sets the mark that a successful send has to clear; it is checked again after the message was
    // read.
    Item(u"red.jpg")->m_flags |= 8;
    // The default e-mail profile asks first: its send options are confirmed as they are.
    ASSERT_TRUE(SendConfirmed(Selection({u"red.jpg"}), TRUE));
    const auto messages = Outbox("Work");
    ASSERT_EQ(messages.size(), 1u);
    const mailtest::Message& m = messages[0];
    EXPECT_EQ(m.Header("x-message-class"), "IPM.Note");
    ASSERT_NE(m.Body(), nullptr);
    EXPECT_EQ(m.Body()->data, "File: red.jpg\r\n\r\n\r\n____________\r\nSent by Zuvex Marovel.");
    const auto attachments = m.Attachments();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].first, "red.jpg");
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the whole binary data on a failure.
    EXPECT_TRUE(attachments[0].second == File("Pics/red.jpg"));
    EXPECT_EQ(Item(u"red.jpg")->m_flags & 8, 0u);
    EXPECT_TRUE(File("Pics/red.jpg").size() > 0);   // the picture's own file is never deleted
    // The account of the settings wins over the looked-up one.
    wcscpy(browser->GetSettings().browser.emailAccount, u"ActiveSync");
    ASSERT_TRUE(SendConfirmed(Selection({u"green.jpg"}), TRUE));
    EXPECT_EQ(Outbox("ActiveSync").size(), 1u);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(MailSending, AnMmsCarriesPreparedCopiesAndTheNotesThenDeletesTheCopies) {
    OpenFolder(u"\\Pics");
    ImageNotes* notes = Item(u"green.jpg")->GetNotes();
    ASSERT_NE(notes, nullptr);
    notes->SetString(u"Garden", ImageNotes::kTitle);
    notes->SetString(u"Tomatoes in June", ImageNotes::kText);
    // The two numbers appear in the map link in this order and with six decimals: 48.1 becomes
    // 48.100000.
    const double position[2] = {48.1, 17.1};
    notes->SetPosition(position);
    // A reference into the browser's own settings, so the changes below apply to the next send.
    // The flags leave out 0x10, the bit that makes a profile ask first, so no script is needed
    // here.
    SaveProfile& mms = browser->GetSettings().mms;
    mms.options.flags = 0x2 | 0x4;   // comment and map link, no asking
    mms.loaded = 1;
    ASSERT_TRUE(SendByEmail(browser, Selection({u"red.jpg", u"green.jpg"}), FALSE));
    const auto messages = Outbox("MMS");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Header("x-message-class"), "IPM.MMS");
    // The title stands in quotes before the text and the link. Unlike an e-mail, the MMS has no
    // "File:" lines and no "Sent by" line.
    EXPECT_EQ(messages[0].Body()->data,
              "\r\n\r\n\"Garden\"\r\nTomatoes in June\r\n"
              "Locate on Map: http://www.zuvex.com/gps.asp?q=48.100000,17.100000");
    const auto attachments = messages[0].Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    // The profile's 240 x 320 size makes JPEG copies, not the files themselves.
    EXPECT_EQ(attachments[0].first, "red.jpg");
    EXPECT_EQ(attachments[1].first, "green.jpg");
    for (const auto& a : attachments) {
        // Must hold before the first two bytes are read. They are cast to unsigned char because a
        // signed char would hold 0xFF as -1.
        ASSERT_GT(a.second.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(a.second[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(a.second[1]), 0xD8);
        EXPECT_FALSE(a.second == File("Pics/red.jpg"));
    }
    EXPECT_EQ(SendFolderCount(), 0u);   // the copies went after the message was written
    EXPECT_TRUE(File("Pics/red.jpg").size() > 0 && File("Pics/green.jpg").size() > 0);

    // Without an "MMS" store the message goes to "SMS".
    ASSERT_TRUE(platform::SetMessageAccounts({u"SMS", u"Work"}));
    ASSERT_TRUE(SendByEmail(browser, Selection({u"red.jpg"}), FALSE));
    EXPECT_EQ(Outbox("SMS").size(), 1u);
}

TEST_F(MailSending, APictureThatCannotBePreparedIsReportedAndLeftOut) {
    MakeFolder("Bad");
    MakeJpeg(u"\\Bad\\good.jpg", 64, 48, 0x808080);
    // Starts with the marker bytes of a JPEG but goes on as plain text: the folder lists the file,
    // yet no picture can be decoded from it.
    WriteBytes("Bad/broken.jpg", std::string("\xFF\xD8\xFF\xE0 not really a picture", 24));
    OpenFolder(u"\\Bad");
    ASSERT_GE(Row(u"broken.jpg"), 0);
    Item(u"broken.jpg")->m_flags |= 8;
    SaveProfile& email = browser->GetSettings().email;
    email.loaded = 1;
    email.options.flags = 0;
    email.options.resizeMode = 4;   // every picture must be re-encoded
    // One picture that could be prepared is enough for success. The broken one is then missing
    // from both the body and the attachments.
    ASSERT_TRUE(SendByEmail(browser, Selection({u"broken.jpg", u"good.jpg"}), TRUE));
    const auto messages = Outbox("Work");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Body()->data, "File: good.jpg\r\n\r\n\r\n____________\r\nSent by Zuvex Marovel.");
    ASSERT_EQ(messages[0].Attachments().size(), 1u);
    EXPECT_EQ(messages[0].Attachments()[0].first, "good.jpg");
    // One message reports the whole selection, with the count and the file name.
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find(u"1 picture(s) could not be prepared"), std::u16string::npos);
    EXPECT_NE(g_messages[0].find(u"broken.jpg"), std::u16string::npos);

    // Nothing could be prepared: no message, the marks stay.
    g_messages.clear();
    // Set anew, so that the check below does not depend on what the send above did to the mark.
    Item(u"broken.jpg")->m_flags |= 8;
    EXPECT_FALSE(SendByEmail(browser, Selection({u"broken.jpg"}), TRUE));
    // The one message is the one sent before; the failed send added none.
    EXPECT_EQ(Outbox("Work").size(), 1u);
    EXPECT_NE(Item(u"broken.jpg")->m_flags & 8, 0u);
    EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(MailSending, AlbumEntriesGoAsCopiesOfTheirStoredData) {
    MakeFolder("Albums");
    {
        // The collection and the list used for building are gone before the browser opens the
        // album.
        ItemCollection c;
        DynArray list;
        for (const WCHAR* path : {u"\\Pics\\red.jpg", u"\\Pics\\green.jpg"}) {
            ImageItem* item = AddItemForPath(path, &c);
            ASSERT_NE(item, nullptr);
            // BuildAlbum gets a list of ImageItem pointers, whereas the selection for SendByEmail
            // holds row numbers.
            list.AddValue(&item);
        }
        AlbumSettings settings;
        ASSERT_EQ(BuildAlbum(u"\\Albums\\x.zab", &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    MakeBrowser();
    ASSERT_EQ(browser->Navigate(kPageAlbum, u"\\Albums\\x.zab", TRUE, nullptr), 1);
    ASSERT_TRUE(AllThumbnailsLoaded());
    ASSERT_GE(Row(u"red.jpg"), 0);
    SaveProfile& email = browser->GetSettings().email;
    email.loaded = 1;
    email.options.flags = 0;
    std::string stored;
    {
        // Takes the expected bytes from the album entry itself, so the attachment is checked
        // against what the album stores and not against the file in \Pics.
        Stream* stream = Item(u"green.jpg")->OpenStream();
        ASSERT_NE(stream, nullptr);
        stored.resize(stream->GetSize());
        stream->Read(stored.data(), static_cast<DWORD>(stored.size()));
        stream->Release();
    }
    ASSERT_TRUE(SendByEmail(browser, Selection({u"red.jpg", u"green.jpg"}), TRUE));
    const auto messages = Outbox("Work");
    ASSERT_EQ(messages.size(), 1u);
    const auto attachments = messages[0].Attachments();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[1].first, "green.jpg");
    EXPECT_TRUE(attachments[1].second == stored);
    EXPECT_EQ(messages[0].Body()->data,
              "File: red.jpg\r\n\r\n\r\nFile: green.jpg\r\n\r\n\r\n____________\r\nSent by Zuvex Marovel.");
    EXPECT_EQ(SendFolderCount(), 0u);
}

// Goes through three sends in turn: cancelled, sent with another account picked, and sent as an
// MMS. Each looks at what the one before left behind.
TEST_F(MailSending, AProfileThatAsksFirstSendsOnlyWhatTheDialogConfirms) {
    OpenFolder(u"\\Pics");
    SaveProfile& email = browser->GetSettings().email;
    email.loaded = 1;
    email.options.flags = 0x10;   // "Setup Before Sending"
    email.options.resizeMode = 0;
    Item(u"red.jpg")->m_flags |= 8;
    // Looks up the active element on each call and gives null when it is not the dialog, so every
    // step checks that the dialog is really showing.
    auto shown = [&]() { return dynamic_cast<UploadDialog*>(host->GetActiveElement()); };
    // Calls the dialog's handler directly with the list's notification, so the row has been
    // handled when the call returns. The step after it looks at the resulting page.
    auto activate = [](UploadDialog* d, int row) {
        ListNotification n{};
        n.code = LIST_ACTIVATE;
        n.item = row;
        d->OnNotify(6, reinterpret_cast<LPARAM>(&n), LISTDIALOG_LIST_ID);
    };
    // Finds a row by its id, so the tests do not depend on the order of rows. A null page or an
    // absent id gives -1.
    auto find = [](ListPage* page, UINT id) {
        for (int i = 0; page && i < page->GetItemCount(); ++i)
            if (page->GetItem(i)->primaryId == id) return i;
        return -1;
    };

    // Cancelled: no message, the mark stays.
    {
        ScriptedSteps script(1, [&](int) {
            ASSERT_NE(shown(), nullptr);
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(SendByEmail(browser, Selection({u"red.jpg"}), TRUE));
        // Shows that the step ran; otherwise the checks inside it would have been passed over in
        // silence.
        EXPECT_EQ(script.Steps(), 1);
    }
    EXPECT_TRUE(Outbox("Work").empty());
    EXPECT_NE(Item(u"red.jpg")->m_flags & 8, 0u);

    // Another account picked on the dialog, then sent: the message goes to
    // that account; the default account setting stays as it was.
    std::u16string before;
    std::vector<std::u16string> accounts;
    {
        // Step 0 opens the account row, step 1 picks from the list of accounts, step 2 finds the
        // new name in the row and confirms. The page is fetched anew in each step because picking
        // moves between pages.
        ScriptedSteps script(3, [&](int step) {
            UploadDialog* d = shown();
            ASSERT_NE(d, nullptr);
            ListPage* page = d->GetCurrentPage();
            if (step == 0) {
                const int row = find(page, 1660);
                ASSERT_NE(row, -1);
                // Copied into a string of its own for the check after the dialog has closed; a row
                // without a second text counts as empty.
                before = page->GetItem(row)->secondaryText ? page->GetItem(row)->secondaryText : u"";
                activate(d, row);
            } else if (step == 1) {
                for (int i = 0; i < page->GetItemCount(); ++i) accounts.push_back(page->GetItem(i)->primaryText);
                activate(d, 0);   // "ActiveSync"
            } else {
                const int row = find(page, 1660);
                ASSERT_NE(row, -1);
                EXPECT_EQ(std::u16string(page->GetItem(row)->secondaryText), u"ActiveSync");
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            }
        });
        EXPECT_TRUE(SendByEmail(browser, Selection({u"red.jpg"}), TRUE));
        EXPECT_EQ(script.Steps(), 3);
    }
    EXPECT_EQ(before, u"Work");
    EXPECT_EQ(accounts, (std::vector<std::u16string>{u"ActiveSync", u"Work"}));
    EXPECT_EQ(Outbox("ActiveSync").size(), 1u);
    EXPECT_TRUE(Outbox("Work").empty());
    EXPECT_EQ(Item(u"red.jpg")->m_flags & 8, 0u);
    // The setting is still empty, so the account picked on the dialog counted for that one send
    // only.
    EXPECT_EQ(browser->GetSettings().browser.emailAccount[0], 0);

    // MMS asks without an account row.
    SaveProfile& mms = browser->GetSettings().mms;
    mms.loaded = 1;
    mms.options.flags = 0x10;
    // Starts as true, so the check below fails if the step never runs.
    bool accountRow = true;
    {
        ScriptedSteps script(1, [&](int) {
            UploadDialog* d = shown();
            ASSERT_NE(d, nullptr);
            accountRow = find(d->GetCurrentPage(), 1660) != -1;
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        });
        EXPECT_TRUE(SendByEmail(browser, Selection({u"green.jpg"}), FALSE));
    }
    EXPECT_FALSE(accountRow);
    EXPECT_EQ(Outbox("MMS").size(), 1u);
    EXPECT_TRUE(g_messages.empty());
}
