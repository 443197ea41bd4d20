#pragma once

// A file check whose answers a test writes, or that watches the real one.

#include "filecheck/file_check.h"

#include <functional>
#include <mutex>
#include <vector>

class ScriptedCheck final : public FileCheck {
public:
    using Answer = std::function<CheckOutcome(const NativePath& path, bool repair, int& error)>;

    // Without an answer, the check of the files on disk.
    explicit ScriptedCheck(Answer answer = {}) : m_answer(std::move(answer)) {}

    CheckOutcome Detect(const NativePath& path, int& error) override { return Run(path, false, error); }
    CheckOutcome Repair(const NativePath& path, int& error) override { return Run(path, true, error); }

    struct Call {
        NativePath path;
        bool repair;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }

private:
    CheckOutcome Run(const NativePath& path, bool repair, int& error)
    {
        {
            std::lock_guard lock(m_lock);
            m_calls.push_back({path, repair});
        }
        error = 0;
        if (m_answer)
            return m_answer(path, repair, error);
        return repair ? RepairFile(path.c_str(), error) : DetectFile(path.c_str(), error);
    }

    Answer m_answer;
    std::mutex m_lock;
    std::vector<Call> m_calls;
};
