/*
 * Separates TCP frames that arrived in one read and copies out a reply's payload.
 */
#include "tcp_reply.hpp"

#include "vekta/config/vconf.hpp"

#include <algorithm>

namespace vekta::tcp_reply {

namespace {
constexpr std::size_t kHeader = 6;
}

std::optional<Bytes> split_coalesced(Bytes& item) {
    // The length field counts what follows the six header bytes: a length of 2 gives a total of 8.
    const std::size_t total = kHeader + bytes_to_u16(item.data() + 4);
    // A first frame shorter than a reply header is not split: it could not be checked.
    if (total < 8 || item.size() < total + 8) return std::nullopt;
    const std::uint8_t* rest = item.data() + total;
    const unsigned prot = bytes_to_u16(rest + 2);
    if (prot < VCONF::VobusConf::TX2_PROT_HEAT || prot > 3 || bytes_to_u16(rest + 4) < 2) return std::nullopt;
    // Copied before the resize, which drops these bytes from item.
    Bytes next(item.begin() + static_cast<std::ptrdiff_t>(total), item.end());
    item.resize(total);
    return next;
}

void copy_payload(ByteView item, int n, RawReply& reply) {
    if (n < 0) {
        const int whole = int(bytes_to_u16(item.data() + 4)) - 2;
        reply.values.assign(std::size_t(std::max(whole, 0)), 0);
    }
    // Needs an item of at least 8 bytes, or this unsigned subtraction wraps.
    const std::size_t available = item.size() - 8;
    std::copy_n(item.begin() + 8, std::min(available, reply.values.size()), reply.values.begin());
}

}  // namespace vekta::tcp_reply
