#include "utils/console.hpp"

#include <cstdio>

namespace vekta::console {

void print(std::string_view text, std::string_view /*color*/) {
    // The stream's own lock keeps the line whole against every other writer
    // of stdout, std::cout included, not only against other notices.
    flockfile(stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace vekta::console
