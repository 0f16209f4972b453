#pragma once
// The photo browser as a person uses it: the real program (MarovelMain, as
// the deliverable runs it) on a thread of its own, on the headless screen of
// the size the test is run at, driven only through the window system's input
// (taps, drags, keys and typed characters, as the presenters deliver them),
// and read back from what the screen shows and what the files hold.
//
// Where a person looks for a button, the test asks the program's element
// tree on its own thread where the element of that name is drawn (its
// rectangle and whether it is shown), and taps there. Each test leaves the
// last frame it saw as a PNG in the build tree (flow-screens/), for a person
// to look at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browser/AppFrame.h"
#include "browser/ProgramEntry.h"
#include "base/Stream.h"
#include "browser/testing/BrowserDevice.h"
#include "gui/ButtonElement.h"
#include "gui/Element.h"
#include "gui/ElementScroller.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/ListControl.h"
#include "gui/PopupMenu.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ScalerWorkspace.h"
#include "library/ItemCollection.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PngImage.h"
#include "platform/utf.h"
#include "platform/wstring.h"
#include "platform/windows.h"

struct FlowScreen {
    int width;
    int height;
};

inline std::string FlowScreenName(const ::testing::TestParamInfo<FlowScreen>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// Where an element of the program is drawn, as a person sees it.
struct ShownElement {
    bool shown = false;     // visible, on the active page, not covered by a dialog
    RECT rect{0, 0, 0, 0};  // screen coordinates
    POINT Centre() const { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }
};

class UserFlow : public BrowserDevice, public ::testing::WithParamInterface<FlowScreen> {
protected:
    void SetUp() override {
        BrowserDevice::SetUp();
        InstallProgram();
        platform::SetScreenSize(GetParam().width, GetParam().height);
    }
    void TearDown() override {
        if (m_program.joinable()) {
            SaveLastFrame();
            Quit();
        }
        BrowserDevice::TearDown();
    }

    // ---- Pictures ------------------------------------------------------------

    struct Picture {
        std::u16string path;    // device path
        int width;
        int height;
        uint32_t colour;        // 0xRRGGBB, the whole picture
    };
    // Writes solid-coloured JPEGs (before the program starts: the imaging
    // engine is started for them and shut down again).
    void MakePictures(const std::vector<Picture>& pictures) {
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        ASSERT_TRUE(RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats,
                                              reinterpret_cast<UINT_PTR>(allocator)));
        for (const Picture& p : pictures) {
            ImageSurface s;
            ASSERT_TRUE(s.Create(p.width, p.height, 24, nullptr, 0, nullptr, FALSE));
            BitmapDescriptor* b = s.GetBitmap();
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    BYTE* px = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                    px[0] = static_cast<BYTE>(p.colour);
                    px[1] = static_cast<BYTE>(p.colour >> 8);
                    px[2] = static_cast<BYTE>(p.colour >> 16);
                }
            std::filesystem::create_directories(std::filesystem::path(Host(p.path.c_str())).parent_path());
            Stream* stream = nullptr;
            ASSERT_EQ(OpenStream(&stream, p.path.c_str(), FALSE, 0), 0);
            ASSERT_EQ(s.Save(stream, u"x.jpg", nullptr, 92), 0u);
            ReleaseStream(stream);
        }
        DestroyDefaultAllocator();
        DestroyImageFormatRegistry();
        FreeScalerWorkspaces();
        ShutdownImaging();
    }
    // The pixels (0xRRGGBB, row by row) of a picture file, read after the
    // program has ended (the imaging engine is started for it and shut down
    // again); empty when it cannot be read.
    struct PictureFile {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
        uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    };
    PictureFile ReadPicture(const WCHAR* path) {
        PictureFile out;
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        EXPECT_TRUE(RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats,
                                              reinterpret_cast<UINT_PTR>(allocator)));
        {
            ImageSurface s, rgb;
            if (s.LoadFromFile(path, nullptr) == 0 &&
                s.CreateScaledRotated(&rgb, 1.0, 0, nullptr, nullptr, 32, nullptr, nullptr) == 0 && rgb.HasBitmap()) {
                const BitmapDescriptor* b = rgb.GetBitmap();
                out.width = rgb.GetWidth();
                out.height = rgb.GetHeight() < 0 ? -rgb.GetHeight() : rgb.GetHeight();
                for (int y = 0; y < out.height; ++y)
                    for (int x = 0; x < out.width; ++x) {
                        const BYTE* p = b->pixels + b->topRowOffset + y * b->stride + b->bytesPerPixel * x;
                        out.pixels.push_back(static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0]);
                    }
            }
        }
        DestroyDefaultAllocator();
        DestroyImageFormatRegistry();
        FreeScalerWorkspaces();
        ShutdownImaging();
        return out;
    }
    // Whether a screen colour is near 0xRRGGBB (JPEG and 16-bit screen).
    static bool Near(uint32_t screen, uint32_t rgb, int tolerance = 24) {
        const int r = static_cast<int>(screen & 0xFF), g = static_cast<int>((screen >> 8) & 0xFF),
                  b = static_cast<int>((screen >> 16) & 0xFF);
        return std::abs(r - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
               std::abs(g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
               std::abs(b - static_cast<int>(rgb & 0xFF)) <= tolerance;
    }
    // Waits until the screen shows colour at a point.
    bool WaitColourAt(POINT at, uint32_t rgb, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return platform::testing::Eventually([&] { return m_ended || Near(Screen().ColorAt(at.x, at.y), rgb); }, limit) &&
               !m_ended;
    }
    POINT Middle() const { return POINT{Width() / 2, Height() / 2}; }

    // ---- The program ---------------------------------------------------------

    // Starts the program with its command line and waits until its message
    // loop runs (its first page is built).
    void Start(const WCHAR* commandLine = nullptr) {
        ASSERT_FALSE(m_program.joinable());
        m_ended = false;
        m_probe = nullptr;
        std::u16string line = commandLine ? commandLine : u"";
        m_program = std::thread([this, line] {
            RegisterProbe();
            HWND probe = CreateWindowExW(0, kProbeClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
            m_probe = probe;
            m_result = MarovelMain(GetModuleHandleW(nullptr), line.empty() ? nullptr : line.c_str());
            m_probe = nullptr;
            DestroyWindow(probe);
            // What the run left in this thread's queue is no part of the next run.
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            }
            m_ended = true;
        });
        ASSERT_TRUE(platform::testing::Eventually(
            [&] { return m_ended || (m_probe && (m_frame = FindWindowW(AppFrame::kClassName, nullptr)) != nullptr); },
            std::chrono::seconds(60)))
            << "the program's window did not appear";
        ASSERT_FALSE(m_ended.load()) << "the program ended at once, result " << m_result;
        SendMessageW(m_frame, WM_NULL, 0, 0);   // answered once its loop runs
        Settle();
    }

    // Closes the program's window as the window system's close does, and
    // waits until the program has ended (its result).
    int Quit() {
        if (!m_program.joinable()) return m_result;
        if (!m_ended && m_frame && IsWindow(m_frame)) PostMessageW(m_frame, WM_CLOSE, 0, 0);
        return WaitForEnd();
    }
    int WaitForEnd() {
        if (!m_program.joinable()) return m_result;
        if (!platform::testing::Eventually([&] { return m_ended.load(); }, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the program did not end";
            std::fflush(nullptr);
            std::abort();   // its thread cannot be left running into the next test
        }
        m_program.join();
        return m_result;
    }
    bool Ended() const { return m_ended; }
    HWND Frame() const { return m_frame; }

    // Runs fn on the program's thread, between two of its messages (in its
    // main loop or a modal one), and waits for it.
    void OnGui(const std::function<void()>& fn) {
        HWND probe = m_probe;
        if (!probe || m_ended) return;
        SendMessageW(probe, kRunMessage, 0, reinterpret_cast<LPARAM>(&fn));
    }
    // Waits until the program has handled the input queued so far and
    // painted what it changed.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            std::atomic<bool> seen{false};
            HWND probe = m_probe;
            if (!probe || m_ended) return;
            PostMessageW(probe, kMarkMessage, 0, reinterpret_cast<LPARAM>(&seen));
            if (!platform::testing::Eventually([&] { return seen.load() || m_ended.load(); }, std::chrono::seconds(60)))
                ADD_FAILURE() << "the program stopped taking messages";
            OnGui([] { PaintAll(); });
        }
    }

    // ---- A person's input ----------------------------------------------------

    void Tap(POINT at) {
        platform::InjectPointer(platform::PointerAction::Down, at.x, at.y);
        platform::InjectPointer(platform::PointerAction::Up, at.x, at.y);
        Settle();
    }
    void Drag(POINT from, POINT to, int steps = 8) {
        platform::InjectPointer(platform::PointerAction::Down, from.x, from.y);
        for (int i = 1; i <= steps; ++i)
            platform::InjectPointer(platform::PointerAction::Move, from.x + (to.x - from.x) * i / steps,
                                    from.y + (to.y - from.y) * i / steps);
        platform::InjectPointer(platform::PointerAction::Up, to.x, to.y);
        Settle();
    }
    void Key(UINT virtualKey) {
        platform::InjectKey(virtualKey, true);
        platform::InjectKey(virtualKey, false);
        Settle();
    }
    // Characters as the keyboard's text input sends them.
    void Type(const std::u16string& text) {
        for (char16_t c : text) platform::InjectChar(c);
        Settle();
    }

    // Where the element of that layout name is drawn now (the first shown
    // one, searched from the active page down).
    ShownElement Find(const char* name) {
        ShownElement found;
        OnGui([&] { found = FindOnGui(name); });
        return found;
    }
    // Waits until the element is shown.
    ShownElement WaitShown(const char* name, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        ShownElement found;
        platform::testing::Eventually([&] { return (found = Find(name)).shown || m_ended; }, limit);
        return found;
    }
    // Taps the element in the middle, in one step with seeing it: the tap is
    // queued on the program's thread while the element is known to be there
    // (no timer of the program can hide it in between). False when not shown.
    bool TapElement(const char* name) {
        bool tapped = false;
        OnGui([&] {
            const ShownElement e = FindOnGui(name);
            if (!e.shown) return;
            const POINT at = e.Centre();
            platform::InjectPointer(platform::PointerAction::Down, at.x, at.y);
            platform::InjectPointer(platform::PointerAction::Up, at.x, at.y);
            tapped = true;
        });
        Settle();
        return tapped;
    }
    // Waits for the element, then taps it.
    bool WaitAndTap(const char* name) {
        if (!WaitShown(name).shown) {
            ADD_FAILURE() << "\"" << name << "\" is not shown";
            return false;
        }
        return TapElement(name);
    }

    // A tab of the shown tab bar by its command.
    ShownElement FindTab(UINT commandId) {
        ShownElement found;
        OnGui([&] {
            HostWindow* host = Framework().GetCurrentHostWindow();
            Element* active = host ? host->GetActiveElement() : nullptr;
            TabBar* bar = active ? dynamic_cast<TabBar*>(FindShownOfType(active, [](Element* e) {
                return dynamic_cast<TabBar*>(e) != nullptr;
            })) : nullptr;
            if (!bar) return;
            for (int i = 0; i < bar->GetTabCount(); ++i)
                if (bar->GetTab(i)->commandId == commandId) found = OnScreen(host, bar->GetTab(i)->rect);
        });
        return found;
    }
    // A row of the open popup menu by its text.
    ShownElement FindMenuItem(const std::u16string& text) {
        ShownElement found;
        OnGui([&] {
            HostWindow* host = Framework().GetCurrentHostWindow();
            auto* menu = host ? dynamic_cast<PopupMenu*>(host->GetActiveElement()) : nullptr;
            if (!menu || !menu->GetPage()) return;
            for (int i = 0; i < menu->GetPage()->GetCount(); ++i) {
                RECT r;
                if (text == menu->GetPage()->GetItem(i)->text && menu->GetItemRect(i, &r)) found = OnScreen(host, r);
            }
        });
        return found;
    }
    // A row of the shown list (the first list of the active page), when it
    // is in view.
    ShownElement FindListRow(int row) {
        ShownElement found;
        OnGui([&] {
            HostWindow* host = Framework().GetCurrentHostWindow();
            Element* active = host ? host->GetActiveElement() : nullptr;
            auto* list = active ? dynamic_cast<ListControl*>(FindShownOfType(active, [](Element* e) {
                return dynamic_cast<ListControl*>(e) != nullptr;
            })) : nullptr;
            RECT r;
            if (list && list->GetVisibleItemRect(row, ListControl::kWhole, 1, &r)) found = OnScreen(host, r);
        });
        return found;
    }
    // Waits for what find finds, then taps its middle (found and tapped on
    // the program's thread in one step, as TapElement).
    bool WaitAndTapFound(const std::function<ShownElement()>& find, const char* what) {
        if (!platform::testing::Eventually([&] { return find().shown || m_ended; }, std::chrono::seconds(30)) ||
            m_ended) {
            ADD_FAILURE() << what << " is not shown";
            return false;
        }
        const ShownElement e = find();
        if (!e.shown) return false;
        Tap(e.Centre());
        return true;
    }
    bool TapTab(UINT commandId) {
        return WaitAndTapFound([&] { return FindTab(commandId); }, ("tab " + std::to_string(commandId)).c_str());
    }
    bool TapMenuItem(const std::u16string& text) {
        return WaitAndTapFound([&] { return FindMenuItem(text); }, ("menu row " + platform::ToUtf8(text)).c_str());
    }
    bool TapListRow(int row) {
        return WaitAndTapFound([&] { return FindListRow(row); }, ("list row " + std::to_string(row)).c_str());
    }

    // The layout name of the page (dialog, menu) that is in front now.
    std::string ActivePage() {
        std::string name;
        OnGui([&] {
            HostWindow* host = Framework().GetCurrentHostWindow();
            Element* active = host ? host->GetActiveElement() : nullptr;
            if (active && active->GetLayoutNode() && active->GetLayoutNode()->name) name = active->GetLayoutNode()->name;
            else if (active) name = "?";
        });
        return name;
    }
    bool WaitPage(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return platform::testing::Eventually([&] { return m_ended || ActivePage() == name; }, limit) && !m_ended;
    }

    // The texts the active page shows (its visible labels, in tree order).
    std::vector<std::u16string> ShownTexts() {
        std::vector<std::u16string> texts;
        OnGui([&] {
            HostWindow* host = Framework().GetCurrentHostWindow();
            if (Element* active = host ? host->GetActiveElement() : nullptr) CollectTexts(active, &texts);
        });
        return texts;
    }
    bool ShowsText(const std::u16string& text) {
        for (const std::u16string& t : ShownTexts())
            if (t.find(text) != std::u16string::npos) return true;
        return false;
    }
    // Waits until the active page shows a label containing text.
    bool WaitText(const std::u16string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return platform::testing::Eventually([&] { return ShowsText(text); }, limit);
    }

    // ---- The screen ----------------------------------------------------------

    // The screen as it is now, painted up to date.
    platform::testing::PngImage Screen() {
        platform::testing::PngImage image;
        const std::string path = ::testing::TempDir() + "flow-screen-" + std::to_string(::getpid()) + ".png";
        bool saved = false;
        OnGui([&] {
            PaintAll();
            saved = platform::SaveScreenPng(path.c_str());
        });
        if (!saved) saved = platform::SaveScreenPng(path.c_str());   // the program has ended
        EXPECT_TRUE(saved && platform::testing::ReadPng(path, &image));
        std::remove(path.c_str());
        return image;
    }
    // Saves the screen in the build tree under the test's name (and a
    // suffix), for a person to look at.
    void SaveFrame(const std::string& suffix = "") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix;
        for (char& c : name)
            if (c == '/') c = '_';
        const std::string folder = std::string(SUITE_BINARY_DIR) + "/flow-screens";
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + name + ".png";
        bool saved = false;
        OnGui([&] {
            PaintAll();
            saved = platform::SaveScreenPng(path.c_str());
        });
        if (!saved) platform::SaveScreenPng(path.c_str());
    }
    void SaveLastFrame() { SaveFrame(); }

    // How many pixels of the rectangle (screen coordinates) differ from
    // its most common colour: 0 for an empty, flat area.
    static int InkIn(const platform::testing::PngImage& s, const RECT& r) {
        std::vector<std::pair<uint32_t, int>> counts;
        int total = 0;
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(s.height, r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(s.width, r.right); ++x) {
                const uint32_t c = s.ColorAt(x, y);
                ++total;
                bool known = false;
                for (auto& [colour, n] : counts)
                    if (colour == c) {
                        ++n;
                        known = true;
                        break;
                    }
                if (!known && counts.size() < 4096) counts.push_back({c, 1});
            }
        int most = 0;
        for (auto& [colour, n] : counts) most = std::max(most, n);
        return total - most;
    }

    int Width() const { return GetParam().width; }
    int Height() const { return GetParam().height; }

private:
    static constexpr UINT kRunMessage = WM_APP + 0x3F0;
    static constexpr UINT kMarkMessage = WM_APP + 0x3F1;
    static constexpr const WCHAR* kProbeClass = u"UserFlowProbe";

    static LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kRunMessage) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 1;
        }
        if (message == kMarkMessage) {
            reinterpret_cast<std::atomic<bool>*>(lParam)->store(true);
            return 1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static void RegisterProbe() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ProbeProc;
        wc.lpszClassName = kProbeClass;
        RegisterClassW(&wc);   // a second registration (the next test) fails harmlessly
    }
    static void PaintAll() {
        platform::PaintPendingWindows();
    }

    static ShownElement FindOnGui(const char* name) {
        ShownElement found;
        HostWindow* host = Framework().GetCurrentHostWindow();
        Element* active = host ? host->GetActiveElement() : nullptr;
        if (!active) return found;
        Element* e = FindShownIn(active, name);
        if (!e) return found;
        RECT r = e->GetRect();
        // Children of a scrolled element are drawn where its scroller moved them.
        for (Element* p = e->GetParent(); p; p = p->GetParent())
            if (ElementScroller* s = p->GetScroller()) {
                const POINT at = s->GetPosition();
                OffsetRect(&r, -at.x, -at.y);
            }
        POINT origin{0, 0};
        ClientToScreen(host->GetHandle(), &origin);
        OffsetRect(&r, origin.x, origin.y);
        found.shown = r.right > r.left && r.bottom > r.top;
        found.rect = r;
        return found;
    }
    static ShownElement OnScreen(HostWindow* host, RECT r) {
        POINT origin{0, 0};
        ClientToScreen(host->GetHandle(), &origin);
        OffsetRect(&r, origin.x, origin.y);
        ShownElement e;
        e.shown = r.right > r.left && r.bottom > r.top;
        e.rect = r;
        return e;
    }
    template <class Pred>
    static Element* FindShownOfType(Element* e, Pred pred) {
        if (!e->IsVisible()) return nullptr;
        if (pred(e)) return e;
        for (int i = 0; i < e->GetChildCount(); ++i)
            if (Element* c = e->GetChild(i))
                if (Element* hit = FindShownOfType(c, pred)) return hit;
        return nullptr;
    }
    static Element* FindShownIn(Element* e, const char* name) {
        if (!e->IsVisible()) return nullptr;
        if (e->GetLayoutNode() && e->GetLayoutNode()->name && std::strcmp(e->GetLayoutNode()->name, name) == 0)
            return e;
        for (int i = 0; i < e->GetChildCount(); ++i)
            if (Element* c = e->GetChild(i))
                if (Element* hit = FindShownIn(c, name)) return hit;
        return nullptr;
    }
    static void CollectTexts(Element* e, std::vector<std::u16string>* out) {
        if (!e->IsVisible()) return;
        if (auto* t = dynamic_cast<TextElement*>(e); t && t->GetText() && *t->GetText()) out->push_back(t->GetText());
        for (int i = 0; i < e->GetChildCount(); ++i)
            if (Element* c = e->GetChild(i)) CollectTexts(c, out);
    }

    std::thread m_program;
    std::atomic<bool> m_ended{false};
    std::atomic<HWND> m_probe{nullptr};
    HWND m_frame = nullptr;
    int m_result = 0;
};

#define USER_FLOW_SCREENS ::testing::Values(FlowScreen{480, 640}, FlowScreen{240, 320}), FlowScreenName
