#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Runs `work` on items on several threads and hands each finished item to
// `finish` on the submitting thread, in the order the items were submitted:
// a run on N threads reports exactly what a run on one reports, line for
// line. At most `capacity` items are in flight, so memory does not grow with
// the number of items. With no worker threads, items are worked and
// finished one by one as they are submitted.
//
// `finish` returning false stops the pipeline: the items not finished yet
// are dropped without being finished (those not yet begun without being
// worked either), and later items are refused. Work is what may run ahead
// of the submitting thread (reading); finishing is what must happen in
// order and may be stopped between two items (writing, reporting).
//
// Worker threads are started as the work needs them, up to `workers`: one
// when none runs, another each time the running ones fall behind (more than
// one item waits). Items that are quick to work keep one or two threads
// busy and start no more; items that wait on a disk pile up and start the
// rest, which then keep several reads in flight.
template <typename Item>
class OrderedPipeline {
public:
    OrderedPipeline(unsigned workers, size_t capacity, std::function<void(Item&)> work,
                    std::function<bool(Item&)> finish)
        : m_work(std::move(work)), m_finish(std::move(finish)), m_workers(workers),
          m_slots(workers == 0 ? 1 : capacity)
    {
        m_threads.reserve(workers);
    }

    ~OrderedPipeline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_workAvailable.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // False, dropping `item`, once the pipeline has stopped.
    bool Submit(Item item)
    {
        if (m_workers == 0) {
            if (m_stopped)
                return false;
            m_work(item);
            m_stopped = !m_finish(item);
            return !m_stopped;
        }
        std::unique_lock lock(m_mutex);
        while (!m_stopped && m_submitted - m_finished == m_slots.size()) {
            if (!FinishReady(lock))
                WaitForItem(lock);
        }
        if (m_stopped)
            return false;
        Slot& slot = m_slots[m_submitted % m_slots.size()];
        slot.item = std::move(item);
        slot.done = false;
        ++m_submitted;
        // Another worker is woken, or started, when none runs or the running
        // ones fall behind: while they keep up, waking another costs a
        // hand-over across processors for nothing.
        const unsigned idle = m_idleWorkers.load(std::memory_order_relaxed);
        bool wake = false;
        if (idle == m_threads.size() || m_submitted - m_claimed > 1) {
            wake = idle != 0;
            if (!wake && m_threads.size() < m_workers)
                m_threads.emplace_back([this] { WorkLoop(); });
        }
        // Findings show as soon as they are in order, not at the next stall.
        FinishReady(lock);
        lock.unlock();
        if (wake)
            m_workAvailable.notify_one();
        return true;
    }

    // Waits for every item submitted and finishes them all, or drops them
    // after a stop. False when the pipeline has stopped.
    bool Drain()
    {
        if (m_workers == 0)
            return !m_stopped;
        std::unique_lock lock(m_mutex);
        // Nothing more comes: what waits is begun on every thread there may
        // be, not left behind a running one.
        if (m_claimed != m_submitted) {
            const size_t unclaimed = m_submitted - m_claimed;
            size_t waiting = m_idleWorkers;
            for (; m_threads.size() < m_workers && waiting < unclaimed; ++waiting)
                m_threads.emplace_back([this] { WorkLoop(); });
            m_workAvailable.notify_all();
        }
        while (m_finished != m_submitted) {
            if (!FinishReady(lock))
                WaitForItem(lock);
        }
        return !m_stopped;
    }

    bool Stopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

    // Whether every worker waits: the pipeline has run dry. For the
    // submitting thread, which alone starts workers.
    bool AllWorkersWaiting() const { return m_idleWorkers.load(std::memory_order_relaxed) == m_threads.size(); }

private:
    struct Slot {
        Item item{};
        bool done = false;
    };

    // Finishes the items at the front that are done, with the lock released
    // around `finish`: their slots are not reused until m_finished moves on.
    // False when the front item is not done yet.
    bool FinishReady(std::unique_lock<std::mutex>& lock)
    {
        bool any = false;
        while (m_finished != m_submitted && m_slots[m_finished % m_slots.size()].done) {
            Slot& slot = m_slots[m_finished % m_slots.size()];
            if (!m_stopped) {
                lock.unlock();
                const bool goOn = m_finish(slot.item);
                slot.item = Item{};
                lock.lock();
                if (!goOn)
                    m_stopped = true;
            } else {
                slot.item = Item{};
            }
            ++m_finished;
            any = true;
        }
        return any;
    }

    void WaitForItem(std::unique_lock<std::mutex>& lock)
    {
        m_submitterWaiting = true;
        m_itemDone.wait(lock);
        m_submitterWaiting = false;
    }

    void WorkLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (!m_stopping && m_claimed == m_submitted) {
                ++m_idleWorkers;
                m_workAvailable.wait(lock);
                --m_idleWorkers;
            }
            if (m_claimed == m_submitted)
                return; // stopping, nothing left
            Slot& slot = m_slots[m_claimed % m_slots.size()];
            ++m_claimed;
            // After a stop what is still queued is dropped unread.
            if (!m_stopped) {
                lock.unlock();
                m_work(slot.item);
                lock.lock();
            }
            slot.done = true;
            if (m_submitterWaiting)
                m_itemDone.notify_one();
        }
    }

    std::function<void(Item&)> m_work;
    std::function<bool(Item&)> m_finish;
    unsigned m_workers = 0;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads; // started as needed, up to m_workers
    mutable std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_itemDone;
    size_t m_submitted = 0;
    size_t m_claimed = 0;
    size_t m_finished = 0;
    std::atomic<unsigned> m_idleWorkers{0};
    bool m_submitterWaiting = false;
    bool m_stopping = false;
    bool m_stopped = false;
};
