// The camera capture dialog: the record is checked, a device without a
// camera fails, and the captured path comes back bounded.
#include <gtest/gtest.h>

#include "platform/camera.h"

namespace {

SHCAMERACAPTURE Record() {
    SHCAMERACAPTURE capture{};
    capture.cbSize = sizeof capture;
    capture.Mode = CAMERACAPTURE_MODE_STILL;
    capture.szFile[0] = u'x';
    return capture;
}

TEST(CameraCaptureDialog, BadRecordsNoCameraAndEmptyAnswersFail) {
    platform::SetCameraCapture(nullptr);
    SHCAMERACAPTURE capture = Record();
    capture.cbSize = 12;
    EXPECT_EQ(SHCameraCapture(&capture), E_INVALIDARG);
    capture = Record();
    capture.Mode = 7;
    EXPECT_EQ(SHCameraCapture(&capture), E_INVALIDARG);
    EXPECT_EQ(SHCameraCapture(nullptr), E_INVALIDARG);
    capture = Record();
    EXPECT_EQ(SHCameraCapture(&capture), E_FAIL);   // no camera
    EXPECT_EQ(capture.szFile[0], 0);

    // A camera that answers success without a file has taken nothing.
    platform::SetCameraCapture([](const SHCAMERACAPTURE&, WCHAR*) { return S_OK; });
    capture = Record();
    EXPECT_EQ(SHCameraCapture(&capture), E_FAIL);
    platform::SetCameraCapture([](const SHCAMERACAPTURE&, WCHAR*) { return S_FALSE; });
    EXPECT_EQ(SHCameraCapture(&capture), S_FALSE);
    platform::SetCameraCapture(nullptr);
}

TEST(CameraCaptureDialog, TheCapturedPathIsCopiedWhole) {
    platform::SetCameraCapture([](const SHCAMERACAPTURE& request, WCHAR* file) {
        EXPECT_EQ(request.nResolutionWidth, 640u);
        const char16_t name[] = u"\\My Documents\\My Pictures\\IMG_0001.jpg";
        for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) file[i] = name[i];
        return S_OK;
    });
    SHCAMERACAPTURE capture = Record();
    capture.nResolutionWidth = 640;
    ASSERT_EQ(SHCameraCapture(&capture), S_OK);
    EXPECT_EQ(std::u16string(capture.szFile), u"\\My Documents\\My Pictures\\IMG_0001.jpg");
    platform::SetCameraCapture(nullptr);
}

}  // namespace
