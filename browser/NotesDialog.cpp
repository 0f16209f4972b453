/*
 * Edits the title, comment and GPS position of one picture or of a shared record, and handles the
 * picture's voice note. Text and position stay in the edits and members until Save writes them to
 * the record, while recording and deleting change the voice file at once. Renamed backup files
 * beside it, together with m_backup, let Cancel or a failed Save go back. The recorder control
 * reports through WM_NOTIFY, and those reports move the files and post a command that refreshes
 * the buttons. Save and Cancel both close the recorder before they touch the files.
 */
#include "browser/NotesDialog.h"

#include <string>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "base/WaitCursor.h"
#include "browser/CommandEntries.h"
#include "browser/MainBrowserWnd.h"
#include "gui/BindingEntry.h"
#include "gui/EditElement.h"
#include "gui/HostWindow.h"
#include "library/AlbumEntryItem.h"
#include "library/AlbumItem.h"
#include "library/GpsReceiver.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "platform/edit.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/voicectl.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kCommentStyle = 0x32;                 // multi-line, scrolling, Return makes a new line
constexpr UINT kBadGpsText = 1381;
constexpr UINT kSaveFailedText = 26100;
constexpr UINT kCaption = 101;
constexpr DWORD kRecordStyle = VRS_NO_OKCANCEL | VRS_NO_MOVE | VRS_RECORD_MODE;                 // 193
constexpr DWORD kPlayStyle = VRS_NO_OKCANCEL | VRS_NO_RECORD | VRS_PLAY_MODE | VRS_NO_MOVE;    // 113

// "Close" and "Cancel" share IDCANCEL, so both take the path through Cancel and put the voice note
// back.
BindingEntry g_table[] = {
    {2070, "Close", IDCANCEL, 0, 0, nullptr},
    {2073, "Title", 18003, 1286, 0, nullptr},
    {2074, "Title", NOTES_TITLE_EDIT, 1393, 0, nullptr},
    {2074, "Comment", NOTES_COMMENT_EDIT, 1394, 0, nullptr},
    {2074, "EditGPS", NOTES_GPS_EDIT, 1403, 0, nullptr},
    {2070, "GPS", NOTES_GPS, 1392, 0, nullptr},
    {2070, "Rec", NOTES_RECORD, 0, 0, nullptr},
    {2070, "Play", NOTES_PLAY, 0, 0, nullptr},
    {2070, "Del", NOTES_DELETE, 0, 0, nullptr},
    {2070, "OK", NOTES_SAVE, 1360, 0, nullptr},
    {2070, "Keypad", COMMAND_TOGGLE_SIP, 0, 0, nullptr},
    {2070, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// An empty path answers false without asking the file system; this is the normal case when there
// is no voice path.
bool FileThere(const WCHAR* path) { return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

void ShowResMessage(UINT textId, UINT flags) {
    WCHAR text[256] = {}, caption[64] = {};
    LoadResString(textId, text, 256, nullptr);
    LoadResString(kCaption, caption, 64, nullptr);
    ShowMessage(text, caption, flags);
}

// What the record held before Save changed it, put back when storing failed.
struct NotesSnapshot {
    std::u16string title, text;
    // Tell a missing string from an empty one, since title and text hold u"" for both; Restore
    // then puts null back where null was.
    bool hasTitle, hasText;
    double position[2];
    BOOL dirty;

    explicit NotesSnapshot(const ImageNotes* notes)
        : title(notes->GetTitle() ? notes->GetTitle() : u""), text(notes->GetText() ? notes->GetText() : u""),
          hasTitle(notes->GetTitle() != nullptr), hasText(notes->GetText() != nullptr),
          position{notes->GetLatitude(), notes->GetLongitude()}, dirty(notes->IsDirty()) {}
    // The dirty mark is set last, so that whatever the setters before it do to the mark is
    // overwritten with the remembered value.
    void Restore(ImageNotes* notes) const {
        notes->SetString(hasTitle ? title.c_str() : nullptr, ImageNotes::kTitle);
        notes->SetString(hasText ? text.c_str() : nullptr, ImageNotes::kText);
        notes->SetPosition(position);
        notes->SetDirty(dirty);
    }
};

}  // namespace

// Works out which record to edit and where the voice file lies. An album entry's recording is
// first extracted to a file, so the rest of the dialog can treat both kinds of item alike. Without
// an item, or for an entry without an album, m_voicePath stays empty and the voice functions find
// nothing to work on.
NotesDlg::NotesDlg(ImageItem* item, ImageNotes* notes) : InputDialog("NotesDlg"), m_item(item), m_notes(notes) {
    ModifyStyle(0, ELEMENT_ALL_MESSAGES, 0);
    if (m_item) {
        if (!m_notes) m_notes = m_item->GetNotes();
        m_albumEntry = IsAlbumEntry(m_item);
        if (m_albumEntry) {
            auto* entry = static_cast<AlbumEntryItem*>(m_item);
            if (entry->m_album) ExtractVoiceNote(entry->m_album, m_item, m_voicePath);
        } else {
            m_item->GetVoiceNotePath(m_voicePath);
        }
    }
}

// Covers an end of the dialog that went through neither Save nor Cancel; after those two the
// handle is already null and nothing happens.
NotesDlg::~NotesDlg() { CloseRecorder(); }

BindingEntry* NotesDlg::BindingTable() { return g_table; }

// Catches the edits as the layout creates them. An edit the layout lacks leaves its pointer null,
// which is why the other methods test the pointers before use.
Element* NotesDlg::CreateChild(Element* parent, LayoutNode* node) {
    Element* child = InputDialog::CreateChild(parent, node);
    if (!child) return child;
    auto* edit = dynamic_cast<EditElement*>(child);
    if (!edit) return child;
    switch (child->GetCommandId()) {
    case NOTES_TITLE_EDIT: m_title = edit; break;
    case NOTES_COMMENT_EDIT:
        m_comment = edit;
        edit->ModifyStyle(0, kCommentStyle, 0);
        break;
    case NOTES_GPS_EDIT: m_gps = edit; break;
    default: break;
    }
    return child;
}

void NotesDlg::OnCreate(Element* parent) {
    InputDialog::OnCreate(parent);
    // Must come before UpdateVoiceButtons, which shows Play and Delete by whether the voice file
    // exists: a recovered recording has to be in place by then.
    if (m_item) RecoverStaleBackup();
    UpdateVoiceButtons();
    if (!m_notes) return;
    if (m_title && m_notes->GetTitle() && m_notes->GetTitle()[0]) m_title->SetText(m_notes->GetTitle(), 0);
    if (m_comment && m_notes->GetText() && m_notes->GetText()[0]) m_comment->SetText(m_notes->GetText(), 0);
    // Latitude and longitude both 0 stand for "no position", so the edit stays empty then.
    if (m_gps && (m_notes->GetLatitude() != 0.0 || m_notes->GetLongitude() != 0.0)) {
        const double position[2] = {m_notes->GetLatitude(), m_notes->GetLongitude()};
        WCHAR text[64] = {};
        m_gps->SetText(FormatGpsPosition(position, text), 0);
    }
    // Cleared after the edits were filled, so that text set by the dialog itself does not count as
    // typed. Otherwise Save would parse the formatted text and could lose digits.
    m_gpsEdited = false;
}

// Needs a buffer of MAX_PATH at out. The result is empty when there is no voice path or the suffix
// does not fit: with the 4 characters of ".$$o" a path of 255 still passes (259), one of 256 does
// not.
void NotesDlg::BackupPath(WCHAR* out, const WCHAR* suffix) const {
    out[0] = 0;
    if (!m_voicePath[0] || wcslen(m_voicePath) + wcslen(suffix) >= MAX_PATH) return;
    lstrcpynW(out, m_voicePath, MAX_PATH);
    wcsncat(out, suffix, MAX_PATH - wcslen(out) - 1);
}

void NotesDlg::RecoverStaleBackup() {
    WCHAR original[MAX_PATH], previous[MAX_PATH];
    BackupPath(original, u".$$o");
    BackupPath(previous, u".$$t");
    if (!original[0]) return;
    // An album holds its own voice notes: a copy beside it is only cleaned away.
    if (FileThere(original) && !m_albumEntry) {
        // MoveFileW does not replace an existing file, so the target has to go first. What lies
        // there is the unfinished dialog's recording, not the one to keep.
        if (FileThere(m_voicePath)) DeleteFileW(m_voicePath);
        MoveFileW(original, m_voicePath);
    }
    DeleteFileW(original);
    DeleteFileW(previous);
}

bool NotesDlg::VoiceNoteExists() const { return FileThere(m_voicePath); }

// Play and Delete follow the file on disk rather than a flag, so this must run again after the
// file was recorded, moved or deleted.
void NotesDlg::UpdateVoiceButtons() {
    if (!m_item) {
        m_voicePath[0] = 0;
        if (Element* rec = FindById(NOTES_RECORD)) rec->Show(0);
    }
    const bool exists = VoiceNoteExists();
    if (Element* play = FindById(NOTES_PLAY)) play->Show(exists);
    if (Element* del = FindById(NOTES_DELETE)) del->Show(exists);
    UpdateHost();
}

void NotesDlg::CloseRecorder() {
    if (!m_recorder) return;
    HWND recorder = m_recorder;
    // Cleared before the messages go out: stopping can bring a notification back into the dialog,
    // and a nested call then finds no recorder to close a second time.
    m_recorder = nullptr;
    if (IsWindow(recorder)) {
        SendMessageW(recorder, VRM_STOP, 0, 0);
        DestroyWindow(recorder);
    }
}

// Replaces a recorder that is still open, so there is one at most. It lies over the comment edit,
// or at the dialog's own corner when there is none, and needs the host's window as its parent.
void NotesDlg::OpenRecorder(bool record) {
    CloseRecorder();
    if (!m_voicePath[0] || !m_host || !m_host->GetHandle()) return;
    RECT at = m_comment ? m_comment->GetRect() : m_rect;
    // NOTES_RECORDER_ID comes back as idFrom in the notifications, which is how OnMessage
    // recognises them.
    CM_VOICE_RECORDER request{sizeof(CM_VOICE_RECORDER), record ? kRecordStyle : kPlayStyle, at.left, at.top,
                              m_host->GetHandle(), NOTES_RECORDER_ID, m_voicePath};
    m_recorder = VoiceRecorder_Create(&request);
    if (m_recorder) SendMessageW(m_recorder, record ? VRM_RECORD : VRM_PLAY, 0, 0);
}

// Keeps two steps of undo. If A existed before the dialog, recording B moves A to ".$$o" and sets
// m_backup; recording C then moves B to ".$$t". Cancelling C brings B back and leaves A aside for
// the dialog's own Cancel. If B is cancelled with no ".$$t" there, A returns and m_backup is
// cleared.
void NotesDlg::OnRecorderNotify(int code) {
    WCHAR original[MAX_PATH], previous[MAX_PATH];
    BackupPath(original, u".$$o");
    BackupPath(previous, u".$$t");
    HWND host = m_host ? m_host->GetHandle() : nullptr;
    switch (code) {
    case VRN_RECORD_START:
        if (!m_backup) {
            if (VoiceNoteExists()) MoveFileW(m_voicePath, original);
            m_backup = true;
        } else {
            // An older ".$$t" would make the move below fail, because MoveFileW does not
            // overwrite.
            DeleteFileW(previous);
            if (VoiceNoteExists()) MoveFileW(m_voicePath, previous);
        }
        break;
    case VRN_CANCEL:
        if (m_backup) {
            DeleteFileW(m_voicePath);
            if (FileThere(previous)) {
                MoveFileW(previous, m_voicePath);
            } else if (!FileThere(original) || MoveFileW(original, m_voicePath)) {
                // Back to the state before the dialog (which may have had no recording).
                m_backup = false;
            }
        }
        // Posted, not sent: the buttons are refreshed from the message loop, after this
        // notification has returned to the recorder.
        if (host) PostMessageW(host, WM_COMMAND, NOTES_UPDATE_VOICE, 0);
        break;
    case VRN_RECORD_STOP:
    case VRN_OK:
        if (host) PostMessageW(host, WM_COMMAND, NOTES_UPDATE_VOICE, 0);
        break;
    default: break;
    }
}

void NotesDlg::DeleteVoiceNote() {
    if (!VoiceNoteExists()) return;
    CloseRecorder();
    // The first deletion is only a rename to ".$$o", so Cancel can undo it. Once m_backup is set,
    // the file here was made during the dialog and can really be deleted.
    if (!m_backup) {
        WCHAR original[MAX_PATH];
        BackupPath(original, u".$$o");
        if (original[0] && MoveFileW(m_voicePath, original)) m_backup = true;
    } else {
        DeleteFileW(m_voicePath);
    }
}

// Runs in a fixed order: check the position, remember the record, change it, store it, and only
// then drop the voice backups. A false result leaves the dialog open.
bool NotesDlg::Save() {
    CloseRecorder();
    if (!m_notes) return false;
    // The position is checked first, so that a refused one changes nothing.
    double position[2] = {m_notes->GetLatitude(), m_notes->GetLongitude()};
    // The position comes from the record, is replaced by a GPS fix if one was taken, and last by
    // typed text. An emptied edit gives 0, 0 and so removes the position.
    if (m_fixTaken) {
        position[0] = m_fix[0];
        position[1] = m_fix[1];
    }
    if (m_gps && m_gpsEdited) {
        const WCHAR* text = m_gps->GetText();
        position[0] = position[1] = 0;
        if (text && text[0] && !ParseGpsPosition(position, text)) {
            ShowResMessage(kBadGpsText, MB_ICONHAND);
            return false;
        }
    }
    const NotesSnapshot before(m_notes);
    // An empty field is no text (not an empty one that would count as a change).
    auto typed = [](EditElement* edit) -> const WCHAR* {
        const WCHAR* text = edit->GetText();
        return text && text[0] ? text : nullptr;
    };
    if (m_title) m_notes->SetString(typed(m_title), ImageNotes::kTitle);
    if (m_comment) m_notes->SetString(typed(m_comment), ImageNotes::kText);
    m_notes->SetPosition(position);
    if (m_item) {
        if (m_albumEntry && m_backup) {
            // The album is written again with the voice file the dialog left.
            m_item->m_record.voiceSize = 0;
            // A new or deleted recording does not change the record's text or position, and a
            // record that is not dirty is not stored below. The mark forces the album to be
            // written.
            m_notes->SetDirty(1);
        }
        if (m_notes->IsDirty()) {
            BOOL stored = 0;
            {
                WaitCursor wait(1);
                stored = m_item->SaveNotes(m_notes);
                // An album entry's notes go with the album's rewrite, which
                // answers 0 and takes the dirty mark away when it succeeded.
                if (m_albumEntry) stored = !m_notes->IsDirty();
            }
            if (!stored) {
                // Nothing is reported as saved: the record and the voice backups stay as
                // they were, so that Save can be tried again or Cancel undo everything.
                before.Restore(m_notes);
                ShowResMessage(kSaveFailedText, MB_ICONHAND);
                return false;
            }
        }
    }
    // From here the new state is final. Deleting the backups any earlier would leave nothing to
    // return to when storing fails.
    if (m_backup) {
        WCHAR original[MAX_PATH], previous[MAX_PATH];
        BackupPath(original, u".$$o");
        BackupPath(previous, u".$$t");
        DeleteFileW(previous);
        DeleteFileW(original);
        m_backup = false;
    }
    m_saved = true;
    return true;
}

// Without m_backup the voice file was not changed and nothing is touched. Title, comment and
// position need no undo, since only Save writes them to the record.
void NotesDlg::Cancel() {
    CloseRecorder();
    if (!m_backup) return;
    WCHAR original[MAX_PATH], previous[MAX_PATH];
    BackupPath(original, u".$$o");
    BackupPath(previous, u".$$t");
    if (FileThere(original)) {
        DeleteFileW(m_voicePath);
        MoveFileW(original, m_voicePath);
    } else {
        // There was no voice note before the dialog: a new recording goes again.
        DeleteFileW(m_voicePath);
    }
    DeleteFileW(previous);
    m_backup = false;
}

LRESULT NotesDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && lParam) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == NOTES_RECORDER_ID) {
            OnRecorderNotify(static_cast<int>(header->code));
            return 1;
        }
    }
    return InputDialog::OnMessage(message, wParam, lParam);
}

BOOL NotesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    switch (id) {
    case NOTES_RECORD:
    case NOTES_PLAY:
        if (!m_item) return 1;
        OpenRecorder(id == NOTES_RECORD);
        return 1;
    case NOTES_DELETE:
        if (!m_item) return 1;
        DeleteVoiceNote();
        UpdateVoiceButtons();
        return 1;
    case NOTES_UPDATE_VOICE: UpdateVoiceButtons(); return 1;
    case NOTES_GPS_EDIT:
        // Typing after a GPS fix sets the mark again, and Save then takes the text instead of the
        // fix.
        if (HIWORD(wParam) == EN_CHANGE) m_gpsEdited = true;
        return 1;
    case NOTES_GPS: {
        double position[2] = {0, 0};
        if (AcquireGpsFix(position) && m_notes) {
            // Kept for Save: a cancelled dialog does not move the picture.
            m_fix[0] = position[0];
            m_fix[1] = position[1];
            m_fixTaken = true;
            if (m_gps) {
                WCHAR text[64] = {};
                m_gps->SetText(FormatGpsPosition(position, text), 0);
                // Reset after SetText, so that Save uses the exact numbers in m_fix and not the
                // text made from them.
                m_gpsEdited = false;
            }
        }
        return 1;
    }
    case NOTES_SAVE:
        // A failed Save returns before EndDialog; the user keeps the typed text and can correct
        // it, try again or cancel.
        if (!Save()) return 1;
        ToggleSip(nullptr, 0);
        EndDialog(IDOK);
        return 1;
    case IDCANCEL:
        Cancel();
        ToggleSip(nullptr, 0);
        EndDialog(IDCANCEL);
        return 1;
    default: return InputDialog::OnCommand(wParam, lParam);
    }
}

// Needs an item or a record. With an item and no record the constructor takes the item's own
// notes, and the dialog is not run if that gives none or the layout is missing.
bool RunNotesDlg(Element* owner, ImageItem* item, ImageNotes* notes) {
    if (!item && !notes) return false;
    NotesDlg dialog(item, notes);
    if (!dialog.GetLayoutNode() || !dialog.GetNotes()) return false;
    const UINT code = dialog.DoModal(owner, NotesDlg::BindingTable(), 1);
    // A voice note taken out of an album for the dialog goes when it has been
    // written back, or when the album keeps its own.
    if (item && IsAlbumEntry(item) && dialog.GetVoicePath()[0]) DeleteFileW(dialog.GetVoicePath());
    // WasSaved is asked as well as the code, so an IDOK that did not come through a successful
    // Save does not count.
    return code == IDOK && dialog.WasSaved();
}

BOOL EditItemNotes(MainBrowserWnd* browser, ImageItem* item) {
    return item && RunNotesDlg(static_cast<Element*>(browser), item, nullptr);
}

// No item is passed, so the voice buttons are hidden and Save changes only the caller's record,
// which the caller then has to apply to the pictures.
BOOL RunNotesDlgForSeveral(MainBrowserWnd* browser, ImageNotes* notes) {
    return notes && RunNotesDlg(static_cast<Element*>(browser), nullptr, notes);
}
