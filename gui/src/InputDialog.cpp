/*
 * Passes the layout name to Dialog and calls ToggleSip on destruction.
 */
#include "gui/InputDialog.h"

#include "gui/EditElement.h"

InputDialog::InputDialog(const char* layoutName) : Dialog(layoutName) {}

InputDialog::~InputDialog() { ToggleSip(nullptr, 0); }
