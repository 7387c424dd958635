// Comparing real dumps: the parameter dump reads a simulated arm before and
// after "service" (a changed register, a register that stopped answering, a
// joint that no longer identifies itself), then the two month folders are compared.

#include "getparm/dump_program.hpp"
#include "paramdiff/report.hpp"

#include "session_fixture.hpp"
#include "temp_dir.hpp"

#include "vekta_sim/simulator.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

using namespace vekta;
namespace fs = std::filesystem;

namespace {

std::chrono::system_clock::time_point month(int m) {
    // Noon on the 10th keeps the date well inside the month, and tm_isdst = -1 lets mktime work
    // out daylight saving for local time. tm_mon counts from 0, so month(3) is March, and a dump
    // run at that time lands in folder 203203.
    std::tm t{};
    t.tm_year = 2032 - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = 10;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

/// The words of the table row of `label` in the section of joint `joint` ("J2: ...").
std::vector<std::string> table_row(const std::string& text, const std::string& joint, const std::string& label) {
    // The leading newline pins the match to the start of a line, so a section that opens the text
    // is not found.
    const auto section = text.find("\n" + joint + ": ");
    if (section == std::string::npos) return {};
    const auto at = text.find("\n  " + label + " ", section);
    if (at == std::string::npos) return {};
    std::istringstream line(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    std::vector<std::string> words;
    // Splitting at whitespace drops the column padding and also breaks up the note, which is why
    // an expected row below holds "failed", "read" and "(new)" as separate words.
    for (std::string w; line >> w;) words.push_back(w);
    return words;
}

int dump(sim::Simulator& s, const std::string& workdir, int m) {
    std::istringstream in;
    std::ostringstream out, err;
    // The fixed clock decides which month folder the dump goes to, and the empty sleep lets waits
    // pass at once. The env works on the local streams, so they must live until run_dump returns.
    getparm::DumpEnv env{.in = in,
                         .out = out,
                         .err = err,
                         .sleep = [](double) {},
                         .now = [m] { return month(m); },
                         .workdir = workdir,
                         .options = test::session_options(s, {.timeout = 1.0})};
    return getparm::run_dump({.address = "127.0.0.1", .wait_at_end = false}, env);
}

TEST(DumpDiffRun, BeforeAndAfterService) {
    sim::test::TempDir dir;
    sim::Identity five;
    five.axis = 5;
    auto before_opts = test::sim_options(five);
    sim::Simulator before(before_opts);
    before.start();
    ASSERT_EQ(dump(before, dir.path(), 3), getparm::kExitComplete);
    // Read straight from the simulator's model and not from the dump, so the table is checked
    // against an independent source.
    const auto old_value = *before.model().read_servo_register(2, 0x0203);
    const auto silent_value = *before.model().read_servo_register(4, 0x0105);
    before.stop();

    auto after_opts = test::sim_options(five);
    // Joint 4 stays silent on register 0x0105, which the table shows as F105__H05: the high byte
    // gives the group, the low byte the index, once in decimal and once in hex.
    after_opts.servo_scenarios = {.ident_fail = {5}, .silent = {{4, 0x0105}}};
    sim::Simulator after(after_opts);
    after.start();
    after.model().write_servo_register(2, 0x0203, old_value + 7);
    ASSERT_EQ(dump(after, dir.path(), 4), getparm::kExitIncomplete);

    const fs::path root = fs::path(dir.path()) / "getParm";
    std::ostringstream out;
    EXPECT_EQ(paramdiff::run_diff(out, paramdiff::pair_dumps(root / "203203", root / "203204"), {}),
              paramdiff::kExitChanged);
    const std::string text = out.str();
    EXPECT_EQ(table_row(text, "J2", "F203__H03"), (std::vector<std::string>{"F203__H03", std::to_string(old_value),
                                                                            std::to_string(old_value + 7), "changed"}));
    EXPECT_EQ(table_row(text, "J4", "F105__H05"), (std::vector<std::string>{"F105__H05", std::to_string(silent_value),
                                                                            "-None-", "failed", "read", "(new)"}));
    // Joint 5 was read through the error path afterwards: nothing of it is compared.
    EXPECT_NE(text.find("  283 registers: 0 same, 0 changed, 283 not compared\n"), std::string::npos) << text;
    // Five joints of 283 registers make 1415 = 1130 + 1 + 284. The 284 are joint 5's 283 plus the
    // silent register of joint 4.
    EXPECT_NE(
        text.find("5 file pair(s): 1130 registers same, 1 changed, 284 not compared, 0 file(s) without a partner"),
        std::string::npos)
        << text;

    std::ostringstream same;
    // The March dump was complete, so compared with itself it has no failed read and reaches
    // kExitSame.
    EXPECT_EQ(paramdiff::run_diff(same, paramdiff::pair_dumps(root / "203203", root / "203203"), {}),
              paramdiff::kExitSame);
}

}  // namespace
