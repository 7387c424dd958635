#include "utils/console.hpp"

#include "vekta/utils/notice_label.hpp"

#include <cstdio>
#include <string>

namespace vekta::console {

namespace {
thread_local std::string t_label;
}  // namespace

void set_thread_label(std::string label) { t_label = std::move(label); }

const std::string& thread_label() noexcept { return t_label; }

void print(std::string_view text, std::string_view /*color*/) {
    // The stream's own lock keeps the line whole against every other writer
    // of stdout, std::cout included, not only against other notices.
    flockfile(stdout);
    std::fwrite(t_label.data(), 1, t_label.size(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace vekta::console
