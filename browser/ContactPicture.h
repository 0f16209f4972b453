#pragma once
// "Set to Contact": the picture, cropped to a small portrait box, becomes
// the picture of a contact the user picks from the device's address book.
#include "platform/pimstore.h"
#include "platform/types.h"

class ImageItem;
class MainBrowserWnd;
struct ImageExportOptions;

// The address book for the command's duration: the application object,
// logged on once; Close undoes all of it (and the component library set-up
// the session started).
class PoomSession {
public:
    PoomSession();
    ~PoomSession();

    bool Logon(HWND window);
    void Close();
    // The contact, or null; the caller releases it.
    IItem* GetItemFromOid(CEOID oid);
    // The contact's picture property, or null; the caller releases it.
    IStream* OpenItemProperty(IItem* item, DWORD access);

    PoomSession(const PoomSession&) = delete;
    PoomSession& operator=(const PoomSession&) = delete;

private:
    IPOutlookApp2* m_app = nullptr;
    BOOL m_loggedOn = 0;
    bool m_comStarted = false;
};

// The scale that fits width x height into the box, never above 1.0.
double FitScale(int width, int height, int boxWidth, int boxHeight);
// Writes the whole file into the stream; false when it could not be read
// whole or the stream refused it.
bool WriteFileToStream(IStream* stream, const WCHAR* path);
// Saves the item's picture with the options, scaled into the box, as a JPEG
// into the stream (through a unique temporary file that is deleted again).
bool PrepareContactPicture(HWND window, IStream* stream, ImageItem* item, ImageExportOptions* options);
