/*
 * Picture keys are offsets from current, the selected entry, so a successful SelectPicture changes
 * which picture a given key names in later calls. GetPicture and ReleasePicture move lent up and
 * down, which lets a test check that borrowed records were given back. The list double works on
 * its own, by absolute item index, and hands out pointers into its own items.
 */
#pragma once
// Stand-ins for the browser's picture source and list index source in tests:
// they answer from tables the test fills and record every call.
#include <map>
#include <string>
#include <vector>

#include "gui/ListIndexSource.h"
#include "gui/PictureSource.h"
#include "platform/wstring.h"

class PictureSourceDouble : public PictureSource {
public:
    struct Call {
        std::string name;
        int key;
        double zoom;
    };
    struct Picture {
        PictureRecord record{};      // the test points record.bitmap at its pixels
        PictureInfo info;
    };

    PictureRecord* GetPicture(int key, double zoom) override {
        calls.push_back({"GetPicture", key, zoom});
        auto it = pictures.find(current + key);
        if (it == pictures.end()) return nullptr;
        // Counted after the lookup succeeds, so a null answer needs no ReleasePicture. The
        // returned pointer leads into the map and stays good while that entry exists.
        ++lent;
        return &it->second.record;
    }
    BOOL GetPictureInfo(int key, PictureInfo* info) override {
        calls.push_back({"GetPictureInfo", key, 0});
        auto it = pictures.find(current + key);
        if (it == pictures.end()) {
            *info = PictureInfo{};
            info->focusX = info->focusY = 0;
            return FALSE;
        }
        // The caller's focus point is saved across the whole-struct assignment, which would
        // otherwise overwrite it.
        const INT32 focusX = info->focusX, focusY = info->focusY;   // not written by the source
        *info = it->second.info;
        info->focusX = focusX;
        info->focusY = focusY;
        return TRUE;
    }
    void ReleasePicture(int key, PictureRecord*) override {
        calls.push_back({"ReleasePicture", key, 0});
        --lent;
    }
    int SelectPicture(int key, int) override {
        calls.push_back({"SelectPicture", key, 0});
        // With current 3 and key 1 the selection becomes 4 if pictures has an entry 4, and stays 3
        // if not.
        if (pictures.count(current + key)) current += key;
        return current;
    }
    BOOL IsPicture(int key, int) override { return pictures.count(current + key) != 0; }

    std::map<int, Picture> pictures;   // by entry index
    int current = 0;                   // entry index of key 0
    int lent = 0;                      // records not given back yet
    std::vector<Call> calls;
};

class ListIndexSourceDouble : public ListIndexSource {
public:
    struct Item {
        std::u16string name;
        FILETIME date{};
        bool container = false;
    };

    // An override of 0 counts too and makes a filled list look empty. GetKey and IsContainer still
    // check against the real items.
    int GetItemCount() override { return countOverride >= 0 ? countOverride : static_cast<int>(items.size()); }
    UINT32 GetIndexKind() override { return kind; }
    // The date and text pointers lead into items, so changing that vector or a name can invalidate
    // them.
    const void* GetKey(int item, UINT32 keyKind) override {
        if (item < 0 || item >= static_cast<int>(items.size())) return nullptr;
        Item& it = items[item];
        if (keyKind == kDates) return &it.date;
        if (keyKind == kNames) return it.name.c_str();
        if (keyKind == kExtensions) {
            const size_t dot = it.name.rfind(u'.');
            // "a.tar.gz" gives "gz". A name without a dot gives a pointer to its terminator, an
            // empty string rather than null.
            return it.name.c_str() + (dot == std::u16string::npos ? it.name.size() : dot + 1);
        }
        return nullptr;
    }
    BOOL IsContainer(int item, UINT32) override {
        return item >= 0 && item < static_cast<int>(items.size()) && items[item].container;
    }

    std::vector<Item> items;
    UINT32 kind = kNames;
    int countOverride = -1;   // answered instead of the item count when >= 0
};
