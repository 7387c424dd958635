// The block-program converter on arbitrary documents: it must never crash,
// and whatever it emits must be a script the Python compiler accepts (each
// script is handed to one long-lived /usr/bin/python3 that compiles it).
// Seed it with tests/blockly/fixtures and the dictionary blockly.dict.

#include "vekta/blockly/blockly_tool.hpp"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Reads "<length>\n<script>" records and answers "1" (compiles) or "0".
constexpr const char* kCompiler = R"PY(
import sys
inp = sys.stdin.buffer
while True:
    line = inp.readline()
    if not line:
        break
    code = inp.read(int(line))
    try:
        compile(code.decode('utf-8'), 'script', 'exec')
        sys.stdout.write('1')
    except Exception as e:
        sys.stderr.write('%s\n' % e)
        sys.stdout.write('0')
    sys.stdout.flush()
)PY";

struct Compiler {
    FILE* to = nullptr;
    FILE* from = nullptr;
    Compiler() {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execl("/usr/bin/python3", "python3", "-c", kCompiler, static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to = ::fdopen(in[1], "w");
        from = ::fdopen(out[0], "r");
    }
    bool compiles(const std::string& code) {
        std::fprintf(to, "%zu\n", code.size());
        std::fwrite(code.data(), 1, code.size(), to);
        std::fflush(to);
        return std::fgetc(from) == '1';
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Compiler compiler;
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    auto tool = vekta::blockly::BlocklyTool::from_text(xml);
    // Both forms of console and highlight lines.
    const bool highlight = size > 0 && (data[size - 1] & 1);
    tool.to_script({.highlight_callback = highlight, .loop_max_frequency = highlight ? 50.0 : -1.0});
    if (!compiler.compiles(tool.codes())) {
        std::fprintf(stderr, "emitted script does not compile:\n%s\n", tool.codes().c_str());
        std::abort();
    }
    return 0;
}
