/*
 * Decides which list index a slideshow shows next and which transition it gets. The random order
 * marks each picture still to come in the list's own item flags; m_pool counts those marks and
 * m_pending holds an index already drawn. A random show without repeat needs MarkAll first, since
 * an empty pool yields no slide. Forward and backward, NextIndex wraps at the ends of the list
 * even without repeat, so IsAtEnd is what tells that such a show is over.
 */
#include "browser/SlideShowOrder.h"

SlideShowOrder::SlideShowOrder(SlideShowList* list, const SlideShowSettings* settings, RandomSource random)
    : m_list(list), m_settings(settings), m_random(random) {}

int SlideShowOrder::FindPicture(int start, bool downwards) {
    const int count = m_list->GetItemCount();
    for (int i = start; i >= 0 && i < count; i += downwards ? -1 : 1) {
        if (m_list->IsPicture(i)) return i;
    }
    return -1;
}

bool SlideShowOrder::HasPicture() { return FindPicture(0, false) >= 0; }

// A start with nothing left ahead of it moves to the other end: with 10 items, a forward start at
// 9 becomes 0 and a backward start at 0 becomes 9.
int SlideShowOrder::FirstIndex(int start) {
    const int count = m_list->GetItemCount();
    if (count <= 0) return -1;
    if (start < 0) start = 0;
    if (m_settings->SlideDirection == kBackward) {
        if (start < 1 || start >= count) start = count - 1;
        return FindPicture(start, true);
    }
    if (start >= count - 1) start = 0;
    return FindPicture(start, false);
}

void SlideShowOrder::MarkAll() {
    m_pool = 0;
    const int count = m_list->GetItemCount();
    for (int i = 0; i < count; ++i) {
        const DWORD flags = m_list->GetItemFlags(i);
        if (m_list->IsPicture(i)) {
            m_list->SetItemFlags(i, flags | kRandomMark);
            ++m_pool;
        } else {
            m_list->SetItemFlags(i, flags & ~kRandomMark);
        }
    }
    // Bounded by the list, not by the pool: the current picture is taken out
    // wherever it stands.
    const int current = m_list->GetCurrentIndex();
    if (current >= 0 && current < count && (m_list->GetItemFlags(current) & kRandomMark)) {
        m_list->SetItemFlags(current, m_list->GetItemFlags(current) & ~kRandomMark);
        --m_pool;
    }
}

int SlideShowOrder::PickRandom() {
    const int count = m_list->GetItemCount();
    for (int attempt = 0; attempt < 2 && m_pool > 0; ++attempt) {
        // k runs from 1 to m_pool and counts marked items, not indices. With a pool of 4 and a
        // random value of 16384, k is 3, so the loop passes two marked items and takes the third.
        int k = static_cast<int>(m_random() / 32768.0 * m_pool) + 1;
        for (int i = 0; i < count; ++i) {
            const DWORD flags = m_list->GetItemFlags(i);
            if (!(flags & kRandomMark) || --k > 0) continue;
            m_list->SetItemFlags(i, flags & ~kRandomMark);
            --m_pool;
            m_pending = i;
            return i;
        }
        // Fewer marked items than the pool says (the list changed under the
        // show): count them again.
        m_pool = 0;
        for (int i = 0; i < count; ++i) {
            if (m_list->GetItemFlags(i) & kRandomMark) ++m_pool;
        }
    }
    return -1;
}

int SlideShowOrder::NextIndex() {
    const int count = m_list->GetItemCount();
    if (count <= 0) return -1;   // an empty or vanished folder
    const int current = m_list->GetCurrentIndex();
    const bool repeat = m_settings->SlideRepeat != 0;
    switch (m_settings->SlideDirection) {
    case kBackward: {
        const int start = current <= 0 || current > count ? count - 1 : current - 1;
        int found = FindPicture(start, true);
        if (found < 0 && repeat) found = FindPicture(count - 1, true);
        return found;
    }
    case kRandom: {
        if (m_pending >= count) m_pending = -1;
        // A drawn index is returned again until ClearPendingIndex, so asking twice for the next
        // slide doesn't use up two pictures.
        if (m_pending >= 0) return m_pending;
        int found = PickRandom();
        if (found < 0 && repeat && HasPicture()) {
            MarkAll();
            found = PickRandom();
        }
        return found;
    }
    default: {
        const int start = current < 0 ? 0 : (current + 1) % count;
        int found = FindPicture(start, false);
        if (found < 0 && repeat) found = FindPicture(0, false);
        return found;
    }
    }
}

bool SlideShowOrder::IsAtEnd() {
    const int count = m_list->GetItemCount();
    if (count <= 0 || !HasPicture()) return true;
    const int current = m_list->GetCurrentIndex();
    if (m_settings->SlideRepeat) {
        // Refilled here so that a repeating show has marks to draw from once its last pending
        // slide is cleared.
        if (m_settings->SlideDirection == kRandom && m_pool <= 0 && m_pending < 0) MarkAll();
        return false;
    }
    switch (m_settings->SlideDirection) {
    case kBackward: return current <= 0;
    case kRandom: return m_pool <= 0 && m_pending < 0;
    default: return current >= count - 1;
    }
}

DWORD SlideShowOrder::SlideEffect(DWORD effect, DWORD direction, RandomSource random) {
    // The result is 1 to 18, as the random value stays below 32768. A random effect is not turned
    // round for backward order; a fixed 1, 5 or 9 becomes 2, 6 or 10.
    if (effect == 255) effect = 1 + static_cast<DWORD>(random() / 32768.0 * 18);
    else if (direction == kBackward && (effect == 1 || effect == 5 || effect == 9)) ++effect;
    return effect > 19 ? 17 : effect;
}
