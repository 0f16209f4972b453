/*
 * Keeps a list of friends and answers lookups from it. GetFriends serves the held list while it is
 * young enough and otherwise calls the virtual RefreshFriendsInfo, which here only reports that
 * the feature is not available.
 */
#include "netpost/SocialNetInterface.h"

#include "platform/clock.h"
#include "platform/wstring.h"

SocialNetInterface::SocialNetInterface() = default;
SocialNetInterface::~SocialNetInterface() = default;

int SocialNetInterface::GetFriends(DynArray** out, DWORD maximumAgeMs) {
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick counter wraps past zero. An empty list is
    // not served from here, so it leads to a refresh on every call.
    if (m_friends.count > 0 && now - m_friendsTick < maximumAgeMs) {
        if (out) *out = &m_friends;
        return m_friends.count;
    }
    m_friendsTick = now;
    const int result = RefreshFriendsInfo();
    if (out) *out = &m_friends;
    return result;
}

ProfileField* SocialNetInterface::GetFriend(int index) {
    if (index < 0 || index >= m_friends.count) return nullptr;
    return reinterpret_cast<ProfileField*>(m_friends.data[index]);
}

// The search includes *startIndex itself, so to find the next match pass the returned index plus
// one.
ProfileField* SocialNetInterface::FindFriend(DWORD fieldId, const WCHAR* text, int* startIndex) {
    if (!text) return nullptr;
    for (int i = startIndex ? *startIndex : 0; i >= 0 && i < m_friends.count; ++i) {
        ProfileField* first = reinterpret_cast<ProfileField*>(m_friends.data[i]);
        const WCHAR* value = GetProfileField(first, fieldId);
        if (value && wcscmp(value, text) == 0) {
            if (startIndex) *startIndex = i;
            return first;
        }
    }
    return nullptr;
}

const WCHAR* SocialNetInterface::GetProfileField(const ProfileField* first, DWORD fieldId) {
    for (const ProfileField* f = first; f; f = f->next) {
        if (f->fieldId == fieldId) return f->text;
    }
    return nullptr;
}

int SocialNetInterface::RefreshFriendsInfo() { return Unavailable(NP_NOT_AVAILABLE); }
