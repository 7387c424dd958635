#include "utils/console.hpp"

#include <cstdio>
#include <mutex>

namespace vekta::console {

void print(std::string_view text, std::string_view /*color*/) {
    static std::mutex m;  // keep concurrent notices whole
    std::lock_guard lock(m);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace vekta::console
