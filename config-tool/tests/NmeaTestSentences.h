#pragma once
// Builds NMEA sentences for tests with a checksum computed here, apart from the
// code under test, so that a shared mistake cannot pass unseen.
#include <cstdio>
#include <initializer_list>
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

// The parts joined with commas (appended one by one: g++ 12 warns falsely on
// long chains of string +).
inline std::string joinFields(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts) {
        if (&p != parts.begin())
            out += ',';
        out.append(p);
    }
    return out;
}

// "$" body "*" checksum tail; the tail is CR LF unless given.
inline std::string nmeaSentence(const std::string& body, const std::string& tail = "\r\n")
{
    return "$" + body + "*" + nmeaXorHex(body) + tail;
}
