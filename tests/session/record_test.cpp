// Trajectory recording and playback against the simulator: the requests
// (names, counts, speeds), the status polling outcomes, playback waiting,
// listing through the web application, and the facade's defaults.

#include "eventually.hpp"
#include "reported.hpp"
#include "robot_fixture.hpp"

#include "vekta/utils/bytes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace vekta::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kRecordReg = 61;
constexpr std::uint8_t kSaveReg = 62;
constexpr std::uint8_t kLoadReg = 63;
constexpr std::uint8_t kPlayReg = 64;

/// The 81-byte name field the controller expects for `name`.
Bytes name_field(const std::string& name) {
    Bytes out(name.begin(), name.end());
    out.resize(81, 0);
    return out;
}

/// `n` samples of joint 1 going from 0 to `end_rad`.
std::vector<sim::Joints> ramp(std::size_t n, double end_rad) {
    std::vector<sim::Joints> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i][0] = end_rad * static_cast<double>(i) / static_cast<double>(n - 1);
    return out;
}

class RecordTest : public RobotTest {
protected:
    void start_with(sim::TrajFault fault = sim::TrajFault::None, bool web = true) {
        auto o = sim_options();
        o.request_log_limit = 100000;
        o.trajectories.fault = fault;
        o.web_enabled = web;
        o.web.port = 0;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
    }
    std::unique_ptr<VektaAPI> open_api() {
        if (!sim_) start_with();
        BaseOptions o;
        o.ports.web = sim_->web_port();
        return open(o);
    }
    std::vector<Bytes> payloads(std::uint8_t reg) const {
        std::vector<Bytes> out;
        for (const auto& e : sim_->requests().entries_for(reg)) out.push_back(e.payload);
        return out;
    }
};

TEST_F(RecordTest, NamesAreStrippedAndGetTheirSuffixOnce) {
    start_with();
    auto api = open_api();
    struct Case {
        std::string given;
        std::string sent;
    };
    const Case cases[] = {
        {"demo", "demo.traj"},
        {"demo.traj", "demo.traj"},
        {"  demo \t", "demo.traj"},
        {"a b.traj.traj", "a b.traj.traj"},
        {std::string(75, 'x'), std::string(75, 'x') + ".traj"},  // 80 characters: the longest taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(api->save_record_trajectory(c.given, /*wait=*/false), 0);
        EXPECT_EQ(payloads(kSaveReg).back(), name_field(c.sent));
    }
    // 81 characters: refused with the parameter code, nothing sent.
    const auto sent_before = payloads(kSaveReg).size();
    EXPECT_EQ(api->save_record_trajectory(std::string(76, 'x'), false), VCONF::VobusState::ERR_PARAM);
    EXPECT_EQ(api->load_trajectory(std::string(76, 'x') + ".traj", false), VCONF::VobusState::ERR_PARAM);
    EXPECT_EQ(payloads(kSaveReg).size(), sent_before);
    EXPECT_TRUE(payloads(kLoadReg).empty());
    // Blank names are caller errors, raised before anything is sent.
    for (const char* blank : {"", "   ", "\t\n"}) {
        EXPECT_THROW(api->save_record_trajectory(blank), std::invalid_argument);
        EXPECT_THROW(api->load_trajectory(blank), std::invalid_argument);
    }
    EXPECT_TRUE(payloads(kLoadReg).empty());
}

TEST_F(RecordTest, SaveAndLoadOutcomesFollowTheStatus) {
    struct Case {
        const char* what;
        sim::TrajFault fault;
        int save;
        int load;
    };
    const Case cases[] = {
        {"completes", sim::TrajFault::None, 0, 0},
        {"stays busy", sim::TrajFault::Stuck, APIState::TRAJ_RW_TOUT, APIState::TRAJ_RW_TOUT},
        {"reads idle", sim::TrajFault::Idle, APIState::TRAJ_RW_FAILED, APIState::TRAJ_RW_FAILED},
        {"fails", sim::TrajFault::Fail, APIState::TRAJ_RW_FAILED, APIState::TRAJ_RW_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_.reset();
        start_with(c.fault);
        auto api = open_api();
        EXPECT_EQ(api->save_record_trajectory("demo", true, 1.5), c.save);
        EXPECT_EQ(api->load_trajectory("demo", true, 1.5), c.load);
    }
}

TEST_F(RecordTest, LoadingAnUnknownTrajectoryFails) {
    start_with();
    auto api = open_api();
    EXPECT_EQ(api->load_trajectory("nothing"), APIState::TRAJ_RW_FAILED);
    const auto [code, status] = api->get_trajectory_rw_status();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(status, VCONF::TrajState::LOAD_FAIL);
}

TEST_F(RecordTest, PlaybackRequests) {
    start_with();
    sim_->trajectories().put("demo.traj", ramp(20, 0.1));
    auto api = open_api();
    ASSERT_EQ(api->load_trajectory("demo"), 0);
    struct Case {
        int times;
        int speed;
        std::int32_t sent_times;
    };
    for (const Case c : {Case{1, 1, 1}, Case{0, 2, -1}, Case{-5, 4, -1}, Case{3, 1, 3}}) {
        SCOPED_TRACE(c.times);
        ASSERT_EQ(api->arm().playback_trajectory(c.times, std::nullopt, false, c.speed), 0);
        const Bytes p = payloads(kPlayReg).back();
        ASSERT_EQ(p.size(), 8u);
        EXPECT_EQ(bytes_to_int32(p.data()), c.sent_times);
        EXPECT_EQ(bytes_to_int32(p.data() + 4), c.speed);
        sim_->model().motion().request_state(sim::StateRequest::STOP);
        api->set_mode(0);
        api->set_state(0);
        ASSERT_TRUE(eventually_reported(
            api->arm(), [](const EventPayload& r) { return r.get_int("state") != sim::ControllerState::STOPPING; }));
    }
}

TEST_F(RecordTest, PlaybackWhileStoppedIsRefusedWithoutSending) {
    start_with();
    auto api = open_api();
    sim_->model().set_state(sim::ControllerState::STOPPING);
    ASSERT_TRUE(eventually([&] { return api->state() == sim::ControllerState::STOPPING; }));
    EXPECT_EQ(api->playback_trajectory(), APIState::NOT_READY);
    EXPECT_TRUE(payloads(kPlayReg).empty());
}

TEST_F(RecordTest, PlaybackWithFilenameLoadsItFirst) {
    start_with();
    auto api = open_api();
    // Unknown: the load fails and nothing is played.
    EXPECT_EQ(api->arm().playback_trajectory(1, "missing"), APIState::TRAJ_RW_FAILED);
    EXPECT_TRUE(payloads(kPlayReg).empty());
    // Long enough (1 s) for the waited playback to see the arm move.
    sim_->trajectories().put("short.traj", ramp(100, 0.05));
    EXPECT_EQ(api->playback_trajectory(1, " short "), 0);
    EXPECT_EQ(payloads(kLoadReg).back(), name_field("short.traj"));
}

// The facade waits for the end of a playback by default; the robot object does not.
TEST_F(RecordTest, FacadePlaybackWaitsAndTheRobotsDoesNot) {
    start_with();
    sim_->trajectories().put("slow.traj", ramp(150, 0.3));  // 1.5 s at the recorded pace
    auto api = open_api();
    ASSERT_EQ(api->load_trajectory("slow"), 0);

    ASSERT_EQ(api->arm().playback_trajectory(), 0);
    EXPECT_EQ(sim_->model().state(), sim::ControllerState::MOVING);
    ASSERT_TRUE(eventually([&] { return sim_->model().state() == sim::ControllerState::SLEEPING; }));
    api->set_mode(0);
    api->set_state(0);

    ASSERT_EQ(api->playback_trajectory(), 0);
    // Waited: the arm reached the end, and the client put it back in mode 0.
    EXPECT_NE(sim_->model().state(), sim::ControllerState::MOVING);
    EXPECT_EQ(sim_->model().mode(), 0);
    EXPECT_NEAR(sim_->model().motion().joints()[0], 0.3, 1e-6);
}

TEST_F(RecordTest, StopDuringAWaitedPlaybackEndsItAsStopped) {
    start_with();
    sim_->trajectories().put("long.traj", ramp(3000, 0.5));  // 30 s
    auto api = open_api();
    ASSERT_EQ(api->load_trajectory("long"), 0);
    std::atomic<int> result{1000};
    std::thread waiter([&] { result = api->playback_trajectory(); });
    ASSERT_TRUE(eventually([&] { return sim_->model().mode() == sim::MotionMode::TRAJ_PLAYBACK; }));
    api->emergency_stop();
    waiter.join();
    EXPECT_EQ(result.load(), APIState::NOT_READY);
}

// Record a real motion, store it, list it, then play it back from elsewhere.
TEST_F(RecordTest, RecordSaveListLoadAndPlayBack) {
    start_with();
    auto api = open_api();
    ASSERT_EQ(api->start_record_trajectory(), 0);
    ASSERT_EQ(api->set_servo_angle({.servo_id = 1, .angle = 20.0, .speed = 40, .wait = true}), 0);
    ASSERT_EQ(api->stop_record_trajectory("moved"), 0);
    EXPECT_EQ(payloads(kRecordReg), (std::vector<Bytes>{{1}, {0}}));

    const auto stored = sim_->trajectories().get("moved.traj");
    ASSERT_TRUE(stored.has_value());
    EXPECT_NEAR(stored->back()[0], 20.0 * M_PI / 180.0, 1e-4);

    const auto [code, list] = api->get_trajectories();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "moved.traj");
    EXPECT_DOUBLE_EQ(list[0].duration, static_cast<double>(stored->size()) / 100.0);

    // A second save stores what was recorded since: nothing.
    EXPECT_EQ(api->save_record_trajectory("again"), 0);
    EXPECT_TRUE(sim_->trajectories().get("again.traj")->empty());

    ASSERT_EQ(api->set_servo_angle({.servo_id = 1, .angle = -10.0, .speed = 90, .wait = true}), 0);
    ASSERT_EQ(api->playback_trajectory(1, "moved", true, 4), 0);
    EXPECT_NEAR(sim_->model().motion().joints()[0], 20.0 * M_PI / 180.0, 1e-4);
    EXPECT_EQ(sim_->model().mode(), 0);
}

TEST_F(RecordTest, ListingWithoutAUsableWebApplicationFails) {
    // No web application at all, then one that answers 500 and one whose answer is not JSON.
    start_with(sim::TrajFault::None, /*web=*/false);
    {
        BaseOptions o;
        o.ports.web = 1;  // nothing listens there
        auto api = open(o);
        EXPECT_EQ(api->get_trajectories(), (std::pair{APIState::API_EXCEPTION, std::vector<TrajectoryEntry>{}}));
    }
    sim_.reset();
    start_with();
    auto api = open_api();
    sim_->trajectories().put("a.traj", ramp(10, 0.1));
    EXPECT_EQ(api->get_trajectories().first, 0);
    for (auto fault : {sim::WebFault::Status500, sim::WebFault::NotJson, sim::WebFault::ErrorCode}) {
        sim_->web()->set_fault(fault);
        EXPECT_EQ(api->get_trajectories(), (std::pair{APIState::API_EXCEPTION, std::vector<TrajectoryEntry>{}}));
    }
    // The robot object takes an address; a host that is not there fails the same way.
    sim_->web()->set_fault(sim::WebFault::None);
    EXPECT_EQ(api->arm().get_trajectories("/dev/ttyUSB0").first, APIState::API_EXCEPTION);
}

// Only the trajectory listing says its body is JSON; the web application's
// API calls send whatever the HTTP client sends by itself.
TEST_F(RecordTest, OnlyTheListingSendsAJsonContentType) {
    start_with();
    auto api = open_api();
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string path;
        bool json_header;
    };
    const std::vector<Case> cases = {
        {"listing", [&] { api->get_trajectories(); }, "/cmd", true},
        {"delete trajectory", [&] { api->delete_trajectory("a"); }, "/v2/api", false},
        {"mount direction", [&] { api->get_mount_direction(); }, "/v2/api", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(sim_->web()->last_content_type(c.path) == "application/json", c.json_header)
            << sim_->web()->last_content_type(c.path).value_or("(none)");
    }
}

TEST_F(RecordTest, NotConnectedRefusesEverything) {
    start_with();
    auto api = open_api();
    api->disconnect();
    EXPECT_EQ(api->start_record_trajectory(), APIState::NOT_CONNECTED);
    EXPECT_EQ(api->stop_record_trajectory(), APIState::NOT_CONNECTED);
    EXPECT_EQ(api->save_record_trajectory("x"), APIState::NOT_CONNECTED);
    EXPECT_EQ(api->load_trajectory("x"), APIState::NOT_CONNECTED);
    EXPECT_EQ(api->playback_trajectory(), APIState::NOT_CONNECTED);
    EXPECT_EQ(api->get_trajectory_rw_status().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(api->get_trajectories().first, APIState::NOT_CONNECTED);
}

// Location subscribers: the facade's default includes the joints, the robot object's does not.
TEST_F(RecordTest, LocationCallbackDefaultsDifferBetweenFacadeAndRobot) {
    // Declared before the session, so they outlive its report thread.
    std::mutex m;
    std::optional<std::vector<std::string>> facade_keys, robot_keys;
    start_with();
    auto api = open_api();
    ASSERT_TRUE(api->register_report_location_callback([&](const EventPayload& p) {
        std::lock_guard lock(m);
        facade_keys = p.keys();
    }));
    ASSERT_TRUE(api->arm().register_report_location_callback([&](const EventPayload& p) {
        std::lock_guard lock(m);
        robot_keys = p.keys();
    }));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return facade_keys && robot_keys;
    }));
    api->disconnect();
    EXPECT_EQ(*facade_keys, (std::vector<std::string>{"cartesian", "joints"}));
    EXPECT_EQ(*robot_keys, std::vector<std::string>{"cartesian"});
}

}  // namespace
}  // namespace vekta::test
