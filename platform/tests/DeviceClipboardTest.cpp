// One clipboard for the device: text and bitmaps put there by one program
// are pasted in another (real processes, platform/peers/window_peer), one
// program has it open at a time, and a damaged clipboard file reads as an
// empty clipboard. Also the messages whose data the window link carries for
// the task list and the shell: WM_GETICON and WM_SETTINGCHANGE.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/memory.h"
#include "platform/runtime.h"
#include "platform/src/ClipboardFile.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/PeerProcess.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

using platform::testing::Word;

// A second real process on the device with the given root. Tests pass their own m_root, so that
// both programs meet at the same clipboard and window table.
class Peer : public platform::testing::PeerProcess {
public:
    explicit Peer(const std::string& root)
        : PeerProcess(root, std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer") {}
};

class DeviceClipboard : public DeviceTest {
protected:
    // The reset follows the base set-up because the clipboard is a file in the device's runtime
    // directory, which belongs to the root chosen there. TearDown goes in the reverse order for
    // the same reason.
    void SetUp() override {
        DeviceTest::SetUp();
        platform::ResetClipboard();
    }
    void TearDown() override {
        platform::ResetClipboard();
        DeviceTest::TearDown();
    }
    // Gives "(nothing)" when there is no text, so that a missing text and an empty one look
    // different in a failed check. Text is read into a buffer of 256 characters.
    static std::u16string Pasted() {
        WCHAR text[256] = {};
        return platform::GetClipboardText(text, 256) ? std::u16string(text) : u"(nothing)";
    }
};

TEST_F(DeviceClipboard, TextCopiedInOneProgramIsPastedInAnotherBothWays) {
    Peer peer(m_root);
    // The number in the answer tells whether the peer could copy: 1 here, 0 when the clipboard is
    // refused to it, as in the test of one program at a time.
    EXPECT_EQ(peer.Ask("clip from the peer", "clipped"), "clipped 1");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(Pasted(), u"from the peer");
    ASSERT_TRUE(platform::SetClipboardText(u"from the test \u00e9"));
    // The accented letter leaves here as one UTF-16 unit and comes back in the peer's line as two
    // UTF-8 bytes.
    EXPECT_EQ(peer.Ask("paste", "pasted"), "pasted from the test \xc3\xa9");
    // A second copy replaces the first for every program.
    EXPECT_EQ(peer.Ask("clip second", "clipped"), "clipped 1");
    EXPECT_EQ(Pasted(), u"second");
}

TEST_F(DeviceClipboard, ABitmapCopiedInOneProgramIsPastedInAnother) {
    Peer peer(m_root);
    EXPECT_EQ(peer.Ask("clipbitmap 30 20 ff8000", "clipped"), "clipped 1");
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The handle stays the clipboard's: the test reads it while the clipboard is open and does not
    // delete it.
    auto bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 30);
    // A bitmap stored top-down may report a negative height, so only the size of the number is
    // compared.
    EXPECT_EQ(std::abs(bm.bmHeight), 20);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Reads the last pixel of the 30 x 20 picture, which would be wrong if the end of the pixel
    // data were lost. The margin of 8 below leaves room for formats with fewer than eight bits a
    // channel.
    const COLORREF c = GetPixel(memory, 29, 19);
    SelectObject(memory, old);
    DeleteDC(memory);
    EXPECT_NEAR(GetRValue(c), 255, 8);
    EXPECT_NEAR(GetGValue(c), 128, 8);
    EXPECT_NEAR(GetBValue(c), 0, 8);
    CloseClipboard();
    // And back: the test's copy of it goes to the peer.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HBITMAP mine = CreateCompatibleBitmap(nullptr, 8, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, mine);
    RECT all{0, 0, 8, 4};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &all, blue);
    DeleteObject(blue);
    // The bitmap must be out of the device context before it is handed over; from SetClipboardData
    // on it belongs to the clipboard, so the test does not delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Takes the peer's picture away first, so that the peer can paste back only the new one.
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_BITMAP, mine), nullptr);
    CloseClipboard();
    EXPECT_EQ(peer.Ask("bitmap", "bitmap"), "bitmap 8 4 0000ff");
}

TEST_F(DeviceClipboard, OneProgramHasItOpenAtATime) {
    Peer peer(m_root);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The clipboard is still open here, so the peer's copy fails. The same request succeeds once
    // CloseClipboard has run.
    EXPECT_EQ(peer.Ask("clip refused", "clipped"), "clipped 0");
    CloseClipboard();
    EXPECT_EQ(peer.Ask("clip taken", "clipped"), "clipped 1");
    EXPECT_EQ(Pasted(), u"taken");
}

TEST_F(DeviceClipboard, ADamagedClipboardFileIsAnEmptyClipboard) {
    ASSERT_TRUE(platform::SetClipboardText(u"kept"));
    Peer peer(m_root);
    // Cut short, or lying about its lengths: nothing is pasted, nothing crashes.
    std::string whole;
    {
        std::ifstream in(platform::DeviceRuntimeDirectory() + "/clipboard", std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 24u);
    std::string lying = whole;
    lying[28] = '\x7f';   // the first item's length
    // Each damage is tried twice: given straight to the parser, and written to the real file for
    // the peer to paste, where "-" means nothing was found. The temporary stream closes at the end
    // of its statement, so the peer sees the whole damaged file.
    for (const std::string& bad : {whole.substr(0, whole.size() - 3), lying}) {
        platform::ClipboardFile file;
        EXPECT_FALSE(platform::ClipboardFile::Read(bad, &file));
        std::ofstream(platform::DeviceRuntimeDirectory() + "/clipboard", std::ios::binary | std::ios::trunc) << bad;
        EXPECT_EQ(peer.Ask("paste", "pasted"), "pasted -");
    }
}

TEST(ClipboardFileTest, WritesAndReadsItsItemsAndRefusesBadOnes) {
    platform::ClipboardFile file;
    // Needs more than 32 bits: cut to 32, it would come back as 0x23456789.
    file.generation = 0x123456789;
    platform::ClipboardItem text;
    text.format = CF_UNICODETEXT;
    // "hi" and its terminator in UTF-16, low byte first. The explicit length of 6 keeps the zeros,
    // at the first of which a plain C string would end.
    text.bytes = std::string("h\0i\0\0\0", 6);
    platform::ClipboardItem picture;
    picture.format = CF_BITMAP;
    picture.bitmap = true;
    picture.width = 2;
    picture.height = 1;
    // Two pixels by one at four bytes each make 8 bytes.
    picture.bytes = std::string(8, '\x11');
    file.items = {text, picture};
    const std::string bytes = file.Write();
    platform::ClipboardFile back;
    ASSERT_TRUE(platform::ClipboardFile::Read(bytes, &back));
    EXPECT_EQ(back.generation, file.generation);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].bytes, text.bytes);
    EXPECT_TRUE(back.items[1].bitmap);
    EXPECT_EQ(back.items[1].width, 2);
    EXPECT_EQ(back.items[1].bytes, picture.bytes);
    // Refused: another magic, a bitmap whose pixels do not match its size,
    // the same format twice, bytes after the last item.
    std::string magic = bytes;
    magic[0] = 'X';
    platform::ClipboardFile twice = file;
    twice.items = {text, text};
    platform::ClipboardFile wrongSize = file;
    // Three pixels would need 12 bytes where only 8 follow. Write encodes the mismatch as it
    // stands; Read has to notice it.
    wrongSize.items[1].width = 3;
    for (const std::string& bad : {magic, twice.Write(), wrongSize.Write(), bytes + "x"}) {
        platform::ClipboardFile out;
        EXPECT_FALSE(platform::ClipboardFile::Read(bad, &out));
    }
}

class DataMessages : public DeviceTest {};

TEST_F(DataMessages, AnotherProgramsIconArrivesAsAnIconOfOurOwn) {
    Peer peer(m_root);
    // The second word of the answer is the window's handle in hexadecimal, usable here because
    // handles are device-wide.
    const HWND window = reinterpret_cast<HWND>(std::strtoull(Word(peer.Ask("window Iconic Iconic", "window"), 1).c_str(), nullptr, 16));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);   // none yet
    peer.Ask("icon 00ff00", "icon");
    // The icon handle is this program's own, so its pixels can be read here and the test destroys
    // it at the end.
    auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(icon, nullptr);
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    ASSERT_TRUE(platform::GetIconPixels(icon, &width, &height, &pixels));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // Pixels are 0xAARRGGBB, so the top byte is the opacity: 0 in the corner, and 0xFF with full
    // green in the pixel beside it.
    EXPECT_EQ(pixels[0] >> 24, 0u);              // the transparent corner
    EXPECT_EQ(pixels[1], 0xFF00FF00u);
    DestroyIcon(icon);
}

TEST_F(DataMessages, SettingChangesCarryTheirRectangleOrTextAndPostsCarryNoPointer) {
    Peer peer(m_root);
    const HWND window = reinterpret_cast<HWND>(std::strtoull(Word(peer.Ask("window Setting Setting", "window"), 1).c_str(), nullptr, 16));
    RECT work{0, 26, 240, 294};
    // The pointer leads into this program's memory, so the four numbers themselves have to travel.
    // With 0x1a below, the same parameter carries text instead.
    SendMessageW(window, WM_SETTINGCHANGE, 0x2f, reinterpret_cast<LPARAM>(&work));
    EXPECT_EQ(peer.Await("setting"), "setting 2f 0 26 240 294");
    SendMessageW(window, WM_SETTINGCHANGE, 0x1a, reinterpret_cast<LPARAM>(u"intl"));
    EXPECT_EQ(peer.Await("setting"), "setting 1a intl");
    SendMessageW(window, WM_SETTINGCHANGE, 0xe0, 0);
    EXPECT_EQ(peer.Await("setting"), "setting e0 -");
    // Posted, a pointer of ours would mean nothing there: it arrives without.
    PostMessageW(window, WM_SETTINGCHANGE, 0x2f, reinterpret_cast<LPARAM>(&work));
    // The message still arrives with its wParam, and "-" shows that the pointer was dropped, just
    // as for the zero sent above.
    EXPECT_EQ(peer.Await("setting"), "setting 2f -");
}

}  // namespace
