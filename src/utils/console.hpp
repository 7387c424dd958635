#pragma once
// Console notices: plain lines on standard output that are not log lines
// (version banner, firmware line, ready and error notices, frame dumps).
// A colour name may accompany a notice; no colour codes are emitted.

#include <fmt/format.h>

#include <string_view>

namespace vekta::console {

/// Writes the text and a line end to standard output, then flushes.
void print(std::string_view text, std::string_view color = {});

template <class... Args>
void printf(fmt::format_string<Args...> f, Args&&... args) {
    print(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace vekta::console
