#pragma once
// The device's messaging: its message stores (one per account) and the
// composing of a new message (MailComposeMessage).
//
// The accounts are the strings of HKLM "System\Messaging", value "Accounts"
// (REG_MULTI_SZ), in table order; without the value the device has the
// accounts "ActiveSync", "SMS" and "MMS". Names that cannot be a folder name
// (empty, longer than 63 characters, ".", "..", or with \ / : * ? " < > | or
// control characters) are passed over.
//
// Each account has an outbox folder "\Messaging\<account>\Outbox" in the
// device root. Composing writes the message there as one RFC 5322 file
// ("<time>-<n>.eml", MIME with the body as UTF-8 text and each attachment
// in base64) that any mail program opens; nobody sends it.

#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/types.h"

#define MAPI_UNICODE 0x80000000u
#define PT_LONG 0x0003u
#define PT_ERROR 0x000Au
#define PT_UNICODE 0x001Fu
#define PT_BINARY 0x0102u
#define PROP_TYPE(tag) ((tag) & 0xFFFFu)
#define PR_ENTRYID 0x0FFF0102u
#define PR_DISPLAY_NAME_W 0x3001001Fu

#define MAPI_E_NOT_FOUND static_cast<HRESULT>(0x8004010Fu)
#define MAPI_E_LOGON_FAILED static_cast<HRESULT>(0x80040111u)
#define MAPI_E_NOT_INITIALIZED static_cast<HRESULT>(0x80040605u)
#define MAPI_E_NOT_ENOUGH_MEMORY E_OUTOFMEMORY
#define MAPI_W_ERRORS_RETURNED static_cast<HRESULT>(0x00040380u)

struct SBinary {
    ULONG cb;
    BYTE* lpb;
};

struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    union {
        LONG l;
        WCHAR* lpszW;
        SBinary bin;
    } Value;
};
typedef SPropValue* LPSPropValue;

struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    SPropValue* lpProps;
};

struct SRowSet {
    ULONG cRows;
    SRow aRow[1];
};
typedef SRowSet* LPSRowSet;

struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[1];
};

struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[1];
};

// The table of message stores: one row per account, columns PR_ENTRYID and
// PR_DISPLAY_NAME_W.
struct IMAPITable : IUnknown {
    // The next rowCount rows (fewer at the end, none past it); free with FreeProws.
    virtual HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) = 0;
};

struct IMsgStore : IUnknown {
    // The asked properties, each of type PT_ERROR (0x000A) with the value
    // MAPI_E_NOT_FOUND when the store has none (result MAPI_W_ERRORS_RETURNED);
    // free with MAPIFreeBuffer.
    virtual HRESULT GetProps(SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** props) = 0;
};

struct IMAPISession : IUnknown {
    virtual HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) = 0;
    virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG entryIdSize, ENTRYID* entryId, const IID* iid, ULONG flags,
                                 IMsgStore** store) = 0;
};

HRESULT MAPIInitialize(void* init);
void MAPIUninitialize();
// Needs MAPIInitialize; profile, password and flags are accepted and ignored.
HRESULT MAPILogonEx(ULONG_PTR uiParam, WCHAR* profileName, WCHAR* password, ULONG flags, IMAPISession** session);
ULONG MAPIFreeBuffer(void* buffer);
void FreeProws(SRowSet* rows);

// The new-message record of MailComposeMessage.
struct MAILCOMPOSEFIELDS {
    DWORD cbSize;             // sizeof(MAILCOMPOSEFIELDS)
    DWORD dwFlags;            // 1 e-mail, 2 MMS (both write the same kind of file)
    const WCHAR* pszTo;       // recipients separated by ';', or null
    const WCHAR* pszCc;
    const WCHAR* pszBcc;
    const WCHAR* pszSubject;
    const WCHAR* pszBody;
    const WCHAR* pszAttachments;   // paths each ended by a 0, the list by another 0
    DWORD cAttachments;
    const WCHAR* pszAccount;       // the account (message store) by its name
    const WCHAR* pszMsgClass;      // "IPM.Note", "IPM.MMS" ...; written as X-Message-Class
};

// Writes the message into the account's outbox. E_INVALIDARG for a bad
// record or a count that does not match the list; MAPI_E_NOT_FOUND when the
// account is not one of the device's; the error of an attachment that cannot
// be read or of the outbox that cannot be written (HRESULT of the Win32
// code). Nothing is left in the outbox on failure.
HRESULT MailComposeMessage(MAILCOMPOSEFIELDS* fields);

#define MESSAGING_ACCOUNTS_KEY u"System\\Messaging"
#define MESSAGING_ACCOUNTS_VALUE u"Accounts"

namespace platform {

// Whether name may name an account (and so its folder).
bool IsValidAccountName(const WCHAR* name, size_t length);
// The account names of a REG_MULTI_SZ block of `bytes` bytes (need not be
// terminated), invalid ones passed over.
std::vector<std::u16string> ParseAccountNames(const BYTE* data, size_t bytes);
// The device's accounts (the setting, or the default three).
std::vector<std::u16string> MessageAccounts();
// Replaces the setting (tests; an empty list leaves the device without accounts).
bool SetMessageAccounts(const std::vector<std::u16string>& names);
// "\Messaging\<account>\Outbox"; false for an invalid name.
bool MessageOutboxPath(const WCHAR* account, std::u16string* devicePath);

}  // namespace platform
