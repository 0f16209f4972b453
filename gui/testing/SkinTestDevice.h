#pragma once
// A device of the test's own for skin tests: a program folder with its
// "Skins" folder, the picture-format plug-in registered, and helpers that
// write packages made by the skin compiler's writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Stream.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "tools/skinc/LayoutWriter.h"
#include "tools/skinc/PackageWriter.h"

class SkinTestDevice : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        root = ::testing::TempDir() + "skin-device-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        // A folder left by an earlier process of the same id (one that was killed) is not ours.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(Skins());
        platform::SetDeviceRoot(root);
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
        platform::SetScreenSize(240, 320);
        allocator = InitImaging(nullptr, nullptr, nullptr);
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/ZImgFmts.so",
                                   root + "/Program Files/Test/ZImgFmts.so");
        ASSERT_TRUE(RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats,
                                              reinterpret_cast<UINT_PTR>(allocator)));
    }
    void TearDown() override {
        DestroyImageFormatRegistry();
        ShutdownImaging();
        platform::SetScreenSize(480, 640);
        platform::SetProgramPath(nullptr);
        platform::SetDeviceRoot("");
        std::filesystem::remove_all(root);
    }

    std::string Skins() const { return root + "/Program Files/Test/Skins"; }

    void WriteFile(const std::string& linuxPath, const std::vector<uint8_t>& bytes) {
        std::ofstream out(linuxPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A picture w x h of 24 or 32 bits, saved as PNG; colour(x, y) answers 0xAARRGGBB.
    std::vector<uint8_t> Picture(int w, int h, int bpp, const std::function<uint32_t(int, int)>& colour) {
        ImageSurface surface;
        EXPECT_TRUE(surface.Create(w, h, bpp, nullptr, 0, nullptr, FALSE));
        if (bpp == 32) surface.SetFlags(ImageSurface::kAlpha);
        BitmapDescriptor* b = surface.GetBitmap();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + (bpp / 8) * x;
                const uint32_t c = colour(x, y);
                p[0] = static_cast<BYTE>(c);
                p[1] = static_cast<BYTE>(c >> 8);
                p[2] = static_cast<BYTE>(c >> 16);
                if (bpp == 32) p[3] = static_cast<BYTE>(c >> 24);
            }
        Stream* stream = nullptr;
        EXPECT_EQ(OpenStream(&stream, u"\\picture.png", FALSE, 0), 0);
        EXPECT_EQ(surface.Save(stream, u"picture.png", nullptr, 95), 0u);
        ReleaseStream(stream);
        std::ifstream in(root + "/picture.png", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(root + "/picture.png");
        return bytes;
    }

    // Writes Skins/<file> holding the layout and the given files.
    void WriteSkin(const std::string& file, const skinc::LayoutWriter& layout,
                   const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& files = {}) {
        skinc::PackageWriter package;
        package.Add(u"Default.xaml", layout.Build());
        for (const auto& f : files) package.Add(f.first, f.second);
        WriteFile(Skins() + "/" + file, package.Build());
    }

    std::string root;
    Allocator* allocator = nullptr;
};
