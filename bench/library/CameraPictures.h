#pragma once
// The benchmark sets of camera pictures: 1,000 (or SUITE_BENCH_LIBRARY_PICTURES)
// photograph-like JPEGs of 4000 x 3000, twice: "\Plain" without embedded
// thumbnails (the same work on both sides of a comparison: every picture is
// decoded) and "\Camera", the same pictures each with a 160 x 120 EXIF
// thumbnail of itself, as cameras write them. Made once under a data folder,
// on a device rooted there with the picture plug-in beside the program; and
// the vipsthumbnail run over the same files as that many processes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Stream.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImageLoadInterface.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/utf.h"

namespace camera_pictures {

constexpr int kWidth = 4000, kHeight = 3000;

inline int Count() {
    const char* text = std::getenv("SUITE_BENCH_LIBRARY_PICTURES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 1000;
}

// A set's folder under a data folder of the benchmark's own.
struct Set {
    std::string data;
    bool exif = false;   // the "\Camera" set: every picture with an EXIF thumbnail

    std::string Device() const { return data + "/device"; }
    const char* Name() const { return exif ? "Camera" : "Plain"; }
    std::string Folder() const { return Device() + "/" + Name(); }
    std::u16string DeviceFolder() const { return exif ? u"\\Camera" : u"\\Plain"; }
    std::string LinuxPath(int i) const { return Folder() + "/p" + std::to_string(i) + ".jpg"; }
    std::u16string DevicePath(int i) const {
        const std::string n = std::to_string(i);
        return DeviceFolder() + u"\\p" + platform::Utf8ToUtf16(n.c_str(), n.size()) + u".jpg";
    }

    // The device, the imaging engine and the plug-in (once per process).
    void Start(const std::string& binaryDir) const {
        static bool started = false;
        if (started) return;
        started = true;
        std::filesystem::create_directories(Device() + "/Program Files/Bench");
        std::filesystem::create_directories(Folder());
        std::filesystem::copy_file(binaryDir + "/plugins/ZImgFmts.so", Device() + "/Program Files/Bench/ZImgFmts.so",
                                   std::filesystem::copy_options::overwrite_existing);
        platform::SetDeviceRoot(Device());
        platform::SetProgramPath(u"\\Program Files\\Bench\\bench.exe");
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        if (!RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator)))
            std::abort();
    }

    // Makes the pictures that are missing, in both sets at once (the same
    // picture, with and without its EXIF thumbnail).
    void Make() const {
        const int count = Count();
        const Set plain{data, false}, camera{data, true};
        std::filesystem::create_directories(plain.Folder());
        std::filesystem::create_directories(camera.Folder());
        if (std::filesystem::exists(plain.LinuxPath(count - 1)) && std::filesystem::exists(camera.LinuxPath(count - 1)))
            return;
        std::filesystem::create_directories(Device() + "/Work");
        ImageSurface picture;
        if (!picture.Create(kWidth, kHeight, 24, nullptr, 0, nullptr, FALSE)) std::abort();
        uint32_t seed = 1;
        for (int i = 0; i < count; ++i) {
            // The noise runs on from picture to picture; made pictures are painted again to keep it.
            BitmapDescriptor* b = picture.GetBitmap();
            for (int y = 0; y < kHeight; ++y) {
                BYTE* row = b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride;
                for (int x = 0; x < kWidth; ++x) {
                    seed = seed * 1664525u + 1013904223u;
                    const int noise = static_cast<int>(seed >> 28) - 8;
                    const int band = ((x / 250 + y / 200 + i) & 3) * 40;
                    row[3 * x] = static_cast<BYTE>(((x + y) * 128 / (kWidth + kHeight) + band / 2 + noise) & 255);
                    row[3 * x + 1] = static_cast<BYTE>((y * 255 / kHeight + noise + i * 7) & 255);
                    row[3 * x + 2] = static_cast<BYTE>((x * 255 / kWidth + band + noise) & 255);
                }
            }
            if (std::filesystem::exists(plain.LinuxPath(i)) && std::filesystem::exists(camera.LinuxPath(i))) continue;
            const std::string number = std::to_string(i);
            const std::u16string name = u"p" + platform::Utf8ToUtf16(number.c_str(), number.size());
            const std::u16string work = u"\\Work\\" + name + u".jpg";
            const std::u16string withThumbnail = u"\\Work\\" + name + u"-exif.jpg";
            Stream* out = nullptr;
            if (OpenStream(&out, work.c_str(), FALSE, 0) != 0 || picture.Save(out, u"x.jpg", nullptr, 90) != 0)
                std::abort();
            ReleaseStream(out);
            ImageSurface thumbnail;
            ImageMetadata* metadata = ReadImageMetadata(work.c_str());
            Stream* in = nullptr;
            Stream* with = nullptr;
            const bool written = picture.CreateFittedCopy(&thumbnail, 160, 120, 0x104, FALSE, nullptr) == 0 &&
                                 metadata && metadata->SetThumbnail(thumbnail.GetBitmap(), 6) &&
                                 OpenStream(&in, work.c_str(), TRUE, 0) == 0 &&
                                 OpenStream(&with, withThumbnail.c_str(), FALSE, 0) == 0 &&
                                 metadata->WriteImage(in, with);
            ReleaseStream(in);
            ReleaseStream(with);
            if (metadata) metadata->Release();
            if (!written) {
                std::fprintf(stderr, "the EXIF thumbnail of picture %d could not be written\n", i);
                std::abort();
            }
            DeleteFileW(camera.DevicePath(i).c_str());
            DeleteFileW(plain.DevicePath(i).c_str());
            if (!MoveFileW(withThumbnail.c_str(), camera.DevicePath(i).c_str()) ||
                !MoveFileW(work.c_str(), plain.DevicePath(i).c_str()))
                std::abort();
        }
    }

    // vipsthumbnail over the set into a folder of its own, as many processes
    // at once as processes says, each with one worker thread, taking the
    // files 25 at a time (vipsthumbnail makes one picture after the other, so
    // its own thread count would not use the cores); the seconds it took,
    // negative when it failed.
    double Vips(int width, int height, int processes = 1) const {
        const std::string out = Device() + "/VipsOut/" + Name();
        std::filesystem::create_directories(out);
        const int share = processes > 1 ? 25 : Count();
        const std::string command = "cd " + Folder() + " && ls p*.jpg | VIPS_CONCURRENCY=1 xargs -P " +
                                    std::to_string(processes < 1 ? 1 : processes) + " -n " + std::to_string(share) +
                                    " vipsthumbnail --size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " -o " + out + "/%s.jpg[Q=75]";
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

}  // namespace camera_pictures
