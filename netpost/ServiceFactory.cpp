/*
 * Gives out a fixed table of the photo services and builds the object that talks to one of them.
 * Both factories refuse application data under 8 bytes, then pass it with the product details to
 * BuildIdentityQuery, and only then allocate. Table and switch are tied by the type number at the
 * head of a record. Nothing here keeps a pointer to a new object, so it belongs to the caller.
 */
#include "netpost/ServiceFactory.h"

#include <new>

#include "netpost/BuzznetService.h"
#include "netpost/FacebookService.h"
#include "netpost/FlickrService.h"
#include "netpost/FotkiService.h"
#include "netpost/MakerService.h"
#include "netpost/MySpaceService.h"
#include "netpost/PhotobucketService.h"
#include "netpost/PicasaService.h"
#include "netpost/TwitPicService.h"

namespace {

// Look records up by their first number, not by position: Twitter is type 3 at index 2, and Flickr
// is type 2 at index 3. The type must match a case of NewService. A missing record would be
// zero-filled and so pass for type 0.
const PhotoStoreInfo kServices[kServiceCount] = {
    {0, u"Facebook", 15, 1015, 0, 720, 720, u"http://m.facebook.com/r.php", u"http://m.facebook.com/terms.php"},
    {1, u"Picasa", 7, 15, 0, 0, 0,
     u"https://www.google.com/accounts/NewAccount?continue=http%3A%2F%2Fpicasaweb.google.com%2F",
     u"http://picasaweb.google.com/policy.html"},
    {3, u"Twitter", 18, 7, 4096, 0, 0, u"https://twitter.com/signup", u"http://twitpic.com/terms.do"},
    {2, u"Flickr", 9, 39, 10240, 500, 500, u"http://www.flickr.com/signup/", u"http://www.flickr.com/terms.gne"},
    {4, u"MySpace", 15, 47, 5120, 1000, 1000, nullptr, nullptr},
    {5, u"Photobucket", 8, 15, 5120, 4000, 4000, nullptr, nullptr},
    {6, u"Fotki", 22, 47, 0, 0, 0, nullptr, nullptr},
    {7, u"Buzznet", 6, 1, 0, 0, 0, nullptr, nullptr},
};

PhotostoreInterface* NewService(DWORD type) {
    switch (type) {
    case 0: return new (std::nothrow) FacebookService;
    case 1: return new (std::nothrow) PicasaService;
    case 2: return new (std::nothrow) FlickrService;
    case 3: return new (std::nothrow) TwitPicService;
    case 4: return new (std::nothrow) MySpaceService;
    case 5: return new (std::nothrow) PhotobucketService;
    case 6: return new (std::nothrow) FotkiService;
    case 7: return new (std::nothrow) BuzznetService;
    default: return nullptr;
    }
}

}  // namespace

int EnumServices(const PhotoStoreInfo** out) {
    if (out) *out = kServices;
    return kServiceCount;
}

// The return value and *out carry the same pointer, so a caller may pass a null out.
PhotostoreInterface* CreateServiceObject(PhotostoreInterface** out, DWORD serviceType, const void* applicationData,
                                         DWORD applicationDataLength, const WCHAR* productCode, int productVersion,
                                         const WCHAR* extraText) {
    if (!applicationData || applicationDataLength < 8) return nullptr;
    BuildIdentityQuery(applicationData, applicationDataLength, productCode, productVersion, extraText);
    if (out) *out = nullptr;
    PhotostoreInterface* object = NewService(serviceType);
    if (out) *out = object;
    return object;
}

SocialNetInterface* CreateSocialObject(SocialNetInterface** out, DWORD kind, const void* applicationData,
                                       DWORD applicationDataLength, const WCHAR* productCode, int productVersion,
                                       const WCHAR* extraText) {
    if (!applicationData || applicationDataLength < 8) return nullptr;
    BuildIdentityQuery(applicationData, applicationDataLength, productCode, productVersion, extraText);
    if (out) *out = nullptr;
    // Only kind 0 has a social object. FacebookService implements both interfaces, so this factory
    // and the photo one can each build it.
    SocialNetInterface* object = kind == 0 ? new (std::nothrow) FacebookService : nullptr;
    if (out) *out = object;
    return object;
}
