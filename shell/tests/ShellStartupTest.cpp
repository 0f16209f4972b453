/*
 * Checks what the shell sets up at its start: the handlers, the special folder records and the two
 * file icon lists. The Startup fixture writes icon strips as PNG files into the device tree,
 * LoadSkinFileIcons appends their pictures to the system images, and Drawn reads single pixels
 * back from a list. Handlers and lists are shared by the whole process and reached through
 * getters, so the test that shuts the shell down starts it again before it ends.
 */
#include <string>
#include <vector>

#include "base/RegKey.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/registry.h"
#include "platform/shellicons.h"
#include "platform/testing/PngFile.h"
#include "shell/FileSystemHandler.h"
#include "shell/ShellItem.h"
#include "shell/tests/ShellFixture.h"

namespace {

// Icon sizes come from the system metrics, so strip names and picture sizes follow the platform
// instead of a fixed number.
class Startup : public ShellTest {
protected:
    // A strip of `count` icons of size x size: icon i is filled with colours[i]
    // inside a magenta frame.
    void WriteStrip(const std::string& relative, int size, const std::vector<DWORD>& colours) {
        const int width = size * static_cast<int>(colours.size());
        std::vector<DWORD> pixels(static_cast<size_t>(width) * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < width; ++x) {
                // Only the top row and the left column of each icon are magenta: at size 16 these
                // are y = 0 and x = 0, 16, 32 and so on. A pixel at (0, 0) therefore tests the
                // transparent colour and one at (5, 5) the fill.
                const bool frame = y == 0 || x % size == 0;
                // Pixels are 0xAARRGGBB, so the frame is opaque magenta, the same colour the tests
                // pass as RGB(255, 0, 255). At size 16, x = 20 falls into icon 1.
                pixels[static_cast<size_t>(y) * width + x] = frame ? 0xFFFF00FFu : colours[x / size];
            }
        }
        std::filesystem::create_directories(std::filesystem::path(L(relative)).parent_path());
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(platform::testing::WritePngFile(L(relative), width, size, pixels.data(), false));
    }
    // The colour at (x, y) of image `index` drawn onto white.
    COLORREF Drawn(HIMAGELIST list, int index, int x, int y) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(list, &cx, &cy);
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), cx, -cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // White shows through wherever the image is transparent, so a masked pixel reads as
        // RGB(255, 255, 255).
        std::fill(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + cx * cy, 0x00FFFFFFu);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
        const COLORREF colour = GetPixel(dc, x, y);
        // The bitmap has to be out of the device context before it can be deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
        return colour;
    }
    int SmallSize() const { return GetSystemMetrics(SM_CXSMICON); }
    int LargeSize() const { return GetSystemMetrics(SM_CXICON); }
    std::string StripName(int size) const { return "Icons_" + std::to_string(size) + ".png"; }
};

TEST_F(Startup, HandlersLiveFromInitToShutdown) {
    ASSERT_NE(GetFileSystemHandler(), nullptr);
    ASSERT_NE(GetArchiveHandler(), nullptr);
    ShutdownShell(FALSE);
    EXPECT_EQ(GetFileSystemHandler(), nullptr);
    EXPECT_EQ(GetArchiveHandler(), nullptr);
    EXPECT_EQ(GetShellImageList(TRUE), nullptr);
    // Records can still be made after the shutdown. They just have no handler, and FreeShellItem
    // has to cope with that.
    ShellItem* item = CreateShellItem(u"\\x.zip", nullptr, nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(item->handler, nullptr);
    FreeShellItem(item);
    // Puts the handlers back for whatever runs after this test.
    InitShellHandlers(nullptr, nullptr, nullptr);
}

TEST_F(Startup, SpecialFolders) {
    ShellItem* root = nullptr;
    ASSERT_EQ(GetSpecialFolderItem(nullptr, SHELL_FOLDER_DEVICE_ROOT, &root), S_OK);
    EXPECT_EQ(root->size, ShellItemSizeFor(1));
    EXPECT_EQ(root->typeFlags, SHELL_TYPE_FULL_PATH | SHELL_KIND_FILE_SYSTEM | SHELL_TYPE_ROOT);
    WCHAR name[64];
    // The display name comes from the handler; the record's path is only the backslash.
    EXPECT_EQ(std::u16string(root->handler->GetDetailText(root, SHELL_DETAIL_DISPLAY_NAME, name, 64)), u"My Device");
    FreeShellItem(root);

    ShellItem* network = nullptr;
    ASSERT_EQ(GetSpecialFolderItem(nullptr, SHELL_FOLDER_NETWORK, &network), S_OK);
    EXPECT_EQ(network->typeFlags, SHELL_TYPE_FULL_PATH | SHELL_KIND_FILE_SYSTEM | SHELL_TYPE_ROOT | SHELL_TYPE_NETWORK);
    EXPECT_EQ(network->attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(std::u16string(network->path), GetNetworkFolderName());
    EXPECT_EQ(std::u16string(network->handler->GetDetailText(network, SHELL_DETAIL_DISPLAY_NAME, name, 64)),
              u"My Network");
    FreeShellItem(network);

    // A redirector that mounts its own root leaves no network folder item.
    const DWORD one = 1;
    HKEY redir = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\Redir", 0, nullptr, 0, KEY_WRITE, nullptr, &redir, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(redir, u"RegisterFSRoot", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one)),
              ERROR_SUCCESS);
    RegCloseKey(redir);
    network = reinterpret_cast<ShellItem*>(0x1);
    // The same call succeeded a moment ago, so the registry value is looked up after the start and
    // not remembered from it.
    EXPECT_EQ(GetSpecialFolderItem(nullptr, SHELL_FOLDER_NETWORK, &network), E_FAIL);
    EXPECT_EQ(network, nullptr);

    // The recycle bin's record (10) is the recycle bin's test.
    for (int id : {1, 5, 36}) {
        // Starts out as something other than null, to show that a refused id clears the pointer.
        ShellItem* none = reinterpret_cast<ShellItem*>(0x1);
        EXPECT_EQ(GetSpecialFolderItem(nullptr, id, &none), E_FAIL) << id;
        EXPECT_EQ(none, nullptr);
    }
}

TEST_F(Startup, IconListsStartWithTheSystemImages) {
    HIMAGELIST list = nullptr;
    ASSERT_TRUE(EnsureFileIconList(&list, 16, TRUE));
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    HIMAGELIST same = list;
    // Were the images only appended, the count would now be 6. The handle stays the same, so those
    // who hold it need not fetch it again.
    ASSERT_TRUE(EnsureFileIconList(&list, 16, TRUE));   // emptied and filled again
    EXPECT_EQ(list, same);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    ImageList_Destroy(list);
    list = nullptr;
    // A size of 0 is refused before a list comes into being.
    EXPECT_FALSE(EnsureFileIconList(&list, 0, TRUE));
    EXPECT_EQ(list, nullptr);
}

TEST_F(Startup, SkinStripsFollowTheSystemImages) {
    WriteStrip("Program Files/Marovel/Skins/" + StripName(SmallSize()), SmallSize(),
               {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u});
    WriteStrip("Program Files/Marovel/Skins/" + StripName(LargeSize()), LargeSize(), {0xFF0000FFu, 0xFF00FF00u});
    LoadSkinFileIcons(nullptr, nullptr, RGB(255, 0, 255));
    HIMAGELIST small = GetShellImageList(TRUE), large = GetShellImageList(FALSE);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    // Three system images and the four pictures of the small strip; the large list gets 3 + 2.
    EXPECT_EQ(ImageList_GetImageCount(small), 7);
    EXPECT_EQ(ImageList_GetImageCount(large), 5);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(large, &cx, &cy);
    EXPECT_EQ(cx, LargeSize());
    // Image 3 (icon code 0x1003, the device root) is the strip's first picture.
    EXPECT_EQ(Drawn(small, SHELL_ICON_DEVICE_ROOT - SHELL_ICON_FOLDER, 0, 0), RGB(255, 255, 255));
    // 0xFF0000FF in the strip is blue, which a COLORREF keeps in its high byte; RGB(0, 0, 255)
    // hides that difference in order.
    EXPECT_EQ(Drawn(small, SHELL_ICON_DEVICE_ROOT - SHELL_ICON_FOLDER, 5, 5), RGB(0, 0, 255));
    EXPECT_EQ(Drawn(small, 6, 5, 5), RGB(128, 128, 128));   // the strip's fourth picture

    // Loading again rebuilds the lists in place.
    LoadSkinFileIcons(nullptr, nullptr, RGB(255, 0, 255));
    EXPECT_EQ(GetShellImageList(TRUE), small);
    EXPECT_EQ(ImageList_GetImageCount(small), 7);
}

TEST_F(Startup, AMissingStripLeavesTheSystemImages) {
    WriteStrip("Program Files/Marovel/Skins/" + StripName(LargeSize()), LargeSize(), {0xFF0000FFu});
    LoadSkinFileIcons(nullptr, nullptr, RGB(255, 0, 255));
    // Each size is loaded on its own: the small list stays at its 3 system images while the large
    // one gains its single picture.
    EXPECT_EQ(ImageList_GetImageCount(GetShellImageList(TRUE)), 3);
    EXPECT_EQ(ImageList_GetImageCount(GetShellImageList(FALSE)), 4);
}

TEST_F(Startup, GivenBitmapsAreAppended) {
    // Two pictures side by side, which makes 3 + 2 images in the small list. No large bitmap is
    // given, so that list keeps its 3.
    std::vector<DWORD> pixels(static_cast<size_t>(SmallSize()) * SmallSize() * 2, 0x000000FFu);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), SmallSize() * 2, -SmallSize(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::copy(pixels.begin(), pixels.end(), static_cast<DWORD*>(bits));
    LoadSkinFileIcons(bitmap, nullptr, RGB(255, 0, 255));
    EXPECT_EQ(ImageList_GetImageCount(GetShellImageList(TRUE)), 5);
    EXPECT_EQ(ImageList_GetImageCount(GetShellImageList(FALSE)), 3);
    // The images were copied into the list, and the bitmap still belongs to the caller.
    DeleteObject(bitmap);
}

TEST_F(Startup, SkinFolderBesideTheProgramComesFirst) {
    WCHAR folder[MAX_PATH];
    EXPECT_FALSE(FindSkinFolder(folder, MAX_PATH));
    LoadSkinFileIcons(nullptr, nullptr, RGB(255, 0, 255));
    // With neither a bitmap nor a skin folder not even the system images are loaded, so there is
    // no list at all.
    EXPECT_EQ(GetShellImageList(TRUE), nullptr);   // nothing found, nothing loaded

    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\Apps\\Zuvex Explorer", u"InstallDir",
                               u"\\Program Files\\Explorer"));
    ASSERT_TRUE(FindSkinFolder(folder, MAX_PATH));
    // The folder comes from InstallDir with "\Skins\" added, and the result ends in a backslash so
    // that a file name can follow directly.
    EXPECT_EQ(std::u16string(folder), u"\\Program Files\\Explorer\\Skins\\");
    MakeFolder("Program Files/Marovel/Skins");
    // The registry value is still there, but the folder beside the program now exists and wins.
    ASSERT_TRUE(FindSkinFolder(folder, MAX_PATH));
    EXPECT_EQ(std::u16string(folder), u"\\Program Files\\Marovel\\Skins\\");
    // The path has 29 characters and needs 30 places with its terminator; a buffer of 10 makes the
    // call fail.
    EXPECT_FALSE(FindSkinFolder(folder, 10));
}

}  // namespace
