// Dumping several arms at once: simulators on different loopback addresses,
// one of them unreachable, one with a register that never answers, two whose
// serial numbers name the same files; and the line-whole console they share.

#include "getparm/dump_layout.hpp"
#include "getparm/fleet.hpp"
#include "getparm/line_prefix.hpp"

#include "session_fixture.hpp"
#include "temp_dir.hpp"

#include "utils/console.hpp"
#include "vekta_sim/simulator.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

using namespace vekta;
using namespace vekta::getparm;

namespace {

std::string read_file(const std::filesystem::path& p) {
    // Binary mode keeps the "\r\n" line ends, which expected_csv() writes out and the comparison
    // covers.
    std::ifstream f(p, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    return text.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each test starts its own simulators and dumps them into its own temporary folder. The console
// streams are captured in out_ and err_, and the clock is fixed so that the file paths are known
// in advance.
class Fleet : public ::testing::Test {
protected:
    /// A simulator on its own loopback address (127.0.0.N), so each arm has an address of its own.
    sim::Simulator& add_sim(const std::string& address, const std::string& sn, sim::ServoScenarios scenarios = {}) {
        sim::Identity id;
        id.robot_sn = sn;
        id.axis = 5;
        auto o = test::sim_options(id);
        o.address = address;
        o.servo_scenarios = std::move(scenarios);
        // Held by pointer, so references returned earlier stay valid when a later call makes the
        // vector grow.
        sims_.push_back(std::make_unique<sim::Simulator>(o));
        sims_.back()->start();
        return *sims_.back();
    }
    FleetArm arm_of(const sim::Simulator& s) { return {s.address(), test::session_options(s, {.timeout = 1.0})}; }

    FleetResult run(const std::vector<FleetArm>& arms) {
        std::istringstream in;
        DumpEnv env{.in = in,
                    .out = out_,
                    .err = err_,
                    .sleep = [](double) {},
                    .now =
                        [] {
                            // tm counts years from 1900 and months from 0, so this is noon on 2
                            // May 2031, and the month folder is "203105". Noon local time keeps
                            // the date away from a day boundary.
                            std::tm t{};
                            t.tm_year = 2031 - 1900;
                            t.tm_mon = 4;
                            t.tm_mday = 2;
                            t.tm_hour = 12;
                            return std::chrono::system_clock::from_time_t(std::mktime(&t));
                        },
                    .workdir = dir_.path()};
        return run_fleet(arms, env);
    }

    std::filesystem::path file(const std::string& sn, int joint) const {
        return std::filesystem::path(dir_.path()) / "getParm" / "203105" / fmt::format("Param_{}_J{}.csv", sn, joint);
    }
    /// The CSV text of a joint read completely from `s`.
    static std::string expected_csv(sim::Simulator& s, int joint, std::optional<int> failed_address = {}) {
        std::string text;
        for (const auto& r : dump_registers()) {
            if (failed_address && r.address() == *failed_address)
                text += failed_label(r.group, r.index) + ",-None-\r\n";
            else
                text += fmt::format("{},{}\r\n", read_label(r.group, r.index),
                                    *s.model().read_servo_register(joint, std::uint16_t(r.address())));
        }
        return text;
    }

    std::vector<std::unique_ptr<sim::Simulator>> sims_;
    sim::test::TempDir dir_;
    std::ostringstream out_, err_;
};

TEST_F(Fleet, OneUnreachableArmDoesNotStopTheOthers) {
    auto& good = add_sim("127.0.0.2", "VK5GOOD");
    // Joint 2 never answers for register 0x0105, so that single read fails while the arm's other
    // reads succeed.
    auto& patchy = add_sim("127.0.0.3", "VK5PATCHY", {.silent = {{2, 0x0105}}});
    auto& gone = add_sim("127.0.0.4", "VK5GONE");
    const auto gone_arm = arm_of(gone);
    // With nothing listening on the port any more, the connection is refused at once, which the
    // error text below relies on.
    gone.stop();

    // The failing arm stands in the middle, which shows that results keep the order of the arms
    // passed in and that an arm after it is still dumped.
    const auto r = run({arm_of(good), gone_arm, arm_of(patchy)});
    // One failed arm makes the whole run failed, even beside a complete and an incomplete one.
    EXPECT_EQ(r.status, kExitFailed);
    ASSERT_EQ(r.arms.size(), 3u);
    EXPECT_EQ(r.arms[0].status, kExitComplete);
    EXPECT_EQ(r.arms[1].status, kExitFailed);
    EXPECT_EQ(r.arms[1].files, 0);
    EXPECT_EQ(r.arms[2].status, kExitIncomplete);
    EXPECT_EQ(r.arms[2].incomplete_joints, std::vector<int>{2});

    for (int j = 1; j <= 5; ++j) {
        EXPECT_EQ(read_file(file("VK5GOOD", j)), expected_csv(good, j)) << j;
        EXPECT_EQ(read_file(file("VK5PATCHY", j)),
                  expected_csv(patchy, j, j == 2 ? std::optional(0x0105) : std::nullopt))
            << j;
    }
    EXPECT_FALSE(std::filesystem::exists(file("VK5GONE", 1)));

    // Every arm's lines carry its address; each arm shows its own progress.
    const auto out = lines_of(out_.str());
    std::map<std::string, int> progress;
    auto summary = std::find(out.begin(), out.end(), "Fleet summary:");
    ASSERT_NE(summary, out.end()) << out_.str();
    for (auto it = out.begin(); it != summary; ++it) {
        ASSERT_EQ(it->front(), '[') << *it;
        // Keeps everything through "] ". Without that mark, npos + 2 wraps round to 1 and the
        // prefix is just "[", which the check below rejects.
        const auto prefix = it->substr(0, it->find("] ") + 2);
        EXPECT_TRUE(prefix == "[127.0.0.2] " || prefix == "[127.0.0.3] " || prefix == "[127.0.0.4] ") << *it;
        if (it->find("Progress: ----") != std::string::npos) ++progress[prefix];
    }
    // One progress line per register group and joint, for five joints. The patchy arm shows as
    // many as the good one, so a failed read does not cut its progress short.
    EXPECT_EQ(progress["[127.0.0.2] "], 5 * kGroupCount);
    EXPECT_EQ(progress["[127.0.0.3] "], 5 * kGroupCount);
    EXPECT_EQ(progress["[127.0.0.4] "], 0);
    const std::string refused =
        fmt::format("connect socket failed (127.0.0.4:{}: Connection refused)", gone.command_port());
    // Comparing the whole stream also proves that the other two arms wrote no errors.
    EXPECT_EQ(err_.str(), "[127.0.0.4] vekta-getparm: " + refused + "\n");

    const std::vector<std::string> summary_lines(summary + 1, out.end());
    EXPECT_EQ(summary_lines, (std::vector<std::string>{
                                 "  127.0.0.2: complete, 5 files (VK5GOOD)",
                                 "  127.0.0.4: FAILED, 0 files written: " + refused,
                                 "  127.0.0.3: INCOMPLETE, 5 files (VK5PATCHY), 1 reads failed in J2",
                             }));
}

TEST_F(Fleet, StatusTellsCompleteFromIncomplete) {
    auto& a = add_sim("127.0.0.5", "VK5A");
    auto& b = add_sim("127.0.0.6", "VK5B");
    EXPECT_EQ(run({arm_of(a), arm_of(b)}).status, kExitComplete);
    b.stop();
    auto& c = add_sim("127.0.0.6", "VK5C", {.silent = {{5, 0x0C10}}});
    // The first arm is dumped a second time into the same folder and is not refused: the clash of
    // file names counts only within one run.
    EXPECT_EQ(run({arm_of(a), arm_of(c)}).status, kExitIncomplete);
}

TEST_F(Fleet, SecondArmWhoseFilesWouldBeTheFirstArmsIsNotRead) {
    struct Case {
        std::string sn_a, sn_b, file_sn;
        std::string addr_a, addr_b;
    };
    // The same serial number, and two that differ only in characters a file
    // name cannot hold, so both would be written to the same files.
    const Case cases[] = {{"VK5SAME", "VK5SAME", "VK5SAME", "127.0.0.7", "127.0.0.8"},
                          {"VK5/A", "VK5:A", "VK5_A", "127.0.0.9", "127.0.0.10"}};
    // The simulators of the first case keep running until the fixture goes, so the second case
    // needs addresses of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn_b);
        auto& a = add_sim(c.addr_a, c.sn_a);
        auto& b = add_sim(c.addr_b, c.sn_b);
        // Must be set before the run: with equal register values the CSV files of both arms would
        // match, and the check below could not tell whose data was written.
        b.model().write_servo_register(1, 0x0105, 1234);  // so the files tell the arms apart
        a.model().write_servo_register(1, 0x0105, 4321);
        const auto r = run({arm_of(a), arm_of(b)});
        EXPECT_EQ(r.status, kExitFailed);
        // Which arm claims the file names first is left open, so the test works out the winner
        // from the results and derives the other expectations from it.
        const bool a_won = r.arms[0].status == kExitComplete;
        const auto& lost = r.arms[a_won ? 1 : 0];
        EXPECT_EQ(lost.status, kExitFailed);
        EXPECT_EQ(lost.files, 0);
        // The message carries the refused arm's own serial number as the arm reports it, not the
        // form used in file names.
        EXPECT_EQ(lost.problem, fmt::format("serial number {} names the same files as another arm of this run",
                                            a_won ? c.sn_b : c.sn_a));
        auto& winner = a_won ? a : b;
        auto& loser = a_won ? b : a;
        for (int j = 1; j <= 5; ++j) EXPECT_EQ(read_file(file(c.file_sn, j)), expected_csv(winner, j)) << j;
        // No servo register was requested from the refused arm, so the clash is found before its
        // dump begins and not when the files are written.
        EXPECT_EQ(loser.requests().entries_for(VCONF::VobusReg::SERVO_R16B).size(), 0u);
    }
}

// Four threads write to one target, each through its own LinePrefixStream, with the mutex shared
// between them. The test checks that each line arrives whole, under the right prefix and in its
// thread's order.
TEST(LinePrefix, LinesOfManyThreadsStayWhole) {
    std::ostringstream target;
    std::mutex lock;
    constexpr int kThreads = 4, kLines = 200;
    {
        // The jthreads join at the end of this block, so target is complete and no longer written
        // to when it is read below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                LinePrefixStream out(target, lock, fmt::format("[{}] ", t));
                for (int i = 0; i < kLines; ++i) {
                    // Pieces of one line written separately, as the dump does.
                    out << "line " << i << " of " << t;
                    out << " end" << std::endl;
                }
                out << "unfinished " << t;  // written whole when the stream ends
            });
    }
    std::map<int, int> next;
    int unfinished = 0;
    for (const auto& line : lines_of(target.str())) {
        int t = -1, i = -1, t2 = -1;
        // sscanf returns 3 once the three numbers are read, whether or not " end" follows, so the
        // full comparison below is what proves the line whole. An "unfinished" line stops after
        // the first number and goes to the other branch.
        if (std::sscanf(line.c_str(), "[%d] line %d of %d end", &t, &i, &t2) == 3) {
            EXPECT_EQ(t, t2) << line;
            EXPECT_EQ(line, fmt::format("[{}] line {} of {} end", t, i, t));
            // next[t] starts at 0 and steps by one per line, so a lost, repeated or reordered line
            // of a thread fails here.
            EXPECT_EQ(i, next[t]++) << line;
        } else {
            ++unfinished;
            // Reads the thread number as the single character after "[", which holds for thread
            // numbers up to 9.
            EXPECT_EQ(line, fmt::format("[{}] unfinished {}", line[1] - '0', line[1] - '0'));
        }
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
    EXPECT_EQ(unfinished, kThreads);
}

// The library's own notices of an arm (its firmware line at connect)
// carry the arm's address like the dump's lines.
TEST_F(Fleet, LibraryNoticesCarryTheArmsAddress) {
    auto& a = add_sim("127.0.0.2", "VK5NOTEA");
    auto& b = add_sim("127.0.0.3", "VK5NOTEB");
    // The dump's own lines go to out_, so what is captured from stdout here comes from the
    // library.
    testing::internal::CaptureStdout();
    const auto r = run({arm_of(a), arm_of(b)});
    const auto notices = lines_of(testing::internal::GetCapturedStdout());
    EXPECT_EQ(r.status, kExitComplete);
    std::map<std::string, int> firmware_lines;
    for (const auto& line : notices) {
        EXPECT_TRUE(line.starts_with("[127.0.0.2] ") || line.starts_with("[127.0.0.3] ")) << line;
        if (line.find("FIRMWARE_VERSION") != std::string::npos) ++firmware_lines[line.substr(0, line.find("] ") + 2)];
    }
    // Exactly one firmware line per arm, so a notice under the wrong address fails both counts.
    EXPECT_EQ(firmware_lines["[127.0.0.2] "], 1);
    EXPECT_EQ(firmware_lines["[127.0.0.3] "], 1);
}

// The mutex is shared by the prefix streams only and is not handed to console::print(), so this
// covers two separate ways of writing to the same stdout.
TEST(LinePrefix, LibraryNoticesNeverSplitAnArmsLine) {
    // The library prints its notices (firmware line, controller errors) to
    // stdout from the sessions' threads while the arms' lines go to std::cout.
    std::mutex lock;
    constexpr int kThreads = 2, kLines = 300;
    testing::internal::CaptureStdout();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                LinePrefixStream out(std::cout, lock, fmt::format("[{}] ", t));
                for (int i = 0; i < kLines; ++i) out << "line " << i << std::endl;
            });
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) console::print(fmt::format("notice {} of {}", i, t));
            });
        }
    }
    const auto lines = lines_of(testing::internal::GetCapturedStdout());
    int arm_lines = 0, notices = 0;
    for (const auto& line : lines) {
        int t = -1, i = -1;
        if (std::sscanf(line.c_str(), "[%d] line %d", &t, &i) == 2 && line == fmt::format("[{}] line {}", t, i))
            ++arm_lines;
        else if (std::sscanf(line.c_str(), "notice %d of %d", &i, &t) == 2 &&
                 line == fmt::format("notice {} of {}", i, t))
            ++notices;
        else
            ADD_FAILURE() << "split line: " << line;
    }
    // Two threads of 300 lines make 600 of each kind. The totals catch lines that vanished, which
    // the loop above cannot notice.
    EXPECT_EQ(arm_lines, kThreads * kLines);
    EXPECT_EQ(notices, kThreads * kLines);
}

}  // namespace
