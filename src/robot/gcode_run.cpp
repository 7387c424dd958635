// Running text commands: dispatching one line through the command table, and
// running a file of lines.

#include "vekta/robot/vekta.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>

namespace vekta {

namespace {

// Runs text commands on the robot, one at a time or from a file. send_cmd_sync upper-cases a line,
// finds the first family letter that carries a number and calls the matching gcode_table() row
// with the robot and the text. run_gcode_file reads and checks the whole file first, then
// optionally prepares the robot and waits, and feeds the lines to send_cmd_sync for the requested
// number of rounds. A handler's exception passes through send_cmd_sync; run_gcode_file logs those
// derived from std::exception and returns API_EXCEPTION.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    // Blank input must end here, since substr with npos as its start would throw. The empty result
    // is what run_gcode_file skips.
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// Rebuilds each code point from its lead byte and n continuation bytes, six bits at a time. For E2
// 82 AC, n is 2 and cp goes 0x2, 0x82, 0x20AC, which passes the range checks. Empty text is valid.
bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07u;
        } else {
            // Continuation bytes without a lead (0x80 to 0xBF) and 0xF8 to 0xFF end up here.
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// All lines of the file, stripped; throws std::runtime_error with a clear text.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
    // With an error code, a failed lookup yields false and the message below instead of a
    // filesystem_error.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error(fmt::format("text command file {} does not exist or is not a file", path.string()));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("text command file {} cannot be opened", path.string()));
    std::ostringstream all;
    // An empty file sets failbit on the output stream, not on the input, so it simply yields no
    // lines.
    all << in.rdbuf();
    if (in.bad()) throw std::runtime_error(fmt::format("text command file {} cannot be read", path.string()));
    const std::string text = all.str();
    if (!valid_utf8(text))
        throw std::runtime_error(fmt::format("text command file {} is not UTF-8 text", path.string()));
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(trim(line));
    return lines;
}

}  // namespace

CmdResult Vekta::send_cmd_sync(std::optional<std::string> command) {
    if (!command) return cmd_result(0);
    const std::string text = upper(*command);
    for (char letter : kGcodeFamilies) {
        const int number = GcodeParser::get_command(text, letter);
        if (number < 0) continue;
        const auto& table = gcode_table();
        if (auto row = table.find({letter, number}); row != table.end()) return row->second(*this, GcodeArgs(text));
        break;  // the first family letter with a number decides
    }
    const std::string msg = fmt::format("command {} is not exist", text);
    VLOG_DEBUG("{}", msg);
    return {APIState::CMD_NOT_EXIST, CmdValue{msg}};
}

int Vekta::run_gcode_file(const std::string& path, const GcodeFileOptions& o) {
    if (auto refused = vekta_is_connected()) return *refused;
    try {
        // Reading comes before any robot call, so a missing or badly encoded file changes nothing
        // on the robot.
        const auto lines = read_lines(std::filesystem::absolute(path));
        if (o.init) {
            // The results of these five calls are dropped; a refused one does not keep the lines
            // from running.
            clean_error();
            clean_warn();
            motion_enable(true);
            set_mode(o.mode);
            set_state(o.state);
        }
        if (o.wait_seconds > 0) {
            // Ends early on disconnect or an interrupt.
            const auto epoch = session_epoch();
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.wait_seconds);
            for (;;) {
                const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
                if (left <= 0 || interrupt_requested()) break;
                // Slices of at most 0.1 s let the loop notice an interrupt soon: a wait of 0.25 s
                // sleeps about 0.1, 0.1 and 0.05.
                if (!sleep_in_session(std::min(left, 0.1), epoch)) break;
            }
        }
        // Zero or negative times runs no line and returns NORMAL.
        for (int round = 0; round < o.times; ++round) {
            for (const auto& line : lines) {
                if (line.empty()) continue;
                if (!connected()) {
                    VLOG_ERROR("Vekta is disconnect");
                    return APIState::NOT_CONNECTED;
                }
                const CmdResult r = send_cmd_sync(line);
                // Pairs (the not-exist pair among them) never stop the run.
                if (!r.is_pair() && r.code < 0) return r.code;
            }
        }
        return APIState::NORMAL;
    } catch (const std::exception& e) {
        VLOG_ERROR("{}", e.what());
        return APIState::API_EXCEPTION;
    }
}

}  // namespace vekta
