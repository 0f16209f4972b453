#pragma once
// The options dialog: pages of settings rows bound straight to the words of
// the program's settings blocks, so that a tap changes the setting in
// memory at once; the changed blocks are written when the dialog closes.
// It also chooses the skin (a change restarts the program), the send sizes
// of the e-mail and MMS profiles and the picture types associated with the
// program.

#include "base/StringList.h"
#include "gui/ListDialog.h"
#include "gui/SettingsList.h"
#include "platform/types.h"

struct BindingEntry;
struct SaveProfile;

// Modes of RunOptionsDlg.
constexpr int OPTIONS_FULL = 0;
constexpr int OPTIONS_VIEWER = 1;
constexpr int OPTIONS_ASSOCIATIONS = 2;

// Commands of the pages.
constexpr UINT OPTIONS_DOCUMENT_MODE = 1395;
constexpr UINT OPTIONS_ASSOCIATE_ALL = 14000;
constexpr UINT OPTIONS_ASSOCIATE_ALBUM = 14001;

// Runs the dialog modally over the owner's host. The out words get the bits
// of the Browser "Flags" and Viewer "VFlags" that changed. True when a
// settings block was written.
bool RunOptionsDlg(int mode, HWND owner, DWORD* changedFlags, DWORD* changedVFlags);
bool RunFullOptionsDlg(HWND owner, DWORD* changedFlags, DWORD* changedVFlags);
bool RunOptionsDlgAtPage(HWND owner, DWORD* changedVFlags);
// The associations page as the first start's question. A handler set here
// answers in its place (for runs that have nobody to answer a modal page:
// tests and benchmarks); null restores the page.
bool RunAssociationsDlg(HWND owner);
using AssociationsQuestionHandler = bool (*)(HWND owner);
void SetAssociationsQuestionHandler(AssociationsQuestionHandler handler);
// The element names, types, ids and texts of the "OptionsDlg" layout.
BindingEntry* OptionsBindingTable();

// The root of the full dialog: the other pages and the installed skins.
class OptionsMainPage : public ListPage {
public:
    OptionsMainPage();
    ~OptionsMainPage() override;
    void Fill() override;

    int GetChosenSkin() const { return s_chosenSkin; }
    int GetStartSkin() const { return s_startSkin; }
    const WCHAR* GetSkinName() const { return m_skinName; }
    int GetSkinCount() const { return m_skins.GetCount(); }

private:
    StringList m_skins;
    WCHAR m_skinName[128] = {};
    // The skin chosen now and at the start of the dialog (process-wide words).
    static int s_chosenSkin;
    static int s_startSkin;
};

// "General Settings": bits of the Browser block and the start folder.
class GeneralOptionsPage : public ListPage {
public:
    void Fill() override;
};

// "Thumbnails" (Browser "Flags"), filled once.
class ThumbnailOptionsPage : public ListPage {
public:
    void Fill() override;
};

// "Image Loading" (Viewer "VFlags"), filled once.
class ImageLoadingOptionsPage : public ListPage {
public:
    void Fill() override;
};

// "Viewer Settings": "Document Mode" hides the zoom and rotation choices.
class ViewerOptionsPage : public ListPage {
public:
    void Fill() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

// "File Settings": the questions of file operations, filled once.
class FileOptionsPage : public ListPage {
public:
    void Fill() override;
};

// "Send\Upload Settings": the e-mail and MMS profiles.
class SendOptionsPage : public ListPage {
public:
    void Fill() override;
};

// One send profile: its size preset and flags, and for e-mail the account.
class SendProfilePage : public ListPage {
public:
    SendProfilePage(SaveProfile* profile, WCHAR* account) : m_profile(profile), m_account(account) {}
    void Fill() override;

private:
    SaveProfile* m_profile;
    WCHAR* m_account;          // 64 characters, or null
};

// The messaging accounts as radio rows over a 64-character account buffer
// (the caller's); the account chosen goes into the buffer when the page goes.
class MailAccountPage : public ListPage {
public:
    explicit MailAccountPage(WCHAR* account) : m_account(account) {}
    ~MailAccountPage() override;
    void Fill() override;

    int GetChosen() const { return m_chosen; }

private:
    WCHAR* m_account;     // 64 characters
    StringList m_names;   // the accounts listed by the last fill
    int m_chosen = -1;    // index into m_names, -1 = none
};

// A new account page over a 64-character buffer (the upload settings dialog's).
ListPage* CreateMailAccountPage(WCHAR* account);
// The account a buffer stands for: its own name, or the device's e-mail
// account when it is empty.
const WCHAR* MailAccountShown(const WCHAR* account);

// "File Associations": the album type and every picture format that has extensions.
class AssociationsPage : public ListPage {
public:
    void Fill() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    UINT GetEndCommand() const { return m_endCommand; }

private:
    // Associates or gives back the extensions of a row (its second text),
    // then shows the state read back.
    void Apply(ListItem* item, bool associate);
    static bool RowAssociated(const WCHAR* extensions);

    UINT m_endCommand = OPTIONS_ASSOCIATE_ALBUM;
};

// The name of a send profile's size preset (0 when it has none).
UINT SendSizeName(DWORD resize);
// The icon resource id of an extension's picture group (102-112).
int AssociationIconId(const WCHAR* extension);
// Associates ".extension" with the program when its module exists.
BOOL AssociateExtension(const WCHAR* extension);
