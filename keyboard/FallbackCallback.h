#pragma once
#include "platform/sip.h"

// The callback the keyboard types through while no input panel has given it
// one (another program shows the keyboard itself): keys go out as keyboard
// events and characters straight to the window that has the keyboard focus.
// One static object; reference counting does nothing.
IIMCallback* GetFallbackCallback();
