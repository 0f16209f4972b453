// Labels: where their text lives, repainting on change, and the disabled colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/Allocator.h"
#include "gui/TextElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/rect.h"

namespace {

// Adds nothing to the base fixture; the name just groups the label tests.
class TextElementTest : public HostTestDevice {};

TEST_F(TextElementTest, ShortTextsStayInlineAndLongOnesLiveInSkinMemory) {
    TextElement label(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(std::u16string(label.GetText()), u"");
    // The inline buffer's limit lies between these two: 23 characters and the terminator fit, 24
    // characters do not.
    const std::u16string fits(23, u'a'), longer(24, u'b'), longest(300, u'c');
    struct Case {
        const std::u16string* text;
        bool inlineText;
    };
    // The order covers each change of storage: inline to allocated, allocated to a longer
    // allocated text, and back to inline.
    for (const Case& c : {Case{&fits, true}, Case{&longer, false}, Case{&longest, false}, Case{&fits, true}}) {
        EXPECT_TRUE(label.SetText(c.text->c_str()));
        EXPECT_EQ(std::u16string(label.GetText()), *c.text);
        EXPECT_EQ(label.IsInline(), c.inlineText);
    }
    label.SetText(longer.c_str());
    // A null text empties the label and brings it back to inline storage.
    label.SetText(nullptr);
    EXPECT_TRUE(label.IsInline());
    EXPECT_EQ(label.GetText()[0], 0);
    // A label deleted with a long text gives its memory back (the leak checker watches).
    auto* owner = new TextElement(nullptr, nullptr, 3, longest.c_str());
    EXPECT_FALSE(owner->IsInline());
    delete owner;
}

TEST_F(TextElementTest, ChangingTheTextRepaintsButTheSameTextDoesNot) {
    MakeHost();
    AttachPage();
    auto* label = static_cast<TextElement*>(Label("First"));
    label->SetText(u"One");
    // Painting clears the update region, so whatever GetUpdateRect reports afterwards comes from
    // the next SetText.
    UpdateWindow(window);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    // A separate string with equal characters, so the label has to compare contents, not
    // addresses.
    const std::u16string same = u"One";
    label->SetText(same.c_str());
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    label->SetText(u"Two");
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
    // The area to repaint is the label's own rectangle, not the whole window.
    EXPECT_TRUE(EqualRect(&update, &label->GetRect()));
}

TEST_F(TextElementTest, DisabledLabelsDrawInTheirDisabledColourAndLeaveTheEntryAlone) {
    MakeHost();
    AttachPage();
    auto* plain = static_cast<TextElement*>(Label("First"));
    auto* own = static_cast<TextElement*>(Label("Second"));
    EXPECT_EQ(plain->GetDisabledColour(), TextElement::kDefaultDisabledColour);
    EXPECT_EQ(own->GetDisabledColour(), kDisabledColour);
    // The colour in the text style entry is remembered because drawing a disabled label must not
    // write its grey back into the skin.
    const DWORD entryColour = skin->GetEntry(textStyle).GetDword(8);
    plain->SetText(u"WWWWWW");
    own->SetText(u"WWWWWW");
    plain->ModifyStyle(0, ELEMENT_DISABLED, 1);
    own->ModifyStyle(0, ELEMENT_DISABLED, 1);
    page->Invalidate(nullptr);
    UpdateWindow(window);
    EXPECT_EQ(skin->GetEntry(textStyle).GetDword(8), entryColour);

    auto count = [](const RECT& r, COLORREF wanted) {
        HDC screen = GetDC(nullptr);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                {
                    const COLORREF c = GetPixel(screen, x, y);   // the back buffer is RGB565
                    // Each channel may be off by 8, which covers the rounding of the RGB565 back
                    // buffer.
                    if (std::abs(GetRValue(c) - GetRValue(wanted)) <= 8 && std::abs(GetGValue(c) - GetGValue(wanted)) <= 8 &&
                        std::abs(GetBValue(c) - GetBValue(wanted)) <= 8)
                        ++n;
                }
        ReleaseDC(nullptr, screen);
        return n;
    };
    // The exact number of glyph pixels depends on the font, so more than 10 is enough. The count
    // of 0 below shows that the normal colour is gone completely.
    EXPECT_GT(count(plain->GetRect(), RGB(0x90, 0x90, 0x90)), 10);
    EXPECT_GT(count(own->GetRect(), kDisabledColour), 10);
    EXPECT_EQ(count(plain->GetRect(), kTextColour), 0);
    // Enabled again it draws in the entry's own colour.
    plain->ModifyStyle(ELEMENT_DISABLED, 0, 1);
    plain->Invalidate(nullptr);
    UpdateWindow(window);
    EXPECT_GT(count(plain->GetRect(), kTextColour), 10);
}

}  // namespace
