/*
 * Supplies the behaviour a photo service inherits when it does not override an operation. Optional
 * operations answer NP_NOT_AVAILABLE, or null where they return a pointer, while connection,
 * progress and error text are passed on to the module's shared functions. That state is not kept
 * in the object, so what one service does to it can be seen by another.
 */
#include "netpost/PhotostoreInterface.h"

#include "base/WebRequest.h"
#include "netpost/ModuleState.h"
#include "netpost/ServiceHttp.h"
#include "netpost/TokenStore.h"

PhotostoreInterface::PhotostoreInterface() { netpost::ClearErrorText(); }

PhotostoreInterface::~PhotostoreInterface() = default;

// Empties the error text first, so that a message from an earlier operation is not taken for the
// reason of this one.
int PhotostoreInterface::Unavailable(int code) {
    netpost::ClearErrorText();
    return code;
}

void PhotostoreInterface::DropConnection() {
    netpost::Connection().CloseHandles();
    FreeResponseBuffers();
}

// The callback is handed to the module and not stored in this object.
void PhotostoreInterface::SetProgressCallback(ProgressCallback callback, void* context) {
    SetServiceProgress(callback, context);
}

int PhotostoreInterface::OnBrowserUrl(DWORD, const NMHTMLVIEW*) { return 0; }

// Takes no account of which service the object stands for: the call names none.
void PhotostoreInterface::ClearSettings() { DeleteAllServiceTokens(); }

// Closes the handles only; DropConnection also frees the response buffers.
void PhotostoreInterface::CloseConnection() { netpost::Connection().CloseHandles(); }

int PhotostoreInterface::Release() {
    // The object must have been created with new and must not be touched afterwards. The virtual
    // destructor makes this run the derived class's cleanup.
    delete this;
    return 1;
}

// Gives null instead of an empty string, so a caller can test the pointer alone.
const WCHAR* PhotostoreInterface::GetLastErrorText() {
    const WCHAR* text = netpost::ErrorText();
    return text[0] ? text : nullptr;
}

int PhotostoreInterface::UploadPhoto(const PhotoUploadInfo*, WCHAR*, int) { return Unavailable(NP_NOT_AVAILABLE); }
int PhotostoreInterface::GetPhotos(const WCHAR*, StringList*, int, const WCHAR*) {
    return Unavailable(NP_NOT_AVAILABLE);
}
int PhotostoreInterface::GetAlbums(AlbumInfo**, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }
int PhotostoreInterface::CreateAlbum(const WCHAR*, WCHAR*, int, const WCHAR*, const WCHAR*) {
    return Unavailable(NP_NOT_AVAILABLE);
}
int PhotostoreInterface::AddComment(const WCHAR*, const WCHAR*, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }
int PhotostoreInterface::GetWebUrl(const WCHAR*, WCHAR*, int) { return Unavailable(NP_NOT_AVAILABLE); }
int PhotostoreInterface::GetFriends(DynArray**, DWORD) { return Unavailable(NP_NOT_AVAILABLE); }
int PhotostoreInterface::GetUserInfo(ProfileField**, const WCHAR*) { return Unavailable(NP_NOT_AVAILABLE); }
ProfileField* PhotostoreInterface::GetFriend(int) { return nullptr; }
ProfileField* PhotostoreInterface::FindFriend(DWORD, const WCHAR*, int*) { return nullptr; }
const WCHAR* PhotostoreInterface::GetProfileField(const ProfileField*, DWORD) { return nullptr; }
int PhotostoreInterface::GetMessages(MessageThread**, DWORD, DWORD, DWORD) { return Unavailable(NP_NOT_AVAILABLE); }
int PhotostoreInterface::Reserved() { return Unavailable(NP_NOT_AVAILABLE); }
DWORD PhotostoreInterface::GetLastConnectionError() { return netpost::Connection().GetLastRequestError(); }
