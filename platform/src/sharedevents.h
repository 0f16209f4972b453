#pragma once
// The datagrams that the holders of a named event send each other (see
// sharedevents.cpp): 'S' set, 'R' reset or 'P' pulse, then the event's name
// in UTF-8.
#include <cstddef>

namespace platform {

// Applies one datagram to this process's event of that name; false when it
// names no such event or is no change (other datagrams are dropped).
bool ApplySharedEventDatagram(const char* data, size_t size);

}  // namespace platform
