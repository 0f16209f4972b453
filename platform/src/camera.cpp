/*
 * Routes a capture request to a replaceable handler shared by the whole process. SetCameraCapture
 * stores the handler; SHCameraCapture checks the request, calls it and copies the resulting path
 * back, failing while none is set.
 */
#include "platform/camera.h"

#include <mutex>

namespace {

std::mutex& CameraLock() {
    static std::mutex lock;
    return lock;
}

platform::CameraCapture& Camera() {
    static platform::CameraCapture camera;
    return camera;
}

}  // namespace

HRESULT SHCameraCapture(SHCAMERACAPTURE* capture) {
    if (!capture || capture->cbSize != sizeof(SHCAMERACAPTURE) || capture->Mode > CAMERACAPTURE_MODE_VIDEOWITHAUDIO)
        return E_INVALIDARG;
    // The handler is copied under the lock but called outside it, so a long capture does not block
    // SetCameraCapture.
    platform::CameraCapture camera;
    {
        std::lock_guard<std::mutex> guard(CameraLock());
        camera = Camera();
    }
    capture->szFile[0] = 0;
    if (!camera) return E_FAIL;
    WCHAR file[MAX_PATH] = {};
    const HRESULT result = camera(*capture, file);
    if (result != S_OK) return result;
    // The path is copied bounded; one without a name is no capture.
    int n = 0;
    for (; n < MAX_PATH - 1 && file[n]; ++n) capture->szFile[n] = file[n];
    capture->szFile[n] = 0;
    return n > 0 ? S_OK : E_FAIL;
}

namespace platform {

void SetCameraCapture(CameraCapture capture) {
    std::lock_guard<std::mutex> guard(CameraLock());
    Camera() = std::move(capture);
}

}  // namespace platform
