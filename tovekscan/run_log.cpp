/*
 * Formats UTC timestamps and provides an output stream that gathers text and hands complete lines
 * to a SharedLog when flushed. Text after the last line break stays pending for a later flush. The
 * first append failure is kept as the stream's error.
 */
#include "tovekscan/run_log.h"

#include <cstdio>

std::string UtcTimestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Flooring to days leaves the time of day as the remainder, split into hours, minutes and
    // seconds.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

// The ostream base is built before m_buffer, so it starts with no buffer and the buffer is
// attached here.
SharedLogStream::SharedLogStream(SharedLog& log) : std::ostream(nullptr), m_buffer(log)
{
    rdbuf(&m_buffer);
}

SharedLogStream::LineBuffer::int_type SharedLogStream::LineBuffer::overflow(int_type c)
{
    // The buffer has no put area, so every character arrives here or through xsputn.
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        m_pending += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize SharedLogStream::LineBuffer::xsputn(const char* text, std::streamsize count)
{
    m_pending.append(text, static_cast<size_t>(count));
    return count;
}

// Whole lines only: what follows the last line break waits for its own.
int SharedLogStream::LineBuffer::sync()
{
    // With "a\nb" pending, "a\n" is appended and "b" waits. The line is dropped even when the
    // append fails, and -1 makes the flush set badbit.
    const size_t end = m_pending.rfind('\n');
    if (end == std::string::npos)
        return 0;
    int failure = 0;
    const bool written = m_log.Append(std::string_view(m_pending).substr(0, end + 1), failure);
    m_pending.erase(0, end + 1);
    if (written)
        return 0;
    if (error == 0)
        error = failure;
    return -1;
}
