/*
 * Maps the type names of the system interface onto C++ types and supplies the handles, records and
 * macros that its calls exchange. Most integer widths are pinned through the cstdint types, while
 * message parameters and handles follow the pointer size. Packing macros join two halves into one
 * value and matching ones take them apart; the result macros translate between Win32 codes and
 * HRESULTs. The only state behind these declarations is the per-thread last error, and the only
 * function body is the inline GUID comparison.
 */
#pragma once
// Basic types, handles, records and constants of the device's system
// interface, as the programs call them. Topic headers add their own.

#include <cstddef>
#include <cstdint>

// An int, so a true answer can be a nonzero value other than 1. Test against FALSE: 2 counts as
// true yet differs from TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
// Stays at 32 bits even where the compiler's long has 64. This keeps RECT at 16 bytes and makes
// bit 31 the sign bit of an HRESULT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// A 16-bit unit distinct from wchar_t, so literals for it are written u"..." and not L"...".
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef float FLOAT;
// One byte, unlike BOOL, so a pointer to one must not be passed where a pointer to the other is
// expected.
typedef BYTE BOOLEAN;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t SSIZE_T;

typedef UINT_PTR WPARAM;
// Pointer-sized so that a message can carry the address of a record; storing one in a LONG or
// DWORD would cut it on a 64-bit build.
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef DWORD COLORREF;
typedef WORD LANGID;
typedef DWORD LCID;
typedef WORD ATOM;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef INT* LPINT;
typedef WORD* LPWORD;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;

#define TRUE 1
#define FALSE 0
#define CALLBACK
#define WINAPI
#define APIENTRY
#define STDMETHODCALLTYPE
#define IN
#define OUT
#define OPTIONAL

#ifndef MAX_PATH
#define MAX_PATH 260
#endif
// The largest DWORD, so the longest finite time-out that can be told apart from it is 0xFFFFFFFE.
#define INFINITE 0xFFFFFFFFu

// Handles are opaque, pointer-sized values.
#define SUITE_DECLARE_HANDLE(name) struct name##__ { int unused; }; typedef struct name##__* name
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
// Each use of the macro makes a pointer to its own struct type, so passing an HDC for an HWND does
// not compile. Such handles convert to HANDLE implicitly, but the way back needs a cast.
SUITE_DECLARE_HANDLE(HWND);
SUITE_DECLARE_HANDLE(HINSTANCE);
SUITE_DECLARE_HANDLE(HKEY);
SUITE_DECLARE_HANDLE(HDC);
// Any drawing-object handle converts to HGDIOBJ, as the programs expect.
typedef void* HGDIOBJ;
SUITE_DECLARE_HANDLE(HBITMAP);
SUITE_DECLARE_HANDLE(HBRUSH);
SUITE_DECLARE_HANDLE(HPEN);
SUITE_DECLARE_HANDLE(HFONT);
SUITE_DECLARE_HANDLE(HRGN);
SUITE_DECLARE_HANDLE(HPALETTE);
SUITE_DECLARE_HANDLE(HICON);
SUITE_DECLARE_HANDLE(HMENU);
SUITE_DECLARE_HANDLE(HRSRC);
// The trailing underscore keeps this name free of HGLOBAL, which is a plain HANDLE below; the two
// are different types.
SUITE_DECLARE_HANDLE(HGLOBAL_);
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HANDLE HLOCAL;
typedef HANDLE HGLOBAL;
typedef HKEY* PHKEY;

// All bits set, hence not null: a null test does not catch it, and it must be compared for
// explicitly.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Records
struct POINT { LONG x; LONG y; };
typedef POINT* LPPOINT;
struct POINTS { SHORT x; SHORT y; };
struct SIZE { LONG cx; LONG cy; };
typedef SIZE* LPSIZE;
struct RECT { LONG left; LONG top; LONG right; LONG bottom; };
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; };
typedef FILETIME* LPFILETIME;
struct SYSTEMTIME {
    WORD wYear; WORD wMonth; WORD wDayOfWeek; WORD wDay;
    WORD wHour; WORD wMinute; WORD wSecond; WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

// The halves overlay QuadPart, with LowPart first as little-endian memory needs. A QuadPart of
// 0x100000002 reads as HighPart 1 and LowPart 2. Only HighPart carries the sign.
union LARGE_INTEGER {
    struct { DWORD LowPart; LONG HighPart; } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct { DWORD LowPart; DWORD HighPart; } u;
    ULONGLONG QuadPart;
};

struct GUID { DWORD Data1; WORD Data2; WORD Data3; BYTE Data4[8]; };
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
// Compares field by field and stops at the first difference. IID and CLSID are the same type as
// GUID, so this serves them too.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// Word and byte helpers
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 only, so the upper half of a 64-bit argument is ignored.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// Both halves go through WORD first, so a negative low half cannot spill into the high one:
// MAKELONG(-1, 2) gives 0x0002FFFF.
#define MAKELONG(a, b) (static_cast<LONG>(static_cast<DWORD>(static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// The step through DWORD stops sign extension when LPARAM has 64 bits: a high half of 0xFFFF
// leaves the upper 32 bits zero.
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
// The cast to short restores the sign that LOWORD drops, so 0xFFFE becomes -2 and not 65534.
// Coordinates left of or above the origin depend on this.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// Red sits in the lowest byte: RGB(1, 2, 3) is 0x030201. Each part is cut to a byte, so 256
// becomes 0.
#define RGB(r, g, b) (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xff))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xff))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xff))

// The primary language fills the low 10 bits and the sublanguage the 6 above: MAKELANGID(9, 1) is
// 0x0409.
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(l) (static_cast<WORD>(l) & 0x3ff)
#define SUBLANGID(l) (static_cast<WORD>(l) >> 10)

// HRESULTs
#define S_OK ((HRESULT)0)
// Nonzero but still a success, so use SUCCEEDED or FAILED rather than comparing with S_OK when
// only failure matters.
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
// From here to E_INVALIDARG the values equal HRESULT_FROM_WIN32 of codes 5, 6, 14 and 87.
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
// Success is decided by the sign bit alone, which is why the E_ constants are cast to the 32-bit
// HRESULT and turn negative.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define FACILITY_WIN32 7
// Zero stays S_OK, and a negative value, already a failed HRESULT, passes unchanged. Otherwise the
// low 16 bits are joined with facility 7 and the failure bit: 1460 (0x5B4) becomes 0x800705B4.
#define HRESULT_FROM_WIN32(x) (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000))
// Undoes HRESULT_FROM_WIN32 for codes that fit 16 bits. On another facility the result is no Win32
// code: E_FAIL gives 0x4005.
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)

// Win32 error codes
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_ACCESS 12L
#define ERROR_INVALID_DATA 13L
// Distinct from ERROR_NOT_ENOUGH_MEMORY; a check for memory failure has to consider both.
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_CURRENT_DIRECTORY 16L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_CRC 23L
#define ERROR_SEEK 25L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BAD_NETPATH 53L
#define ERROR_NETWORK_ACCESS_DENIED 65L
#define ERROR_BAD_NET_NAME 67L
#define ERROR_FILE_EXISTS 80L
#define ERROR_CANNOT_MAKE 82L
#define ERROR_INVALID_PASSWORD 86L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_OPEN_FAILED 110L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_ARGUMENTS 160L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_NO_DATA 232L
#define ERROR_MORE_DATA 234L
// A wait's answer, not the same value as ERROR_TIMEOUT.
#define WAIT_TIMEOUT 258L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_NOT_OWNER 288L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#define ERROR_NOACCESS 998L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_RECOVERED 1014L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_REGISTRY_IO_FAILED 1016L
#define ERROR_KEY_DELETED 1018L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_NOT_FOUND 1168L
#define ERROR_CANCELLED 1223L
#define ERROR_CONNECTION_REFUSED 1225L
#define ERROR_INTERNAL_ERROR 1359L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_TIMEOUT 1460L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L

// Per-thread last error
DWORD GetLastError();
void SetLastError(DWORD error);

// Security attributes, accepted and ignored by the calls that take them
// (files, threads, events).
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
