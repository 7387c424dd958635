// The command channel's reply handling on arbitrary reply items: splitting
// coalesced frames, the reply check and the payload copy must never read out
// of bounds, and an accepted reply always has the list length asked for.

#include "protocol/tcp_reply.hpp"
#include "comm/null_port.hpp"
#include "protocol/vobus_cmd_tcp.hpp"

#include <cstdlib>

using namespace vekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Header bytes: register, expected payload size (0..31, or -1), number to expect.
    const std::uint8_t reg = data[0];
    const int n = data[1] == 0xFF ? -1 : data[1] % 32;
    static auto port = std::make_shared<NullPort>();
    VobusCmdTcp cmd(port);
    cmd.set_bus_flag(data[2] % 5000 + 1);
    Bytes item(data + 3, data + size);
    std::optional<Bytes> next = std::move(item);
    while (next) {
        Bytes current = std::move(*next);
        next.reset();
        if (current.size() < 8) break;
        next = tcp_reply::split_coalesced(current);
        const int code = cmd.check_vobus_prot(current, reg);
        if (code == 0 || code == 1 || code == 2) {
            RawReply reply{code, Bytes(n < 0 ? VobusCmdTcp::kUnknownPayload : std::size_t(n), 0)};
            tcp_reply::copy_payload(current, n, reply);
            if (n >= 0 && reply.values.size() != std::size_t(n)) std::abort();
        }
    }
    return 0;
}
