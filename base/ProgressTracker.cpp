/*
 * Maps progress within items onto one or two bars of a dialog and reports a cancel as 0. A run
 * goes Start, then BeginItem, SetItemProgress and EndItem for each item, then End or Close. The
 * overall bar counts 100 steps for one unit of weight. Calls that ask about cancelling go through
 * PumpAndAsk, which inverts the answer of the dialog's Pump.
 */
#include "base/ProgressTracker.h"

#include <algorithm>

#include "base/MessagePump.h"
#include "base/ResourceStrings.h"
#include "base/ShellServices.h"
#include "platform/clock.h"

namespace {

// A count rather than a flag: with two modal trackers running, ending one still leaves
// IsModalProgressRunning true.
int g_modalRuns = 0;

DWORD Clamp32(UINT64 value) { return static_cast<DWORD>(std::min<UINT64>(value, 0xFFFFFFFFu)); }

}  // namespace

BOOL IsModalProgressRunning() { return g_modalRuns > 0; }

ProgressTracker::~ProgressTracker() {
    if (m_window || m_modal) End(FALSE);
}

void ProgressTracker::Reset() {
    m_window = nullptr;
    m_itemIndex = 0;
    m_modal = FALSE;
}

UINT64 ProgressTracker::OverallTotal() const {
    return static_cast<UINT64>(m_weightPerItem) * m_itemCount * 100;
}

UINT64 ProgressTracker::OverallBase() const {
    return (m_itemBase + static_cast<UINT64>(m_weightPerItem) * m_itemIndex) * 100;
}

BOOL ProgressTracker::PumpAndAsk() { return m_window->Pump() ? FALSE : TRUE; }

BOOL ProgressTracker::Start(UINT titleId, UINT itemCount, UINT weightPerItem, UINT flags) {
    if (!m_window) {
        m_itemIndex = 0;
        m_itemBase = 0;
        m_itemCount = itemCount;
        m_weightPerItem = weightPerItem;
        // One item of weight 1 gives 1 and needs no item bar of its own; two such items give 2 and
        // get one, unless PROGRESS_ONE_BAR is set.
        const BOOL twoBars =
            !(flags & PROGRESS_ONE_BAR) && static_cast<UINT64>(itemCount) * weightPerItem > 1;
        m_window = OpenProgressDialog(nullptr, 0, twoBars);
        if (m_window) {
            m_window->SetText(kProgressTitle, GetResString(titleId, nullptr));
            if (itemCount) m_window->Update(kProgressOverallBar, 0, Clamp32(OverallTotal()));
            if (flags & PROGRESS_PUMP_ONCE) m_window->Pump();
        }
    }
    // Outside the window block on purpose of order: a run counts as modal even when no dialog
    // opened, and a second Start on an open window can still make it modal.
    if ((flags & PROGRESS_MODAL) && !m_modal) {
        m_modal = TRUE;
        ++g_modalRuns;
    }
    return m_window ? TRUE : FALSE;
}

BOOL ProgressTracker::BeginItem(const WCHAR* itemText, UINT captionId, UINT itemBase, BOOL pump) {
    if (!m_window) return TRUE;
    m_lastBytePosition = 0;
    m_itemBase = itemBase;
    // GetResString answers from one shared buffer, so itemText must not point there: this load
    // would overwrite it before it is shown.
    m_window->SetText(kProgressItemCaption, GetResString(captionId, nullptr));
    m_window->SetText(kProgressItemText, itemText ? itemText : u"");
    m_window->Update(kProgressOverallBar, Clamp32(OverallBase()), Clamp32(OverallTotal()));
    if (m_window->HasTwoBars()) {
        m_window->Update(kProgressResetSpeed, 0, 0);
        m_window->Update(kProgressItemBar, 0, 100);
    }
    return pump ? PumpAndAsk() : TRUE;
}

BOOL ProgressTracker::SetItemProgress(DWORD position, DWORD total, BOOL reportBytes) {
    if (!m_window || total < 1) return TRUE;
    if (m_window->HasTwoBars()) {
        // For 3 items of weight 2, with item index 1, itemBase 1 and position 50 of 200, this is
        // 25 + (1 + 2) * 100 = 325 of 600.
        const UINT64 overall = static_cast<UINT64>(position) * 100 / total + OverallBase();
        m_window->Update(kProgressOverallBar, Clamp32(overall), Clamp32(OverallTotal()));
        m_window->Update(kProgressItemBar, position, total);
        if (reportBytes) {
            // A position behind the last one starts the count again.
            const DWORD bytes = position >= m_lastBytePosition ? position - m_lastBytePosition : position;
            m_window->Update(kProgressAddBytes, bytes, 0);
            m_lastBytePosition = position;
        }
    } else {
        m_window->Update(kProgressOverallBar, position, total);
    }
    return PumpAndAsk();
}

BOOL ProgressTracker::EndItem() {
    if (!m_window) return TRUE;
    ++m_itemIndex;
    if (m_window->HasTwoBars()) {
        m_window->Update(kProgressItemBar, 100, 100);
        m_window->Update(kProgressResetSpeed, 0, 0);
    }
    return PumpAndAsk();
}

BOOL ProgressTracker::Continue(LPARAM) {
    if (!m_window) return TRUE;
    return PumpAndAsk();
}

void ProgressTracker::End(BOOL flush) {
    if (m_window) {
        delete m_window;
        m_window = nullptr;
    }
    if (m_modal) {
        if (flush) {
            Sleep(100);
            // The modal count drops after this pump, so code run from it still sees a modal run.
            PumpPendingMessages(5, 0x8101, 0x8101);
        }
        m_modal = FALSE;
        --g_modalRuns;
    }
}
