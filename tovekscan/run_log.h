#pragma once

// What --log adds to a run: its JSON Lines appended to a log that many runs
// share (one per machine on a file share, or one for all), and the summary
// line naming the machine, the times and the version, so that logs gathered
// from many machines can be read together.

#include "platform/path.h"
#include "platform/shared_log.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// Which run a summary line describes.
struct RunStamp {
    std::string computer;
    std::string started; // UTC, ISO 8601
    std::string ended;   // set just before the summary
    std::string version;
};

// `time` in UTC as ISO 8601 to the second: "2026-12-12T22:27:50Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

// A stream whose every line is appended to a SharedLog in one piece, when
// the stream is flushed. A line that cannot be written sets the stream's
// badbit and keeps the system's error code.
class SharedLogStream : public std::ostream {
public:
    explicit SharedLogStream(SharedLog& log);
    // The error of the first line that could not be written; 0 when none.
    int Error() const { return m_buffer.error; }

private:
    class LineBuffer final : public std::streambuf {
    public:
        explicit LineBuffer(SharedLog& log) : m_log(log) {}
        int error = 0;

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        SharedLog& m_log;
        std::string m_pending;
    };
    LineBuffer m_buffer;
};
