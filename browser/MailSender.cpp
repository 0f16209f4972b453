/*
 * Turns a selection of pictures into a new message in the device's messaging program. SendByEmail
 * drives it: it picks the e-mail or MMS profile, gets one file per picture, either a recoded copy
 * or the result of GetItemFilePath, and builds body and attachment list side by side before
 * ComposeMailMessage hands both over. The MAPI functions serve the account lookup and nest: a
 * session gives a table of stores, the table gives one store after another, and each is released
 * before the one it came from. The account name found is kept in g_accountName until
 * ForgetMailAccountName empties it.
 */
#include "browser/MailSender.h"

#include <vector>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/Stream.h"
#include "base/StringList.h"
#include "base/WaitCursor.h"
#include "browser/AppSettings.h"
#include "browser/CommandEntries.h"
#include "browser/MainBrowserWnd.h"
#include "browser/MapDisplay.h"
#include "browser/UploadLoop.h"
#include "library/AlbumEntryItem.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "platform/files.h"
#include "platform/wstring.h"

namespace {

constexpr UINT IDS_FILE = 4393;
constexpr UINT IDS_LOCATE_ON_MAP = 1283;
constexpr UINT IDS_NOT_PREPARED = 4470;
// Bits of the send profiles' flags.
constexpr DWORD kBodyComment = 0x2;       // the body carries the picture's comment
constexpr DWORD kBodyMapLink = 0x4;       // the body carries the map link of its position
constexpr DWORD kAskBeforeSend = 0x10;    // the send options dialog comes first
constexpr WCHAR kSignature[] = u"Sent by Zuvex Marovel.";

// Empty means not looked up yet. A lookup leaves some name here, so a MAPI session is opened for
// it once and not for each message.
WCHAR g_accountName[64] = {};

std::u16string Text(UINT id) {
    WCHAR buffer[512];
    buffer[0] = 0;
    LoadResString(id, buffer, 512, nullptr);
    return buffer;
}

bool IsSmsOrMms(const WCHAR* name) { return _wcsicmp(name, u"SMS") == 0 || _wcsicmp(name, u"MMS") == 0; }

// A picture stored inside an album: its data has to be copied out first.
bool HasAlbumData(ImageItem* item) {
    // Without a positive offset and more than 4 bytes of data, the item is handled by
    // GetItemFilePath as a picture with a file of its own.
    return IsAlbumEntry(item) && item->m_record.pictureOffset > 0 && item->m_record.pictureSize > 4;
}

// Slash and backslash are not tested here, because MakeSendFolderPath has already cut the name
// behind the last of them.
bool IsBadNameCharacter(WCHAR c) {
    return c < 32 || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|';
}

// Copies of pictures this send made, deleted once the message is written.
struct TemporaryCopies {
    std::vector<std::u16string> paths;
    ~TemporaryCopies() {
        for (const std::u16string& path : paths) DeleteFileW(path.c_str());
    }
};

}  // namespace

BOOL MakeSendFolderPath(const WCHAR* name, WCHAR* path) {
    if (!path) return 0;
    path[0] = 0;
    WCHAR folder[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    // "Send" and the closing null need 5 characters, so a temporary path of up to 253 is accepted.
    // The test also catches a path too long for the buffer, for which GetTempPathW returns the
    // size it would need.
    if (!length || length + 6 >= MAX_PATH) return 0;
    wcscat(folder, u"Send");
    // The result is not looked at, since the call also fails when the folder is already there.
    CreateDirectoryW(folder, nullptr);
    // Only the last part of the name, without characters no file name takes.
    const WCHAR* start = name ? name : u"";
    // The start moves behind each separator met, so "a\b/c.jpg" leaves "c.jpg". A name that ends
    // in a separator leaves nothing and becomes "picture" below.
    for (const WCHAR* p = start; *p; ++p)
        if (*p == u'\\' || *p == u'/') start = p + 1;
    std::u16string safe;
    // "a:b?.jpg. " first becomes "a_b_.jpg. " and then, without the space and the dot at its end,
    // "a_b_.jpg".
    for (const WCHAR* p = start; *p; ++p) safe.push_back(IsBadNameCharacter(*p) ? u'_' : *p);
    while (!safe.empty() && (safe.back() == u' ' || safe.back() == u'.')) safe.pop_back();
    while (!safe.empty() && safe.front() == u' ') safe.erase(0, 1);
    if (safe.empty() || safe.find_first_not_of(u'.') == std::u16string::npos) safe = u"picture";
    // Counts the backslash, and ">=" keeps room for the null. The test comes before the write, so
    // a path that does not fit stays empty instead of being cut.
    if (wcslen(folder) + 1 + safe.size() >= MAX_PATH) return 0;
    swprintf(path, MAX_PATH, u"%s\\%s", folder, safe.c_str());
    return 1;
}

// With *temporary set to 1 the file belongs to the caller, who has to delete it. A failed album
// copy leaves the path empty and *temporary at 0.
BOOL GetItemFilePath(ImageItem* item, WCHAR* path, int* temporary) {
    if (temporary) *temporary = 0;
    if (!item || !path) return 0;
    path[0] = 0;
    if (HasAlbumData(item)) {
        if (!MakeSendFolderPath(item->m_name, path)) return 0;
        DeleteFileW(path);
        Stream* stream = item->OpenStream();
        if (!stream) {
            path[0] = 0;
            return 0;
        }
        const BOOL copied = SaveStreamToFile(stream, path, nullptr);
        // Released before the result is tested, so that a failed copy gives the stream back too.
        stream->Release();
        if (!copied) {
            path[0] = 0;
            return 0;
        }
        if (temporary) *temporary = 1;
        return 1;
    }
    return item->GetProperty(ImageItem::kPropertyPath, path, 0) && path[0];
}

// Appends to what is already in the body, and counts from the length on entry. With a label of
// "File", the name "a.jpg" adds "File: a.jpg" and a line end, 13 characters. An MMS body leaves
// this line out, and the title goes in whatever the flags say.
int BuildItemBodyText(std::u16string* body, ImageItem* item, DWORD flags, BOOL mms) {
    if (!body || !item) return 0;
    const size_t before = body->size();
    if (!mms) *body += Text(IDS_FILE) + u": " + (item->m_name ? item->m_name : u"") + u"\r\n";
    ImageNotes* notes = nullptr;
    if (item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) && notes) {
        if (notes->GetTitle() && notes->GetTitle()[0]) *body += std::u16string(u"\"") + notes->GetTitle() + u"\"\r\n";
        if ((flags & kBodyComment) && notes->GetText() && notes->GetText()[0])
            *body += std::u16string(notes->GetText()) + u"\r\n";
        const double latitude = notes->GetLatitude(), longitude = notes->GetLongitude();
        // Both coordinates at zero stand for no position. A place on the equator, with only the
        // latitude zero, still gets its link.
        if ((flags & kBodyMapLink) && (latitude != 0 || longitude != 0)) {
            WCHAR position[64], link[256];
            FormatPositionText(latitude, longitude, position, 64);
            if (FormatMapLink(position, link, 256)) *body += Text(IDS_LOCATE_ON_MAP) + u": " + link;
        }
    }
    return static_cast<int>(body->size() - before);
}

// A session returned here must go to MapiLogoff, which also undoes MAPIInitialize. On failure that
// is already done, so null needs no logoff.
IMAPISession* MapiLogon() {
    if (MAPIInitialize(nullptr) < 0) return nullptr;
    IMAPISession* session = nullptr;
    if (MAPILogonEx(0, nullptr, nullptr, 0, &session) < 0 || !session) {
        MAPIUninitialize();
        return nullptr;
    }
    return session;
}

void MapiLogoff(IMAPISession* session) {
    if (!session) return;
    // The session has to go before MAPIUninitialize, as no MAPI object may be used after it.
    session->Release();
    MAPIUninitialize();
}

// Accepts a null session, so the account functions can pass on the result of MapiLogon untested.
IMAPITable* GetMsgStoresTable(IMAPISession* session) {
    IMAPITable* table = nullptr;
    if (!session || session->GetMsgStoresTable(MAPI_UNICODE, &table) < 0) return nullptr;
    return table;
}

// Reads one row per call and so moves the table's cursor on; calling it again walks through the
// stores. The loops of both callers end at the first null, and they release each store they get.
IMsgStore* OpenNextMsgStore(IMAPISession* session, IMAPITable* table) {
    if (!session || !table) return nullptr;
    SRowSet* rows = nullptr;
    if (table->QueryRows(1, 0, &rows) < 0 || !rows) return nullptr;
    IMsgStore* store = nullptr;
    // The union member "bin" is valid only for a binary property, so the type is tested before the
    // entry id is read.
    if (rows->cRows == 1 && rows->aRow[0].cValues > 0 && PROP_TYPE(rows->aRow[0].lpProps[0].ulPropTag) == PT_BINARY) {
        const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
        if (session->OpenMsgStore(0, id.cb, reinterpret_cast<ENTRYID*>(id.lpb), nullptr, 0, &store) < 0)
            store = nullptr;
    }
    // The entry id lies inside these rows, so they can be freed only after OpenMsgStore.
    FreeProws(rows);
    return store;
}

// The name points into *props and is valid only until that is freed. *props can be set although
// the result is null, so the callers free it in both cases.
const WCHAR* GetMsgStoreName(IMAPISession*, IMsgStore* store, SPropValue** props) {
    if (props) *props = nullptr;
    if (!store || !props) return nullptr;
    SPropTagArray tags{1, {PR_DISPLAY_NAME_W}};
    ULONG count = 0;
    SPropValue* values = nullptr;
    if (store->GetProps(&tags, MAPI_UNICODE, &count, &values) < 0 || !values) return nullptr;
    *props = values;
    // MAPI reports a property it could not read under a tag of error type, so a differing tag
    // means that there is no name.
    if (count != 1 || values[0].ulPropTag != PR_DISPLAY_NAME_W || !values[0].Value.lpszW) return nullptr;
    return values[0].Value.lpszW;
}

// "ActiveSync" is taken only provisionally. With the stores "SMS", "ActiveSync" and "Work", the
// first is skipped, the second copied while the loop goes on, and the third overwrites it and ends
// the loop.
const WCHAR* GetMailAccountName() {
    if (g_accountName[0]) return g_accountName;
    IMAPISession* session = MapiLogon();
    if (IMAPITable* table = GetMsgStoresTable(session)) {
        while (IMsgStore* store = OpenNextMsgStore(session, table)) {
            SPropValue* props = nullptr;
            const WCHAR* name = GetMsgStoreName(session, store, &props);
            if (name && !IsSmsOrMms(name)) {
                // Copied before props is freed, as the name lives there. wcsncpy adds no null to a
                // name of 63 characters or more, so the last place is set by hand.
                wcsncpy(g_accountName, name, 63);
                g_accountName[63] = 0;
            }
            MAPIFreeBuffer(props);
            store->Release();
            if (g_accountName[0] && _wcsicmp(g_accountName, u"ActiveSync") != 0) break;
        }
        table->Release();
    }
    // Reached without a session too, so the result is never null or empty. This fallback is kept
    // like a name that was found.
    if (!g_accountName[0]) wcscpy(g_accountName, u"ActiveSync");
    MapiLogoff(session);
    return g_accountName;
}

void ForgetMailAccountName() { g_accountName[0] = 0; }

// The list is emptied first, so after a failed logon it is empty and the result is false. Unlike
// in GetMailAccountName, "ActiveSync" is listed like any other store.
BOOL ListMailAccounts(StringList* out) {
    if (!out) return 0;
    out->RemoveAll();
    IMAPISession* session = MapiLogon();
    if (IMAPITable* table = GetMsgStoresTable(session)) {
        while (IMsgStore* store = OpenNextMsgStore(session, table)) {
            SPropValue* props = nullptr;
            const WCHAR* name = GetMsgStoreName(session, store, &props);
            if (name && !IsSmsOrMms(name)) out->Add(name);
            MAPIFreeBuffer(props);
            store->Release();
        }
        table->Release();
    }
    MapiLogoff(session);
    return out->GetCount() > 0;
}

// The attachments are "count" paths, each closed by a null, with one more null after the last.
BOOL ComposeMailMessage(const WCHAR* body, const WCHAR* attachments, int count, const WCHAR* account) {
    if (count <= 0) return 0;
    MAILCOMPOSEFIELDS fields{};
    fields.cbSize = sizeof fields;
    fields.dwFlags = account ? 1 : 2;
    fields.pszBody = body;
    fields.pszAttachments = attachments;
    fields.cAttachments = static_cast<DWORD>(count);
    if (account) {
        fields.pszAccount = account[0] ? account : GetMailAccountName();
        fields.pszMsgClass = u"IPM.Note";
    } else {
        fields.pszAccount = u"MMS";
        fields.pszMsgClass = u"IPM.MMS";
    }
    if (MailComposeMessage(&fields) >= 0) return 1;
    // Only an MMS gets a second try, under the account name "SMS" but still with the MMS message
    // class.
    if (account) return 0;
    fields.pszAccount = u"SMS";
    return MailComposeMessage(&fields) >= 0;
}

BOOL SendByEmail(MainBrowserWnd* browser, DynArray* selection, BOOL email) {
    if (!browser || !selection || selection->GetCount() == 0) return 0;
    AppSettings& settings = browser->GetSettings();
    SaveProfile* profile = email ? &settings.email : &settings.mms;
    WCHAR account[64] = {};
    if (email) {
        if (settings.browser.emailAccount[0]) wcsncpy(account, settings.browser.emailAccount, 63);
        else wcsncpy(account, GetMailAccountName(), 63);
    }
    if (!profile->loaded) LoadSaveProfile(profile, FALSE);
    // The profile lives on in the browser's settings, so a crop left by an earlier send would
    // otherwise be applied to these pictures.
    profile->options.crop = RECT{0, 0, 0, 0};

    DynArray items;
    browser->CollectItems(&items, selection, TRUE);
    if (items.GetCount() == 0) return 0;
    ImageItem* single = items.GetCount() == 1 ? reinterpret_cast<ImageItem*>(*items.GetSlot(0)) : nullptr;
    bool filled = false;
    // A single picture that is open in the viewer fills the options before the dialog, so that the
    // dialog starts from them. "filled" later keeps the loop from fetching them again over the
    // user's choices.
    if (single && single == browser->GetViewerItem()) {
        browser->GetItemExportInfo(single, &profile->options);
        filled = true;
    }
    if (profile->options.flags & kAskBeforeSend) {
        if (!RunSendOptionsDialog(browser, &profile->options, single, email ? account : nullptr)) return 0;
        LoadSaveProfile(profile, TRUE);
    }

    std::u16string body, list;
    int attached = 0, failed = 0;
    std::u16string firstFailed;
    TemporaryCopies copies;
    {
        // The block ends the life of the wait cursor before the messaging program is called.
        WaitCursor wait(TRUE);
        if (filled) profile->options.flags |= ImageExportOptions::kFromItem;
        for (int i = 0; i < items.GetCount(); ++i) {
            ImageItem* item = reinterpret_cast<ImageItem*>(*items.GetSlot(i));
            ImageExportOptions copy;
            // Each picture works on its own copy, because GetItemExportInfo writes into the
            // options and one picture's values would pass to the next.
            copy.CopyFrom(profile->options);
            if (!(copy.flags & ImageExportOptions::kFromItem)) browser->GetItemExportInfo(item, &copy);
            WCHAR path[MAX_PATH] = {};
            int temporary = 0;
            bool ready;
            if (copy.NeedsRecoding()) {
                ready = PrepareImageForSending(browser, path, item, &copy, nullptr, nullptr) == 0 && path[0];
                temporary = ready ? 1 : 0;
            } else {
                ready = GetItemFilePath(item, path, &temporary) != 0;
            }
            if (!ready) {
                // Reported below, and not listed in the body either.
                if (!failed++) firstFailed = item->m_name ? item->m_name : u"";
                continue;
            }
            list += path;
            list.push_back(0);
            ++attached;
            if (temporary) copies.paths.push_back(path);
            // "attached" counts only the pictures that are ready, so one that failed leaves no gap
            // between the texts of its neighbours.
            if (attached > 1) body += u"\r\n\r\n";
            BuildItemBodyText(&body, item, profile->options.flags, !email);
        }
        // Left set in the lasting profile, the flag would make the next send skip
        // GetItemExportInfo for its own pictures.
        profile->options.flags &= ~ImageExportOptions::kFromItem;
    }
    list.push_back(0);
    if (email) {
        if (!body.empty()) body += u"\r\n\r\n____________\r\n";
        body += kSignature;
    }
    // When no picture was ready, "attached" is 0 and nothing is composed: the marks stay, and the
    // message about the failures still appears.
    const BOOL composed = ComposeMailMessage(body.c_str(), list.c_str(), attached, email ? account : nullptr);
    if (composed) browser->SetItemMarks(selection, 0);
    if (failed) {
        WCHAR format[256], text[600];
        LoadResString(IDS_NOT_PREPARED, format, 256, nullptr);
        swprintf(text, 600, format, failed, firstFailed.c_str());
        ShowMessage(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    }
    return composed;   // the copies go now that the message is written
}
