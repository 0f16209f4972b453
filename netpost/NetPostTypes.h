#pragma once
// The web-services library's own request records; what it shares with its
// callers is in sharing/NetPostApi.h.

#include "platform/types.h"
#include "sharing/NetPostApi.h"

// A pair of texts; arrays of pairs end with a pair whose name is null.
struct NameValue {
    const WCHAR* name;
    const WCHAR* value;
};

// Body formats of a request.
enum class BodyType : DWORD {
    Raw = 0,
    TextPlain = 1,
    AtomXml = 2,
    FormUrlEncoded = 3,
    MultipartFormData = 4,
    MultipartRelated = 5,
    TextXml = 6,
};

enum RequestMethod : DWORD { METHOD_GET = 0, METHOD_POST = 1, METHOD_PUT = 2, METHOD_DELETE = 3 };

// One request, filled by a service.
struct ServiceRequest {
    const WCHAR* host;
    const WCHAR* path;                 // as sent, without a leading "/" added
    const NameValue* params;           // or null
    const NameValue* headers;          // or null
    BodyType bodyType;
    WORD port;                         // 80 or 443
    const PhotoUploadInfo* file;       // or null
    const WCHAR* fileField;            // form field of the file part, or null
    DWORD method;                      // RequestMethod; other values are GET
};

