#pragma once
// Serial framing of the command channel:
//   request: host id (0xAA), controller id (0x55), length = 1 + payload,
//            register, payload, CRC-16/MODBUS of everything before (low first)
//   reply:   controller id, host id, length = 1 + payload (< 50), state byte,
//            payload, CRC
// Replies carry no transaction number: the flush before every request (which
// also restarts the frame parser) keeps an earlier reply from being taken.

#include "vekta/comm/port.hpp"
#include "vekta/protocol/vobus_cmd.hpp"

#include <memory>

namespace vekta {

class VobusCmdSer final : public VobusCmd {
public:
    /// The channel shares the port (the session closes it) and sets the
    /// parser's ids so it takes frames from the controller to this host.
    explicit VobusCmdSer(std::shared_ptr<Port> port, int fromid = VCONF::SerialConf::VOBUS_DEF_FROMID,
                         int toid = VCONF::SerialConf::VOBUS_DEF_TOID);
    Port& port() { return *port_; }

    /// std::invalid_argument when the payload does not fit the one-byte length.
    int send_vobus(std::uint8_t reg, ByteView payload) override;
    RawReply send_pend(std::uint8_t reg, int n, double timeout) override;
    int check_vobus_prot(ByteView item, std::uint8_t reg) override;
    /// The serial line has no protocol id: nothing changes, 0.
    int set_prot_flag(int) override { return 0; }
    int get_prot_flag() const override { return 0; }

    /// The request frame as written (ids, length, register, payload, CRC).
    static Bytes frame(int fromid, int toid, std::uint8_t reg, ByteView payload);

    /// Bytes of a reply frame before its payload: ids, length, state byte.
    static constexpr std::size_t kReplyHead = 4;

private:
    std::shared_ptr<Port> port_;
    int fromid_;
    int toid_;
};

}  // namespace vekta
