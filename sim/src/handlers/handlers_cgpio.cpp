// The control box's IO module: sixteen digital inputs and outputs, two analog
// inputs and outputs (12-bit, 10 V full scale), the function of each line,
// and the timed, position-triggered and reset-on-stop settings, which it
// accepts and keeps.

#include "handlers/families.hpp"
#include "handlers/payload.hpp"

#include "vekta/config/vconf.hpp"

#include <array>
#include <cmath>
#include <memory>
#include <mutex>

namespace vekta::sim {

namespace {

namespace Reg = VCONF::VobusReg;
constexpr int kLines = 16;

// State shared by the IO module's handlers, with m guarding the other fields. No handler here
// writes inputs or analog_in, so they read back as zero.
struct CgpioStore {
    std::mutex m;
    std::uint16_t inputs = 0;
    std::uint16_t outputs = 0;
    std::array<std::uint16_t, 2> analog_in{};
    std::array<std::uint16_t, 2> analog_out{};
    std::array<std::uint8_t, kLines> in_fun{};
    std::array<std::uint8_t, kLines> out_fun{};
    std::array<std::uint8_t, 2> reset_on_stop{};  // controller IO, tool IO
};

// Each word: high byte selects lines, low byte carries their levels; the
// second word does the same for lines 8-15.
void apply_digital(CgpioStore& s, const Bytes& p) {
    for (std::size_t w = 0; w + 1 < p.size() && w < 4; w += 2) {
        const std::uint8_t select = p[w], level = p[w + 1];
        const int shift = w == 0 ? 0 : 8;
        for (int i = 0; i < 8; ++i)
            if (select & (1 << i)) {
                const auto bit = std::uint16_t(1u << (i + shift));
                s.outputs = (level & (1 << i)) ? std::uint16_t(s.outputs | bit) : std::uint16_t(s.outputs & ~bit);
            }
    }
}

// Builds the fixed state block: 2 status bytes, 8 words of 2 bytes and 32 function bytes, 50 in
// total. The function bytes go out in halves, inputs 0-7, outputs 0-7, inputs 8-15, outputs 8-15,
// so the two arrays cannot simply be appended whole.
Bytes state_payload(const CgpioStore& s) {
    Bytes p = {0, 0};  // module state, module error
    for (std::uint16_t v : {s.inputs, std::uint16_t(0xFFFF), s.outputs, std::uint16_t(0xFFFF), s.analog_in[0],
                            s.analog_in[1], s.analog_out[0], s.analog_out[1]}) {
        const Bytes b = be16_bytes(v);
        p.insert(p.end(), b.begin(), b.end());
    }
    p.insert(p.end(), s.in_fun.begin(), s.in_fun.begin() + 8);
    p.insert(p.end(), s.out_fun.begin(), s.out_fun.begin() + 8);
    p.insert(p.end(), s.in_fun.begin() + 8, s.in_fun.end());
    p.insert(p.end(), s.out_fun.begin() + 8, s.out_fun.end());
    return p;  // 50 bytes
}

}  // namespace

void register_cgpio_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    // The handlers capture this pointer by value, so the store lives as long as one of them does.
    // A new store is made on each call, which gives separate registries separate IO state.
    auto s = std::make_shared<CgpioStore>();
    // Turns a function of store and payload into a handler that holds the mutex for the whole
    // call. The wrapped function must not lock m itself, since std::mutex is not recursive.
    const auto locked = [s](auto f) {
        return [s, f](CommandContext& c) {
            std::lock_guard lock(s->m);
            return f(*s, c.request.payload);
        };
    };
    // Answers OK without looking at the payload or touching the store. For the commands that use
    // it, the payload size tested in dispatch is the only check.
    const auto ack = [](CommandContext&) { return Reply::ok(); };
    registry.add({Reg::CGPIO_GET_DIGIT, "cgpio_get_auxdigit", P::exactly(0),
                  locked([](CgpioStore& st, const Bytes&) { return Reply::ok(be16_bytes(st.inputs)); })});
    registry.add({Reg::CGPIO_GET_ANALOG1, "cgpio_get_analog1", P::exactly(0),
                  locked([](CgpioStore& st, const Bytes&) { return Reply::ok(be16_bytes(st.analog_in[0])); })});
    registry.add({Reg::CGPIO_GET_ANALOG2, "cgpio_get_analog2", P::exactly(0),
                  locked([](CgpioStore& st, const Bytes&) { return Reply::ok(be16_bytes(st.analog_in[1])); })});
    registry.add({Reg::CGPIO_SET_DIGIT, "cgpio_set_auxdigit", P::between(2, 4),
                  locked([](CgpioStore& st, const Bytes& p) {
                      apply_digital(st, p);
                      return Reply::ok();
                  })});
    registry.add({Reg::CGPIO_SET_ANALOG1, "cgpio_set_analog1", P::exactly(2), locked([](CgpioStore& st, const Bytes& p) {
                      st.analog_out[0] = bytes_to_u16(p.data());
                      return Reply::ok();
                  })});
    registry.add({Reg::CGPIO_SET_ANALOG2, "cgpio_set_analog2", P::exactly(2), locked([](CgpioStore& st, const Bytes& p) {
                      st.analog_out[1] = bytes_to_u16(p.data());
                      return Reply::ok();
                  })});
    registry.add({Reg::CGPIO_SET_IN_FUN, "cgpio_set_infun", P::exactly(2), locked([](CgpioStore& st, const Bytes& p) {
                      // The line number comes from the client and indexes a 16-element array, so
                      // 16 and above must be refused before the write. The function code in p[1]
                      // is stored as it is.
                      if (p[0] >= kLines) return Reply::refused();
                      st.in_fun[p[0]] = p[1];
                      return Reply::ok();
                  })});
    registry.add({Reg::CGPIO_SET_OUT_FUN, "cgpio_set_outfun", P::exactly(2), locked([](CgpioStore& st, const Bytes& p) {
                      if (p[0] >= kLines) return Reply::refused();
                      st.out_fun[p[0]] = p[1];
                      return Reply::ok();
                  })});
    registry.add({Reg::CGPIO_GET_STATE, "cgpio_get_state", P::exactly(0),
                  locked([](CgpioStore& st, const Bytes&) { return Reply::ok(state_payload(st)); })});
    registry.add({Reg::DELAYED_CGPIO_SET, "cgpio_delay_set_digital", P::exactly(6), ack});
    registry.add({Reg::DELAYED_TGPIO_SET, "tgpio_delay_set_digital", P::exactly(6), ack});
    registry.add({Reg::POSITION_CGPIO_SET, "cgpio_position_set_digital", P::exactly(18), ack});
    registry.add({Reg::POSITION_TGPIO_SET, "tgpio_position_set_digital", P::exactly(18), ack});
    registry.add({Reg::POSITION_CGPIO_SET_ANALOG, "cgpio_position_set_analog", P::exactly(19), ack});
    registry.add({Reg::SET_IO_STOP_RESET, "config_io_stop_reset", P::exactly(2), locked([](CgpioStore& st, const Bytes& p) {
                      // The first byte picks one of two slots, controller or tool IO, and the
                      // second is an on/off flag, so both must be 0 or 1.
                      if (p[0] > 1 || p[1] > 1) return Reply::refused();
                      st.reset_on_stop[p[0]] = p[1];
                      return Reply::ok();
                  })});
}

}  // namespace vekta::sim
