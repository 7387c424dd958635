/*
 * Turns the outcome of one register read into a labelled row plus the follow-up the reading loop
 * must carry out, while error_path_result reduces an error-path reply word to the (code, value)
 * pair that classify takes.
 */
#include "getparm/classify.hpp"

#include "getparm/dump_layout.hpp"

#include "vekta/config/vconf.hpp"

#include <fmt/format.h>

namespace vekta::getparm {

namespace {
constexpr std::int32_t kStatusMask = 0xFF00;
constexpr std::int32_t kReservedStatus = 0x0200;
constexpr std::int64_t kReservedValue = 512;

// Transaction outcomes that carry a reply payload.
bool has_payload(int code) {
    namespace S = VCONF::VobusState;
    return code == S::SUCCESS || code == S::ERR_CODE || code == S::WAR_CODE || code == S::STATE_NOT_READY;
}
}  // namespace

Classified classify(int c, std::int64_t v, bool error_mode, int group, int index) {
    switch (c) {
        case kReadOk:
            return {{read_label(group, index), v}, AfterRead::Nothing};
        case kReadError:
            // In normal mode this code still brings an ordinary value, so only the error path gets
            // the E: label and a clear.
            if (error_mode) return {{error_label(group, index), v}, AfterRead::ClearErrors};
            return {{read_label(group, index), v}, AfterRead::Nothing};
        case kReadReserved:
            return {{read_label(group, index), fmt::format("-rsvd-data-: 0X{:X}", v)}, AfterRead::ClearErrors};
        default:
            return {{failed_label(group, index), std::string("-None-")}, AfterRead::ReportFailure};
    }
}

std::pair<int, std::int64_t> error_path_result(int code, std::int32_t w) {
    if (!has_payload(code)) return {code, 0};
    if ((w & kStatusMask) == kReservedStatus) return {kReadReserved, kReservedValue};
    // The value is the high half with its sign kept: 0x00050000 gives 5, 0xFFFF0000 gives -1. A
    // word such as 0x00050200 has already left above as reserved, and classify shows it as 0X200.
    return {kReadError, w >> 16};
}

std::string format_rows(const std::vector<DumpRow>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("['{}', ", rows[i].label);
        if (const auto* n = std::get_if<std::int64_t>(&rows[i].value))
            out += fmt::format("{}]", *n);
        else
            out += fmt::format("'{}']", std::get<std::string>(rows[i].value));
    }
    return out + "]";
}

}  // namespace vekta::getparm
