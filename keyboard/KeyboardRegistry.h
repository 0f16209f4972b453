#pragma once
// Where the keyboard keeps its settings and finds its install folder.
#include "platform/types.h"

// HKEY_LOCAL_MACHINE keys.
inline constexpr const WCHAR* kKeyboardSettingsKey = u"Software\\ZUVEX\\Keyboard";
inline constexpr const WCHAR* kKeyboardInstallKey = u"Software\\Apps\\Zuvex Typello";
inline constexpr const WCHAR* kKeyboardInstallDirValue = u"InstlDir";
// The folder below Program Files used when the registry names no existing install folder.
inline constexpr const WCHAR* kKeyboardInstallFolderName = u"Zuvex Typello";

// Values of the settings key beside the settings record.
inline constexpr const WCHAR* kKeyboardSkinValue = u"Skin";                   // missing or empty: "Default"
inline constexpr const WCHAR* kKeyboardTapSoundValue = u"TapSound";
inline constexpr const WCHAR* kKeyboardGestureMinDistanceValue = u"GestureMinDistance";
inline constexpr const WCHAR* kKeyboardGestureMaxTimeValue = u"GestureMaxTime";  // 0 or missing: 400 ms
inline constexpr const WCHAR* kKeyboardDefTextLayoutValue = u"DefTextLayout";    // missing: "Layout_Text"
inline constexpr const WCHAR* kKeyboardDefNumLayoutValue = u"DefNumLayout";      // missing: "Layout_Num"
inline constexpr const WCHAR* kKeyboardVibrateLedValue = u"VibrateLED";
inline constexpr const WCHAR* kKeyboardPhrasesSubKey = u"Fx";                   // values "0" to "41"

// Fills `buffer` (MAX_PATH characters) with the install folder: the
// registry's "InstlDir" when it names something that exists, else Program
// Files\Zuvex Typello, which is then recorded in the registry when it exists.
// True when the folder in the buffer exists.
bool GetKeyboardInstallDir(WCHAR* buffer);
