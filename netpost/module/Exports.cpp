// The six exports of the NetPost library and its entry point.

#include "netpost/ModuleState.h"
#include "netpost/PhotostoreInterface.h"
#include "netpost/ServiceFactory.h"
#include "netpost/ServiceHttp.h"
#include "netpost/SocialNetInterface.h"
#include "platform/modules.h"

extern "C" {

// The arguments go unchanged to CreateServiceObject, whose result is returned as it is. The extern
// "C" linkage keeps the exported name free of C++ decoration, so callers can look it up as plain
// text.
PhotostoreInterface* CreatePhotostoreInterface(PhotostoreInterface** out, DWORD serviceType,
                                               const void* applicationData, DWORD applicationDataLength,
                                               LPCWSTR productCode, int productVersion, LPCWSTR extraText) {
    return CreateServiceObject(out, serviceType, applicationData, applicationDataLength, productCode, productVersion,
                               extraText);
}

// Works like CreatePhotostoreInterface, but through CreateSocialObject, and yields the wider
// interface with friends.
SocialNetInterface* CreateSocialNetInterface(SocialNetInterface** out, DWORD kind, const void* applicationData,
                                             DWORD applicationDataLength, LPCWSTR productCode, int productVersion,
                                             LPCWSTR extraText) {
    return CreateSocialObject(out, kind, applicationData, applicationDataLength, productCode, productVersion,
                              extraText);
}

int EnumPhotoStores(const PhotoStoreInfo** out) { return EnumServices(out); }

LPCWSTR GetErrorString(int code) { return netpost::ErrorStringFor(code); }

int GetLibVersion() { return kNetPostVersion; }

// Two further argument words may follow; they are not used.
HINSTANCE InitLanguageModule(WORD languageId, MessageBoxCallback messageBox) {
    return netpost::InitLanguage(languageId, messageBox);
}

// Windows calls this with the loader lock held, so code added here must not load libraries or wait
// for other threads. Thread notifications fall through both branches and do nothing.
BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        netpost::SetModuleInstance(instance);
        InitGlobalConnection();
        // Pairs each export name with its ordinal. Callers that import by number depend on these
        // pairs, so a new export needs a new number and the existing ones must keep theirs.
        platform::RegisterOrdinalNames(u"NetPost.dll", {{1, "CreatePhotostoreInterface"},
                                                        {2, "CreateSocialNetInterface"},
                                                        {3, "EnumPhotoStores"},
                                                        {4, "GetErrorString"},
                                                        {5, "GetLibVersion"},
                                                        {6, "InitLanguageModule"}});
    } else if (reason == DLL_PROCESS_DETACH) {
        // Releases the language module and the response buffers when the library leaves the
        // process.
        netpost::FreeLanguage();
        FreeResponseBuffers();
    }
    return TRUE;
}

}  // extern "C"
