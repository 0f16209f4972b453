#pragma once
// Keeping the web-services library current: at most once a day, when the
// upload dialog opens, the maker's component service is asked for a newer
// library; after the user agrees it is downloaded with its language file,
// checked against the digest the service lists for it (over the service's
// verified connection) and loaded on trial, and only then takes the old
// library's place and is bound at once.
#include <cstddef>

#include "gui/Dialog.h"

class ProgressDialog;
class TextElement;
class UpdateClient;

// The component names at the service.
constexpr WCHAR kNetPostComponent[] = u"NetPostMarovel";
// The library's SHA-256 digest as 64 hexadecimal digits, listed beside it.
constexpr WCHAR kNetPostDigestComponent[] = u"NetPostMarovel.sha256";

class UpdateDialog : public Dialog {
public:
    UpdateDialog();
    ~UpdateDialog() override;

    static BindingEntry* BindingTable();

    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The check and, when agreed, the download; ends the dialog.
    void Run();

    DWORD IsCancelled() const { return m_cancel; }

private:
    void SetTexts(const WCHAR* info, const WCHAR* progress);
    // The download of the library (and its language file) with the progress
    // window; false when it failed or was cancelled (told where it failed).
    bool Download(UpdateClient& client, const WCHAR* languageName);

    TextElement* m_info = nullptr;
    TextElement* m_progress = nullptr;
    Element* m_pane = nullptr;
    DWORD m_cancel = 0;
};

// The once-a-day rule; runs the dialog when a check is due.
void CheckNetPostUpdate(Element* owner);
// Runs the update dialog modally over owner (null: the current host's page).
void RunUpdateDialog(Element* owner);
// The download callback: the overall bar of the progress window; nonzero
// (cancel) when the user pressed its Cancel.
int UpdateProgress(DWORD done, LONG total, DWORD_PTR progressDialog, DWORD written);
// The downloaded copy of the library (the target's ".$$$" file) is the one
// the service lists: its SHA-256 digest equals the listed one, and it loads
// with all five exports. Nothing of it runs before the digest matched.
bool VerifyDownloadedLibrary(const WCHAR* libraryPath, const WCHAR* digestPath);
// The digest as the service lists it: 64 hexadecimal digits, blanks and line
// ends around them allowed, nothing else; into the 32 bytes of digest.
constexpr size_t kDigestBytes = 32;
bool ParseListedDigest(const unsigned char* data, size_t size, unsigned char* digest);
// Back to the state of program start (tests).
void ResetUpdateCheckState();
