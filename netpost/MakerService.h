#pragma once
// The maker's web service: the identity query that describes the device,
// the calling product and this library, the service codes, and the time.

#include "netpost/NetPostTypes.h"

// Builds the identity query from the factory's arguments; 0 (nothing built)
// when the application data holds fewer than 8 bytes.
int BuildIdentityQuery(const void* applicationData, DWORD length, const WCHAR* productCode, int productVersion,
                       const WCHAR* extraText);
// "socialnet/?i=...&e=...&d=...&p=...&v=...&w=104&s=" (empty before the first build).
const WCHAR* IdentityQuery();
// The 28 base64 characters of the device identifier of the last build.
const WCHAR* DeviceIdText();
// The maker's host and port: settings "WebServiceHost" and "WebServicePort".
const WCHAR* MakerServiceHost();
WORD MakerServicePort();
// "fb&q=", "pw&q=", ... by service type; "&q=" for any other.
const WCHAR* ServiceCode(DWORD serviceType);
// "http://<host>/socialnet/callback.aspx".
const WCHAR* CallbackAddress();

// The device's identifier for the application: GetDeviceUniqueID of the
// kernel's module, else the HAL device id (20 bytes exactly), else E_NOTIMPL.
HRESULT GetDeviceIdentity(const void* applicationData, DWORD length, DWORD version, BYTE* out, DWORD* outLength);

// GET "socialnet/timestamp.aspx": the service's time in seconds, 0 without answer.
DWORD FetchServiceTime();
