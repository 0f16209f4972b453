#pragma once
// The dialogs the drawing editor and the viewer's edits open: the text
// dialog over a text object and the resize dialog over export options. Both
// answer true only when the user confirmed; a cancelled dialog changes nothing.
#include "imaging/ImageExportOptions.h"

class Element;
struct DrawingText;

bool RunDrawTextDlg(Element* parent, DrawingText* text);
bool RunResizeDlg(Element* parent, ImageExportOptions* options);
