// The serial frame parser on arbitrary bytes, fed in arbitrary pieces with
// flushes in between: every queued item must be a whole frame from the
// controller to this host whose length matches and whose CRC is right, and
// the queue never grows past its capacity.

#include "comm/vo2hex_protocol.hpp"

#include <algorithm>
#include <cstdlib>

using namespace vekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // First byte: piece size; second: flush every n-th piece (0: never).
    const std::size_t stride = data[0] % 32 + 1;
    const std::size_t flush_every = data[1] % 8;
    data += 2;
    size -= 2;
    RxQueue que(10);
    Vo2HexProtocol parser(que, 0xAA, 0x55);
    std::size_t piece = 0;
    for (std::size_t pos = 0; pos < size; pos += stride, ++piece) {
        parser.put(ByteView(data + pos, std::min(stride, size - pos)));
        if (flush_every && piece % flush_every == flush_every - 1) parser.flush();
        if (que.size() > que.capacity()) std::abort();
    }
    while (auto item = que.get(std::chrono::milliseconds(0))) {
        const Bytes& f = *item;
        if (f.size() < 5 || f[0] != 0x55 || f[1] != 0xAA) std::abort();
        if (f[2] == 0 || f[2] >= Vo2HexProtocol::VO2HEX_RXLEN_MAX || f.size() != std::size_t(f[2]) + 5u) std::abort();
        const auto crc = crc_modbus(ByteView(f.data(), f.size() - 2));
        if (crc[0] != f[f.size() - 2] || crc[1] != f.back()) std::abort();
    }
    return 0;
}
