#include "scan/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Items worked at random speeds on several threads are finished in the
// order they were submitted.
TEST(OrderedPipeline, FinishesInSubmissionOrder)
{
    for (unsigned workers : {0u, 1u, 3u, 16u}) {
        std::vector<int> finished;
        OrderedPipeline<int> pipeline(
            workers, 4, [](int& item) { std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 300)); },
            [&](int& item) {
                finished.push_back(item);
                return true;
            });
        for (int item = 1; item <= 200; ++item)
            ASSERT_TRUE(pipeline.Submit(item));
        ASSERT_TRUE(pipeline.Drain());
        std::vector<int> expected;
        for (int item = 1; item <= 200; ++item)
            expected.push_back(item);
        EXPECT_EQ(finished, expected) << workers << " workers";
    }
}

// Work that waits on a slow read: items submitted behind it are begun on
// other threads, both while more come and once none do.
TEST(OrderedPipeline, ItemsBehindABlockedOneRunOnOtherThreads)
{
    for (int submitted : {2, 3}) {
        std::mutex mutex;
        std::condition_variable changed;
        int begun = 0;
        bool othersBegun = false;
        OrderedPipeline<int> pipeline(
            4, 8,
            [&](int& item) {
                std::unique_lock lock(mutex);
                ++begun;
                changed.notify_all();
                if (item == 0)
                    othersBegun = changed.wait_for(lock, 10s, [&] { return begun == submitted; });
            },
            [](int&) { return true; });
        while (!pipeline.AllWorkersWaiting())
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(pipeline.Submit(0));
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return begun == 1; }));
        }
        for (int item = 1; item < submitted; ++item)
            ASSERT_TRUE(pipeline.Submit(item));
        ASSERT_TRUE(pipeline.Drain());
        EXPECT_TRUE(othersBegun) << submitted << " items";
    }
}

// A finish that says stop drops what is not finished and refuses more.
TEST(OrderedPipeline, StopDropsTheRestAndRefusesMore)
{
    for (unsigned workers : {0u, 2u}) {
        std::vector<int> finished;
        OrderedPipeline<int> pipeline(workers, 4, [](int&) {}, [&](int& item) {
            finished.push_back(item);
            return item != 3;
        });
        bool refused = false;
        for (int item = 1; item <= 50 && !refused; ++item)
            refused = !pipeline.Submit(item);
        EXPECT_FALSE(pipeline.Drain());
        EXPECT_TRUE(refused) << workers << " workers";
        EXPECT_EQ(finished, (std::vector<int>{1, 2, 3})) << workers << " workers";
        EXPECT_FALSE(pipeline.Submit(99));
    }
}

} // namespace
