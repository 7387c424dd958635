// The report stream's outer framing on arbitrary bytes, read in arbitrary
// chunk sizes: it must never read out of bounds, never ask for more than the
// current frame needs, and only hand out frames whose header equals the size.

#include "comm/report_framer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace vekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the chunk size pattern; the rest is the stream.
    const std::size_t stride = data[0] % 64 + 1;
    ++data;
    --size;
    ReportFramer framer;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t want = framer.want();
        if (want == 0 || want > ReportFramer::kMaxFrame) std::abort();
        std::uint8_t* into = framer.next_read();
        const std::size_t n = std::min({want, stride, size - pos});
        std::memcpy(into, data + pos, n);
        pos += n;
        switch (framer.commit(n)) {
            case ReportFramer::Step::Frame: {
                const ByteView f = framer.frame();
                if (f.size() != framer.size() || bytes_to_u32(f.data()) != f.size()) std::abort();
                break;
            }
            case ReportFramer::Step::Error:
                return 0;
            default:
                break;
        }
    }
    return 0;
}
