// The force-torque sensor against the simulator's sensor: sampling, zero,
// data in replies and reports, force-mode settings read back through the
// configuration, parameter checks, load identification and calibration.

#include "eventually.hpp"
#include "session_fixture.hpp"

#include "vekta/facade/vekta_api.hpp"

#include <bit>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace vekta;
using namespace vekta::test;
using namespace std::chrono_literals;
namespace R = VCONF::VobusReg;

namespace {

using V = std::vector<double>;
// Selects the third axis only; shared by the tests that need some valid axis list.
const std::vector<int> AXES = {0, 0, 1, 0, 0, 0};

// Reads the i-th single of a payload, low byte first; i counts floats, so i = 1 covers bytes 4 to
// 7. Each byte is widened before the shift, since a promoted int shifted by 24 could reach the
// sign bit. The payload must hold at least 4 * (i + 1) bytes.
float f32_at(const Bytes& p, std::size_t i) {
    const std::uint32_t u = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 |
                            std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 3]) << 24;
    return std::bit_cast<float>(u);
}

template <std::size_t N>
void expect_near(const std::vector<double>& got, const std::array<float, N>& want) {
    // Stops before the loop could index past a short vector. It leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(got.size(), N);
    for (std::size_t i = 0; i < N; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << "entry " << i;
}

// Holds one simulator and one session at a time. SetUp starts a default simulator, and a test that
// needs another identity calls start() again before open().
class FtSensorTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start(sim::Identity id = {}) {
        auto o = sim_options(std::move(id));
        // sent() and last() read the request log, so it must be large enough to keep every entry a
        // test counts.
        o.request_log_limit = 100000;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
    }
    // Connects to whichever simulator is current. The reference stays valid until the next open()
    // replaces the session.
    VektaAPI& open() {
        arm_ = std::make_unique<VektaAPI>("127.0.0.1", false, false, session_options(*sim_));
        return *arm_;
    }
    sim::FtSensorModel& sensor() { return sim_->model().ft_sensor(); }
    std::size_t sent(std::uint8_t reg) const { return sim_->requests().entries_for(reg).size(); }
    // Needs at least one logged request for the register, because back() on an empty list is
    // undefined.
    Bytes last(std::uint8_t reg) const { return sim_->requests().entries_for(reg).back().payload; }

    // Declared before the session, so it is destroyed after it and the session can close against a
    // simulator that still exists.
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<VektaAPI> arm_;
};

}  // namespace

TEST_F(FtSensorTest, SamplingZeroAndDataInRepliesAndReports) {
    const sim::Six applied = {1.5f, -2, 30, 0.25f, -0.5f, 0.75f};
    sensor().set_applied(applied);
    auto& arm = open();
    auto [code, before] = arm.get_ft_sensor_data();
    EXPECT_EQ(code, 0);
    // The load is already applied, yet the data reads zero until the sensor is enabled.
    expect_near(before, sim::Six{});  // not sampling yet

    ASSERT_EQ(arm.ft_sensor_enable(1), 0);
    std::tie(code, before) = arm.get_ft_sensor_data();
    expect_near(before, applied);
    // Reports arrive on their own thread, so this value is polled, while the query above is
    // answered directly.
    ASSERT_TRUE(eventually([&] { return arm.ft_raw_force()[2] == 30; })) << "the rich report carries the raw force";

    ASSERT_EQ(arm.ft_sensor_set_zero(), 0);
    // Zeroing takes the present load as the offset: the compensated data drops to zero while the
    // raw force in the reports stays at 30.
    expect_near(arm.get_ft_sensor_data().second, sim::Six{});
    ASSERT_TRUE(eventually([&] { return arm.ft_ext_force()[2] == 0 && arm.ft_raw_force()[2] == 30; }));

    sensor().set_applied({1.5f, -2, 35, 0.25f, -0.5f, 0.75f});
    // Only the third component changed, from 30 to 35, so 5 remains after the offset of 30 is
    // taken off.
    expect_near(arm.get_ft_sensor_data().second, sim::Six{0, 0, 5, 0, 0, 0});
    // One request for each of the four queries above; the report values cost none.
    EXPECT_EQ(sent(R::FTSENSOR_GET_DATA), 4u);
}

TEST_F(FtSensorTest, OlderFirmwareReadsDataWithTheOldCommand) {
    sim::Identity id;
    id.firmware = {1, 8, 2};
    start(id);
    auto& arm = open();
    EXPECT_EQ(arm.get_ft_sensor_data().first, 0);
    // The firmware version alone selects the command: the old one is sent once and the new one is
    // not tried first.
    EXPECT_EQ(sent(R::FTSENSOR_GET_DATA_OLD), 1u);
    EXPECT_EQ(sent(R::FTSENSOR_GET_DATA), 0u);
}

TEST_F(FtSensorTest, ForceModeSettingsComeBackInTheConfiguration) {
    auto& arm = open();
    const V M = {0.02, 0.5, 1.0, 0.0001, 0.005, 0.01};
    const V K = {0, 1000, 2000, 0, 10, 20};
    const V B = {0, 1, 2, 3, 4, 5};
    // Two entries lie right on a limit: -150 and 200 are still accepted, while the parameter test
    // below shows -151 and 200.1 refused.
    const V f_ref = {-150, 150, 200, -4, 4, 0};
    const V limits = {1, 2, 3, 4, 5, 6};
    const V kp = {0.05, 0, 0.01, 0, 0, 0.05};
    const V ki = {0.0005, 0, 0, 0, 0, 0};
    const V kd = {0, 0, 0.05, 0, 0, 0};
    const V xe = {200, 0, 100, 0, 0, 0};
    ASSERT_EQ(arm.set_impedance(1, AXES, M, K, B), 0);
    ASSERT_EQ(arm.config_force_control(0, {1, 1, 0, 0, 0, 1}, f_ref, limits), 0);
    ASSERT_EQ(arm.set_force_control_pid(kp, ki, kd, xe), 0);
    ASSERT_EQ(arm.ft_sensor_app_set(2), 0);
    ASSERT_EQ(arm.ft_sensor_enable(1), 0);
    EXPECT_EQ(arm.ft_sensor_app_get(), (std::pair<int, int>{0, 2}));

    // Read here through one spelling of the getter and further down through the other; both give
    // the same settings.
    const auto [code, c] = arm.get_ft_senfor_config();
    ASSERT_EQ(code, 0);
    // Comes from ft_sensor_app_set(2), whereas the started flag on the next line comes from
    // ft_sensor_enable(1).
    EXPECT_EQ(c.app_status, 2);
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(c.impedance_coord, 1);
    EXPECT_EQ(c.impedance_axes, (std::array<int, 6>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(c.force_axes, (std::array<int, 6>{1, 1, 0, 0, 0, 1}));
    for (std::size_t i = 0; i < 6; ++i) {
        // The expected doubles are narrowed first because the settings come back in single
        // precision, where 0.0001 has no exact value.
        EXPECT_FLOAT_EQ(c.m[i], float(M[i]));
        EXPECT_FLOAT_EQ(c.k[i], float(K[i]));
        EXPECT_FLOAT_EQ(c.b[i], float(B[i]));
        EXPECT_FLOAT_EQ(c.f_ref[i], float(f_ref[i]));
        EXPECT_FLOAT_EQ(c.kp[i], float(kp[i]));
        EXPECT_FLOAT_EQ(c.ki[i], float(ki[i]));
        EXPECT_FLOAT_EQ(c.xe_limits[i], float(xe[i]));
    }

    // The two halves of the impedance settings separately.
    ASSERT_EQ(arm.set_impedance_config(0, {1, 1, 1, 1, 1, 1}), 0);
    ASSERT_EQ(arm.set_impedance_mbk({1, 1, 1, 0.01, 0.01, 0.01}, K, B), 0);
    // Both halves must have replaced what the combined call stored: coordinate 1 becomes 0, the
    // single axis becomes all six, and m[0] goes from 0.02 to 1.
    const auto c2 = arm.get_ft_sensor_config().second;
    EXPECT_EQ(c2.impedance_coord, 0);
    EXPECT_EQ(c2.impedance_axes, (std::array<int, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(c2.m[0], 1.0f);
}

TEST_F(FtSensorTest, ParametersOutOfRangeOrShortAreRefusedWithoutSending) {
    auto& arm = open();
    const V M = {0.02, 0.02, 0.02, 0.0001, 0.0001, 0.0001};
    const V K = {0, 0, 0, 0, 0, 0};
    // Takes the vector by value, so each case changes one entry of its own copy and the shared
    // base stays valid.
    auto with = [](V v, std::size_t i, double x) {
        v[i] = x;
        return v;
    };
    const V f_ref(6, 0.0);
    const V zero(6, 0.0);
    // The call receives the limit switch, which lets the loop run every case with and without the
    // range check. The register is where its request would appear.
    struct Case {
        const char* name;
        std::function<int(bool)> call;  // params_limit
        std::uint8_t reg;
        int want;
    };
    // The lambdas refer to the local vectors and the session, which must outlive the loop below.
    // The first case puts M exactly on its lower bounds and expects 0; 0.019 instead of 0.02 is
    // already refused.
    const std::vector<Case> cases = {
        {"bounds are inclusive", [&](bool l) { return arm.set_impedance(0, AXES, M, K, K, {l}); }, R::IMPEDANCE_CONFIG,
         0},
        {"M[0] below", [&](bool l) { return arm.set_impedance(0, AXES, with(M, 0, 0.019), K, K, {l}); },
         R::IMPEDANCE_CONFIG, -3},
        {"K[4] above", [&](bool l) { return arm.set_impedance_mbk(M, with(K, 4, 20.5), K, {l}); },
         R::IMPEDANCE_CTRL_MBK, -3},
        {"B[1] negative", [&](bool l) { return arm.set_impedance_mbk(M, K, with(K, 1, -0.1), {l}); },
         R::IMPEDANCE_CTRL_MBK, -3},
        {"f_ref[2] at 200", [&](bool l) { return arm.config_force_control(0, AXES, with(f_ref, 2, 200), zero, {l}); },
         R::FORCE_CTRL_CONFIG, 0},
        {"f_ref[2] over", [&](bool l) { return arm.config_force_control(0, AXES, with(f_ref, 2, 200.1), zero, {l}); },
         R::FORCE_CTRL_CONFIG, -3},
        {"f_ref[0] under", [&](bool l) { return arm.config_force_control(0, AXES, with(f_ref, 0, -151), zero, {l}); },
         R::FORCE_CTRL_CONFIG, -3},
        {"ki[5] over", [&](bool l) { return arm.set_force_control_pid(zero, with(zero, 5, 0.001), zero, zero, {l}); },
         R::FORCE_CTRL_PID, -3},
        {"xe_limit[0] over",
         [&](bool l) { return arm.set_force_control_pid(zero, zero, zero, with(zero, 0, 201), {l}); },
         R::FORCE_CTRL_PID, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a register and the log is not cleared, so each case counts from its
        // own starting point.
        const auto before = sent(c.reg);
        EXPECT_EQ(c.call(true), c.want);
        EXPECT_EQ(sent(c.reg), before + (c.want == 0 ? 1 : 0));
        EXPECT_EQ(c.call(false), 0) << "without the limits any value of the right length is sent";
        // An accepted case has now sent twice, a refused one only in the run without limits.
        EXPECT_EQ(sent(c.reg), before + (c.want == 0 ? 2 : 1));
    }

    // The length check does not depend on the limit switch: the PID call below passes false and is
    // still refused.
    const V five(5, 0.0);
    EXPECT_EQ(arm.set_impedance(0, {0, 0, 0, 0, 0}, M, K, K), -3);
    EXPECT_EQ(arm.set_impedance_mbk(M, five, K), -3);
    EXPECT_EQ(arm.config_force_control(0, AXES, f_ref, five), -3);
    EXPECT_EQ(arm.set_force_control_pid(zero, zero, five, zero, {false}), -3);
    EXPECT_EQ(arm.set_impedance_config(0, {1, 1}), -3);
    // Of the calls in this test only set_impedance_config uses this register, and its two-entry
    // list was refused.
    EXPECT_EQ(sent(R::IMPEDANCE_CTRL_CONFIG), 0u);
}

TEST_F(FtSensorTest, IdentificationGivesMillimetresAndCalibrationSendsMetres) {
    // The order is mass, three centroid coordinates in metres, then six more values. Only the
    // centroid is scaled: 0.01 comes back as 10.
    sensor().set_identification({0.5f, 0.01f, 0.02f, 0.03f, 1, 2, 3, 4, 5, 6});
    auto& arm = open();
    const auto [code, iden] = arm.ft_sensor_iden_load();
    ASSERT_EQ(code, 0);
    expect_near(iden, std::array<float, 10>{0.5f, 10, 20, 30, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(last(R::IDEN_LOAD), Bytes{0});

    // Feeds the result straight back in, so the conversion must be undone: 10 mm is stored as 0.01
    // m.
    ASSERT_EQ(arm.ft_sensor_cali_load(iden), 0);
    const auto s = sensor().settings();
    EXPECT_FLOAT_EQ(s.mass, 0.5f);
    EXPECT_NEAR(s.centroid[0], 0.01, 1e-6);
    EXPECT_NEAR(s.centroid[2], 0.03, 1e-6);
    EXPECT_EQ(sent(R::SET_LOAD_PARAM), 0u);

    // The extra flag also sends the load to the arm; the call without it sent no such request.
    ASSERT_EQ(arm.ft_sensor_cali_load(iden, true), 0);
    ASSERT_EQ(sent(R::SET_LOAD_PARAM), 1u);
    const Bytes load = last(R::SET_LOAD_PARAM);
    // The first single is the mass: 0.5 from the identification plus 0.325 gives 0.825.
    EXPECT_NEAR(f32_at(load, 0), 0.825, 1e-6) << "sensor body 0.325 kg plus the load";

    // Ten values are needed. The count on the next line stays at the two calibrations that
    // succeeded.
    EXPECT_EQ(arm.ft_sensor_cali_load(V(9, 0.0)), APIState::PARAM_ERROR);
    EXPECT_EQ(sent(R::FTSENSOR_CALI_LOAD_OFFSET), 2u);
}

TEST_F(FtSensorTest, DisconnectEndsALongIdentificationAndRestoresTheChannel) {
    sim::IdentificationModel slow;
    // Far longer than the 30 s allowed below, so a result in time can only come from the
    // disconnect.
    slow.delay = 600s;
    sim_->model().config().set_identification(slow);
    auto& arm = open();
    // Without the async policy the call might be deferred until get(), and the wait for its
    // request would fail.
    auto result = std::async(std::launch::async, [&] { return arm.ft_sensor_iden_load(); });
    // The request must be on its way first; otherwise the disconnect could come before the
    // identification has begun.
    ASSERT_TRUE(eventually([&] { return sent(R::IDEN_LOAD) == 1; }));
    const auto start = std::chrono::steady_clock::now();
    arm.disconnect();
    // Fails here with a bounded wait, before get() could block for the whole delay.
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_NE(result.get().first, 0);
}

TEST_F(FtSensorTest, SerialNumberArgumentsAndTheSensorStatus) {
    auto& arm = open();
    // Four characters are refused by an exception, while the fifteen below return 0 without
    // writing.
    EXPECT_THROW(arm.set_ft_sensor_sn("AI12"), std::invalid_argument);
    const auto writes = sim_->requests().entries_for(R::SERVO_W16B).size();
    EXPECT_EQ(arm.set_ft_sensor_sn("AI1234567890123"), 0);
    EXPECT_EQ(sim_->requests().entries_for(R::SERVO_W16B).size(), writes) << "15 characters write nothing";
    // Written into the model directly, so the status can be set without a command from the arm.
    ASSERT_TRUE(sim_->model().write_servo_register(8, 0x0010, 27));
    EXPECT_EQ(arm.get_ft_sensor_error(), (std::pair<int, int>{0, 0})) << "status 27 is healthy";
    ASSERT_TRUE(sim_->model().write_servo_register(8, 0x0010, 0x00001300));
    // Counted from the high end, 0x00001300 has the bytes 00, 00, 13, 00, which gives 0x13.
    EXPECT_EQ(arm.get_ft_sensor_error(), (std::pair<int, int>{0, 0x13})) << "the error is the third byte";
}
