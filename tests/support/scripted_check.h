#pragma once

// A file check whose answers a test writes, or that watches the real one.

#include "filecheck/file_check.h"

#include <functional>
#include <mutex>
#include <vector>

class ScriptedCheck final : public FileCheck {
public:
    using Answer = std::function<CheckOutcome(const NativePath& path, bool repair, int& error)>;
    // Runs after each pass, before the scan goes on: where a test acts
    // between the detection of a file and its repair, or between the repair
    // and what becomes of a file that cannot be repaired.
    using AfterPass = std::function<void(const NativePath& path, bool repair)>;

    // Without an answer, the check of the files on disk.
    explicit ScriptedCheck(Answer answer = {}, AfterPass afterPass = {})
        : m_answer(std::move(answer)), m_afterPass(std::move(afterPass))
    {
    }

    CheckOutcome Detect(const NativePath& path, FileIdentity& identity, int& error) override
    {
        Note(path, false);
        error = 0;
        const CheckOutcome outcome = m_answer ? m_answer(path, false, error) : DetectFile(path.c_str(), identity, error);
        if (m_afterPass)
            m_afterPass(path, false);
        return outcome;
    }
    CheckOutcome Repair(const FileToChange& file, int& error) override
    {
        const NativePath path = file.path;
        Note(path, true);
        error = 0;
        const CheckOutcome outcome = m_answer ? m_answer(path, true, error) : RepairFile(file, error);
        if (m_afterPass)
            m_afterPass(path, true);
        return outcome;
    }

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
    void Note(const NativePath& path, bool repair)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back({path, repair});
    }

    Answer m_answer;
    AfterPass m_afterPass;
    std::mutex m_lock;
    std::vector<Call> m_calls;
};
