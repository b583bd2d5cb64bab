/*
 * Walks a command line one option at a time. next() steps to the following argument and remembers
 * it as the current option, and value(), text(), path() and number() consume the argument after it
 * as that option's value, checking it. Only the first problem passed to fail() is kept, and once
 * one is recorded next() yields nothing, which ends a parse loop. refuse() then prints that
 * problem with the usage text to standard error and returns kBadUsage.
 */
#include "OptionReader.h"

#include <iostream>
#include <utility>

namespace sim {

OptionReader::OptionReader(int argc, const char* const* argv) : m_argc(argc), m_argv(argv) {}

// Accepts plain decimal digits only, with no sign, so a negative min can never be reached. The
// bound is checked before each digit is added. For example, with max 100 and "101": at the last
// digit n is 10 and (100 - 1) / 10 is 9, so 10 > 9 rejects it before 101 is formed. The lower
// bound is checked only at the end.
std::optional<long long> OptionReader::parseNumber(std::string_view text, long long min, long long max)
{
    if (text.empty())
        return std::nullopt;
    long long n = 0;
    for (char c : text) {
        const int digit = c - '0';
        // Checked before each step, so that a long string of digits cannot overflow.
        if (c < '0' || c > '9' || n > (max - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    if (n < min || n > max)
        return std::nullopt;
    return n;
}

std::optional<std::string> OptionReader::next()
{
    // Stops at the end of argv, and also stops as soon as any problem has been recorded.
    if (failed() || m_index + 1 >= m_argc)
        return std::nullopt;
    m_option = m_argv[++m_index];
    return m_option;
}

std::optional<std::string> OptionReader::value()
{
    // A missing value records a problem naming the current option. The index does not move, so the
    // option is not read twice.
    if (m_index + 1 >= m_argc) {
        fail("Missing value after '" + m_option + "'.");
        return std::nullopt;
    }
    return std::string(m_argv[++m_index]);
}

std::optional<std::string> OptionReader::text()
{
    return value();
}

std::optional<std::string> OptionReader::path()
{
    auto v = value();
    // Unlike text(), a path must not be an empty string.
    if (v && v->empty()) {
        fail("Empty value for '" + m_option + "'.");
        return std::nullopt;
    }
    return v;
}

std::optional<long long> OptionReader::number(long long min, long long max)
{
    const auto v = value();
    if (!v)
        return std::nullopt;
    const auto n = parseNumber(*v, min, max);
    if (!n)
        fail("Bad value '" + *v + "' for '" + m_option + "': a whole number from " + std::to_string(min) + " to " +
             std::to_string(max) + " is needed.");
    return n;
}

void OptionReader::unknown()
{
    // rfind at position 0 tests whether the argument begins with '-'. Such an argument is an
    // unknown option; anything else is a stray argument.
    fail(m_option.rfind('-', 0) == 0 ? "Unknown option '" + m_option + "'." : "Unexpected argument '" + m_option + "'.");
}

void OptionReader::fail(std::string problem)
{
    // Keeps the first problem, so the message shown is the one that stopped parsing.
    if (!failed())
        m_problem = std::move(problem);
}

int OptionReader::refuse(std::string_view program, std::string_view usage) const
{
    std::cerr << program << ": " << m_problem << "\nusage: " << usage << "\n";
    return kBadUsage;
}

} // namespace sim
