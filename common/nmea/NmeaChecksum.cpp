/*
 * Checks an NMEA-style sentence. CheckSentence cuts it at its first NUL and finds the first '*'
 * after index 0. It needs two characters and then CR after that '*', reads those two as hex with
 * ParseHexPair, and compares them with ComputeXor over the body. It returns 0 on a match and 1
 * otherwise.
 */
#include "nmea/NmeaChecksum.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

unsigned CNmeaChecksum::ComputeXor(std::string_view sentence)
{
    unsigned sum = 0;
    // Starting at 1 skips the leading character, whatever it is; "$AB*" gives 0x41 ^ 0x42 = 0x03.
    for (std::size_t i = 1; i < sentence.size(); ++i) {
        const char c = sentence[i];
        if (c == '*' || c == '\r' || c == '\n' || c == '\0')
            break;
        sum ^= static_cast<unsigned char>(c);
    }
    return sum;
}

unsigned long CNmeaChecksum::ParseHexPair(std::string_view text)
{
    // Only the two characters after '*' are ever passed, so no overflow is possible.
    unsigned long value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        // Reading stops at the first non-hex character, so "4G" reads as 4.
        if (d < 0)
            break;
        value = value * 16 + static_cast<unsigned long>(d);
    }
    return value;
}

int CNmeaChecksum::CheckSentence(std::string_view sentence)
{
    // A C string ends at its first NUL; so does the sentence here.
    sentence = sentence.substr(0, sentence.find('\0'));
    std::size_t star = std::string_view::npos;
    for (std::size_t i = 1; i < sentence.size(); ++i) {
        // A second '$' before any '*' fails the sentence.
        if (sentence[i] == '$')
            return 1;
        if (sentence[i] == '*') {
            star = i;
            break;
        }
    }
    if (star == std::string_view::npos)
        return 1;
    // For "$A*41\r", star is 2 and the size is 6, so index 5 must be CR.
    if (sentence.size() < star + 4 || sentence[star + 3] != '\r')
        return 1;
    return ParseHexPair(sentence.substr(star + 1, 2)) == ComputeXor(sentence) ? 0 : 1;
}
