#pragma once
// What crosses the boundary of the web-services library "NetPost.dll" and the
// programs that load it by name: the records its exports and service objects
// hand out or take, its callbacks, its result and progress codes. The library
// (netpost/) and its callers (the photo program's upload) both include this
// header; the service object's virtual operations are declared beside the
// caller's binding.

#include "platform/types.h"

class Stream;

// Result codes of every operation (or a count >= 0).
enum NetPostResult : int {
    NP_OK = 1,
    NP_REJECTED = -1,            // user name or password refused, or no expected item
    NP_REFUSED = -2,             // answered without the expected element, or a refusal
    NP_CANCELLED = -3,
    NP_NO_RESPONSE = -4,         // connection error
    NP_UNEXPECTED = -5,          // a required element is missing
    NP_MISSING_ARGUMENT = -7,
    NP_BAD_ARGUMENT = -8,
    NP_NOT_LOGGED_IN = -9,       // also: the session was rejected (log in again)
    NP_BUFFER_TOO_SMALL = -10,
    NP_NO_MEMORY = -11,
    NP_PICTURE_TEST = -13,
    NP_SERVICE_ERROR = -14,      // the service reported an error
    NP_MAKER_ERROR = -15,        // the maker's web service reported an error
    NP_TEMPORARILY_UNAVAILABLE = -9997,
    NP_NOT_SUPPORTED = -9998,
    NP_NOT_AVAILABLE = -9999,
};

// A picture to upload; the caller's.
struct PhotoUploadInfo {
    Stream* stream;             // read from its current position
    const WCHAR* fileName;      // its extension gives the content type
    const WCHAR* description;   // or null
    const WCHAR* albumId;       // or null
};

// One service of the table EnumPhotoStores hands out.
struct PhotoStoreInfo {
    DWORD serviceType;
    const WCHAR* name;
    DWORD flags;           // 0x1 the login may be an e-mail address, 0x2 the service keeps albums,
                           // 0x4 albums can be made, 0x8 no password is asked, 0x10 (with 0x2)
                           // an album must be chosen before an upload
    DWORD formats;
    DWORD sizeLimitKB;     // 0 = none
    DWORD maxWidth;        // 0 = no limit
    DWORD maxHeight;
    const WCHAR* signUpUrl;
    const WCHAR* termsUrl;
};

// An album of a list (in the service object's result pool).
struct AlbumInfo {
    WCHAR* id;
    WCHAR* owner;
    WCHAR* title;
    WCHAR* description;
    WCHAR* location;
    DWORD photoCount;
    AlbumInfo* next;
};

// One field of a person's record.
struct ProfileField {
    DWORD fieldId;
    WCHAR* text;
    ProfileField* next;
};

// One message of a thread (in the service object's message pool).
struct ThreadMessage {
    DWORD flags;               // bit 0: written by the logged-in user
    FILETIME created;
    WCHAR* authorId;
    WCHAR* body;
    ThreadMessage* next;
};

// One message thread of the inbox or the sent folder.
struct MessageThread {
    DWORD flags;               // bit 0: the thread is in the sent folder
    WCHAR* threadId;
    WCHAR* otherPartyId;
    WCHAR* reserved;           // stays empty
    WCHAR* subject;
    FILETIME updated;
    WCHAR* snippet;
    ThreadMessage* firstMessage;
    MessageThread* next;
};

// (code, value or text, total, context) -> 0 to cancel.
typedef int (*ProgressCallback)(int code, INT_PTR value, int total, void* context);
// (text, caption, MessageBox flags) -> the button chosen.
typedef int (*MessageBoxCallback)(const WCHAR* text, const WCHAR* caption, UINT flags);

// Progress codes.
enum ProgressCode : int {
    PROGRESS_POSITION = 0,
    PROGRESS_SHOW_PAGE = 1,
    PROGRESS_CELLULAR = 12000,
    PROGRESS_CONNECTING = 13000,
    PROGRESS_INIT_LOGIN = 13001,
    PROGRESS_AUTHORIZING = 13002,
    PROGRESS_SESSION = 13003,
    PROGRESS_LOGGING_IN = 13004,
    PROGRESS_TOKEN = 13005,
    PROGRESS_USERS = 13006,
    PROGRESS_PHOTO = 13007,
    PROGRESS_UPLOAD = 13010,
};

// The library's version.
constexpr int kNetPostVersion = 104;
