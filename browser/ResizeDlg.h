#pragma once
// The resize dialog: how a picture is to be resized when it is saved - by a
// percentage, to a size in pixels or to one of six preset sizes, optionally
// cutting the overhang so that the result has exactly that size. It works on
// a copy of the caller's export options and writes it back on "Resize"; a
// summary line shows the resulting size as the user types.
#include "gui/BindingEntry.h"
#include "gui/InputDialog.h"
#include "imaging/ImageExportOptions.h"
#include "platform/types.h"

class ButtonElement;
class EditElement;
class TextElement;

// Commands and element ids of the resize dialog.
constexpr UINT RESIZE_MODE_PERCENTAGE = 17000;
constexpr UINT RESIZE_MODE_PIXELS = 17001;
constexpr UINT RESIZE_MODE_BEST_FIT = 17002;
constexpr UINT RESIZE_PANE_FIRST = 17003;
constexpr UINT RESIZE_PERCENTAGE_EDIT = 17006;
constexpr UINT RESIZE_WIDTH_EDIT = 17007;
constexpr UINT RESIZE_HEIGHT_EDIT = 17008;
constexpr UINT RESIZE_PRESET = 17009;
constexpr UINT RESIZE_CUT = 17010;
constexpr UINT RESIZE_OK = 1257;
constexpr UINT RESIZE_PRESET_TEXT_FIRST = 1180;   // + row
// What a typed size may be: larger values are refused on "Resize".
constexpr int kResizeMaxPercent = 1000;
constexpr int kResizeMaxSide = 16384;

class ResizeDlg : public InputDialog {
public:
    static constexpr int kPresetCount = 6;
    static const SIZE kPresets[kPresetCount];

    explicit ResizeDlg(ImageExportOptions* target);
    ~ResizeDlg() override;

    // The element names, types, ids and texts of the layout.
    static BindingEntry* BindingTable();

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // 0 percentage, 1 pixels, 2 best fit; anything else resizes nothing.
    void SetMode(int mode);
    // Recomputes the output size from a typed size (-1: that side was not
    // typed; null: keep the options' size) and shows it in the summary.
    void UpdateSize(const SIZE* size);

    const ImageExportOptions& GetOptions() const { return m_options; }
    int GetMode() const { return m_mode; }
    int GetPresetIndex() const { return m_presetIndex; }
    SIZE GetOutputSize() const { return {m_outputWidth, m_outputHeight}; }
    EditElement* GetEdit(UINT id) const;
    TextElement* GetSummary() const { return m_summaryLabel; }
    ButtonElement* GetPresetButton() const { return m_presetButton; }
    ButtonElement* GetCutButton() const { return m_cutButton; }
    Element* GetPane(int index) const { return index >= 0 && index < 3 ? m_panes[index] : nullptr; }

    // The process-wide choice to cut the overhang (kept across dialogs).
    static bool GetCutChoice();

private:
    void ChoosePreset(int row);
    void ShowPresetMenu();
    void SetEditNumber(UINT id, int value, BOOL focus);
    // False (and a message) when the typed values cannot be handed to the saver.
    bool CheckTyped();

    ImageExportOptions m_options;
    ImageExportOptions* m_target;
    ButtonElement* m_modeButtons[3] = {nullptr, nullptr, nullptr};
    ButtonElement* m_presetButton = nullptr;
    ButtonElement* m_cutButton = nullptr;
    TextElement* m_summaryLabel = nullptr;
    Element* m_panes[3] = {nullptr, nullptr, nullptr};
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_presetIndex = 3;
    int m_mode = -1;
};

// Runs the dialog over parent (null: the current host's active element);
// true when it ended with "Resize" and the options were written.
bool RunResizeDlg(Element* parent, ImageExportOptions* options);
