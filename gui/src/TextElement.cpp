/*
 * Shows a text in the style of a skin entry, using the disabled colour when the element is
 * disabled, and draws its children afterwards. Short texts live in a buffer inside the element and
 * longer ones in allocated memory. The code here keeps m_text pointing at whichever of the two is
 * in use, so readers test its first character rather than test for null. SetText changes the text,
 * while DrawContent and FitHeight read it together with the entry id from TextEntry.
 */
#include "gui/TextElement.h"

#include "base/Allocator.h"
#include "base/NameHash.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/SkinEntry.h"
#include "platform/gdi.h"
#include "platform/wstring.h"

namespace {

Allocator* SkinAllocator() {
    Skin* skin = Framework().GetCurrentSkin();
    if (skin && skin->GetAllocator()) return skin->GetAllocator();
    return GetCurrentAllocator();
}

}  // namespace

TextElement::TextElement(LayoutNode* node, const RECT* rect, UINT commandId, const WCHAR* text)
    : Element(rect, commandId, node) {
    Init();
    if (text) SetText(text);
}

TextElement::~TextElement() { FreeText(); }

void TextElement::Init() {
    m_disabledColour = kDefaultDisabledColour;
    m_inline[0] = 0;
    m_text = m_inline;
    m_textEntryOverride = 0;
    m_nodeTextEntry = m_node ? m_node->textEntry : 0;
}

// Frees through the allocator that made the copy, since the current skin may have changed
// meanwhile. Afterwards m_text is valid again, but the inline buffer may hold an older text until
// the caller overwrites it.
void TextElement::FreeText() {
    if (m_text != m_inline && m_textAllocator) m_textAllocator->Free(m_text);
    m_text = m_inline;
    m_textAllocator = nullptr;
}

BOOL TextElement::SetText(const WCHAR* text) {
    if (text == m_text) return 1;
    if (text && wcscmp(text, m_text) == 0) return 1;
    if (!text && m_text[0] == 0) return 1;
    FreeText();
    const size_t length = text ? wcslen(text) : 0;
    BOOL stored = 1;
    if (length == 0) {
        m_inline[0] = 0;
    } else if (length < kInlineLength) {
        // A text of exactly kInlineLength characters goes to the allocator instead, because the
        // terminator needs a slot too.
        wcsncpy(m_inline, text, kInlineLength);
        m_inline[length] = 0;
    } else {
        Allocator* allocator = SkinAllocator();
        auto* copy = static_cast<WCHAR*>(allocator->Alloc((length + 1) * sizeof(WCHAR)));
        if (copy) {
            wcsncpy(copy, text, length + 1);
            copy[length] = 0;
            m_text = copy;
            m_textAllocator = allocator;
        } else {
            // The old text is already gone here, so a failed allocation leaves the element empty
            // and the caller gets 0.
            m_inline[0] = 0;
            stored = 0;
        }
    }
    Invalidate(nullptr);
    return stored;
}

void TextElement::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    m_nodeTextEntry = m_node ? m_node->textEntry : 0;
    if (LayoutNode* disabled = FindChildLayoutNode(m_node, "disabled", LAYOUT_COLOUR, 0, 4095))
        m_disabledColour = disabled->GetColour();
}

void TextElement::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    const int entryId = TextEntry();
    if (skin && canvas && entryId) {
        HDC dc = canvas->GetMemoryDC();
        SkinEntry entry = skin->GetEntry(entryId);
        const bool grey = (m_style & ELEMENT_DISABLED) && m_disabledColour != 0 && m_disabledColour != 0xFFFFFFFF &&
                          entry.GetKind() == SKIN_ENTRY_TEXT_STYLE;
        // DrawText is given the entry's id and no colour, so the disabled colour is written into
        // the entry for that one call and the old value is put back after it.
        const DWORD colour = entry.GetDword(8);
        if (grey) entry.SetDword(8, m_disabledColour);
        RECT rect = m_rect;
        if (dc) skin->DrawText(dc, entryId, m_text[0] ? m_text : nullptr, -1, &rect, DT_NOPREFIX);
        if (grey) entry.SetDword(8, colour);
    }
    DrawChildren(canvas, clip);
}

// Takes only the height from the text. A rectangle with top 10 and a text measured 48 high gets
// bottom 58, while left, top and right stay. With no window or DC to measure with, the rectangle
// is set as it was given or laid out.
void TextElement::FitHeight(const RECT* rect) {
    Skin* skin = Framework().GetCurrentSkin();
    const int entryId = TextEntry();
    if (!skin || !m_text[0] || !entryId) return;
    RECT r{0, 0, 0, 0};
    if (rect) {
        r = *rect;
    } else {
        RECT parent = m_parent ? m_parent->GetRect() : m_rect;
        if (!skin->ComputeRect(m_node, &r, &parent, Framework().GetOrientation())) r = m_rect;
    }
    if (m_host && m_host->GetHandle()) {
        HDC dc = ::GetWindowDC(m_host->GetHandle());
        if (dc) {
            RECT measured = r;
            skin->DrawText(dc, entryId, m_text, -1, &measured, DT_NOPREFIX | DT_CALCRECT);
            ::ReleaseDC(m_host->GetHandle(), dc);
            r.bottom = r.top + (measured.bottom - measured.top);
        }
    }
    SetRect(&r);
}
