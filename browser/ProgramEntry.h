#pragma once
// The photo browser's main function: one instance per device, the
// process-wide objects built and torn down in a fixed order, and the
// restart after the user chose another skin.
#include "platform/types.h"

// The application's name: string 101, the frame's title and the caption of
// the program's message boxes.
extern const WCHAR kApplicationName[];

// Set (to 1) by the options dialog when the chosen skin differs from the
// loaded one; read once at the end of the run.
extern DWORD RestartAfterExit;

// The module instance of the program (also known to the framework and the
// language module).
HINSTANCE GetProgramInstance();

// Runs the program with the command line taken as one path (possibly
// quoted, possibly empty). 0 after a normal run (also when no skin could be
// loaded), -1 when another instance was running and got the path.
int MarovelMain(HINSTANCE instance, const WCHAR* commandLine);
