#pragma once
// The folder chooser: a skinned, modal dialog ("SelectFolder") around a
// folder tree of the device root, the network folder and the roots of
// explorer modules already loaded in the process. The caller describes the
// request in an OPENFILENAMEW and gets the chosen folder's full path back in
// it; the owner hears CDN_INITDONE when the dialog is built and CDN_FILEOK
// for each choice, which a nonzero answer rejects.

#include "platform/commdlg.h"
#include "platform/types.h"

// Request flags of the chooser (OPENFILENAMEW::Flags).
constexpr DWORD SELECTFOLDER_HOOK = OFN_ENABLEHOOK;                 // lpfnHook sees the dialog's messages
constexpr DWORD SELECTFOLDER_ROOT_ITEM = 0x100;                     // lCustData: the only root (a ShellItem*)
constexpr DWORD SELECTFOLDER_NO_NETWORK = OFN_NONETWORKBUTTON;      // no network root
constexpr DWORD SELECTFOLDER_FTP_ROOT = 0x400000;                   // the FTP module's root, when loaded
constexpr DWORD SELECTFOLDER_ARCHIVES = 0x1000000;                  // archives shown as folders
constexpr DWORD SELECTFOLDER_ICON_TABLE = 0x2000000;                // lCustData: an extension icon table
constexpr DWORD SELECTFOLDER_REGISTRY_ROOT = 0x4000000;             // the registry module's root, when loaded
constexpr DWORD SELECTFOLDER_OPTIONS = 0x80000000u;                 // "Back", "Menu" and "View Subfolders"

// Commands of the dialog.
constexpr UINT SELECTFOLDER_READY = 12000;
constexpr UINT SELECTFOLDER_BACK = 12001;
constexpr UINT SELECTFOLDER_CONFIRM = 12002;       // lParam 1: take the selected node first
constexpr UINT SELECTFOLDER_SELECT = 12003;
constexpr UINT SELECTFOLDER_MENU = 12004;
constexpr UINT SELECTFOLDER_TREE_ID = 242;
constexpr UINT SELECTFOLDER_NOTIFY_ID = 100;       // wParam and idFrom of the owner's notifications

// Shows the chooser on the current host window. 1 when a folder was chosen:
// lpstrFile then holds its full path and a second NUL, nFileOffset its last
// component, nFileExtension the index behind that component's last dot (or
// 0) and nFilterIndex its kind (0 for the file system). option: the "View
// Subfolders" switch, given to the dialog and written back only on 1.
BOOL SelectFolder(OPENFILENAMEW* request, int* option);
// The module that string and layout resources come from: the language
// module, else the program.
HINSTANCE GetResourceModule();
