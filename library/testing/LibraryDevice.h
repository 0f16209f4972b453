#pragma once
// A fresh device for each photo-library test, with the imaging engine
// started and the picture-format plug-in beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/Stream.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ScalerWorkspace.h"
#include "library/ItemCollection.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/testing/DeviceFixture.h"

class LibraryDeviceTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        std::filesystem::create_directories(L("Program Files/Test"));
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        if (WithFormats()) {
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/ZImgFmts.so",
                                       L("Program Files/Test/ZImgFmts.so"));
            ASSERT_TRUE(RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats,
                                                  reinterpret_cast<UINT_PTR>(allocator)));
        }
    }
    void TearDown() override
    {
        ClearDownloadedFiles();
        DestroyDefaultAllocator();
        DestroyImageFormatRegistry();
        FreeScalerWorkspaces();
        ShutdownImaging();
        platform::SetProgramPath(nullptr);
        DeviceTest::TearDown();
    }
    // Tests of what happens without any codec answer false.
    virtual bool WithFormats() const { return true; }

    // A 24-bit picture with a gradient that shows rows and columns.
    static void Paint(ImageSurface& s, int w, int h, int bits = 24)
    {
        ASSERT_TRUE(s.Create(w, h, bits, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = s.GetBitmap();
        int bytes = bits / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + bytes * x;
                for (int c = 0; c < bytes; ++c) p[c] = static_cast<BYTE>((x * 7 + y * 13 + c * 50) & 0xFF);
            }
    }
    // Writes a JPEG of w x h at a device path.
    static void MakeJpeg(const WCHAR* path, int w, int h)
    {
        ImageSurface s;
        Paint(s, w, h);
        Stream* stream = nullptr;
        ASSERT_EQ(OpenStream(&stream, path, FALSE, 0), 0);
        ASSERT_EQ(s.Save(stream, u"x.jpg", nullptr, 90), 0u);
        ReleaseStream(stream);
    }
};
