/*
 * Declares a photo service with a friend list that is cached for a time the caller chooses and
 * refilled through one virtual method.
 */
#pragma once
// A photo service that also keeps friends, users and message threads.

#include "base/DynArray.h"
#include "netpost/PhotostoreInterface.h"

class SocialNetInterface : public PhotostoreInterface {
public:
    SocialNetInterface();
    ~SocialNetInterface() override;

    int GetFriends(DynArray** out, DWORD maximumAgeMs) override;
    ProfileField* GetFriend(int index) override;
    ProfileField* FindFriend(DWORD fieldId, const WCHAR* text, int* startIndex) override;
    const WCHAR* GetProfileField(const ProfileField* first, DWORD fieldId) override;
    // GetFriends returns this result to its caller after a refresh.
    virtual int RefreshFriendsInfo();                                           // 24

protected:
    DWORD m_messagesTick = 0;
    int m_inboxCount = 0;
    int m_sentCount = 0;
    MessageThread* m_inbox = nullptr;
    MessageThread* m_sent = nullptr;
    MemPool m_messagePool{4096};
    DWORD m_friendsTick = 0;
    MemPool m_profilePool{4096};
    // Each entry is read as the first ProfileField of a chain linked by next.
    DynArray m_friends;
    DynArray m_users;
};
