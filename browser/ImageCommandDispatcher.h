#pragma once
// The one place where a command id becomes work on pictures: the selection
// of list indexes it acts on, the loader stopped meanwhile, the marks of the
// handled items cleared, their rows repainted.
#include "base/DynArray.h"
#include "platform/types.h"

class MainBrowserWnd;
struct FILECHANGEINFO;

// selection null: the picture of the viewer in front, else the list's
// selection or marks. 0 when there is nothing to act on, for ids it does not
// know, after the single-item commands and when Create Album made nothing.
int ExecuteImageCommand(MainBrowserWnd* browser, UINT id, DynArray* selection);

// Whether a shell change notification concerns the browser: not while the
// program changes files itself, paths only, supported pictures and albums
// (folders for the folder events), nothing under "\Windows" or at the root.
bool IsRelevantFileChange(const FILECHANGEINFO* info);

// The folder last chosen for Copy to Folder and Move to Folder in this run.
const WCHAR* GetLastTargetFolder();
