// The vekta-sim program itself: start on a free port, serve, and end cleanly
// on SIGTERM or when its parent goes away.

#include "raw_client.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vekta::sim::test {
namespace {

// A child process with its standard output on a pipe.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        stdout_ = out[0];
        if (rc != 0) throw std::runtime_error(fmt::format("spawn {}: {}", argv[0], rc));
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(stdout_);
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    /// One line of standard output, or empty on timeout or end of output.
    std::optional<std::string> read_line(Millis timeout) {
        std::string line;
        char ch = 0;
        for (;;) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
            if (::read(stdout_, &ch, 1) != 1) return std::nullopt;
            if (ch == '\n') return line;
            line.push_back(ch);
        }
    }

    /// The exit status once the process ends within the timeout.
    std::optional<int> wait_exit(Millis timeout) {
        pollfd p{pidfd_, POLLIN, 0};
        if (pidfd_ < 0 || ::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    int pidfd_ = -1;
};

int port_from_line(const std::string& line) {
    const auto colon = line.find(':');
    return std::stoi(line.substr(colon + 1));
}

TEST(SimProcess, ServesOnAFreePortAndEndsOnSigterm) {
    TempDir dir;
    const std::string ports = dir.file("ports.json");
    Child sim({VEKTA_SIM_EXE, "--port", "0", "--uds", "--uds-dir", dir.path(), "--ports-file", ports, "--axis", "7",
               "--error-code", "5"});
    const auto line = sim.read_line(5000ms);
    ASSERT_TRUE(line);
    ASSERT_TRUE(line->starts_with("vekta-sim listening command=127.0.0.1:")) << *line;
    const int port = port_from_line(*line);

    std::ifstream in(ports);
    const auto doc = nlohmann::json::parse(in);
    EXPECT_EQ(doc.at("command").get<int>(), port);
    EXPECT_EQ(doc.at("pid").get<int>(), sim.pid());
    const std::string uds = doc.at("uds").get<std::string>();
    // "--port 0" puts the report streams and the web application on free ports too.
    const int real = doc.at("report_real").get<int>(), normal = doc.at("report_normal").get<int>(),
              rich = doc.at("report_rich").get<int>(), web = doc.at("web").get<int>();
    for (int p : {real, normal, rich, web}) EXPECT_GT(p, 0);
    EXPECT_EQ(*line, fmt::format("vekta-sim listening command=127.0.0.1:{} uds={} real={} normal={} rich={} web={}",
                                 port, uds, real, normal, rich, web));

    auto tcp = RawClient::tcp(port);
    auto reply = tcp.exchange_hex("00 01 00 02 00 04 66 07 06 00");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 01 00 02 00 06 66 40 00 00 00 07");
    reply = RawClient::uds(uds).exchange_hex("00 02 00 02 00 01 0F");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 02 00 02 00 04 0F 40 05 00");

    ASSERT_EQ(::kill(sim.pid(), SIGTERM), 0);
    EXPECT_EQ(sim.wait_exit(5000ms), 0);
    EXPECT_TRUE(tcp.closed_within(1000ms));
    EXPECT_FALSE(std::filesystem::exists(uds));
    EXPECT_FALSE(std::filesystem::exists(ports));
}

TEST(SimProcess, EndsWhenItsParentEnds) {
    Child parent({"/bin/sleep", "600"});
    Child sim({VEKTA_SIM_EXE, "--port", "0", "--parent-pid", std::to_string(parent.pid())});
    ASSERT_TRUE(sim.read_line(5000ms));
    ::kill(parent.pid(), SIGKILL);
    EXPECT_TRUE(parent.wait_exit(5000ms));
    EXPECT_EQ(sim.wait_exit(5000ms), 0);
}

// Field `index` (1-based, as proc(5) counts) of /proc/<pid>/stat.
long stat_field(pid_t pid, int index) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text;
    std::getline(in, text);  // one line
    // The command name (field 2) is in parentheses and may hold blanks.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= index && rest >> field; ++i) {
    }
    return std::stol(field);
}

/// User plus system CPU time of the process so far, in seconds.
double cpu_seconds(pid_t pid) {
    return static_cast<double>(stat_field(pid, 14) + stat_field(pid, 15)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long thread_count(pid_t pid) { return stat_field(pid, 20); }

TEST(SimProcess, IdlesWithoutCpuAfterClientsCameAndWent) {
    // Without the web application, whose HTTP server keeps a worker pool of
    // its own: the threads counted here are those of the command and report clients.
    Child sim({VEKTA_SIM_EXE, "--port", "0", "--no-web"});
    const auto line = sim.read_line(5000ms);
    ASSERT_TRUE(line);
    const auto rich_at = line->find("rich=");
    ASSERT_NE(rich_at, std::string::npos) << *line;
    const int rich = std::stoi(line->substr(rich_at + 5));
    const long threads_idle = thread_count(sim.pid());
    {
        auto reports = RawClient::tcp(rich);
        ASSERT_TRUE(reports.read_exact(4, 5000ms)) << "a report frame arrives";
        auto command = RawClient::tcp(port_from_line(*line));
        ASSERT_TRUE(command.exchange_hex("00 01 00 02 00 04 66 07 06 00"));
    }
    // Both clients are gone once their serving threads have been joined.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (thread_count(sim.pid()) > threads_idle && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_LE(thread_count(sim.pid()), threads_idle);

    // A window of wall time over which an idle process uses (next to) no CPU;
    // a spinning one uses about as much as it is given.
    const double cpu_before = cpu_seconds(sim.pid());
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double used = cpu_seconds(sim.pid()) - cpu_before;
    EXPECT_LT(used, 0.05 * wall) << used << " s of CPU in " << wall << " s idle";
}

TEST(SimProcess, RunningOutOfDescriptorsDoesNotSpin) {
    // The child inherits a small descriptor limit; ours is restored at once.
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    rlimit small = ours;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
    std::unique_ptr<Child> sim;
    try {
        sim = std::make_unique<Child>(
            std::vector<std::string>{VEKTA_SIM_EXE, "--port", "0", "--no-web", "--report-rate", "1"});
    } catch (...) {
        ::setrlimit(RLIMIT_NOFILE, &ours);
        throw;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &ours), 0);
    const auto line = sim->read_line(5000ms);
    ASSERT_TRUE(line);
    const auto rich_at = line->find("rich=");
    ASSERT_NE(rich_at, std::string::npos) << *line;
    const int rich = std::stoi(line->substr(rich_at + 5));

    // More report clients than the simulator has descriptors (but not more
    // than its listen queue then holds): the rest wait in the queue, and
    // accepting them fails for as long as they do.
    std::list<RawClient> clients;
    for (int i = 0; i < 60; ++i) clients.push_back(RawClient::tcp(rich));
    ASSERT_TRUE(clients.front().read_exact(4, 5000ms)) << "the first clients are served";

    const double cpu_before = cpu_seconds(sim->pid());
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double used = cpu_seconds(sim->pid()) - cpu_before;
    EXPECT_LT(used, 0.05 * wall) << used << " s of CPU in " << wall << " s";

    // Once clients leave, the waiting ones are served.
    clients.erase(clients.begin(), std::next(clients.begin(), 30));
    EXPECT_TRUE(clients.back().read_exact(4, 10000ms)) << "a client from the queue gets reports";
}

TEST(SimProcess, HelpAndBadFlags) {
    Child help({VEKTA_SIM_EXE, "--help"});
    const auto first = help.read_line(5000ms);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with("vekta-sim:"));
    EXPECT_EQ(help.wait_exit(5000ms), 0);

    Child bad({VEKTA_SIM_EXE, "--axis", "9"});
    EXPECT_EQ(bad.wait_exit(5000ms), 2);
}

}  // namespace
}  // namespace vekta::sim::test
