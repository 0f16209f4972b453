// The animated-picture player (see PicturePlayer.h).
#include "browser/PicturePlayer.h"

#include <new>

#include "base/Allocator.h"
#include "base/HttpClient.h"
#include "base/MemoryStream.h"
#include "base/Paths.h"
#include "base/Stream.h"
#include "browser/AppSettings.h"
#include "browser/ImageViewer.h"
#include "gui/HostWindow.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

PicturePlayer* g_player = nullptr;

// The frame's decoding request from the viewer's settings.
void FrameOptions(ImageLoadOptions* options, ImageFileInfo* info) {
    ImageLoadOptions::Init(options);
    *info = ImageFileInfo{};
    const ViewerSettings* settings = GetViewerSettings();
    const DWORD vflags = settings ? settings->VFlags : 0;
    if (vflags & 0x10) options->flags += 16;
    if (vflags & 0x4) options->flags += 0x400;
    if (vflags & 0x20) options->flags += 0x120;
    options->background = settings ? settings->BkgColor : 0;
    options->record = info;
}

bool HasPixels(ImageSurface* surface) {
    const BitmapDescriptor* bitmap = surface ? surface->GetBitmap() : nullptr;
    return bitmap && bitmap->pixels;
}

}  // namespace

PicturePlayer::PicturePlayer() { m_cancel.Create(TRUE, FALSE, nullptr); }

PicturePlayer::~PicturePlayer() {
    // The worker gives up its wait or download at once; a worker abandoned in
    // the middle of a transfer keeps the HTTP client and frees it itself.
    m_cancel.Set();
    Thread::Stop();
    if (m_stream) m_stream->Release();
    m_stream = nullptr;
    delete[] m_path;
    m_path = nullptr;
    if (m_block) GetDefaultAllocator()->Free(m_block);
    m_block = nullptr;
    delete m_http;
    m_http = nullptr;
}

LONG PicturePlayer::GetLoadedBytes() const {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_loaded), 0, 0);
}

PicturePlayer* PicturePlayer::Current() { return g_player; }

bool PicturePlayer::IsAnimated(ImageItem* item, ImageSurface* image) {
    if (image && (image->GetFlags() & 4)) return true;
    const WCHAR* name = item ? item->m_name : nullptr;
    const WCHAR* dot = name ? wcsrchr(name, u'.') : nullptr;
    return dot && _wcsicmp(dot + 1, u"gif") == 0;
}

BOOL PicturePlayer::Open(HWND window, const WCHAR* path, int mode) {
    m_window = window;
    m_mode = mode;
    if (!path || !path[0]) return 0;
    const size_t length = wcslen(path);
    m_path = new (std::nothrow) WCHAR[length + 1];
    if (!m_path) return 0;
    wcscpy(m_path, path);
    if (mode == 0) {
        m_stream = OpenImageSource(path, TRUE, GetDefaultAllocator());
        if (!m_stream) return 0;
    } else if (mode == kDownloadMode) {
        if (!IsHttpUrl(path)) return 0;
        GetDefaultAllocator();   // made here, on the GUI thread, before the worker uses it
        m_http = new (std::nothrow) HttpClient(kHttpTimeoutMs, INTERNET_OPEN_TYPE_PRECONFIG, 0);
        if (!m_http || !m_cancel.GetHandle() || !WorkerThread::Start(THREAD_PRIORITY_BELOW_NORMAL)) return 0;
        PostRequest(kDownloadRequest, 0, 0);
    }
    // The codec is chosen by the extension; one longer than its field names no codec.
    const WCHAR* dot = wcsrchr(path, u'.');
    const WCHAR* slash = wcsrchr(path, u'\\');
    const WCHAR* urlSlash = wcsrchr(path, u'/');
    if (dot && dot > slash && dot > urlSlash && wcslen(dot + 1) < 12) wcscpy(m_extension, dot + 1);
    return 1;
}

int PicturePlayer::NextFrame(ImageSurface* surface, BOOL* wrapped) {
    *wrapped = 0;
    if (m_mode == kDownloadMode && !m_stream) {
        // The downloaded picture is decoded from memory once it is there.
        const LONG loaded = GetLoadedBytes();
        if (loaded == 0) return -1;
        if (loaded < 0 || !m_block) return 0;
        m_stream = new (std::nothrow) MemoryStream(m_block, m_blockSize);
    }
    if (!m_stream || !HasPixels(surface)) return 0;
    ImageLoadOptions options;
    ImageFileInfo info;
    FrameOptions(&options, &info);
    WCHAR name[24] = u"frame.";
    wcscat(name, m_extension);
    m_stream->Seek(0, 0);
    // Without a kept decoder the surface decodes the first frame and keeps one.
    const bool afterFirst = surface->GetKeptCodec() != nullptr;
    DWORD status = surface->LoadFrame(m_stream, name, &options, -1);
    if (status == 0) {
        if (afterFirst) ++m_framesSinceStart;
    } else {
        m_stream->Seek(0, 0);
        if (status == IMG_E_FRAMEINDEX && m_mode == 0 && m_framesSinceStart > 0) {
            // Past the last frame: the animation starts over at its first.
            FrameOptions(&options, &info);
            status = surface->LoadFrame(m_stream, name, &options, 0);
            m_framesSinceStart = 0;
        } else {
            // A damaged frame, or a picture of one frame: the first frame once more, and the end.
            *wrapped = 1;
            FrameOptions(&options, &info);
            status = surface->LoadFrame(m_stream, name, &options, 0);
        }
    }
    if (status == 0) m_delay = info.frameDelay;
    InterlockedExchange(&m_loaded, 0);
    return status == 0 ? 1 : 0;
}

// ---- Download mode (the worker thread) -----------------------------------------------------

int PicturePlayer::DownloadOnce(HttpClient* http, const WCHAR* url, Allocator* allocator, HANDLE cancel, BYTE** block,
                                DWORD* size) {
    *block = nullptr;
    *size = 0;
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    if (!InternetCrackUrlW(url, 0, 0, &parts)) return 0;
    const INTERNET_PORT port = parts.nPort ? parts.nPort : INTERNET_DEFAULT_HTTP_PORT;
    if (!http->Connect(url, port, nullptr, nullptr)) return 0;
    if (!http->SendRequest(http->GetUrlPath())) {
        http->Close();
        return 0;
    }
    const LONG announced = http->GetContentLength();
    if (announced > 0 && static_cast<DWORD>(announced) > kMaxDownload) {
        http->Close();
        return -1;
    }
    // Without a length the block grows as the body comes, up to the limit.
    DWORD capacity = announced > 0 ? static_cast<DWORD>(announced) : 0x10000;
    BYTE* data = static_cast<BYTE*>(allocator->Alloc(capacity));
    DWORD got = 0;
    int result = data ? 1 : 0;
    while (result == 1) {
        if (announced > 0 && got == static_cast<DWORD>(announced)) break;
        if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) {
            result = 0;
            break;
        }
        if (got == capacity) {
            if (capacity >= kMaxDownload) {
                // More than the limit: refused, whatever follows.
                BYTE probe = 0;
                DWORD more = 0;
                if (http->Read(&probe, 1, &more) && more == 0) break;
                result = -1;
                break;
            }
            const DWORD grown = capacity > kMaxDownload / 2 ? kMaxDownload : capacity * 2;
            BYTE* moved = static_cast<BYTE*>(allocator->Realloc(data, grown));
            if (!moved) {
                result = 0;
                break;
            }
            data = moved;
            capacity = grown;
        }
        DWORD read = 0;
        if (!http->Read(data + got, capacity - got, &read)) {
            result = 0;
            break;
        }
        if (read == 0) break;
        got += read;
    }
    http->Close();
    // A body cut short of its announced length, or none at all, is a failure.
    if (result == 1 && (got == 0 || (announced > 0 && got != static_cast<DWORD>(announced)))) result = 0;
    if (result != 1) {
        if (data) allocator->Free(data);
        return result;
    }
    *block = data;
    *size = got;
    return 1;
}

int PicturePlayer::ProcessRequest(UINT_PTR request, UINT_PTR, UINT_PTR) {
    if (request != kDownloadRequest) return 1;
    // What the download needs is taken from the player at the start; the
    // client is the worker's until the end, so that an abandoned worker never
    // works on a freed one.
    if (!platform::BeginOwnerAccess()) return 1;
    HttpClient* http = m_http;
    m_http = nullptr;
    const HANDLE cancel = m_cancel.GetHandle();
    const HWND window = m_window;
    WCHAR url[512] = {};
    const bool fits = m_path && wcslen(m_path) < 512;
    if (fits) wcscpy(url, m_path);
    platform::EndOwnerAccess();
    if (!http) return 1;
    Allocator* allocator = GetDefaultAllocator();

    BYTE* block = nullptr;
    DWORD size = 0;
    bool cancelled = false;
    int attempts = 0;
    while (fits && attempts < kDownloadAttempts) {
        if (attempts > 0 && WaitForSingleObject(cancel, kRetryDelayMs) != WAIT_TIMEOUT) {
            cancelled = true;
            break;
        }
        ++attempts;
        // A refused answer (-1) is not asked for again.
        if (DownloadOnce(http, url, allocator, cancel, &block, &size) != 0) break;
    }
    if (WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0) cancelled = true;

    if (!platform::BeginOwnerAccess()) {
        // Abandoned while downloading: the player is gone.
        delete http;
        if (block) allocator->Free(block);
        return 1;
    }
    m_http = http;
    m_retries = attempts;
    if (block) {
        m_block = block;
        m_blockSize = size;
    }
    const LONG loaded = block ? static_cast<LONG>(size) : -1;
    if (!cancelled) InterlockedExchange(&m_loaded, loaded);
    platform::EndOwnerAccess();
    if (!cancelled && window) PostMessageW(window, WM_COMMAND, kPictureReady, static_cast<LPARAM>(loaded));
    return 1;   // one download per player: the worker ends
}

BOOL PicturePlayer::Start(ImageViewer* viewer, int mode) {
    ImageItem* item = viewer ? viewer->m_item : nullptr;
    if (!item) return 0;
    ImageSurface* image = item->LockImage();
    Stop(viewer);
    BOOL result = 0;
    if (image && mode != 2) {
        WCHAR path[MAX_PATH] = {};
        item->GetProperty(ImageItem::kPropertyPath, path, 0);
        if (path[0] && (IsHttpUrl(path) || GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)) {
            auto* player = new (std::nothrow) PicturePlayer;
            HostWindow* host = viewer->GetHost();
            if (player && player->Open(host ? host->GetHandle() : nullptr, path, mode)) {
                g_player = player;
                const UINT delay = player->m_delay ? player->m_delay : kFirstTickMs;
                viewer->m_frameTimer = viewer->SetTimer(kFrameTimer, delay);
                result = 1;
            } else {
                delete player;
            }
        }
    }
    if (image) item->UnlockSurface(image);
    return result;
}

void PicturePlayer::Stop(ImageViewer* viewer) {
    if (viewer && viewer->m_frameTimer) viewer->KillTimer(&viewer->m_frameTimer);
    if (viewer) viewer->m_frameTimer = 0;
    delete g_player;
    g_player = nullptr;
}

void PicturePlayer::OnFrameTimer(ImageViewer* viewer) {
    ImageItem* item = viewer->m_item;
    ImageSurface* image = item ? item->LockImage() : nullptr;
    PicturePlayer* player = g_player;
    bool stop = !player || !HasPixels(image);
    if (!stop && !viewer->IsVisible()) {
        // Hidden: no decoding, a look once a second.
        viewer->m_frameTimer = viewer->SetTimer(kFrameTimer, kHiddenTickMs);
        item->UnlockSurface(image);
        return;
    }
    if (!stop) {
        BOOL wrapped = 0;
        const int result = player->NextFrame(image, &wrapped);
        if (result < 0) {
            item->UnlockSurface(image);
            return;
        }
        stop = true;
        if (result > 0 && image->GetWidth() > 0 && image->GetHeight() != 0) {
            const DWORD tick = GetTickCount();
            viewer->Invalidate(nullptr);
            viewer->UpdateHost();
            if (!wrapped) {
                const DWORD spent = GetTickCount() - tick;
                const UINT delay = player->m_delay > spent ? player->m_delay - spent : 0;
                viewer->m_frameTimer = viewer->SetTimer(kFrameTimer, delay < kMinDelayMs ? kMinDelayMs : delay);
                stop = false;
            }
        }
    }
    if (stop) Stop(viewer);
    if (image) item->UnlockSurface(image);
}
