#pragma once
// The skinned file chooser: a tab bar (Home, Back, OK), a path label and the
// folders and files of one folder, filtered by extensions. The caller's path
// buffer is where it starts and, on OK, the choice. Subclasses (the sound
// picker) add a home view, row pictures and what a tap does.
#include "gui/Dialog.h"
#include "platform/types.h"

class FileListControl;
class TabBar;
class TextElement;
struct FileEntry;
struct ListDisplayInfo;

// Commands and ids of the chooser.
constexpr UINT FILECHOOSER_PATH_ID = 18004;
constexpr UINT FILECHOOSER_HOME = 1104;
constexpr UINT FILECHOOSER_BACK_TAB = 1118;
constexpr UINT FILECHOOSER_OK_TAB = 15000;

class FileChooser : public Dialog {
public:
    // path: MAX_PATH characters, the caller's; filter: comma-separated
    // lower-case extensions, or null for a folder chooser.
    FileChooser(const char* layoutName, WCHAR* path, const WCHAR* filter);
    ~FileChooser() override;

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;

    // Shows the start path's folder (reselect: with its file selected), or the root.
    virtual void Refresh(BOOL reselect);
    // A tap on a row; true when it chose (the dialog then ends with OK).
    virtual bool OnItemActivate(int index, FileEntry* entry, POINT point);
    virtual void DrawRowExtra(ListDisplayInfo* info, const RECT* clip);
    virtual void OnSelectionChange(int newIndex, int oldIndex);
    virtual void BeforeFolderChange();
    virtual void UpdatePathLabel();

    // Runs the chooser modally over the current host; the end code (1 chosen).
    UINT Run();

    FileListControl* GetList() const { return m_list; }
    TabBar* GetTabBar() const { return m_tabBar; }
    const WCHAR* GetPath() const { return m_path; }
    bool IsHomeView() const { return m_homeView; }
    // The dialog's "Icons" picture node (type 14), null when the layout has none.
    LayoutNode* GetIconsNode();

protected:
    // The chooser's binding table (tabs, list, labels); ends with a type-0 row.
    static BindingEntry* BindingTable();
    // Opens folder + name as the path.
    void OpenFolder(const FileEntry* entry);

    FileListControl* m_list = nullptr;
    TabBar* m_tabBar = nullptr;
    TextElement* m_pathLabel = nullptr;
    WCHAR* m_path;
    const WCHAR* m_filter;
    bool m_homeView = false;
    LayoutNode* m_iconsNode = nullptr;
    bool m_iconsLooked = false;
};
