/*
 * Edits a text's style block through a settings list with sub-pages for face, style bits and size,
 * and a choice for the orientation. The items and sub-pages are bound to integers inside
 * FontStylePage, not to the block. Each Fill first lets WriteChosen carry over the integers that
 * differ from their start values, then rebuilds the items from the block. The fonts, the sizes and
 * the start values are gathered once, by the first Fill. RunFontStyleDlg shows the page in a modal
 * dialog.
 */
#include "browser/FontStyleDlg.h"

#include <algorithm>
#include <new>

#include "base/ResourceStrings.h"
#include "gui/BindingEntry.h"
#include "browser/DrawingText.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "platform/fonts.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kFontName = 1553;
constexpr UINT kFontStyle = 1555;
constexpr UINT kFontSize = 1556;
constexpr UINT kBold = 1557;
constexpr UINT kItalic = 1558;
constexpr UINT kUnderline = 1559;
constexpr UINT kOrientation = 1564;
const UINT kOrientations[2] = {1560, 1561};
constexpr int kFaceLength = 32;

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
    auto* names = reinterpret_cast<std::vector<std::u16string>*>(data);
    // Only TrueType faces that have a name are listed.
    if (font && (type & TRUETYPE_FONTTYPE) && font->lfFaceName[0]) names->emplace_back(font->lfFaceName);
    // Enumeration goes on while the callback returns nonzero, so a skipped face must not return 0.
    return 1;
}

}  // namespace

// m_sizeIndex and m_startSize are positions in this table, and CollectFonts builds the visible
// texts in the same order.
const int FontStylePage::kSizes[kSizeCount] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

FontStylePage::FontStylePage(DrawingTextStyle* style) : m_style(style) {}

// The sub-pages were given pointers to this object's members, so the items go before those members
// are destroyed.
FontStylePage::~FontStylePage() { ClearItems(); }

// Needs a style block: Fill tests m_style before it calls this, and m_built keeps it from running
// twice.
void FontStylePage::CollectFonts() {
    HostWindow* host = Framework().GetCurrentHostWindow();
    HWND window = host ? host->GetHandle() : nullptr;
    // Without a host window there is no device context and the font list stays empty; Fill then
    // shows the face as plain text without a sub-page.
    HDC dc = window ? GetDC(window) : nullptr;
    if (dc) {
        EnumFontsW(dc, nullptr, &CollectFace, reinterpret_cast<LPARAM>(&m_fontNames));
        ReleaseDC(window, dc);
    }
    std::sort(m_fontNames.begin(), m_fontNames.end(),
              [](const std::u16string& a, const std::u16string& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    m_fontTexts.clear();
    // These are raw pointers into m_fontNames, so they are taken only after the enumeration and
    // the sort. Any later change to m_fontNames would leave them dangling.
    for (const std::u16string& name : m_fontNames) m_fontTexts.push_back(name.c_str());
    m_faceIndex = -1;
    for (size_t i = 0; i < m_fontNames.size(); ++i)
        if (_wcsicmp(m_fontNames[i].c_str(), m_style->faceName) == 0) {
            m_faceIndex = static_cast<int>(i);
            break;
        }
    m_sizeStrings.clear();
    m_sizeTexts.clear();
    m_sizeIndex = -1;
    for (int i = 0; i < kSizeCount; ++i) {
        WCHAR text[16];
        swprintf(text, 16, u"%dpx", kSizes[i]);
        m_sizeStrings.emplace_back(text);
        if (kSizes[i] == m_style->fontHeight && m_sizeIndex < 0) m_sizeIndex = i;
    }
    // A second loop is needed because a growing m_sizeStrings moves its strings, and with them the
    // characters that c_str() points to.
    for (const std::u16string& s : m_sizeStrings) m_sizeTexts.push_back(s.c_str());
    m_styleFlags = m_style->style;
    // Angles of 90 and 450 count as vertical, and others such as 270 show as horizontal. Such an
    // angle stays in the block as long as the orientation is not changed, because WriteChosen
    // compares with the start value.
    m_vertical = m_style->angle % 360 == 90 ? 1 : 0;
    m_startFace = m_faceIndex;
    m_startSize = m_sizeIndex;
    m_startStyle = m_styleFlags;
    m_startVertical = m_vertical;
    m_built = true;
}

void FontStylePage::WriteChosen() {
    // A face missing from the list starts as -1, so the block keeps its own name until a listed
    // one is picked.
    if (m_faceIndex != m_startFace && m_faceIndex >= 0 && m_faceIndex < static_cast<int>(m_fontNames.size()))
    {
        // wcsncpy adds no terminator to a name of 31 or more characters, so the last place is set
        // by hand.
        wcsncpy(m_style->faceName, m_fontNames[m_faceIndex].c_str(), kFaceLength - 1);
        m_style->faceName[kFaceLength - 1] = 0;
    }
    if (m_styleFlags != m_startStyle) m_style->style = static_cast<uint8_t>(m_styleFlags);
    if (m_sizeIndex != m_startSize && m_sizeIndex >= 0 && m_sizeIndex < kSizeCount)
        m_style->fontHeight = kSizes[m_sizeIndex];
    if (m_vertical != m_startVertical) m_style->angle = static_cast<uint16_t>(m_vertical ? 90 : 0);
}

int* FontStylePage::GetChoiceSlot(UINT itemId) {
    switch (itemId) {
    case kFontName: return &m_faceIndex;
    case kFontSize: return &m_sizeIndex;
    case kOrientation: return &m_vertical;
    default: return nullptr;
    }
}

void FontStylePage::FormatStyleNames(WCHAR* out, int capacity) const {
    if (!out || capacity < 1) return;
    std::u16string joined;
    // The order must match bits 0, 1 and 2 of m_styleFlags: a value of 5 gives the bold and the
    // underline names.
    static const UINT kNames[3] = {kBold, kItalic, kUnderline};
    for (int bit = 0; bit < 3; ++bit) {
        if (!(m_styleFlags & (1 << bit))) continue;
        WCHAR name[64] = {};
        LoadResString(kNames[bit], name, 64, nullptr);
        if (!joined.empty()) joined += u", ";
        joined += name;
    }
    // One place is kept for the terminator, which copy does not write: a capacity of 128 leaves
    // 127 characters, and longer text is cut.
    const size_t n = std::min(joined.size(), static_cast<size_t>(capacity - 1));
    joined.copy(out, n);
    out[n] = 0;
}

// The order matters: CollectFonts must record the start values before WriteChosen compares with
// them, and WriteChosen must run before the items show the block's values.
void FontStylePage::Fill() {
    ClearItems();
    if (!m_style) return;
    if (!m_built) CollectFonts();
    WriteChosen();

    // The face: the listed name once chosen, else the block's own.
    const int fonts = static_cast<int>(m_fontNames.size());
    if (fonts > 0) {
        ChoicePage* faces = new (std::nothrow) ChoicePage(m_fontTexts.data(), fonts, &m_faceIndex);
        // A sub-page that could not be added still belongs to this method, hence the delete; the
        // same holds for the two pages below.
        if (faces && !AddTextItem(kFontName, m_style->faceName, ITEM_SUBPAGE, faces, 0, -1)) delete faces;
    } else {
        AddTextItem(kFontName, m_style->faceName, 0, nullptr, 0, -1);
    }

    WCHAR names[128];
    FormatStyleNames(names, 128);
    FontStyleFlagsPage* flags = new (std::nothrow) FontStyleFlagsPage(&m_styleFlags);
    if (flags && !AddTextItem(kFontStyle, names, ITEM_SUBPAGE, flags, 0, -1)) delete flags;

    WCHAR size[16];
    // The text comes from the block, not from the table, so a height of 13 shows as "13px"
    // although m_sizeIndex is -1.
    swprintf(size, 16, u"%dpx", m_style->fontHeight);
    ChoicePage* sizes = new (std::nothrow) ChoicePage(m_sizeTexts.data(), kSizeCount, &m_sizeIndex);
    if (sizes && !AddTextItem(kFontSize, size, ITEM_SUBPAGE, sizes, 0, -1)) delete sizes;

    AddChoiceItem(kOrientation, kOrientations, nullptr, 2, &m_vertical, 0, kOrientations[m_vertical ? 1 : 0], -1);
    if (m_list) m_list->ReloadPage(nullptr);
}

void FontStyleFlagsPage::Fill() {
    // The checks are bound to the int itself, so they are added once and a later Fill only reloads
    // the page.
    if (m_items.empty() && m_styleFlags) {
        constexpr DWORD kCheck = ITEM_CHECKBOX | ITEM_CHECK_BOUND;
        AddItem(kBold, 0, kCheck, m_styleFlags, kTextBold, -1);
        AddItem(kItalic, 0, kCheck, m_styleFlags, kTextItalic, -1);
        AddItem(kUnderline, 0, kCheck, m_styleFlags, kTextUnderline, -1);
    }
    if (m_list) m_list->ReloadPage(nullptr);
}

namespace {

// The list dialog's set on the "OptionsDlg" layout, whose bars carry
// "Root.Back" (Close: the dialog ends) and "Page.Back" (back to the page
// before).
BindingEntry g_fontStyleTable[] = {
    {2073, "Title", LISTDIALOG_TITLE_ID, 0, 0, nullptr},
    {2073, "Path", LISTDIALOG_PATH_ID, 0, 0, nullptr},
    {2048, "RootBar", LISTDIALOG_ROOT_BAR_ID, 0, 0, nullptr},
    {2070, "Root.Back", IDCANCEL, 4485, 0, nullptr},
    {2048, "BackBar", LISTDIALOG_BACK_BAR_ID, 0, 0, nullptr},
    {2070, "Page.Back", LISTDIALOG_BACK, 1126, 0, nullptr},
    {2052, nullptr, LISTDIALOG_LIST_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

}  // namespace

BindingEntry* FontStyleDlg::BindingTable() { return g_fontStyleTable; }

FontStyleDlg::FontStyleDlg(DrawingTextStyle* style)
    : ListDialog("OptionsDlg", 1550, 0, new (std::nothrow) FontStylePage(style)) {
    ModifyStyle(0, DIALOG_HIDE_CLOSE, 0);
}

bool RunFontStyleDlg(Element* parent, DrawingTextStyle* style) {
    if (!style) return false;
    if (!parent) {
        HostWindow* host = Framework().GetCurrentHostWindow();
        parent = host ? host->GetActiveElement() : nullptr;
    }
    if (!parent) return false;
    FontStyleDlg dialog(style);
    // The page is allocated with nothrow and can be null, so it is tested before the dialog runs.
    if (!dialog.GetLayoutNode() || !dialog.GetPage()) return false;
    return dialog.DoModal(parent, FontStyleDlg::BindingTable(), 1) == IDOK;
}
