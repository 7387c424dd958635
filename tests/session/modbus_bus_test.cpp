// The tool-end Modbus channel against the simulator's buses: the baud check
// paths, raw exchanges and their reply checks, and port 503.

#include "motion_fixture.hpp"
#include "session_fixture.hpp"

#include "vekta/robot/vekta.hpp"
#include "vekta/utils/log.hpp"
#include "vekta_sim/simulator.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;

namespace {

// Bus ids as the session addresses them. The register device on the tool bus also has slave
// address 9, so a 9 at the head of a Modbus frame names the device, while the one at the head of a
// board register payload names the bus.
constexpr int TOOL = 9;
constexpr int TRACK = 11;

class ModbusBusTest : public ::testing::Test {
protected:
    // The simulator must be running before open(), which reads the port it got for 503. The
    // register values 0x1234 and 7 come back in the exchange tests as the bytes 0x12, 0x34, 0, 7.
    void SetUp() override {
        auto o = sim_options();
        // Port 0 lets the system choose a free port, so test runs side by side do not collide.
        o.command_port_503 = 0;
        // The tests assert exact request counts, so the log must be long enough not to drop
        // entries during a test.
        o.request_log_limit = 100000;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
        // A device of plain registers on each bus.
        tool_device_ =
            std::make_shared<sim::RegisterSlave>(std::map<std::uint16_t, std::uint16_t>{{0, 0x1234}, {1, 7}});
        sim_->buses().add_slave(TOOL, 9, tool_device_);
    }
    // Each call makes a separate session on the same simulator, so two sessions in one test share
    // its buses and its request log. The 503 port is filled in after session_options() because it
    // is known only once the simulator has started.
    std::unique_ptr<Vekta> open(BaseOptions o = {}) {
        o = session_options(*sim_, o);
        o.ports.control_503 = sim_->command_port_503();
        return std::make_unique<Vekta>("127.0.0.1", false, false, o);
    }
    std::size_t count(std::uint8_t reg) const { return sim_->requests().entries_for(reg).size(); }
    // Counts from the start of the simulator, not from the last call. Tests that expect zero here
    // also rely on opening a session without touching the board registers.
    std::size_t board_traffic() const { return count(R::TGPIO_R16B) + count(R::TGPIO_W16B); }

    std::unique_ptr<sim::Simulator> sim_;
    // Shared with the simulator, so a test can look at a register directly after a write has gone
    // over the bus.
    std::shared_ptr<sim::RegisterSlave> tool_device_;
};

}  // namespace

// --- baud check ------------------------------------------------------------------------------

TEST_F(ModbusBusTest, CachedRateCostsNothing) {
    // Index 5 stands for 115200, so the board already runs at the requested rate and nothing has
    // to be written.
    sim_->buses().set_baud_index(TOOL, 5);
    auto arm = open();
    EXPECT_EQ(arm->checkset_modbus_baud(115200), 0);
    EXPECT_EQ(count(R::TGPIO_R16B), 1u);  // the unknown cache costs one read
    EXPECT_EQ(count(R::TGPIO_W16B), 0u);
    EXPECT_EQ(arm->checkset_modbus_baud(115200), 0);
    EXPECT_EQ(board_traffic(), 1u);
}

// Index 11 differs from the wanted 5, so the check takes the long path: read 11, write 5, reboot
// the board, clear the error that the reboot causes, then read again to confirm.
TEST_F(ModbusBusTest, ChangeSavesTheIndexRebootsClearsTheBusErrorAndRereads) {
    sim_->buses().set_baud_index(TOOL, 11);
    auto arm = open();
    EXPECT_EQ(arm->checkset_modbus_baud(115200), 0);
    EXPECT_EQ(sim_->buses().baud_index(TOOL), 5);
    EXPECT_EQ(sim_->buses().reboots(TOOL), 1);
    EXPECT_EQ(count(R::TGPIO_R16B), 2u);  // before and after
    EXPECT_EQ(count(R::TGPIO_W16B), 2u);  // saved index, reboot
    const auto writes = sim_->requests().entries_for(R::TGPIO_W16B);
    // The payload is the bus id, two address bytes and the value as a little-endian float: 00 00
    // A0 40 is 0x40A00000, which is 5.0, the new index.
    EXPECT_EQ(writes.at(0).payload, (Bytes{9, 0x1A, 0x0B, 0x00, 0x00, 0xA0, 0x40}));  // 5.0f
    EXPECT_EQ(writes.at(1).payload, (Bytes{9, 0x06, 0x07, 0x00, 0x00, 0x80, 0x3F}));  // 1.0f
    EXPECT_EQ(sim_->model().error_code(), 0) << "the reboot's bus error is cleared by the check itself";
    EXPECT_EQ(arm->get_tgpio_modbus_baudrate(), (std::pair<int, int>{0, 115200}));
}

// On this bus the new index takes effect with the single write, so a reboot request here would
// show up as a second write.
TEST_F(ModbusBusTest, TrackBusChangesWithoutReboot) {
    sim_->buses().set_baud_index(TRACK, 11);
    auto arm = open();
    EXPECT_EQ(arm->checkset_modbus_baud(115200, true, TRACK), 0);
    EXPECT_EQ(sim_->buses().baud_index(TRACK), 5);
    EXPECT_EQ(sim_->buses().reboots(TRACK), 0);
    EXPECT_EQ(count(R::TGPIO_W16B), 1u);
}

// The board starts at 2000000, so the first call reads and finds a match, and the second is
// answered from the cache. Once error 19 has been reported the cached rate no longer counts, and
// the third call reads again.
TEST_F(ModbusBusTest, BusErrorReportForcesARereadOfAnUnchangedRate) {
    auto arm = open();
    EXPECT_EQ(arm->checkset_modbus_baud(2000000), 0);
    EXPECT_EQ(arm->checkset_modbus_baud(2000000), 0);
    ASSERT_EQ(count(R::TGPIO_R16B), 1u);
    sim_->model().set_error_code(19);
    // The session learns of the error only through its reports. Clearing it before one has arrived
    // would leave the cache valid and the last count at 1.
    ASSERT_TRUE(eventually([&] { return arm->robot_state().error_code == 19; }));
    sim_->model().clean_error();
    EXPECT_EQ(arm->checkset_modbus_baud(2000000), 0);
    EXPECT_EQ(count(R::TGPIO_R16B), 2u);
}

// A rate of 0 means nothing to do and succeeds, and an unknown rate is refused by its own code.
// With the switch off even 9600 succeeds without a read, although the board is at another rate.
TEST_F(ModbusBusTest, SwitchOffZeroRateAndUnsupportedRateSendNothing) {
    auto arm = open();
    EXPECT_EQ(arm->checkset_modbus_baud(0), 0);
    EXPECT_EQ(arm->checkset_modbus_baud(12345), APIState::MODBUS_BAUD_NOT_SUPPORT);
    arm->set_baud_checkset_enable(false);
    EXPECT_EQ(arm->checkset_modbus_baud(9600), 0);
    EXPECT_EQ(board_traffic(), 0u);
    // With check off the switch is bypassed.
    sim_->buses().set_baud_index(TOOL, 1);
    // Index 1 is 9600, so this setter finds the rate already right: one read proves that it
    // ignored the switch, and no write follows.
    EXPECT_EQ(arm->set_tgpio_modbus_baudrate(9600), 0);
    EXPECT_EQ(count(R::TGPIO_R16B), 1u);
    EXPECT_EQ(count(R::TGPIO_W16B), 0u);
}

TEST_F(ModbusBusTest, UnreadableBoardGives22AndWritesNothing) {
    // The handler takes the read request but never answers, so each attempt ends in a timeout; the
    // 0.3 s set below keeps the test short.
    sim_->handlers().add(
        {R::TGPIO_R16B, "silent", sim::PayloadSize::any(), [](sim::CommandContext&) { return sim::Reply::none(); }});
    auto arm = open();
    arm->set_timeout(0.3);
    // Without a known current index the check gives up before writing, on another bus id as well
    // as on the tool bus.
    EXPECT_EQ(arm->checkset_modbus_baud(115200, true, 12), APIState::MODBUS_BAUD_NOT_CORRECT);
    EXPECT_EQ(arm->checkset_modbus_baud(115200), APIState::MODBUS_BAUD_NOT_CORRECT);
    EXPECT_EQ(count(R::TGPIO_W16B), 0u);
}

// Entry 3 takes its value from the session options. The setter stores 1234 as given, and index 5
// lies outside the table, so both accessors refuse it and the getter pairs the code with 0.
TEST_F(ModbusBusTest, DefaultRateTable) {
    auto arm = open(BaseOptions{.default_robotiq_baud = 57600});
    EXPECT_EQ(arm->get_checkset_default_baud(3), (std::pair<int, int>{0, 57600}));
    EXPECT_EQ(arm->set_checkset_default_baud(1, 1234), 0);
    EXPECT_EQ(arm->get_checkset_default_baud(1), (std::pair<int, int>{0, 1234}));
    EXPECT_EQ(arm->set_checkset_default_baud(5, 9600), APIState::API_EXCEPTION);
    EXPECT_EQ(arm->get_checkset_default_baud(5), (std::pair<int, int>{APIState::API_EXCEPTION, 0}));
    EXPECT_EQ(arm->get_checkset_default_baud(4), (std::pair<int, int>{0, 2000000}));
}

TEST_F(ModbusBusTest, ChannelBaudSettingIsRedirectedToTheCheckedOne) {
    sim_->buses().set_baud_index(TOOL, 5);
    auto arm = open();
    // The redirected call answers with the rate itself, while the plain one below answers with the
    // board's index for it, 5. The reply value therefore shows which path ran.
    EXPECT_EQ(arm->arm_cmd()->set_modbus_baudrate(115200), (RegisterReply{0, {115200}}));
    auto plain = open(BaseOptions{.rewrite_modbus_baudrate_method = false});
    EXPECT_EQ(plain->arm_cmd()->set_modbus_baudrate(115200), (RegisterReply{0, {5}}));
}

// --- raw exchange ------------------------------------------------------------------------------

TEST_F(ModbusBusTest, ExchangeReturnsTheResponseFromTheSlaveIdOn) {
    auto arm = open();
    std::ostringstream log_text;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    vekta::log::add_sink(sink);
    const auto level = vekta::log::level();
    vekta::log::set_level(vekta::log::Level::Info);
    // Slave 9, function 3, start register 0, two registers. The caller supplies no CRC, and the
    // reply below carries none either: slave, function, byte count 4, then the two values.
    const std::vector<int> read = {9, 3, 0, 0, 0, 2};
    EXPECT_EQ(arm->getset_tgpio_modbus_data(read), (std::pair<int, Bytes>{0, {9, 3, 4, 0x12, 0x34, 0, 7}}));
    vekta::log::set_level(level);
    // The sink writes to the local log_text, so it has to leave the global logger before that
    // stream is destroyed.
    vekta::log::remove_sink(sink);
    EXPECT_NE(log_text.str().find("API -> getset_tgpio_modbus_data -> code=0, response=[9, 3, 4, 18, 52, 0, 7]"),
              std::string::npos)
        << log_text.str();
    // A register the device does not hold: the exception arrives as reply bytes.
    const std::vector<int> missing = {9, 3, 0, 9, 0, 1};
    // 0x83 is function 3 with the top bit set, and 2 is the Modbus exception code for an illegal
    // address. The call's own code stays 0, so callers must look at the function byte to notice a
    // refusal.
    EXPECT_EQ(arm->getset_tgpio_modbus_data(missing), (std::pair<int, Bytes>{0, {9, 0x83, 2}}));
    // Too short for what the caller needs: five response bytes, six required.
    EXPECT_EQ(arm->getset_tgpio_modbus_data(std::vector<int>{9, 3, 0, 1, 0, 1}, 6).first, APIState::MODBUS_ERR_LENG);
}

struct BusFaultCase {
    const char* name;
    sim::ModbusFaultKind kind;
    int code;
};

TEST_F(ModbusBusTest, BusFaultsGiveCodesNeverBytes) {
    auto arm = open();
    const std::vector<int> read = {9, 3, 0, 0, 0, 2};
    for (const auto& c : {BusFaultCase{"silent", sim::ModbusFaultKind::Silent, 1},
                          BusFaultCase{"wrong_crc", sim::ModbusFaultKind::WrongCrc, 1},
                          BusFaultCase{"wrong_length", sim::ModbusFaultKind::WrongLength, APIState::MODBUS_ERR_LENG}}) {
        SCOPED_TRACE(c.name);
        sim_->buses().set_fault({c.kind});
        const auto [code, bytes] = arm->getset_tgpio_modbus_data(read);
        EXPECT_EQ(code, c.code);
        if (c.code == APIState::MODBUS_ERR_LENG) {
            EXPECT_TRUE(bytes.empty());
        }
        // Clears any controller error the fault raised, so that it cannot alter the code of the
        // next case.
        sim_->model().clean_error();
    }
    // An exception is a well-formed reply, so unlike the faults above it gives code 0 with the
    // bytes 9, 0x83 and the injected 4.
    sim_->buses().set_fault({sim::ModbusFaultKind::Exception, TOOL, 4});
    EXPECT_EQ(arm->getset_tgpio_modbus_data(read), (std::pair<int, Bytes>{0, {9, 0x83, 4}}));
    sim_->buses().set_fault({});
    EXPECT_EQ(arm->getset_tgpio_modbus_data(read).first, 0);
}

// The device on the track bus listens only at 115200. Getting its value 5 back from register
// 0x0A20 proves that the rate was changed before the frame went out.
TEST_F(ModbusBusTest, DeviceExchangeChecksTheRateFirstUnderTheBusLock) {
    sim_->buses().add_slave(
        TRACK, 1, std::make_shared<sim::RegisterSlave>(std::map<std::uint16_t, std::uint16_t>{{0x0A20, 5}}), 115200);
    auto arm = open();
    const Bytes read = {1, 3, 0x0A, 0x20, 0, 1};
    // At the board's 2000000 the device hears nothing; the check moves the bus first.
    EXPECT_EQ(arm->modbus_exchange(TRACK, 115200, read, {.limit_sec = 0.001}),
              (std::pair<int, Bytes>{0, {1, 3, 2, 0, 5}}));
    EXPECT_EQ(sim_->buses().baud_index(TRACK), 5);
    EXPECT_EQ(arm->modbus_exchange(TRACK, 12345, read).first, APIState::MODBUS_BAUD_NOT_SUPPORT);
}

TEST_F(ModbusBusTest, TransparentTransmissionOnPort503) {
    auto arm = open();
    EXPECT_FALSE(arm->connected_503());
    const std::vector<int> write = {9, 6, 0, 1, 0, 9};
    // The connection to port 503 is opened by the first transparent exchange, not with the
    // session. Function 6 echoes its request, so the reply equals the frame, and the device's
    // register confirms the write.
    EXPECT_EQ(arm->getset_tgpio_modbus_data(write, 0, false, TOOL, false, true, true),
              (std::pair<int, Bytes>{0, {9, 6, 0, 1, 0, 9}}));
    EXPECT_TRUE(arm->connected_503());
    EXPECT_EQ(tool_device_->get(1), 9);
    EXPECT_EQ(count(R::TGPIO_COM_DATA), 1u);
    arm->disconnect();
    EXPECT_FALSE(arm->connected_503());
}

TEST_F(ModbusBusTest, ArgumentErrorsSendNothing) {
    auto arm = open();
    // Taken as a baseline, so the test does not depend on what the session sent while opening.
    const auto before = count(R::TGPIO_MODBUS);
    // The cases cover a value above a byte, a negative value, a frame of a single byte, and a bus
    // id that does not fit in a byte.
    EXPECT_THROW(arm->getset_tgpio_modbus_data(std::vector<int>{9, 256, 0}), std::invalid_argument);
    EXPECT_THROW(arm->getset_tgpio_modbus_data(std::vector<int>{-1, 3}), std::invalid_argument);
    EXPECT_THROW(arm->getset_tgpio_modbus_data(std::vector<int>{9}), std::invalid_argument);
    EXPECT_THROW(arm->getset_tgpio_modbus_data(std::vector<int>{9, 3}, 0, false, 300), std::invalid_argument);
    EXPECT_EQ(count(R::TGPIO_MODBUS), before);
}

TEST_F(ModbusBusTest, TimeoutSettingPicksTheRegister) {
    auto arm = open();
    EXPECT_EQ(arm->set_tgpio_modbus_timeout(500), 0);
    // The third argument selects the timeout register of transparent transmission; without it the
    // ordinary Modbus timeout register is written.
    EXPECT_EQ(arm->set_tgpio_modbus_timeout(20, false, true), 0);
    EXPECT_EQ(count(R::TGPIO_MB_TIOUT), 1u);
    EXPECT_EQ(count(R::TGPIO_COM_TIOUT), 1u);
}
