/*
 * Runs a demonstration page: Start loads a skin, builds a frame and an element tree from the
 * skin's layout, binds them together and fills in the label texts. The factory given to the skin
 * picks the label class for a layout node. Row commands then arrive in DemoFrame::OnCommand, which
 * logs them and rewrites the status line, while timer messages advance the clock label. Stop takes
 * everything down again, and the destructor calls it, so a Start that fails halfway is cleaned up
 * too.
 */
#include "gui/demo/DemoProgram.h"

#include <cstring>

#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace guidemo {

namespace {

constexpr COLORREF kFocusFrame = RGB(0x3A, 0x6D, 0xB5);

BindingEntry g_bindings[] = {
    {2073, "Close", MainFrame::kCloseCommand, 0, 0, nullptr},
    {2073, "First", kFirst, 0, 0, nullptr},
    {2073, "Second", kSecond, 0, 0, nullptr},
    {2073, "Third", kThird, 0, 0, nullptr},
    {2073, "Clock", kClock, 0, 0, nullptr},
    {2073, "StatusText", kStatus, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

const WCHAR* RowName(WORD id) {
    switch (id) {
    case kFirst: return u"Photos";
    case kSecond: return u"Albums";
    case kThird: return u"Settings";
    default: return u"?";
    }
}

}  // namespace

void DemoLabel::DrawContent(Canvas* canvas, const RECT* clip) {
    TextElement::DrawContent(canvas, clip);
    // Drawn after the base class so that the frame lies over the label's own content.
    if ((m_style & ELEMENT_FOCUSED) && canvas) canvas->DrawFrame(&m_rect, kFocusFrame, 2 * GetSystemMetrics(SM_CXBORDER));
}

LRESULT ClockLabel::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_TIMER || wParam != kClockTimer) return TextElement::OnMessage(message, wParam, lParam);
    // Counts timer messages, not elapsed time, so the clock falls behind when messages are late or
    // merged.
    ++m_ticks;
    WCHAR text[48];
    swprintf(text, 48, u"Clock: %d s", m_ticks);
    SetText(text);
    return 1;
}

Element* DemoFactory::CreateElement(UINT type, UINT, LayoutNode* node) {
    switch (type) {
    case 2048:
    case 2078: return new Element(nullptr, type, node);
    case 2073:
        // The name is checked for null before strcmp. Start finds the clock by a cast to
        // ClockLabel, so another name in the layout leaves the page without a running clock.
        if (node && node->name && std::strcmp(node->name, "Clock") == 0) return new ClockLabel(node, nullptr, type, nullptr);
        return new DemoLabel(node, nullptr, type, nullptr);
    default: return nullptr;
    }
}

BOOL DemoFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam), gesture = HIWORD(wParam);
    // The range test relies on the row ids being consecutive: 102 is handled here, while 110 goes
    // to the base class.
    if (id < kFirst || id > kThird) return MainFrame::OnCommand(wParam, lParam);
    commands.emplace_back(id, gesture);
    if (status) {
        WCHAR text[64];
        swprintf(text, 64, u"%s: %s", RowName(id), gesture == COMMAND_DOUBLE_TAP ? u"double tap" : u"tap");
        status->SetText(text);
    }
    return 1;
}

void DemoFrame::Layout(DWORD flags) {
    ++layouts;
    lastLayoutFlags = flags;
    MainFrame::Layout(flags);
}

DemoProgram::~DemoProgram() { Stop(); }

TextElement* DemoProgram::Row(WORD id) const {
    return m_page ? dynamic_cast<TextElement*>(m_page->FindById(id)) : nullptr;
}

BOOL DemoProgram::Start() {
    m_skin = new Skin;
    // A screen 240 wide loads "Demo"; one exactly 480 wide already loads "Demo.VGA".
    const WCHAR* name = GetSystemMetrics(SM_CXSCREEN) < 480 ? u"Demo" : u"Demo.VGA";
    if (!m_skin->Load(name, &m_factory)) return 0;
    LayoutNode* node = FindSkinLayout(m_skin, "DemoPage");
    if (!node) return 0;
    m_frame = new DemoFrame;
    m_page = new Element(nullptr, 0, node);
    // The frame is made first, the tree is attached with the bindings in force.
    if (!m_frame->Create(nullptr, u"GuiDemo", nullptr, nullptr, 0, TRUE, TRUE)) return 0;
    m_page->AttachToHost(m_frame, nullptr, node, g_bindings, 1);
    m_body = m_page->FindByName("Body", 2048, 1);
    if (m_body) m_body->SetFocus();
    m_frame->status = dynamic_cast<TextElement*>(m_page->FindById(kStatus));
    m_clock = dynamic_cast<ClockLabel*>(m_page->FindById(kClock));
    if (auto* title = dynamic_cast<TextElement*>(m_page->FindByName("Title", 2073, 1))) title->SetText(u"GUI demonstration");
    if (auto* close = dynamic_cast<TextElement*>(m_page->FindById(MainFrame::kCloseCommand))) close->SetText(u"X");
    for (WORD id : {kFirst, kSecond, kThird})
        if (TextElement* row = Row(id)) row->SetText(RowName(id));
    if (m_frame->status) m_frame->status->SetText(u"Tap a row; arrows move the focus");
    if (m_clock) {
        m_clock->SetText(u"Clock: 0 s");
        m_clock->SetTimer(kClockTimer, kClockInterval);
    }
    return 1;
}

// The window goes first, while the page and frame its messages may reach still exist; the skin
// goes last because the page was built on its layout node. Nulling the pointers lets a second call
// pass without effect.
void DemoProgram::Stop() {
    if (m_frame && m_frame->GetHandle()) DestroyWindow(m_frame->GetHandle());
    delete m_page;
    m_page = nullptr;
    m_body = nullptr;
    m_clock = nullptr;
    delete m_frame;
    m_frame = nullptr;
    delete m_skin;
    m_skin = nullptr;
}

}  // namespace guidemo
