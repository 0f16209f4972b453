// The options dialog on the browser's frame with the default skin: rows
// bound to the settings words, the rows that come and go with other
// settings, the send sizes, associations as the registry holds them, and the
// modal run that writes only changed blocks, reports the changed bits and
// restarts the program for another skin.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ResourceStrings.h"
#include "browser/AppFrame.h"
#include "browser/AppSettings.h"
#include "browser/FileAssociations.h"
#include "browser/MailSender.h"
#include "browser/OptionsDlg.h"
#include "browser/ProgramEntry.h"
#include "browser/SkinManager.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/SkinFiles.h"
#include "gui/testing/ModalScript.h"
#include "platform/clock.h"
#include "platform/messaging.h"
#include "platform/testing/ClockPusher.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

class OptionsDlgTest : public BrowserDevice {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        platform::UseManualClock(100000);
        pusher = std::make_unique<platform::testing::ClockPusher>();   // page turns sleep through their frames
        RestartAfterExit = 0;
        // The program's own texts, as a program in English has them.
        LoadLanguageModule(GetModuleHandleW(nullptr), nullptr, LANGUAGE_MODULE_NONE);
        frame = new AppFrame;
        ASSERT_TRUE(frame->CreateFrame(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(frame->GetBrowser().AttachLayout(frame));
        host = Framework().GetCurrentHostWindow();
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        delete frame;
        frame = nullptr;
        pusher.reset();
        ResetLanguageForTests();
        RestartAfterExit = 0;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        BrowserDevice::TearDown();
    }
    // A tap on a row of the open dialog's current page.
    static void Activate(ListDialog* d, int row) {
        ListNotification n{};
        n.code = LIST_ACTIVATE;
        n.item = row;
        d->OnNotify(6, reinterpret_cast<LPARAM>(&n), LISTDIALOG_LIST_ID);
    }
    static int Find(ListPage* page, UINT id) {
        for (int i = 0; i < page->GetItemCount(); ++i)
            if (page->GetItem(i)->primaryId == id) return i;
        return -1;
    }
    static std::vector<UINT> Ids(ListPage* page) {
        std::vector<UINT> out;
        for (int i = 0; i < page->GetItemCount(); ++i) out.push_back(page->GetItem(i)->primaryId);
        return out;
    }
    // Opens the dialog without a modal loop over the browser page.
    ListDialog* Open(ListPage* root, UINT title) {
        auto* d = new ListDialog("OptionsDlg", title, 0, root);
        EXPECT_NE(d->GetLayoutNode(), nullptr);
        EXPECT_TRUE(d->Open(host, OptionsBindingTable(), 1));
        EXPECT_NE(d->GetList(), nullptr);
        return d;
    }
    void Close(ListDialog* d) {
        host->SetModalEndCode(0);
        host->GetFocusManager().SetActiveElement(&frame->GetBrowser(), 1, 0);
        delete d;
    }
    AppSettings& Settings() { return *GetAppSettings(); }

    std::unique_ptr<platform::testing::ClockPusher> pusher;
    AppFrame* frame = nullptr;
    HostWindow* host = nullptr;
};

TEST_F(OptionsDlgTest, RowsChangeTheirSettingsWordsAtOnce) {
    ListDialog* d = Open(new OptionsMainPage, 1129);
    ListPage* main = d->GetCurrentPage();
    // Two skins installed: the skin row is there.
    EXPECT_EQ(Ids(main), (std::vector<UINT>{1298, 1300, 1302, 1140, 1306, 1138, 0, 1154}));
    Activate(d, 0);
    ListPage* general = d->GetCurrentPage();
    ASSERT_NE(general, main);
    BrowserSettings& b = Settings().browser;
    // The GPS warning and the subfolders of My Documents are separate bits.
    const DWORD before = b.Flags;
    Activate(d, Find(general, 1529));
    EXPECT_EQ(b.Flags ^ before, BrowserSettings::kDisableGpsWarning);
    Activate(d, Find(general, 1574));
    EXPECT_EQ(b.Flags ^ before, BrowserSettings::kDisableGpsWarning | BrowserSettings::kSubfoldersInMyDocuments);
    Activate(d, Find(general, 1529));
    Activate(d, Find(general, 1574));
    EXPECT_EQ(b.Flags, before);
    // The start folder is a choice page whose pick closes it and shows on the row.
    Activate(d, Find(general, 1368));
    ListPage* start = d->GetCurrentPage();
    ASSERT_EQ(start->GetItemCount(), 6);
    Activate(d, 3);
    EXPECT_EQ(b.OpenBrowser, 3u);
    ASSERT_EQ(d->GetCurrentPage(), general);
    EXPECT_EQ(general->GetItem(Find(general, 1368))->secondaryId, 1405u);
    EXPECT_NE(Find(general, 1361), -1);
    d->OnCommand(LISTDIALOG_BACK, 0);
    ASSERT_EQ(d->GetCurrentPage(), main);

    // A device without an orientation sensor has no G-Sensor row.
    b.NotSupportedAccessories |= 1;
    Activate(d, 0);
    EXPECT_EQ(Find(d->GetCurrentPage(), 1361), -1);
    d->OnCommand(LISTDIALOG_BACK, 0);

    // Document mode takes the zoom and rotation choices away at once.
    ViewerSettings& v = Settings().viewer;
    v.VFlags &= ~ViewerSettings::kDocumentMode;
    Activate(d, Find(main, 1140));
    ListPage* viewer = d->GetCurrentPage();
    EXPECT_NE(Find(viewer, 1338), -1);
    EXPECT_NE(Find(viewer, 1339), -1);
    Activate(d, Find(viewer, OPTIONS_DOCUMENT_MODE));
    EXPECT_TRUE(v.VFlags & ViewerSettings::kDocumentMode);
    EXPECT_EQ(Find(viewer, 1338), -1);
    EXPECT_EQ(Find(viewer, 1339), -1);
    d->OnCommand(LISTDIALOG_BACK, 0);

    // The send sizes: MMS up to 480x800, e-mail up to 960x1600.
    Activate(d, Find(main, 1138));
    ListPage* send = d->GetCurrentPage();
    EXPECT_EQ(send->GetItem(Find(send, 1110))->secondaryId, 1374u);   // the MMS profile's 240x320
    struct Case {
        UINT row;
        UINT last;
        int count;
    } cases[] = {{1110, 1377, 6}, {1125, 1378, 7}};
    for (const Case& c : cases) {
        Activate(d, Find(send, c.row));
        ListPage* profile = d->GetCurrentPage();
        Activate(d, Find(profile, 1379));
        ListPage* sizes = d->GetCurrentPage();
        ASSERT_EQ(sizes->GetItemCount(), c.count) << c.row;
        EXPECT_EQ(sizes->GetItem(c.count - 1)->primaryId, c.last);
        Activate(d, c.count - 1);   // the largest size
        EXPECT_EQ(d->GetCurrentPage(), profile);
        d->OnCommand(LISTDIALOG_BACK, 0);
    }
    EXPECT_EQ(Settings().mms.options.resizeMode, 7u);
    EXPECT_EQ(Settings().email.options.resizeMode, 8u);
    EXPECT_EQ(send->GetItem(Find(send, 1125))->secondaryId, 1378u);
    Close(d);
}

TEST_F(OptionsDlgTest, TheEmailAccountIsPickedAmongTheMessagingAccounts) {
    ForgetMailAccountName();
    ASSERT_TRUE(platform::SetMessageAccounts({u"SMS", u"Home", u"MMS", u"Work"}));
    WCHAR* setting = Settings().browser.emailAccount;
    setting[0] = 0;
    auto second = [](ListPage* page, int row) {
        ListItem* item = page->GetItem(row);
        return std::u16string(item && item->secondaryText ? item->secondaryText : u"(none)");
    };
    ListDialog* d = Open(new OptionsMainPage, 1129);
    Activate(d, Find(d->GetCurrentPage(), 1138));
    ListPage* send = d->GetCurrentPage();
    Activate(d, Find(send, 1110));
    EXPECT_EQ(Find(d->GetCurrentPage(), 1659), -1);   // MMS has no account
    d->OnCommand(LISTDIALOG_BACK, 0);

    struct Case {
        const char16_t* stored;
        const char16_t* shown;      // the row's second line
        int checked;                // the account row marked, -1 none
        int pick;                   // the row tapped, -1 back without a pick
        const char16_t* after;      // the setting afterwards
    };
    const Case cases[] = {
        {u"", u"Home", 0, 1, u"Work"},          // empty: the device's account is marked
        {u"Work", u"Work", 1, 0, u"Home"},
        {u"WORK", u"WORK", 1, -1, u"Work"},     // marked whatever the case; leaving keeps the listed name
        {u"Gone", u"Gone", -1, -1, u"Gone"},    // an account no longer there: nothing marked, kept
    };
    for (const Case& c : cases) {
        lstrcpynW(setting, c.stored, 64);
        Activate(d, Find(send, 1125));
        ListPage* profile = d->GetCurrentPage();
        const int row = Find(profile, 1659);
        ASSERT_NE(row, -1);
        EXPECT_EQ(second(profile, row), c.shown) << "case " << (&c - cases);
        Activate(d, row);
        ListPage* accounts = d->GetCurrentPage();
        ASSERT_NE(accounts, profile);
        ASSERT_EQ(accounts->GetItemCount(), 2);
        int checked = -1;
        for (int i = 0; i < 2; ++i) {
            ListItem* item = accounts->GetItem(i);
            EXPECT_EQ(item->primaryId, 1000u + static_cast<UINT>(i));
            EXPECT_TRUE(item->flags & ITEM_RADIO);
            if (item->flags & ITEM_CHECKED) checked = i;
        }
        EXPECT_EQ(std::u16string(accounts->GetItem(0)->primaryText), u"Home");
        EXPECT_EQ(std::u16string(accounts->GetItem(1)->primaryText), u"Work");
        EXPECT_EQ(checked, c.checked) << "case " << (&c - cases);
        if (c.pick >= 0) Activate(d, c.pick);   // the pick closes the page
        else d->OnCommand(LISTDIALOG_BACK, 0);
        ASSERT_EQ(d->GetCurrentPage(), profile);
        // Back on the rebuilt profile page the account page is gone and has written its choice.
        EXPECT_EQ(std::u16string(setting), c.after) << "case " << (&c - cases);
        EXPECT_EQ(second(profile, Find(profile, 1659)), c.after) << "case " << (&c - cases);
        d->OnCommand(LISTDIALOG_BACK, 0);
    }
    Close(d);
    setting[0] = 0;
    ForgetMailAccountName();
}

TEST_F(OptionsDlgTest, AssociationRowsShowWhatTheRegistryHolds) {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The program's module must exist for an association to be written.
    const std::string linuxProgram = ProgramFolder() + "/marovel";
    Put("Program Files/Marovel/marovel", "program");
    ListDialog* d = Open(new AssociationsPage, 1154);
    auto* page = static_cast<AssociationsPage*>(d->GetCurrentPage());
    ASSERT_GE(page->GetItemCount(), 3);
    EXPECT_EQ(std::u16string(page->GetItem(1)->secondaryText), u"ZAB");
    int jpeg = -1;
    for (int i = 2; i < page->GetItemCount(); ++i)
        if (std::u16string(page->GetItem(i)->secondaryText).find(u"JPG") != std::u16string::npos) jpeg = i;
    ASSERT_NE(jpeg, -1);
    EXPECT_FALSE(page->GetItem(jpeg)->flags & ITEM_CHECKED);
    Activate(d, jpeg);
    EXPECT_TRUE(page->GetItem(jpeg)->flags & ITEM_CHECKED);
    WCHAR associated[MAX_PATH] = {};
    ASSERT_TRUE(GetAssociatedProgram(u".jpg", associated));
    EXPECT_EQ(std::u16string(associated), std::u16string(program));
    // "All" takes every row along, the album type included.
    Activate(d, 0);
    for (int i = 0; i < page->GetItemCount(); ++i) EXPECT_TRUE(page->GetItem(i)->flags & ITEM_CHECKED) << i;
    EXPECT_TRUE(GetAssociatedProgram(u".zab", nullptr));
    Activate(d, 0);
    for (int i = 0; i < page->GetItemCount(); ++i) EXPECT_FALSE(page->GetItem(i)->flags & ITEM_CHECKED) << i;
    // Without the program's module nothing can be associated: the row stays unchecked.
    std::filesystem::remove(L("Program Files/Marovel/marovel"));
    Activate(d, jpeg);
    EXPECT_FALSE(page->GetItem(jpeg)->flags & ITEM_CHECKED);
    Close(d);
    (void)linuxProgram;
}

TEST_F(OptionsDlgTest, AModalRunWritesOnlyChangesAndASkinChangeRestarts) {
    // Closed without a change: nothing written, no bits.
    DWORD flags = 7, vflags = 7;
    {
        ModalScript script(frame->GetHandle(), L("options.png"), [&](int, const platform::testing::PngImage&) {
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_FALSE(RunFullOptionsDlg(frame->GetHandle(), &flags, &vflags));
    }
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(vflags, 0u);
    EXPECT_EQ(RestartAfterExit, 0u);

    // A thumbnail row and the other skin: the block is written, the bit
    // reported, the skin stored and the program asked to close and restart.
    {
        ModalScript script(frame->GetHandle(), L("options.png"), [&](int step, const platform::testing::PngImage&) {
            auto* d = dynamic_cast<ListDialog*>(host->GetActiveElement());
            ASSERT_NE(d, nullptr);
            ListPage* page = d->GetCurrentPage();
            switch (step) {
            case 0: Activate(d, Find(page, 1300)); break;
            case 1:
                Activate(d, Find(page, 1596));   // "Show File Extensions"
                d->OnCommand(LISTDIALOG_BACK, 0);
                break;
            case 2: Activate(d, Find(page, 0)); break;   // the skin row
            case 3: {
                // The pick closes the choice page and deletes it.
                for (int i = 0; i < page->GetItemCount(); ++i)
                    if (std::u16string(page->GetItem(i)->primaryText ? page->GetItem(i)->primaryText : u"") == u"Black") {
                        Activate(d, i);
                        break;
                    }
                break;
            }
            default: PostMessageW(frame->GetHandle(), WM_COMMAND, IDCANCEL, 0); break;
            }
        });
        EXPECT_TRUE(RunFullOptionsDlg(frame->GetHandle(), &flags, &vflags));
    }
    EXPECT_EQ(flags, 0x4000000u);
    EXPECT_EQ(vflags, 0u);
    EXPECT_EQ(RestartAfterExit, 1u);
    WCHAR skinName[128] = {};
    AccessSkinSetting(SkinManager::kSkinKey, skinName, 128, FALSE);
    EXPECT_EQ(std::u16string(skinName), u"Black");
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, frame->GetHandle(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(OptionsDlgTest, AFreshDeviceAsksForTheAssociationsOnceOverTheRunningPage) {
    // The frame of this test started on a fresh device: the question is due.
    struct AnswerNoAgain {
        ~AnswerNoAgain() { SetAssociationsQuestionHandler([](HWND) { return false; }); }
    } restore;
    SetAssociationsQuestionHandler(nullptr);
    int asked = 0;
    // A bounded number of messages (the script's ticks move the clock and come again), or until done.
    const auto pump = [](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            platform::AdvanceClock(10);
            MSG m;
            if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
    };
    {
        ModalScript script(frame->GetHandle(), L("question.png"), [&](int, const platform::testing::PngImage&) {
            // The script ticks before the question opens too.
            auto* d = dynamic_cast<ListDialog*>(host->GetActiveElement());
            if (!d) return;
            EXPECT_NE(dynamic_cast<AssociationsPage*>(d->GetCurrentPage()), nullptr);
            ++asked;
            PostMessageW(frame->GetHandle(), WM_COMMAND, IDCANCEL, 0);
        });
        pump([&] { return asked > 0 && host->GetActiveElement() == &frame->GetBrowser(); });
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(host->GetActiveElement(), &frame->GetBrowser());
    // Cleared and stored before the question: the next start neither asks nor counts as a first run.
    BrowserSettings stored;
    ASSERT_TRUE(BrowserSettingsStore::LoadSave(&stored, FALSE));
    EXPECT_EQ(stored.AskToAssociate, 0u);
    EXPECT_EQ(stored.firstRun, 0u);
    // And this run asks no more.
    static int later;
    later = 0;
    SetAssociationsQuestionHandler([](HWND) {
        ++later;
        return false;
    });
    pump([] { return false; });
    EXPECT_EQ(later, 0);
}

}  // namespace
