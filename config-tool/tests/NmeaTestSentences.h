#pragma once
// Builds NMEA sentences for tests with a checksum computed here, apart from the
// code under test, so that a shared mistake cannot pass unseen.
#include <cstdio>
#include <string>

inline std::string nmeaXorHex(const std::string& body, bool lowerCase = false)
{
    unsigned char x = 0;
    for (char c : body)
        x ^= static_cast<unsigned char>(c);
    char hex[3];
    std::snprintf(hex, sizeof hex, lowerCase ? "%02x" : "%02X", x);
    return hex;
}

// "$" body "*" checksum tail; the tail is CR LF unless given.
inline std::string nmeaSentence(const std::string& body, const std::string& tail = "\r\n")
{
    return "$" + body + "*" + nmeaXorHex(body) + tail;
}
