#pragma once
// The simulators' command lines, read strictly: the first option that is
// unknown, lacks its value, or has a value the simulator cannot use ends the
// reading with a one-line problem, which refuse() prints with the usage line.
#include <optional>
#include <string>
#include <string_view>

namespace sim {

class OptionReader {
public:
    static constexpr int kBadUsage = 2;

    OptionReader(int argc, const char* const* argv);

    // A whole number from min to max (0 <= min <= max): decimal digits only;
    // no sign, no spaces, no prefix, nothing after it.
    static std::optional<long long> parseNumber(std::string_view text, long long min, long long max);

    // The next option's name; nothing at the end or once a problem was found.
    std::optional<std::string> next();
    // The current option's value, any text (an empty one too).
    std::optional<std::string> text();
    // The current option's value as a file name: an empty one is refused.
    std::optional<std::string> path();
    // The current option's value as a whole number from min to max.
    std::optional<long long> number(long long min, long long max);
    // The current option is not one the simulator knows.
    void unknown();
    // A problem found after reading, such as a missing required option.
    void fail(std::string problem);

    bool failed() const { return !m_problem.empty(); }
    const std::string& problem() const { return m_problem; }

    // "<program>: <problem>" and the usage line on stderr; the status to exit with.
    int refuse(std::string_view program, std::string_view usage) const;

private:
    std::optional<std::string> value();

    int m_argc;
    const char* const* m_argv;
    int m_index = 0;
    std::string m_option;
    std::string m_problem;
};

} // namespace sim
