#pragma once
// The device's identity: one random value made when the device is first
// used and kept in its root, from which the per-application identifier and
// the hardware id of the kernel's I/O control are derived.

#include "platform/types.h"

#define IOCTL_HAL_GET_DEVICEID 0x01010054

// The record IOCTL_HAL_GET_DEVICEID fills: its size, then where in it the
// preset and platform parts of the id lie.
struct DEVICE_ID {
    DWORD dwSize;
    DWORD dwPresetIDOffset;
    DWORD dwPresetIDBytes;
    DWORD dwPlatformIDOffset;
    DWORD dwPlatformIDBytes;
};

#define GETDEVICEUNIQUEID_V1 1
#define GETDEVICEUNIQUEID_V1_OUTPUT 20

// A 20-byte identifier of this device for this application: the same
// application data always gives the same bytes on one device, other data or
// another device other bytes. The application data must hold at least 8
// bytes; version must be 1. *outputLength holds the buffer's size and gets
// the bytes written (20); a smaller buffer gives
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) with the size needed.
HRESULT GetDeviceUniqueID(const BYTE* applicationData, DWORD applicationDataLength, DWORD version,
                          BYTE* output, DWORD* outputLength);

// The kernel's I/O control. IOCTL_HAL_GET_DEVICEID fills a DEVICE_ID record
// followed by its parts (the record's first word gives the buffer's size;
// a smaller buffer fails with ERROR_INSUFFICIENT_BUFFER and the size needed
// in it). Other codes fail with ERROR_NOT_SUPPORTED.
BOOL KernelIoControl(DWORD ioControlCode, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned);

namespace platform {

// The device's identity value (32 bytes), made on first use.
bool DeviceIdentityValue(BYTE value[32]);
// Tests: a device without an identity (both calls above fail).
void SetDeviceIdentityAvailable(bool available);

}  // namespace platform
