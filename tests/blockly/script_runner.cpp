/*
 * Turns block programs and Python text into results a test can assert on. Script text goes into a
 * uniquely named temporary file, python3 is started on it through a shell pipe, and its standard
 * output and exit status come back as a compile verdict or as parsed JSON. The two filters at the
 * end pick printed lines and recorded calls out of that JSON.
 */
#include "script_runner.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vekta::blockly::test {

namespace {

// The process id keeps parallel test processes apart and the atomic counter keeps calls within one
// process apart. Only a name is made here; the caller creates and removes the file.
std::string temp_path(const std::string& suffix) {
    static std::atomic<int> n{0};
    return (std::filesystem::temp_directory_path() /
            ("vekta_blockly_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + suffix))
        .string();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

/// Runs the command; its standard output and exit status.
std::pair<std::string, int> capture(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // The pipe is read to its end first, so the child cannot block on a full pipe; pclose then
    // waits for it. A child killed by a signal gives -1, which the callers treat as failure.
    const int status = ::pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

std::string fixture(const std::string& name) { return std::string(BLOCKLY_FIXTURES) + "/" + name; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Compiled python_compile(const std::string& code) {
    const std::string file = temp_path(".py");
    write_file(file, code);
    auto [out, status] = capture(
        "/usr/bin/python3 -c \"import sys; compile(open(sys.argv[1], encoding='utf-8').read(), "
        "sys.argv[1], 'exec')\" " +
        file + " 2>&1");
    std::filesystem::remove(file);
    return {status == 0, out};
}

nlohmann::json run_fake(const std::string& code, const nlohmann::json& config) {
    const std::string file = temp_path(".py");
    const std::string conf = temp_path(".json");
    write_file(file, code);
    write_file(conf, config.dump());
    auto [out, status] = capture("/usr/bin/python3 " + std::string(BLOCKLY_FAKE_ARM) + " " + file + " " + conf);
    // Both files go before the status check, so the throw below leaves nothing behind.
    std::filesystem::remove(file);
    std::filesystem::remove(conf);
    if (status != 0) throw std::runtime_error("fake_arm.py failed: " + out);
    return nlohmann::json::parse(out);
}

BlocklyTool convert_text(const std::string& xml, ToScriptOptions options) {
    auto tool = BlocklyTool::from_text(xml);
    // These three override whatever the caller passed; the other options go through unchanged.
    options.arm = ArmSource::Supplied;
    options.is_exec = true;
    options.wait_seconds = 0;
    tool.to_script(options);
    return tool;
}

std::vector<std::string> printed_texts(const nlohmann::json& run) {
    std::vector<std::string> out;
    for (const auto& p : run.at("printed")) {
        // A print call without arguments has no first element, and at(0) would throw on it.
        if (p.empty()) continue;
        const std::string text = p.at(0).get<std::string>();
        // The start banner is the same for every program.
        if (text.find("vekta Python SDK version") == std::string::npos) out.push_back(text);
    }
    return out;
}

std::vector<nlohmann::json> calls_of(const nlohmann::json& run, const std::string& name) {
    std::vector<nlohmann::json> out;
    for (const auto& c : run.at("calls"))
        if (c.at(0) == name) out.push_back(c);
    return out;
}

}  // namespace vekta::blockly::test
