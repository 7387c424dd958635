// Recording started and stopped from several connections at once.

#include "eventually.hpp"

#include "vekta_sim/traj_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vekta::sim::test {
namespace {

using vekta::test::eventually;

TEST(SimTrajStore, StopReturnsWhileAnotherConnectionStartsRecording) {
    RobotModel model;
    TrajStore store(model);
    // One connection stops the recording as another starts a new one: the
    // stop waits for the sampler it took, which must end although recording
    // is on again. The race is hit in some rounds, not in all.
    for (int round = 0; round < 500; ++round) {
        store.start_recording();
        std::atomic<int> ready{0};
        std::atomic<bool> stopped{false};
        std::atomic<bool> started{false};
        auto together = [&] {
            ++ready;
            while (ready < 2) std::this_thread::yield();
        };
        std::thread stopper([&] {
            together();
            store.stop_recording();
            stopped = true;
        });
        std::thread starter([&] {
            together();
            store.start_recording();
            started = true;
        });
        const bool returned = eventually([&] { return stopped && started; }, 10.0);
        store.stop_recording();  // ends any recording left, so both threads can be joined
        stopper.join();
        starter.join();
        ASSERT_TRUE(returned) << "round " << round << ": a stop never returned while recording went on";
        EXPECT_FALSE(store.recording());
    }
}

}  // namespace
}  // namespace vekta::sim::test
