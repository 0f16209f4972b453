#pragma once
// The notes dialog: edits a picture's title, comment and GPS position, and
// records, plays and deletes its voice note through the voice recorder
// control. Voice-note changes are made on the file while the dialog is
// open; the recording from before the dialog is kept aside (path + ".$$o",
// the one before a re-recording in path + ".$$t") and comes back on Cancel.
// Without an item (several pictures) it edits the caller's record only.

#include "gui/InputDialog.h"
#include "platform/types.h"

class EditElement;
class ImageItem;
class ImageNotes;
struct BindingEntry;

// Command and element ids of the dialog.
constexpr UINT NOTES_TITLE_EDIT = 8000;
constexpr UINT NOTES_COMMENT_EDIT = 8001;
constexpr UINT NOTES_GPS_EDIT = 8002;
constexpr UINT NOTES_GPS = 8003;
constexpr UINT NOTES_SAVE = 8004;
constexpr UINT NOTES_RECORD = 8005;
constexpr UINT NOTES_PLAY = 8006;
constexpr UINT NOTES_DELETE = 8007;
constexpr UINT NOTES_RECORDER_ID = 8008;
constexpr UINT NOTES_UPDATE_VOICE = 8009;

class NotesDlg : public InputDialog {
public:
    // item: the picture (null for several pictures); notes: the record to
    // edit, null for the item's own.
    NotesDlg(ImageItem* item, ImageNotes* notes);
    ~NotesDlg() override;

    static BindingEntry* BindingTable();

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // After the dialog ended with Save: whether the notes were stored (or,
    // without an item, taken).
    bool WasSaved() const { return m_saved; }
    ImageNotes* GetNotes() const { return m_notes; }
    const WCHAR* GetVoicePath() const { return m_voicePath; }
    HWND GetRecorder() const { return m_recorder; }
    EditElement* GetTitleEdit() const { return m_title; }
    EditElement* GetCommentEdit() const { return m_comment; }
    EditElement* GetGpsEdit() const { return m_gps; }

private:
    void UpdateVoiceButtons();
    bool VoiceNoteExists() const;
    void CloseRecorder();
    void OpenRecorder(bool record);
    void OnRecorderNotify(int code);
    void DeleteVoiceNote();
    bool Save();
    void Cancel();
    // A backup left by a dialog that never ended: the recording it kept comes back.
    void RecoverStaleBackup();
    void BackupPath(WCHAR* out, const WCHAR* suffix) const;

    EditElement* m_title = nullptr;
    EditElement* m_comment = nullptr;
    EditElement* m_gps = nullptr;
    bool m_gpsEdited = false;
    // A fix from the "GPS" button, stored by Save (Cancel leaves the notes as they were).
    bool m_fixTaken = false;
    double m_fix[2] = {0, 0};
    bool m_backup = false;
    HWND m_recorder = nullptr;
    ImageItem* m_item;
    ImageNotes* m_notes;
    WCHAR m_voicePath[MAX_PATH] = {};
    bool m_albumEntry = false;
    bool m_saved = false;
};

// Runs the dialog modally over the owner; true when the user saved (and,
// with an item, the notes were stored).
bool RunNotesDlg(Element* owner, ImageItem* item, ImageNotes* notes);
