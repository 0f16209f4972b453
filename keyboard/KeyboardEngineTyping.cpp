// Performing keys: command ids with their press flags become key and
// character events through the panel's callback.

#include "keyboard/KeyboardEngine.h"
#include "platform/clock.h"
#include "platform/keybd.h"
#include "platform/keys.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kEditSetSelection = 0x00B1;      // EM_SETSEL
constexpr BYTE kLeftAlt = 0xA4;                 // VK_LMENU

// Both ends of each range count. An id that fails here goes on to the switch and then to the text
// keys in DoCommand.
bool IsVirtualKeyCommand(UINT id) {
    return (id >= 12000 && id <= 12019) || (id >= 12024 && id <= 12030) || id == 12035 || id == kCmdDel ||
           (id >= kCmdF1 && id <= 12065);
}

}  // namespace

// Only the low byte of the code is sent. The modifier bits are neither read nor cleared, so
// releasing them stays with the caller.
void KeyboardEngine::PressVirtualKey(UINT code) {
    IIMCallback* callback = Callback();
    callback->SendVirtualKey(static_cast<BYTE>(code & 0xFF), 0);
    callback->SendVirtualKey(static_cast<BYTE>(code & 0xFF), KEYEVENTF_KEYUP);
}

void KeyboardEngine::SendChar(UINT virtualKey, WCHAR character) {
    UINT flags = KeyStateDownFlag;
    // Held modifiers travel with the character only for the keys that mean
    // something with them (selection with shift, tab order, arrows).
    const bool modifiable = character == 0 || character == u'\t' || virtualKey == VK_RETURN ||
                            virtualKey == VK_SPACE || (virtualKey >= VK_LEFT && virtualKey <= VK_DOWN);
    // The raw shift bit is tested, not EffectiveShift, so caps lock alone does not turn an arrow
    // key into a selection.
    if (modifiable) {
        if (m_modifiers & kShift) flags |= KeyShiftAnyShiftFlag;
        if (m_modifiers & kCtrl) flags |= KeyShiftAnyCtrlFlag;
    }
    UINT shiftStates[1] = {0};
    UINT characters[1] = {character};
    IIMCallback* callback = Callback();
    // Character 0 gives a count of 0, a key without text. The second call is the key going up: it
    // has no down flag and a count of 0, so the character arrives once.
    callback->SendCharEvents(virtualKey, flags, character ? 1 : 0, shiftStates, characters);
    callback->SendCharEvents(virtualKey, 0, 0, shiftStates, characters);
}

void KeyboardEngine::TypeString(const WCHAR* text) {
    if (!text) return;
    for (const WCHAR* p = text; *p; ++p) {
        const WCHAR c = *p;
        if (c == u'\n' || c == u'\r') {
            // CR LF is one line end and gives one Return. Reading p[1] is within the text, since
            // at worst it is the terminator.
            if (c == u'\r' && p[1] == u'\n') ++p;
            Sleep(10);
            PressVirtualKey(VK_RETURN);
        } else if (c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) {
            // For space, digits and capitals the virtual key code equals the character code.
            SendChar(c, c);
        } else if (c >= u'a' && c <= u'z') {
            // Letter keys are numbered by their capitals: 'q' (0x71) goes out with key 0x51 and
            // character 0x71.
            SendChar(c - u'a' + u'A', c);
        } else {
            // Other characters have no key that holds on every layout, so they travel with key 0.
            SendChar(0, c);
        }
        Sleep(10);
    }
}

// Caps lock is not touched, so it outlasts the key. Ctrl and alt are released too but do not
// affect the answer.
bool KeyboardEngine::ReleaseModifiers() {
    bool released = false;
    IIMCallback* callback = Callback();
    if (m_modifiers & kShift) {
        callback->SendVirtualKey(VK_SHIFT, KEYEVENTF_KEYUP);
        m_modifiers &= ~kShift;
        released = true;
    }
    if (m_modifiers & kCtrl) {
        callback->SendVirtualKey(VK_CONTROL, KEYEVENTF_KEYUP);
        m_modifiers &= ~kCtrl;
    }
    if (m_modifiers & kAlt) {
        callback->SendVirtualKey(kLeftAlt, KEYEVENTF_KEYUP);
        m_modifiers &= ~kAlt;
    }
    return released;
}

// Flipping both bits leaves EffectiveShift as it was (0 becomes 9, 1 becomes 8), so no shift event
// has to be sent.
int KeyboardEngine::ToggleCapsFromShift(UINT id) {
    if (id != kCmdShift) return 0;
    m_modifiers ^= kShift | kCapsLock;
    return 1;
}

// Shift and caps lock cancel each other: modifiers 1 or 8 send shift down, 0 or 9 send it up.
void KeyboardEngine::SendShiftState() {
    Callback()->SendVirtualKey(VK_SHIFT, EffectiveShift() ? 0 : KEYEVENTF_KEYUP);
}

int KeyboardEngine::DoCommand(UINT id, UINT pressFlags) {
    const KeyEntry* entry = GetEntry(id);
    // Code 0 stops a text key as well, whatever texts its entry holds.
    if (!entry || entry->code == 0) return 0;
    const UINT code = entry->code;
    IIMCallback* callback = Callback();

    if (IsVirtualKeyCommand(id)) {
        if (id >= kCmdCopy && id <= kCmdRedo && code <= 26) {
            HWND edit = id == kCmdSelectAll ? GetFocusEditWindow() : nullptr;
            if (edit) {
                // EM_SETSEL with 0 and -1 selects the whole text. It is posted, so the keyboard
                // does not wait for the other window.
                PostMessageW(edit, kEditSetSelection, 0, -1);
            } else {
                // The editing commands are their control characters (Ctrl+C ...).
                UINT shiftStates[1] = {0};
                // Code 3 goes out as character 3 with key 67, the letter C. The ctrl flag is set
                // here whether or not the ctrl bit is held.
                UINT characters[1] = {code};
                callback->SendCharEvents(code + 64, KeyShiftAnyCtrlFlag | KeyStateDownFlag, 1, shiftStates,
                                         characters);
                callback->SendCharEvents(code + 64, 0, 0, shiftStates, characters);
            }
        } else {
            PressVirtualKey(code);
        }
        return ReleaseModifiers() ? 1 : 0;
    }
    switch (id) {
    case kCmdLeft:
    case kCmdRight:
    case kCmdUp:
    case kCmdDown:
        // Modifiers stay held after an arrow, so shift and repeated arrows can extend a selection.
        SendChar(code, 0);
        return 0;
    case kCmdShift:
        if (!(pressFlags & kPressShifted)) {
            m_modifiers ^= kShift;
            SendShiftState();
            return 1;
        }
        [[fallthrough]];
    case kCmdCapsLock:
        m_modifiers ^= kCapsLock;
        SendShiftState();
        return 1;
    case kCmdCtrl:
        // The first press holds ctrl down; a second press, or ReleaseModifiers after another key,
        // lets it up.
        m_modifiers ^= kCtrl;
        callback->SendVirtualKey(VK_CONTROL, (m_modifiers & kCtrl) ? 0 : KEYEVENTF_KEYUP);
        return 0;
    case kCmdAlt:
        m_modifiers ^= kAlt;
        callback->SendVirtualKey(kLeftAlt, (m_modifiers & kAlt) ? 0 : KEYEVENTF_KEYUP);
        return 0;
    case kCmdSpace:
    case kCmdBack:
    case kCmdReturn:
    case kCmdTab:
        SendChar(code, static_cast<WCHAR>(code & 0xFFFF));
        return ReleaseModifiers() ? 1 : 0;
    default:
        break;
    }
    if (id < kCmdLetterA || id > kCmdDot + 31) return 0;

    // Text keys.
    if (!entry->normal || !*entry->normal) return 0;
    const WCHAR* text;
    if ((pressFlags & kPressLong) && entry->alternate && *entry->alternate) {
        text = entry->alternate;
    } else {
        // Setting the bit makes ReleaseModifiers below clear it and answer 1. With caps lock on,
        // the two cancel and the normal text is typed.
        if (pressFlags & kPressShifted) m_modifiers |= kShift;
        text = entry->normal;
        if (EffectiveShift() && entry->shifted && *entry->shifted) text = entry->shifted;
    }
    if (text[1]) TypeString(text);
    else SendChar(code, text[0]);
    return ReleaseModifiers() ? 1 : 0;
}
