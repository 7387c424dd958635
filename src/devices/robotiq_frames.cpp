/*
 * Builds the gripper's write and status requests as plain bytes and unpacks its status replies,
 * without touching the bus or keeping state. Both builders start with slave and function and
 * append 16-bit fields through put16, high byte first. The decoder takes a whole reply, header
 * included, and updates the caller's struct only as far as the received bytes reach.
 */
#include "devices/robotiq_frames.hpp"

#include <stdexcept>

namespace vekta::robotiq {

namespace {
constexpr std::uint8_t kReadHolding = 0x03;
constexpr std::uint8_t kWriteMultiple = 0x10;
constexpr std::uint8_t kRequestRegisterCount = 3;
constexpr std::size_t kHeader = 3;  // slave, function, byte count

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v & 0xFF));
}
}  // namespace

Bytes write_request(std::uint8_t action, std::uint8_t pos, std::uint8_t speed, std::uint8_t force) {
    Bytes out = {SLAVE, kWriteMultiple};
    put16(out, REQUEST_REGISTERS);
    put16(out, kRequestRegisterCount);
    // Data length in bytes: three registers make 6, matching the six bytes pushed below.
    out.push_back(2 * kRequestRegisterCount);
    for (std::uint8_t b : {action, std::uint8_t(0), std::uint8_t(0), pos, speed, force}) out.push_back(b);
    return out;
}

Bytes status_request(int n) {
    if (n < 1 || n > 3) throw std::invalid_argument("the gripper has 1-3 status registers");
    Bytes out = {SLAVE, kReadHolding};
    put16(out, STATUS_REGISTERS);
    put16(out, std::uint16_t(n));
    return out;
}

bool decode_status(ByteView r, RobotiqStatus& s) {
    if (r.size() < kHeader + 2) return false;
    const std::uint8_t st = r[kHeader];
    // For example, 0xB9 (1011 1001) gives gOBJ 2, gSTA 3, gGTO 1 and gACT 1.
    s.gOBJ = (st >> 6) & 0x03;
    s.gSTA = (st >> 4) & 0x03;
    s.gGTO = (st >> 3) & 0x01;
    s.gACT = st & 0x01;
    if (r.size() >= kHeader + 4) {
        s.kFLT = (r[kHeader + 2] >> 4) & 0x0F;
        s.gFLT = r[kHeader + 2] & 0x0F;
        s.gPR = r[kHeader + 3];
    }
    if (r.size() >= kHeader + 6) {
        s.gPO = r[kHeader + 4];
        s.gCU = r[kHeader + 5];
    }
    return true;
}

}  // namespace vekta::robotiq
