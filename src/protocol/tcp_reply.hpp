#pragma once
// Pieces of taking a TCP reply item apart, kept free of the channel so they
// can be exercised on arbitrary bytes.

#include "vekta/protocol/reply.hpp"
#include "vekta/utils/bytes.hpp"

#include <optional>

namespace vekta::tcp_reply {

/// A read may carry two frames (a heartbeat answer or a late reply, then the
/// real one). The rest is cut off and returned as the next item only when it
/// has the shape of a frame; other trailing bytes stay, so an over-long reply
/// still fails the size check. `item` has at least 8 bytes.
std::optional<Bytes> split_coalesced(Bytes& item);

/// Copies the accepted reply's payload after the code: n bytes, or the whole
/// payload the length field announces when n is -1; missing bytes stay 0.
void copy_payload(ByteView item, int n, RawReply& reply);

}  // namespace vekta::tcp_reply
