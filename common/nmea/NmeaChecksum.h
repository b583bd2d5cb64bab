#pragma once
// The NMEA 0183 sentence check: the XOR of the characters between '$' and '*'
// must equal the two hex digits after '*', and CR must follow those digits.
#include <string_view>

class CNmeaChecksum {
public:
    // 0 when the sentence passes, 1 when it fails.
    static int CheckSentence(std::string_view sentence);
    // XOR of the characters from index 1 up to the first '*', CR, LF or the end.
    static unsigned ComputeXor(std::string_view sentence);
    // Leading hex digits (either case) of the text as a number; 0 when none.
    static unsigned long ParseHexPair(std::string_view text);
};
