#pragma once
// The "Font & Style" page of the drawing text dialog: typeface, bold /
// italic / underline, size and orientation of a text's style block. A value
// is written into the block only once the user has chosen it, so opening
// and leaving the page changes nothing.
#include <string>
#include <vector>

#include "gui/ListDialog.h"
#include "gui/SettingsList.h"
#include "platform/types.h"

struct DrawingTextStyle;

class FontStylePage : public ListPage {
public:
    static constexpr int kSizeCount = 18;
    static const int kSizes[kSizeCount];

    explicit FontStylePage(DrawingTextStyle* style);
    ~FontStylePage() override;

    void Fill() override;

    const std::vector<std::u16string>& GetFontNames() const { return m_fontNames; }
    int GetFaceIndex() const { return m_faceIndex; }
    int GetSizeIndex() const { return m_sizeIndex; }
    int GetVertical() const { return m_vertical; }
    int* GetStyleFlags() { return &m_styleFlags; }
    // The variable a choice item (face 1553, size 1556, orientation 1564) is bound to.
    int* GetChoiceSlot(UINT itemId);
    // The value text of the style item: the set bits' names joined by ", ".
    void FormatStyleNames(WCHAR* out, int capacity) const;

private:
    void CollectFonts();
    void WriteChosen();

    DrawingTextStyle* m_style;
    std::vector<std::u16string> m_fontNames;
    std::vector<const WCHAR*> m_fontTexts;
    std::vector<std::u16string> m_sizeStrings;
    std::vector<const WCHAR*> m_sizeTexts;
    int m_styleFlags = 0;
    int m_faceIndex = -1;
    int m_vertical = 0;
    int m_sizeIndex = -1;
    bool m_built = false;
    // The values as the page found them: only a change is written back.
    int m_startFace = -1;
    int m_startStyle = 0;
    int m_startVertical = 0;
    int m_startSize = -1;
};

// The bold, italic and underline checks of the style page.
class FontStyleFlagsPage : public ListPage {
public:
    explicit FontStyleFlagsPage(int* styleFlags) : m_styleFlags(styleFlags) {}
    void Fill() override;

private:
    int* m_styleFlags;
};

class FontStyleDlg : public ListDialog {
public:
    explicit FontStyleDlg(DrawingTextStyle* style);
    FontStylePage* GetPage() const { return static_cast<FontStylePage*>(GetFirstPage()); }
    // The bindings of its layout's elements.
    static BindingEntry* BindingTable();
};

// Runs the page over parent (null: the current host's active element); it
// edits the block directly whatever the ending. True when it ended with OK.
bool RunFontStyleDlg(Element* parent, DrawingTextStyle* style);
