// A second program of the device for the tests of the device-wide window
// layer. The device root comes from SUITE_DEVICE_ROOT. It reads commands
// from its input, one a line, runs them on its GUI thread and answers on its
// output, one line each; what its window receives is written there too:
//   window CLASS TITLE       makes a visible top-level window: "window HWND THREAD"
//   find CLASS|- TITLE|-     "found HWND"
//   post HWND MSG W L        "posted 1|0" (numbers in hexadecimal)
//   thread THREAD MSG W L    "posted 1|0"
//   copydata HWND TEXT       sends WM_COPYDATA (dwData 7) from our window: "answer RESULT"
//   echo                     from now on a WM_COPYDATA is first sent back to the window in its wParam
//   register NAME            "number N"
//   foreground HWND          SetForegroundWindow with the handle's low bit set: "foreground 1|0"
//   map NAME TEXT            a named read-write mapping holding the text's size and the text: "mapped ERROR"
//   unmap                    lets go of it: "unmapped"
//   paint CLASS X Y W H RGB  a visible pop-up window at that place filled with RGB (hexadecimal
//                            0xRRGGBB): "window HWND THREAD"
//   fill HWND RGB            fills it with another colour and draws it now: "filled"
//   capture                  copies the screen through GetDC(NULL): "captured WIDTH HEIGHT HASH"
//                            (FNV-1a of the RGB565 rows, top row first)
//   edit HWND                an edit control inside the window: "edit HWND"
//   hang HWND                posts WM_APP + 9 to the window (its thread then blocks): "hanging"
//   clip TEXT                puts the text on the clipboard: "clipped 1|0"
//   paste                    the clipboard's text: "pasted TEXT" ("pasted -" when none)
//   clipbitmap W H RGB       puts a bitmap of that size and colour there: "clipped 1|0"
//   bitmap                   the clipboard's bitmap: "bitmap W H RGB" (of its top-left pixel; "bitmap -" for none)
//   icon RGB                 from now on WM_GETICON answers a 16x16 icon of that colour: "icon"
//   quit                     ends with 0
// The window writes "got MSG W L" for messages from WM_APP on, "thread-got
// MSG W L" for such thread messages, "copydata DATA SIZE TEXT" (answering
// SIZE + 1), "activate STATE", "key MSG VK" for key and character messages
// "pen MSG X Y" for the stylus (button down, move, up; client coordinates)
// "close", and "setting W L T R B" or "setting W TEXT" for WM_SETTINGCHANGE
// (a rectangle for wParam 0x2f and 0xe0, "setting W -" without lParam);
// WM_APP + 9 blocks its thread for good.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <map>

#include "platform/clipboard.h"
#include "platform/copydata.h"
#include "platform/imagelist.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/filemapping.h"
#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kCommand = WM_APP + 100;
HWND g_window = nullptr;
bool g_echo = false;
HANDLE g_mapping = nullptr;
void* g_view = nullptr;
std::map<HWND, COLORREF> g_fills;
HICON g_icon = nullptr;

COLORREF FromRgb(uintptr_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Hex(uintptr_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

uintptr_t Num(const std::string& s) { return static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)); }
HWND Window(const std::string& s) { return reinterpret_cast<HWND>(Num(s)); }

LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (!copy) return 0;
        std::string text(static_cast<const char*>(copy->lpData), copy->cbData);
        if (g_echo && w) {
            COPYDATASTRUCT back{8, copy->cbData, copy->lpData};
            SendMessageW(reinterpret_cast<HWND>(w), WM_COPYDATA, reinterpret_cast<WPARAM>(h),
                         reinterpret_cast<LPARAM>(&back));
        }
        if (text.size() > 40) text = text.substr(0, 40);
        Say("copydata " + Hex(copy->dwData) + " " + Hex(copy->cbData) + " " + text);
        return static_cast<LRESULT>(copy->cbData) + 1;
    }
    if (m == WM_GETICON) return reinterpret_cast<LRESULT>(g_icon);
    if (m == WM_SETTINGCHANGE) {
        if (!l) {
            Say("setting " + Hex(w) + " -");
        } else if (w == 0x2f || w == 0xe0) {
            const auto* r = reinterpret_cast<const RECT*>(l);
            Say("setting " + Hex(w) + " " + std::to_string(r->left) + " " + std::to_string(r->top) + " " +
                std::to_string(r->right) + " " + std::to_string(r->bottom));
        } else {
            Say("setting " + Hex(w) + " " + platform::ToUtf8(reinterpret_cast<const WCHAR*>(l)));
        }
        return 0;
    }
    if (m == WM_APP + 9) {
        Say("blocking");
        for (;;) ::pause();
    }
    if (m >= WM_APP) {
        Say("got " + Hex(m) + " " + Hex(w) + " " + Hex(static_cast<uintptr_t>(l)));
        return 0;
    }
    if (m == WM_ACTIVATE) Say("activate " + Hex(LOWORD(w)));
    if (m == WM_LBUTTONDOWN || m == WM_MOUSEMOVE || m == WM_LBUTTONUP)
        Say("pen " + Hex(m) + " " + std::to_string(GET_X_LPARAM(l)) + " " + std::to_string(GET_Y_LPARAM(l)));
    if (m == WM_LBUTTONDOWN) SetCapture(h);
    if (m == WM_LBUTTONUP) ReleaseCapture();
    if (m == WM_PAINT && g_fills.count(h)) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH brush = CreateSolidBrush(g_fills[h]);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        return 0;
    }
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR) Say("key " + Hex(m) + " " + Hex(w));
    if (m == WM_CLOSE) {
        Say("close");
        DestroyWindow(h);
        return 0;
    }
    if (m == WM_DESTROY && h == g_window) PostQuitMessage(0);
    return DefWindowProcW(h, m, w, l);
}

void Run(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string a, b, c, d;
    if (command == "window") {
        in >> a;
        std::getline(in >> std::ws, b);
        const std::u16string cls = platform::FromUtf8(a), title = platform::FromUtf8(b);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PeerProc;
        wc.lpszClassName = cls.c_str();
        RegisterClassW(&wc);
        HWND made = CreateWindowExW(0, cls.c_str(), title.c_str(), WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                    nullptr, nullptr);
        if (!g_window) g_window = made;
        DWORD pid = 0;
        Say("window " + Hex(reinterpret_cast<uintptr_t>(made)) + " " + Hex(GetWindowThreadProcessId(made, &pid)));
    } else if (command == "paint") {
        int x = 0, y = 0, width = 0, height = 0;
        in >> a >> x >> y >> width >> height >> b;
        const std::u16string cls = platform::FromUtf8(a);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PeerProc;
        wc.lpszClassName = cls.c_str();
        RegisterClassW(&wc);
        HWND made = CreateWindowExW(0, cls.c_str(), cls.c_str(), WS_POPUP, x, y, width, height, nullptr, nullptr,
                                    nullptr, nullptr);
        g_fills[made] = FromRgb(Num(b));
        ShowWindow(made, SW_SHOW);
        UpdateWindow(made);
        if (!g_window) g_window = made;
        DWORD pid = 0;
        Say("window " + Hex(reinterpret_cast<uintptr_t>(made)) + " " + Hex(GetWindowThreadProcessId(made, &pid)));
    } else if (command == "fill") {
        in >> a >> b;
        g_fills[Window(a)] = FromRgb(Num(b));
        InvalidateRect(Window(a), nullptr, FALSE);
        UpdateWindow(Window(a));
        Say("filled");
    } else if (command == "capture") {
        HDC screen = GetDC(nullptr);
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = 16;
        info.header.biCompression = BI_BITFIELDS;
        info.masks[0] = 0xF800;
        info.masks[1] = 0x07E0;
        info.masks[2] = 0x001F;
        void* bits = nullptr;
        HBITMAP copy = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(memory, copy);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        uint64_t hash = 1469598103934665603ull;
        const size_t stride = (static_cast<size_t>(width) * 2 + 3) & ~static_cast<size_t>(3);
        for (int y = 0; y < height && bits; ++y) {
            const auto* row = static_cast<const unsigned char*>(bits) + static_cast<size_t>(y) * stride;
            for (int i = 0; i < width * 2; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
        }
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(copy);
        ReleaseDC(nullptr, screen);
        Say("captured " + std::to_string(width) + " " + std::to_string(height) + " " + Hex(hash));
    } else if (command == "edit") {
        in >> a;
        HWND made = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, Window(a), nullptr,
                                    nullptr, nullptr);
        Say("edit " + Hex(reinterpret_cast<uintptr_t>(made)));
    } else if (command == "hang") {
        in >> a;
        PostMessageW(Window(a), WM_APP + 9, 0, 0);
        Say("hanging");
    } else if (command == "find") {
        in >> a >> b;
        const std::u16string cls = platform::FromUtf8(a), title = platform::FromUtf8(b);
        HWND found = FindWindowW(a == "-" ? nullptr : cls.c_str(), b == "-" ? nullptr : title.c_str());
        Say("found " + Hex(reinterpret_cast<uintptr_t>(found)));
    } else if (command == "post" || command == "thread") {
        in >> a >> b >> c >> d;
        const BOOL ok = command == "post"
                            ? PostMessageW(Window(a), static_cast<UINT>(Num(b)), Num(c), static_cast<LPARAM>(Num(d)))
                            : PostThreadMessageW(static_cast<DWORD>(Num(a)), static_cast<UINT>(Num(b)), Num(c),
                                                 static_cast<LPARAM>(Num(d)));
        Say(std::string("posted ") + (ok ? "1" : "0"));
    } else if (command == "copydata") {
        in >> a;
        std::getline(in >> std::ws, b);
        COPYDATASTRUCT copy{7, static_cast<DWORD>(b.size()), b.data()};
        const LRESULT r = SendMessageW(Window(a), WM_COPYDATA, reinterpret_cast<WPARAM>(g_window),
                                       reinterpret_cast<LPARAM>(&copy));
        Say("answer " + Hex(static_cast<uintptr_t>(r)));
    } else if (command == "echo") {
        g_echo = true;
        Say("echo");
    } else if (command == "register") {
        std::getline(in >> std::ws, a);
        Say("number " + Hex(RegisterWindowMessageW(platform::FromUtf8(a).c_str())));
    } else if (command == "foreground") {
        in >> a;
        Say(std::string("foreground ") + (SetForegroundWindow(Window(Hex(Num(a) | 1))) ? "1" : "0"));
    } else if (command == "map") {
        in >> a;
        std::getline(in >> std::ws, b);
        g_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                       platform::FromUtf8(a).c_str());
        const DWORD error = GetLastError();
        g_view = g_mapping ? MapViewOfFile(g_mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
        if (g_view) {
            const uint32_t size = static_cast<uint32_t>(b.size());
            auto* bytes = static_cast<unsigned char*>(g_view);
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(size >> (8 * i));
            std::memcpy(bytes + 4, b.data(), b.size());
        }
        Say("mapped " + Hex(g_view ? error : 0xFFFFFFFF));
    } else if (command == "unmap") {
        if (g_view) UnmapViewOfFile(g_view);
        if (g_mapping) CloseHandle(g_mapping);
        g_view = g_mapping = nullptr;
        Say("unmapped");
    } else if (command == "clip") {
        std::getline(in >> std::ws, a);
        Say(std::string("clipped ") + (platform::SetClipboardText(platform::FromUtf8(a).c_str()) ? "1" : "0"));
    } else if (command == "paste") {
        WCHAR text[256] = {};
        Say(platform::GetClipboardText(text, 256) ? "pasted " + platform::ToUtf8(text) : std::string("pasted -"));
    } else if (command == "clipbitmap") {
        int width = 0, height = 0;
        in >> width >> height >> b;
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(memory, bitmap);
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(FromRgb(Num(b)));
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        bool ok = OpenClipboard(g_window) != FALSE;
        if (ok) {
            EmptyClipboard();
            ok = SetClipboardData(CF_BITMAP, bitmap) != nullptr;
            CloseClipboard();
        }
        if (!ok) DeleteObject(bitmap);
        Say(std::string("clipped ") + (ok ? "1" : "0"));
    } else if (command == "bitmap") {
        std::string answer = "bitmap -";
        if (OpenClipboard(g_window)) {
            if (HANDLE got = GetClipboardData(CF_BITMAP)) {
                BITMAP bm{};
                GetObjectW(got, sizeof bm, &bm);
                HDC memory = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(memory, got);
                const COLORREF c = GetPixel(memory, 0, 0);
                SelectObject(memory, old);
                DeleteDC(memory);
                char rgb[16];
                std::snprintf(rgb, sizeof rgb, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
                answer = "bitmap " + std::to_string(bm.bmWidth) + " " + std::to_string(bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight) + " " + rgb;
            }
            CloseClipboard();
        }
        Say(answer);
    } else if (command == "icon") {
        in >> a;
        const COLORREF c = FromRgb(Num(a));
        std::vector<DWORD> pixels(16 * 16, 0xFF000000u | (static_cast<DWORD>(GetRValue(c)) << 16) |
                                               (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c));
        pixels[0] = 0;   // one transparent corner
        g_icon = platform::CreateIconFromPixels(16, 16, pixels.data());
        Say("icon");
    } else if (command == "quit") {
        std::fflush(stdout);
        std::_Exit(0);
    } else {
        Say("unknown " + command);
    }
}

}  // namespace

int main() {
    const DWORD gui = GetCurrentThreadId();
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);   // the queue exists before commands come
    std::thread([gui] {
        char line[4096];
        while (std::fgets(line, sizeof line, stdin)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            PostThreadMessageW(gui, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(text)));
        }
        std::_Exit(0);   // the test has gone
    }).detach();
    Say("ready");
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (!m.hwnd && m.message == kCommand) {
            auto* text = reinterpret_cast<std::string*>(m.lParam);
            Run(*text);
            delete text;
            continue;
        }
        if (!m.hwnd && m.message >= WM_APP) {
            Say("thread-got " + Hex(m.message) + " " + Hex(m.wParam) + " " + Hex(static_cast<uintptr_t>(m.lParam)));
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
