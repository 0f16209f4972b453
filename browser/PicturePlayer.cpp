// The animated-picture player (see PicturePlayer.h).
#include "browser/PicturePlayer.h"

#include <new>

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

PicturePlayer::~PicturePlayer() {
    if (m_stream) m_stream->Release();
    delete[] m_path;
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
    return status == 0 ? 1 : 0;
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
