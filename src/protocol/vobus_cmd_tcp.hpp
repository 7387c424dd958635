#pragma once
// TCP framing of the command channel:
//   request: transaction number (u16 BE, 1..5000), protocol id (u16 BE),
//            length = 1 + payload (u16 BE), register, payload
//   reply:   transaction number, protocol id, length = 2 + payload,
//            register, state byte, payload

#include "vekta/comm/port.hpp"
#include "vekta/protocol/vobus_cmd.hpp"

namespace vekta {

class VobusCmdTcp final : public VobusCmd {
public:
    /// The channel shares the port; the session closes it.
    explicit VobusCmdTcp(std::shared_ptr<Port> port) : port_(std::move(port)) { touch_comm_time(); }
    Port& port() { return *port_; }

    int send_vobus(std::uint8_t reg, ByteView payload) override;
    RawReply send_pend(std::uint8_t reg, int n, double timeout) override;
    int check_vobus_prot(ByteView item, std::uint8_t reg) override;
    int set_prot_flag(int prot_flag) override;
    int get_prot_flag() const override { return prot_flag_; }

    /// Number the next request will carry.
    int bus_flag() const { return bus_flag_; }
    /// For tests and tools: the next request number (1..5000).
    void set_bus_flag(int flag);

    static constexpr int kHeaderSize = 6;
    /// Payload bytes assumed when the whole payload was asked for but none came.
    static constexpr int kUnknownPayload = 319;

private:
    int expected_bus_flag() const;

    std::shared_ptr<Port> port_;
    std::atomic<int> bus_flag_{VCONF::VobusConf::TX2_BUS_FLAG_MIN};
    std::atomic<int> prot_flag_{VCONF::VobusConf::TX2_PROT_CON};
};

}  // namespace vekta
