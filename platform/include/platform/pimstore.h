#pragma once
// The device's contacts, as the contact programs reach them: an application
// object made by CoCreateInstance, its logon, contacts by object id, the
// picture property written through a stream, and the contact chooser.
// The store is a folder of vCard 3.0 files in the device root, "\Contacts",
// one card a file named by the contact's object id ("<id>.vcf", decimal), so
// that the cards open in any address book; a contact's picture is its
// card's PHOTO (JPEG, base64).
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/types.h"

typedef DWORD CEOID;
typedef DWORD CEPROPID;

// The contact's picture.
constexpr CEPROPID PIMPR_PICTURE = 0xFF0064;

#define CLSCTX_INPROC_SERVER 0x1
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)

// {05058F23-20BE-11D2-8F18-0000F87A4335}
inline constexpr CLSID CLSID_Application = {0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {AF7D0DC7-3D35-424B-AA60-27A38B8B629E}
inline constexpr IID IID_IPOutlookApp2 = {0xAF7D0DC7, 0x3D35, 0x424B, {0xAA, 0x60, 0x27, 0xA3, 0x8B, 0x8B, 0x62, 0x9E}};

// The in-process objects of the suite's platform by class (the contacts'
// application object only); REGDB_E_CLASSNOTREG for others.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// A property's bytes, written in pieces and kept on Commit.
struct IStream : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) = 0;
    virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;

protected:
    ~IStream() = default;
};

// One contact: its properties are opened as streams; Save writes the card.
struct IItem : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OpenProperty(CEPROPID property, DWORD access, IStream** stream) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save() = 0;

protected:
    ~IItem() = default;
};

struct IPOutlookApp2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Logon(HWND window) = 0;
    virtual HRESULT STDMETHODCALLTYPE Logoff() = 0;
    // The contact of that id; E_FAIL before Logon or when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetItemFromOidEx(CEOID oid, DWORD flags, IItem** item) = 0;

protected:
    ~IPOutlookApp2() = default;
};

// The contact chooser's record: cbSize = sizeof, the flags, and on S_OK the
// chosen contact's id.
struct CHOOSECONTACT {
    UINT cbSize;
    HWND hwndOwner;
    DWORD dwFlags;
    CEOID oidContactID;
};

// Lets the user pick a contact from a menu of the cards' names (E_ABORT when
// none was picked, E_FAIL when there is none to pick).
HRESULT ChooseContact(CHOOSECONTACT* choose);

namespace platform {

// vCard text: lines end with CRLF (LF alone is read too), a line starting
// with a blank continues the one before.
// The card's formatted name (FN, else N), empty when it has neither.
std::u16string VCardName(const std::string& card);
// The card's PHOTO, decoded; false when it has none that decodes.
bool VCardPhoto(const std::string& card, std::string* bytes);
// The card with its PHOTO (every one there was) replaced by the JPEG bytes;
// every other line stays as it was. False when the text holds no card.
bool VCardSetPhoto(const std::string& card, const std::string& jpeg, std::string* out);

// The ids of the store's contacts, in ascending order.
std::vector<CEOID> ListContacts();
// A new contact with the card's text; its id, 0 when it could not be written.
CEOID AddContact(const std::string& card);
// The card of a contact, false when there is none.
bool ReadContact(CEOID oid, std::string* card);

// The chooser's answer for tests: a contact id, 0 for a cancelled choice;
// kChooseFromMenu (the default) lets the user pick.
constexpr long long kChooseFromMenu = -1;
void SetContactChoice(long long choice);

}  // namespace platform
