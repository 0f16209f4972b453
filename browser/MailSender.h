#pragma once
// "Email" and "MMS": the selected pictures, each as its own file or as a
// copy prepared by the profile, become the attachments of a new message in
// the messaging program, with a body that lists their names, notes and map
// links. Also the mail accounts of the device and the file that stands for
// a picture when it is sent (a copy in the "Send" folder for album entries).
#include <string>

#include "base/DynArray.h"
#include "platform/messaging.h"
#include "platform/types.h"

class ImageItem;
class MainBrowserWnd;
struct StringList;

// email 1 = e-mail, 0 = MMS; true when the message was composed.
BOOL SendByEmail(MainBrowserWnd* browser, DynArray* selection, BOOL email);
// account non-null (possibly empty: the default account) = e-mail, null = MMS.
BOOL ComposeMailMessage(const WCHAR* body, const WCHAR* attachments, int count, const WCHAR* account);
// The e-mail account: the first message store other than "SMS" and "MMS",
// preferring any to "ActiveSync"; looked up once per run.
const WCHAR* GetMailAccountName();
// Forgets the looked-up account (tests: each starts with none).
void ForgetMailAccountName();
// The display names of the stores other than "SMS" and "MMS"; true when any.
BOOL ListMailAccounts(StringList* out);
// Appends the picture's lines of the body; the number of characters appended.
int BuildItemBodyText(std::u16string* body, ImageItem* item, DWORD profileFlags, BOOL mms);
// The picture's own file, or for an album entry a copy of its data in the
// "Send" folder of the temporary folder (*temporary = 1); false when there is
// none or the copy failed.
BOOL GetItemFilePath(ImageItem* item, WCHAR* path, int* temporary);
// "<temporary folder>Send\<name>" with only the name's last part, so that no
// name leaves the folder (the folder is made when missing); false when it
// does not fit MAX_PATH. A name with nothing usable becomes "picture".
BOOL MakeSendFolderPath(const WCHAR* name, WCHAR* path);

// The message-store session of the account lookup.
IMAPISession* MapiLogon();
void MapiLogoff(IMAPISession* session);
IMAPITable* GetMsgStoresTable(IMAPISession* session);
IMsgStore* OpenNextMsgStore(IMAPISession* session, IMAPITable* table);
// The store's display name, held by *props (free with MAPIFreeBuffer); null without one.
const WCHAR* GetMsgStoreName(IMAPISession* session, IMsgStore* store, SPropValue** props);
