#pragma once
// An NMEA 0183 sentence as a GPS receiver sends it: "$", the body, "*", the
// two-digit checksum (the XOR of the body's bytes) and a line break.
#include <cstdio>
#include <string>

namespace platform::testing {

inline std::string NmeaSentence(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    return "$" + body + tail;
}

}  // namespace platform::testing
