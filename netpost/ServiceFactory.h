#pragma once
// The library's table of services and the factories of their objects.

#include "netpost/NetPostTypes.h"

class PhotostoreInterface;
class SocialNetInterface;

constexpr int kServiceCount = 8;

// The static table (8 records); its address goes to *out.
int EnumServices(const PhotoStoreInfo** out);
// The object for a service type (0 when memory ran out or for an unknown
// type, with *out = 0); with application data missing or shorter than 8
// bytes nothing is made and *out is left alone.
PhotostoreInterface* CreateServiceObject(PhotostoreInterface** out, DWORD serviceType, const void* applicationData,
                                         DWORD applicationDataLength, const WCHAR* productCode, int productVersion,
                                         const WCHAR* extraText);
SocialNetInterface* CreateSocialObject(SocialNetInterface** out, DWORD kind, const void* applicationData,
                                       DWORD applicationDataLength, const WCHAR* productCode, int productVersion,
                                       const WCHAR* extraText);
