/*
 * Turns Win32 error codes into message text and shows the message box for a failed file action. A
 * table leads from codes to string ids, and codes outside it fall back to the system's own
 * message. ShowFileError joins a formatted sentence naming the file with the explanation, cutting
 * both to fixed buffers. Nothing is kept between calls, but ShowFileError reads and then clears
 * the thread's last error.
 */
#include "shell/FileErrors.h"

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "gui/MessageFormat.h"
#include "platform/resources.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// Several codes may share one text: 8 and 14 both lead to 4413. The first match wins, so a code
// belongs in the table once.
struct ErrorText {
    DWORD error;
    UINT stringId;
};

// Sharing (32) and lock (33) violations have texts of their own; 6 (an
// invalid handle) takes the system's text.
const ErrorText kTexts[] = {
    {2, 4404},     {3, 4406},     {4, 4408},     {5, 4409},     {7, 4411},     {8, 4413},     {14, 4413},
    {15, 4414},    {16, 4415},    {18, 4416},    {19, 4417},    {20, 4418},    {21, 4419},    {22, 4420},
    {26, 4421},    {29, 4422},    {30, 4423},    {32, 4410},    {33, 4444},    {38, 4424},    {996, 4424},
    {39, 4455},    {112, 4455},   {50, 4493},    {67, 4447},    {80, 4426},    {82, 4427},    {85, 4428},
    {86, 4445},    {111, 4429},   {123, 4430},   {144, 4431},   {145, 4432},   {146, 4433},   {147, 4434},
    {161, 4435},   {167, 4436},   {170, 4448},   {183, 4437},   {206, 4438},   {208, 4439},   {267, 4440},
    {1200, 4446},  {1202, 4450},  {1203, 4451},  {1222, 4452},  {1223, 4449},  {2250, 4454},  {2404, 4453},
    {12004, 4443}, {12005, 4443}, {12006, 4405}, {12007, 4441},
};

constexpr int kDetailLength = 256, kMessageLength = 512, kFormatLength = 256;

}  // namespace

BOOL FormatResText(WCHAR* out, int capacity, UINT formatId, const MessageArg* args, int count) {
    WCHAR format[kFormatLength];
    LoadResString(formatId, format, kFormatLength, nullptr);
    // A format that does not fit the arguments is refused here, which costs a second load from the
    // program's own resources instead of a garbled text.
    if (FormatMessageText(out, capacity, format, args, count)) return 1;
    LoadResString(formatId, format, kFormatLength, GetAppInstance());
    if (FormatMessageText(out, capacity, format, args, count)) return 1;
    if (capacity > 0) out[0] = 0;
    return 0;
}

void FormatFileText(WCHAR* out, int capacity, UINT formatId, const WCHAR* name) {
    const MessageArg args[] = {MessageArg(name)};
    FormatResText(out, capacity, formatId, args, 1);
}

UINT GetFileErrorStringId(DWORD error) {
    for (const ErrorText& e : kTexts)
        if (e.error == error) return e.stringId;
    return 0;
}

DWORD GetFileErrorText(DWORD error, WCHAR* buffer, int capacity) {
    if (!buffer || capacity < 1) return 0;
    buffer[0] = 0;
    if (const UINT id = GetFileErrorStringId(error)) {
        LoadResString(id, buffer, capacity, nullptr);
        return 0;
    }
    // System messages can hold inserts such as %1, and no arguments are passed, so inserts must be
    // ignored. An empty result counts as a failure too and takes string 4456.
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                        static_cast<DWORD>(capacity), nullptr) ||
        !buffer[0])
        LoadResString(4456, buffer, capacity, nullptr);
    return 0;
}

BOOL ShowFileError(UINT formatId, const WCHAR* path, const WCHAR* detail, DWORD error, BOOL question) {
    WCHAR explanation[kDetailLength] = {};
    if (detail) {
        lstrcpynW(explanation, detail, kDetailLength);
    } else {
        // The last error must be fetched before the resource and message calls below can replace
        // it.
        if (error == 0) error = GetLastError();
        if (error != 0 && error != 0xFFFFFFFFu) GetFileErrorText(error, explanation, kDetailLength);
    }
    // Once cleared, this failure cannot be reported again by a later call that passes error 0.
    SetLastError(0);
    const WCHAR* name = u"";
    if (path) {
        const WCHAR* slash = wcsrchr(path, u'\\');
        name = slash ? slash + 1 : path;
    }
    WCHAR message[kMessageLength];
    FormatFileText(message, kMessageLength, formatId, name);
    size_t length = wcslen(message);
    // There must be room for the blank, one character and the terminator: 509 is the greatest
    // length that passes.
    if (explanation[0] && length + 2 < static_cast<size_t>(kMessageLength)) {
        message[length++] = u' ';
        lstrcpynW(message + length, explanation, kMessageLength - static_cast<int>(length));
    }
    WCHAR caption[128];
    LoadResString(4353, caption, 128, nullptr);
    if (question) {
        WCHAR more[128];
        LoadResString(4483, more, 128, nullptr);
        length = wcslen(message);
        // The question is appended without a blank, so string 4483 has to bring any separator
        // itself.
        if (length + 1 < static_cast<size_t>(kMessageLength))
            lstrcpynW(message + length, more, kMessageLength - static_cast<int>(length));
        return ShowMessage(message, caption, MB_YESNO | MB_ICONEXCLAMATION | MB_TOPMOST) == IDYES;
    }
    ShowMessage(message, caption, MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST);
    return 0;
}
