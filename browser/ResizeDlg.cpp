/*
 * Lets the user choose an export size by percentage, by typed width and height, or from a list of
 * presets. The dialog works on its own copy of the export options: SetMode switches the pane, and
 * commands from the edits, the preset menu and the cut button go through UpdateSize, which
 * recalculates the output size and rewrites the summary line. OK checks the typed numbers, stores
 * them in the copy and only then copies it to the caller's options, so a cancelled dialog leaves
 * those untouched. The cut choice lives in a file-wide variable that each new dialog sets from its
 * options.
 */
#include "browser/ResizeDlg.h"

#include <algorithm>
#include <new>

#include "base/Numbers.h"
#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "gui/ButtonElement.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/PopupMenu.h"
#include "gui/Skin.h"
#include "gui/TextElement.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kLabel = 2073;
constexpr UINT kButton = ButtonElement::kType;
constexpr UINT kEdit = EditElement::kType;
constexpr UINT kPanel = 2048;
constexpr UINT kList = 2052;
constexpr UINT kTitleId = 18003;
constexpr UINT kSummaryTextId = 1409;
constexpr WORD kEnChange = 768;
constexpr double kRoundUp = 0.49000000953674316;

// Ties layout names to element types, command ids and text resources; the zero row ends the table.
// A name may occur twice when the types differ, as "Pane2.Width" does for a label and its edit.
// CreateChild and SetMode count on the ids of the mode buttons and of the panes being consecutive
// and in mode order.
BindingEntry g_table[] = {
    {kButton, "Close", IDCANCEL, 0, 0, nullptr},
    {kLabel, "Title", kTitleId, kSummaryTextId, 0, nullptr},
    {kLabel, "Path", 17011, 0, 0, nullptr},
    {kList, "ListView", 18000, 0, 0, nullptr},
    {kButton, "Btn.Percentage", RESIZE_MODE_PERCENTAGE, 1161, 0, nullptr},
    {kButton, "Btn.Pixels", RESIZE_MODE_PIXELS, 1162, 0, nullptr},
    {kButton, "Btn.BestFit", RESIZE_MODE_BEST_FIT, 1163, 0, nullptr},
    {kPanel, "Pane1", RESIZE_PANE_FIRST, 0, 0, nullptr},
    {kLabel, "Pane1.Percentage", 0, 1169, 0, nullptr},
    {kEdit, "Pane1.Edit", RESIZE_PERCENTAGE_EDIT, 0, 0, nullptr},
    {kLabel, "Pane1.PercMark", 0, 1170, 0, nullptr},
    {kPanel, "Pane2", RESIZE_PANE_FIRST + 1, 0, 0, nullptr},
    {kLabel, "Pane2.Width", 0, 1172, 0, nullptr},
    {kEdit, "Pane2.Width", RESIZE_WIDTH_EDIT, 0, 0, nullptr},
    {kLabel, "Pane2.Height", 0, 1171, 0, nullptr},
    {kEdit, "Pane2.Height", RESIZE_HEIGHT_EDIT, 0, 0, nullptr},
    {kPanel, "Pane3", RESIZE_PANE_FIRST + 2, 0, 0, nullptr},
    {kButton, "Pane3.Resolution", RESIZE_PRESET, 0, 0, nullptr},
    {kButton, "CutEnjambment", RESIZE_CUT, 1566, 0, nullptr},
    {kButton, "OK", RESIZE_OK, 1257, 0, nullptr},
    {kButton, "Keypad", COMMAND_TOGGLE_SIP, 0, 0, nullptr},
    {kButton, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// Whether the overhang is cut, kept across dialogs; and the guard that stops
// the width and height edits from updating each other in turn.
bool g_cutChoice = false;
// True while OnCommand writes the calculated side into the other edit.
bool g_updatingSides = false;

// A typed number: the leading digits, 0 for none (as _wtol reads an empty
// or non-numeric field), saturated far above any accepted size so that a
// long run of digits cannot overflow.
int ReadNumber(EditElement* edit) {
    const WCHAR* text = edit ? edit->GetText() : nullptr;
    if (!text) return 0;
    while (*text == u' ') ++text;
    long long value = 0;
    // The limit is applied after each digit, so the product never exceeds about ten thousand
    // million, which fits a long long, and the result fits an int. Reading stops at the first
    // other character: "12a" gives 12, "-5" gives 0.
    for (; *text >= u'0' && *text <= u'9'; ++text) value = std::min<long long>(value * 10 + (*text - u'0'), 1000000000);
    return static_cast<int>(value);
}

// Adds just under a half before rounding, which favours the higher percentage without moving whole
// ones: a scale of 0.5 becomes 50.49 and still gives 50.
int Percent(double scale) { return RoundToInt(scale * 100 + kRoundUp); }

void SetButtonText(ButtonElement* button, UINT id) {
    if (!button || !button->GetLabel()) return;
    WCHAR text[128] = {};
    LoadResString(id, text, 128, nullptr);
    button->GetLabel()->SetText(text);
    button->Invalidate(nullptr);
}

}  // namespace

// A row's position is also its offset from RESIZE_PRESET_TEXT_FIRST, so the order must match the
// text resources. The constructor searches from the last row down and takes the first that fits,
// so larger sizes must come later.
const SIZE ResizeDlg::kPresets[kPresetCount] = {{120, 160}, {240, 320}, {480, 800},
                                                 {800, 480}, {960, 1600}, {1600, 960}};

BindingEntry* ResizeDlg::BindingTable() { return g_table; }

// Gives the button's last known state even after a cancelled dialog, whereas the caller's flag
// changes only on OK.
bool ResizeDlg::GetCutChoice() { return g_cutChoice; }

ResizeDlg::ResizeDlg(ImageExportOptions* target) : InputDialog("ResizeDlg"), m_target(target) {
    if (target) m_options.CopyFrom(*target);
    m_outputWidth = m_options.sourceWidth;
    m_outputHeight = m_options.sourceHeight;
    g_cutChoice = (m_options.flags & ImageExportOptions::kCutOverhang) != 0;
    // Without a source picture there is nothing to measure: the output starts at 800x480 and the
    // preset index keeps its initial value.
    if (m_options.sourceWidth < 1) {
        m_outputWidth = kPresets[3].cx;
        m_outputHeight = kPresets[3].cy;
        return;
    }
    // The largest preset the picture (its crop, turned) can fill; row 0 is
    // for messages and is never proposed.
    const RECT& crop = m_options.crop;
    // Equal left and right edges mean no crop, so the whole source counts.
    const bool cropped = crop.right != crop.left;
    const LONG w = cropped ? crop.right - crop.left : m_options.sourceWidth;
    const LONG h = cropped ? crop.bottom - crop.top : m_options.sourceHeight;
    // A quarter turn, such as 90 or 270 degrees, swaps the sides of the presets instead of those
    // of the picture. A 1000x700 picture gets row 3 (800x480) when upright; turned by 90 it fails
    // row 3 as 480x800 but fills row 2 as 800x480.
    const bool turned = m_options.rotation % 180 != 0;
    for (int row = 5; row >= 1; --row) {
        const LONG pw = turned ? kPresets[row].cy : kPresets[row].cx;
        const LONG ph = turned ? kPresets[row].cx : kPresets[row].cy;
        if (w >= pw && h >= ph) {
            m_presetIndex = row;
            break;
        }
    }
}

ResizeDlg::~ResizeDlg() = default;

Element* ResizeDlg::CreateChild(Element* parent, LayoutNode* node) {
    Element* element = InputDialog::CreateChild(parent, node);
    if (!element) return nullptr;
    const UINT id = element->GetCommandId();
    // Keeps the buttons and panes by their distance from the first id, so that SetMode can index
    // both arrays with the mode number.
    if (id >= RESIZE_MODE_PERCENTAGE && id <= RESIZE_MODE_BEST_FIT)
        m_modeButtons[id - RESIZE_MODE_PERCENTAGE] = dynamic_cast<ButtonElement*>(element);
    else if (id >= RESIZE_PANE_FIRST && id < RESIZE_PANE_FIRST + 3)
        m_panes[id - RESIZE_PANE_FIRST] = element;
    if (dynamic_cast<EditElement*>(element)) element->ModifyStyle(0, EDIT_DIGITS, 0);
    return element;
}

EditElement* ResizeDlg::GetEdit(UINT id) const {
    return dynamic_cast<EditElement*>(const_cast<ResizeDlg*>(this)->FindById(id));
}

// The order matters: everything is hidden and unchecked first, and the summary label and cut
// button are looked up before SetMode(0), which uses both. SetMode does its full work only if
// m_mode is not 0 yet.
void ResizeDlg::OnCreate(Element* parent) {
    InputDialog::OnCreate(parent);
    for (int i = 0; i < 3; ++i) {
        if (m_panes[i]) m_panes[i]->Show(0);
        if (m_modeButtons[i]) m_modeButtons[i]->SetChecked(0);
    }
    m_summaryLabel = dynamic_cast<TextElement*>(FindById(kTitleId));
    m_cutButton = dynamic_cast<ButtonElement*>(FindById(RESIZE_CUT));
    if (m_cutButton) {
        m_cutButton->ModifyStyle(0, BUTTON_TOGGLE, 0);
        m_cutButton->SetChecked(g_cutChoice);
    }
    m_presetButton = dynamic_cast<ButtonElement*>(FindById(RESIZE_PRESET));
    SetButtonText(m_presetButton, RESIZE_PRESET_TEXT_FIRST + m_presetIndex);
    SetMode(0);
}

// Does nothing when the edit is missing. Sixteen characters hold any int with its sign and
// terminator.
void ResizeDlg::SetEditNumber(UINT id, int value, BOOL focus) {
    EditElement* edit = GetEdit(id);
    if (!edit) return;
    WCHAR text[16];
    swprintf(text, 16, u"%d", value);
    edit->SetText(text, focus);
}

void ResizeDlg::SetMode(int mode) {
    // Choosing the current mode again only checks its button once more, so that a click cannot
    // leave it unchecked; the typed values stay as they are.
    if (mode == m_mode) {
        if (mode >= 0 && mode < 3 && m_modeButtons[mode]) m_modeButtons[mode]->SetChecked(1);
        return;
    }
    if (m_mode >= 0 && m_mode < 3) {
        if (m_panes[m_mode]) m_panes[m_mode]->Show(0);
        if (m_modeButtons[m_mode]) m_modeButtons[m_mode]->SetChecked(0);
    }
    m_mode = mode;
    if (mode >= 0 && mode < 3) {
        if (m_panes[mode]) m_panes[mode]->Show(1);
        if (m_modeButtons[mode]) m_modeButtons[mode]->SetChecked(1);
    }
    // Cutting has no meaning for a plain percentage, so the button is hidden in mode 0.
    if (m_cutButton) m_cutButton->Show(mode != 0);
    // A copy, because filling the edits below can come back as change commands that recalculate
    // the output members; UpdateSize still gets the size as it was on entry.
    const SIZE output{m_outputWidth, m_outputHeight};
    switch (mode) {
    case 0:
        m_options.resizeMode = ImageExportOptions::kResizePercent;
        SetEditNumber(RESIZE_PERCENTAGE_EDIT, Percent(m_options.scale), 1);
        UpdateSize(&output);
        break;
    case 1: {
        m_options.resizeMode = ImageExportOptions::kResizeCustom;
        const bool none = m_outputWidth == 0;
        SetEditNumber(RESIZE_WIDTH_EDIT, none ? 800 : m_outputWidth, 1);
        SetEditNumber(RESIZE_HEIGHT_EDIT, none ? 480 : m_outputHeight, 0);
        UpdateSize(&output);
        break;
    }
    case 2:
        m_options.resizeMode = ImageExportOptions::kResizeCustom;
        UpdateSize(&kPresets[m_presetIndex]);
        break;
    default:
        m_options.resizeMode = ImageExportOptions::kResizeKeep;
        break;
    }
    UpdateHost();
}

// Takes a size, or null to recalculate from the current options. A positive side is stored, 0
// leaves the stored side alone, and -1 marks the side that was not typed. On a 1600x1200 picture
// without cutting, a typed width of 800 arrives as 800 and -1 and is stored as 800 by 0, leaving
// the height to ComputeOutputSize.
void ResizeDlg::UpdateSize(const SIZE* size) {
    if (size && size->cx > 0) m_options.customWidth = size->cx;
    if (size && size->cy > 0) m_options.customHeight = size->cy;
    const bool hasSource = m_options.sourceWidth >= 1 && m_options.sourceHeight >= 1;
    if (hasSource) {
        // One typed side without cutting: the other follows the picture's proportions.
        if (size && size->cx == -1 && !g_cutChoice) m_options.customWidth = 0;
        if (size && size->cy == -1 && !g_cutChoice) m_options.customHeight = 0;
        // The flag must be current before ComputeOutputSize reads the options.
        if (g_cutChoice)
            m_options.flags |= ImageExportOptions::kCutOverhang;
        else
            m_options.flags &= ~ImageExportOptions::kCutOverhang;
        const SIZE source{m_options.sourceWidth, m_options.sourceHeight};
        double scale = 1.0;
        int rotation = 0;
        RECT crop, out{0, 0, 0, 0};
        // When this fails, the previous scale and output size stay in force.
        if (ComputeOutputSize(&m_options, &source, &scale, &rotation, &crop, &out)) {
            m_options.scale = scale;
            m_outputWidth = out.right - out.left;
            m_outputHeight = out.bottom - out.top;
        }
    } else if (size) {
        // With no picture to scale, the chosen size is the output itself. A null size skips this,
        // so a typed percentage keeps its scale.
        m_options.scale = 1.0;
        m_outputWidth = m_options.customWidth;
        m_outputHeight = m_options.customHeight;
    }
    if (!m_summaryLabel) return;
    WCHAR title[128] = {};
    LoadResString(kSummaryTextId, title, 128, nullptr);
    WCHAR text[256];
    const bool cropped = m_options.crop.right != m_options.crop.left;
    if (hasSource) {
        // An uncropped picture at exactly full scale shows the title alone; otherwise the size and
        // percentage follow, as in "title: 400x300 (50%)".
        if (m_options.scale == 1.0 && !cropped)
            swprintf(text, 256, u"%s", title);
        else
            swprintf(text, 256, u"%s: %dx%d (%d%%)", title, m_outputWidth, m_outputHeight, Percent(m_options.scale));
    } else if (m_mode == 0) {
        if (m_options.scale == 1.0)
            swprintf(text, 256, u"%s", title);
        else
            swprintf(text, 256, u"%s: %d%%", title, Percent(m_options.scale));
    } else {
        swprintf(text, 256, u"%s: %dx%d", title, m_outputWidth, m_outputHeight);
    }
    m_summaryLabel->SetText(text);
}

// Rows outside the table are ignored, which also covers unexpected ids from the menu.
void ResizeDlg::ChoosePreset(int row) {
    if (row < 0 || row >= kPresetCount) return;
    m_presetIndex = row;
    m_options.resizeMode = ImageExportOptions::kResizeCustom;
    UpdateSize(&kPresets[row]);
    SetButtonText(m_presetButton, RESIZE_PRESET_TEXT_FIRST + row);
}

void ResizeDlg::ShowPresetMenu() {
    Skin* skin = Framework().GetCurrentSkin();
    LayoutNode* node = skin ? skin->FindChildNode("SimpleMenu", LAYOUT_MENU, nullptr, 0xFFF) : nullptr;
    PopupMenu menu(node);
    // Each item's text id doubles as its command id, so subtracting the first id from the choice
    // gives the row back. Smaller results are no preset and change nothing.
    for (int row = 0; row < kPresetCount; ++row)
        menu.GetRoot()->AddItemFromResource(RESIZE_PRESET_TEXT_FIRST + row, 0, -1, 0);
    const UINT choice = menu.Track(this, nullptr, 0, 0, 1);
    if (choice >= RESIZE_PRESET_TEXT_FIRST) ChoosePreset(static_cast<int>(choice - RESIZE_PRESET_TEXT_FIRST));
}

// Checks only the fields of the current mode; a preset has nothing typed and passes. Empty fields
// read as 0 and fail the lower limit, and a failure shows a message before returning false.
bool ResizeDlg::CheckTyped() {
    UINT message = 0;
    if (m_mode == 0) {
        const int percent = ReadNumber(GetEdit(RESIZE_PERCENTAGE_EDIT));
        if (percent < 1 || percent > kResizeMaxPercent) message = 1186;
    } else if (m_mode == 1) {
        const int w = ReadNumber(GetEdit(RESIZE_WIDTH_EDIT)), h = ReadNumber(GetEdit(RESIZE_HEIGHT_EDIT));
        if (w < 1 || h < 1 || w > kResizeMaxSide || h > kResizeMaxSide) message = 1187;
    }
    if (!message) return true;
    WCHAR text[256] = {}, caption[128] = {};
    LoadResString(message, text, 256, nullptr);
    LoadResString(kSummaryTextId, caption, 128, nullptr);
    ShowMessage(text, caption, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

BOOL ResizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const WORD id = LOWORD(wParam), code = HIWORD(wParam);
    if (id >= RESIZE_MODE_PERCENTAGE && id <= RESIZE_MODE_BEST_FIT) {
        SetMode(id - RESIZE_MODE_PERCENTAGE);
        return 1;
    }
    switch (id) {
    case RESIZE_PRESET:
        ShowPresetMenu();
        return 1;
    case RESIZE_CUT:
        g_cutChoice = m_cutButton && m_cutButton->IsChecked();
        // The cut button is hidden in percentage mode, so the other branch serves the presets.
        if (m_mode == 1) {
            // The typed size stays what the summary shows.
            const SIZE typed{ReadNumber(GetEdit(RESIZE_WIDTH_EDIT)), ReadNumber(GetEdit(RESIZE_HEIGHT_EDIT))};
            UpdateSize(&typed);
        } else {
            UpdateSize(&kPresets[m_presetIndex]);
        }
        return InputDialog::OnCommand(wParam, lParam);
    case RESIZE_PERCENTAGE_EDIT:
        if (code != kEnChange) break;
        m_options.resizeMode = ImageExportOptions::kResizePercent;
        // With 100 typed the product rounds to exactly 1.0, which the equality tests in UpdateSize
        // can match.
        m_options.scale = static_cast<float>(ReadNumber(GetEdit(RESIZE_PERCENTAGE_EDIT)) * 0.01f);
        UpdateSize(nullptr);
        return 1;
    case RESIZE_WIDTH_EDIT:
    case RESIZE_HEIGHT_EDIT: {
        // While the guard is set, the change comes from SetEditNumber below and goes to the base.
        // Otherwise a typed width would set the height, which would in turn recalculate the width
        // and overwrite the user's typing.
        if (code != kEnChange || g_updatingSides) break;
        m_options.resizeMode = ImageExportOptions::kResizeCustom;
        g_updatingSides = true;
        const int typed = ReadNumber(GetEdit(id));
        if (id == RESIZE_HEIGHT_EDIT) {
            const SIZE size{-1, typed};
            UpdateSize(&size);
            SetEditNumber(RESIZE_WIDTH_EDIT, m_outputWidth, 0);
        } else {
            const SIZE size{typed, -1};
            UpdateSize(&size);
            SetEditNumber(RESIZE_HEIGHT_EDIT, m_outputHeight, 0);
        }
        g_updatingSides = false;
        return 1;
    }
    case RESIZE_OK:
        // A zero, empty or huge size never reaches the saver: the user is told and the dialog stays.
        if (!CheckTyped()) return 1;
        g_cutChoice = m_cutButton && m_cutButton->IsChecked();
        // The fields are read again because UpdateSize may have stored 0 for the side that was not
        // typed; OK stores both numbers as shown.
        if (m_mode == 0) {
            m_options.resizeMode = ImageExportOptions::kResizePercent;
            m_options.scale = ReadNumber(GetEdit(RESIZE_PERCENTAGE_EDIT)) * 0.01;
        } else if (m_mode == 1) {
            m_options.customWidth = ReadNumber(GetEdit(RESIZE_WIDTH_EDIT));
            m_options.customHeight = ReadNumber(GetEdit(RESIZE_HEIGHT_EDIT));
            m_options.resizeMode = ImageExportOptions::kResizeCustom;
        } else if (m_mode == 2) {
            m_options.customWidth = kPresets[m_presetIndex].cx;
            m_options.customHeight = kPresets[m_presetIndex].cy;
            m_options.resizeMode = ImageExportOptions::kResizeCustom;
        }
        if (g_cutChoice)
            m_options.flags |= ImageExportOptions::kCutOverhang;
        else
            m_options.flags &= ~ImageExportOptions::kCutOverhang;
        // The only place where the caller's options change.
        if (m_target) m_target->CopyFrom(m_options);
        EndDialog(IDOK);
        return 1;
    default:
        break;
    }
    return InputDialog::OnCommand(wParam, lParam);
}

bool RunResizeDlg(Element* parent, ImageExportOptions* options) {
    if (!options) return false;
    // Without a parent, the active element of the current host window is used. False means that
    // the dialog could not be shown or did not end with OK; in both cases the options are
    // unchanged.
    if (!parent) {
        HostWindow* host = Framework().GetCurrentHostWindow();
        parent = host ? host->GetActiveElement() : nullptr;
    }
    if (!parent) return false;
    ResizeDlg dialog(options);
    if (!dialog.GetLayoutNode()) return false;
    return dialog.DoModal(parent, ResizeDlg::BindingTable(), 1) == IDOK;
}
