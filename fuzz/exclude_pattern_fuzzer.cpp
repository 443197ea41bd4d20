// The --exclude patterns over arbitrary input: the text before the first
// line feed is a pattern, the rest a path below the scanned root whose last
// name is the entry's name. Adding any pattern is safe and a refusal comes
// with a one-line reason; a match keeps to its promise of time proportional
// to the lengths of pattern and path multiplied. A matcher that backtracks
// into every '*' takes exponential time on "*a*a*a…b" against "aaaa…", far
// past the generous allowance below.

#include "tovekscan/exclude_pattern.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <time.h>

namespace {

// This thread's processor time, which other work on the machine does not
// inflate, in nanoseconds.
int64_t ThreadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Twenty times what one step of the match costs in the sanitized,
// instrumented fuzzing build (a character against a literal about 0.2 µs,
// a class of a few bytes under 0.5 µs), and a floor for the cost of a call.
constexpr int64_t kNanosecondsPerStep = 5000;
constexpr int64_t kNanosecondsPerCall = 20000000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view relative = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const size_t slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);

    ExcludeList list;
    std::string reason;
    if (!list.Add(pattern, reason)) {
        if (reason.empty() || reason.find('\n') != std::string::npos)
            __builtin_trap(); // a refusal the user cannot read on one line
        return 0;
    }

    const auto steps = static_cast<int64_t>((pattern.size() + 1) * (relative.size() + 1));
    const int64_t allowed = kNanosecondsPerCall + steps * kNanosecondsPerStep;
    // A match over its time is timed again, and only the fastest of three
    // counts: a pause of the machine (another virtual machine holding the
    // processor) lands in one run, a slow matcher in every one.
    int64_t fastest = INT64_MAX;
    for (int run = 0; run < 3 && fastest > allowed; ++run) {
        const int64_t start = ThreadNanoseconds();
        (void)list.Excludes(name, relative);
        fastest = std::min(fastest, ThreadNanoseconds() - start);
    }
    if (fastest > allowed)
        __builtin_trap(); // matching took more than time proportional to the lengths multiplied
    return 0;
}
