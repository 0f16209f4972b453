#pragma once
// The engine's view of what crosses the encryption module's boundary: the
// records, result codes and export signatures are declared once, in the
// header the module's hosts include too; the engine drives the host's
// progress window with the commands of base/ProgressDialog.h.

#include "base/ProgressDialog.h"
#include "shell/CryptModuleApi.h"

