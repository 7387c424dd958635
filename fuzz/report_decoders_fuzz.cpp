// Every report decoder, through the session's own frame handler, on arbitrary
// frames: it must never crash or read out of bounds, whatever the length,
// header, codes or non-finite values a frame carries.

#include "vekta/robot/base.hpp"
#include "robot/report_frames.hpp"
#include "vekta/utils/log.hpp"

#include <array>
#include <cstring>

using namespace vekta;

namespace {

// A session that never connects; the harness feeds its frame handler.
class FrameSink final : public Base {
public:
    FrameSink() : Base(std::nullopt, false, true) {}
    void feed(ByteView frame, const char* kind, bool old_protocol) {
        options_.report_type = kind;
        is_old_protocol_ = old_protocol;
        handle_report_frame(frame);
    }
};

}  // namespace

// Decoding errors are logged by design; at this rate the lines would drown the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log::set_level(log::Level::Critical);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr std::array<const char*, 3> kKinds = {"real", "normal", "rich"};
    static FrameSink* sink = new FrameSink();  // one session across inputs, as a live stream has
    const std::uint8_t selector = data[0];
    Bytes frame(data + 1, data + size);
    // Usually give the frame an honest length header, so decoding gets past validation.
    if ((selector & 0x80) && frame.size() >= 4) {
        const auto n = static_cast<std::uint32_t>(frame.size());
        const std::uint8_t header[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                                        std::uint8_t(n)};
        std::memcpy(frame.data(), header, 4);
    }
    sink->feed(frame, kKinds[selector % 3], (selector & 0x40) != 0);

    // The layout parsers on their own, too.
    report::RealReport real;
    report::NormalReport normal;
    report::RichExtension rich;
    report::OldNormalReport old_normal;
    report::OldRichExtension old_rich;
    try {
        report::parse_real(frame, real);
    } catch (const std::exception&) {
    }
    try {
        report::parse_normal(frame, normal);
        (void)report::normal_report_valid(normal, frame.size());
    } catch (const std::exception&) {
    }
    try {
        report::parse_rich_extension(frame, rich);
    } catch (const std::exception&) {
    }
    try {
        report::parse_old_normal(frame, old_normal);
    } catch (const std::exception&) {
    }
    try {
        report::parse_old_rich_extension(frame, old_rich);
    } catch (const std::exception&) {
    }
    return 0;
}
