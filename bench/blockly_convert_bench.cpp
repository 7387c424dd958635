// Conversion time of generated block programs of 500, 5,000 and 50,000
// blocks (parsing included), best of several rounds, and the cost per block,
// which stays flat when the conversion grows linearly.

#include "blockly_program.hpp"

#include "vekta/blockly/blockly_tool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

int main() {
    // The converter prints one line per failed block; none are expected, and
    // the figures should not drown in them.
    std::fflush(stdout);
    fmt::print("{:>8} {:>12} {:>14} {:>10}\n", "blocks", "best ms", "us per block", "script KB");
    for (const int n : {500, 5000, 50000}) {
        const std::string xml = vekta::bench::blockly_program(n);
        const int rounds = n >= 50000 ? 5 : 20;
        double best = 1e9;
        std::size_t size = 0;
        bool ok = true;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            auto tool = vekta::blockly::BlocklyTool::from_text(xml);
            ok = tool.to_script() && ok;
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
            size = tool.codes().size();
        }
        fmt::print("{:>8} {:>12.2f} {:>14.3f} {:>10}{}\n", n, best, best * 1000 / n, size / 1024,
                   ok ? "" : "  (conversion failed)");
    }
    return 0;
}
