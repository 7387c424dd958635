// Whole dump runs against an in-process simulator: the console dialogue, the
// files and their rows (expected values come from the simulator's register
// tables), the error path, reserved and failing registers, reruns, and the
// serial numbers that cannot be used as they come.

#include "getparm/classify.hpp"
#include "getparm/dump_layout.hpp"
#include "getparm/dump_program.hpp"

#include "session_fixture.hpp"
#include "temp_dir.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta_sim/simulator.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>

using namespace vekta;
using namespace vekta::getparm;
namespace R = VCONF::VobusReg;

namespace {

// Takes the month as people write it and shifts it for std::tm, so (2031, 1, 31) becomes tm_year
// 131 and tm_mon 0. Noon keeps the result well away from midnight, so turning it back into local
// time gives the same date and with it the same month folder.
std::chrono::system_clock::time_point local_date(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative value leaves it to mktime to work out whether daylight saving applies on that
    // date. A fixed 0 or 1 could shift the hour.
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Opening at the end lets tellg give the size for a single read. Binary mode keeps the "\r\n" row
// ends as written. A file that cannot be opened gives an empty string, so a missing file shows up
// as a failed comparison and not as an exception.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    if (!f) return {};
    std::string text(static_cast<std::size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Builds the bytes a file must hold, so whole files can be compared at once. A row {"F105",
// "-None-"} becomes "F105,-None-\r\n". Nothing is inserted around the comma: the blank in
// "F105__H05 E: ,-5" belongs to the label.
std::string csv_text(const std::vector<DumpRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        out += r.label + ",";
        out += std::holds_alternative<std::int64_t>(r.value) ? std::to_string(std::get<std::int64_t>(r.value))
                                                             : std::get<std::string>(r.value);
        out += "\r\n";
    }
    return out;
}

// Counts matches that do not overlap, by searching on from the end of each hit. The text looked
// for must not be empty, or the search would stay at one position.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

struct RunResult {
    // Starts at a value that no test expects, so a status that was not set cannot pass for a real
    // exit code.
    int status = -1;
    std::string out;
    std::string err;
    std::vector<double> sleeps;
};

class DumpRun : public ::testing::Test {
protected:
    // Call this before run() to choose scenarios or an identity; otherwise run() starts a default
    // simulator. Scenarios go into the options before the simulator is built from them.
    void start(sim::ServoScenarios scenarios = {}, sim::Identity identity = {}) {
        auto o = test::sim_options(std::move(identity));
        o.servo_scenarios = std::move(scenarios);
        // Several tests count log entries over a whole run, and six joints of 283 registers
        // already make 1698 rows, so the limit is set far above that.
        o.request_log_limit = 100000;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
    }

    // The default settings name the address and skip the wait at the end, so no console input is
    // needed. Passing {} as settings brings back the prompt and the wait. Simulator and folder are
    // kept between calls, so a second run() in a test meets the files of the first.
    RunResult run(DumpSettings settings = {.address = "127.0.0.1", .wait_at_end = false},
                  const std::string& input = "") {
        if (!sim_) start();
        std::istringstream in(input);
        std::ostringstream out, err;
        RunResult r;
        // Pauses are recorded, not slept, which keeps the tests fast and lets them check the exact
        // sequence. The clock reads now_ at the time of the call, so a test changes the month
        // folder by assigning now_ between runs.
        DumpEnv env{.in = in,
                    .out = out,
                    .err = err,
                    .sleep = [&](double s) { r.sleeps.push_back(s); },
                    .now = [this] { return now_; },
                    .workdir = dir_.path(),
                    .options = test::session_options(*sim_)};
        r.status = run_dump(settings, env);
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    // Fixed to January 2031 to match the initial now_. A test that moves the clock into another
    // month has to build that path itself.
    std::filesystem::path month_dir() const { return std::filesystem::path(dir_.path()) / "getParm" / "203101"; }
    // The serial number is put in as given, so pass it in the form it has in file names, such as
    // "A_B____", and not as the robot reports it.
    std::filesystem::path file(int joint, const std::string& sn = "VK6A24010001") const {
        return month_dir() / fmt::format("Param_{}_J{}.csv", sn, joint);
    }

    // Dereferences the lookup without a test, so the servo and address must exist in the
    // simulator's table.
    std::int32_t reg(int servo, int addr) { return *sim_->model().read_servo_register(servo, std::uint16_t(addr)); }

    /// The rows of a joint read normally, straight from the simulator's table.
    std::vector<DumpRow> normal_rows(int joint) {
        std::vector<DumpRow> rows;
        // The table is read at the moment of the call. A test that changes a register must
        // therefore ask for the expected rows after the change, as the rerun test does.
        for (const auto& s : dump_registers()) rows.push_back({read_label(s.group, s.index), reg(joint, s.address())});
        return rows;
    }

    /// The dialogue of a clean run of `joints` joints after the connecting notice.
    std::string clean_dialogue(int joints, const std::string& sn = "VK6A24010001") {
        // The same serial number is used for the printed line and for the file paths, so this text
        // only fits serial numbers that file names keep unchanged.
        std::string out = "\n---------Please wait while connecting---------\n\n";
        out += std::string(41, '*') + "\n" + sn + "\n" + fmt::format("max_serov_id {}\n", joints);
        for (int j = 1; j <= joints; ++j) {
            out += fmt::format("Initialization completed:  True {}\n", j);
            for (int t = 0; t < kGroupCount; ++t) out += progress_line(t, j, joints) + "\n";
            out += file(j, sn).string() + "\n";
        }
        return out + "Parameter reading completed\nPlease save the path and export the saved parameters\n";
    }

    std::unique_ptr<sim::Simulator> sim_;
    sim::test::TempDir dir_;
    std::chrono::system_clock::time_point now_ = local_date(2031, 1, 31);
};

TEST_F(DumpRun, SixJointArmGivesSixFilesOf283Rows) {
    const auto r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, clean_dialogue(6));
    // A literal check beside clean_dialogue(), which gets its progress lines from progress_line()
    // itself and so could not notice a wrong percentage. When joint 2 begins, one joint of six is
    // done: 1/6 is 16.67%.
    EXPECT_NE(r.out.find("Initialization completed:  True 2\nProgress: ----16.67% ----\n"), std::string::npos);
    EXPECT_EQ(r.sleeps, std::vector<double>{kPauseAfterConnect});  // only the pause after clearing at start
    for (int j = 1; j <= 6; ++j) {
        const auto rows = normal_rows(j);
        ASSERT_EQ(rows.size(), 283u);
        EXPECT_EQ(read_file(file(j)), csv_text(rows)) << "joint " << j;
    }
    EXPECT_FALSE(std::filesystem::exists(file(7)));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dir_.path()) / "conf"));
    // Errors were cleared once, right after connecting.
    EXPECT_EQ(sim_->requests().entries_for(R::CLEAN_ERR).size(), 1u);
}

TEST_F(DumpRun, DialogueAsksForTheAddressAndWaitsAtTheEnd) {
    sim::Identity five;
    five.axis = 5;
    start({}, five);
    // The first line answers the address prompt and has blanks around it that must be trimmed. The
    // empty line after it is there for the wait at the end.
    const auto r = run({}, "  127.0.0.1 \n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Please enter the IP of the controller:  \n" + clean_dialogue(5) + "Press any key to exit --- ");
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(read_file(file(j)), csv_text(normal_rows(j)));
}

TEST_F(DumpRun, JointWithoutIdentityIsReadThroughTheErrorPath) {
    sim::Identity seven;
    seven.axis = 7;
    start({.ident_fail = {3},
           .reserved = {{3, 0x0106}, {2, 0x0107}},
           .values = {{{3, 0x0105}, -5}, {{3, 0x0210}, 0x7FFF}}},
          seven);
    const auto r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Initialization completed:  False 3\n"), std::string::npos);
    EXPECT_EQ(count(r.out, "Initialization completed:  True"), 6u);

    // Joint 3: every register through the error path, the register's low
    // half as the signed high half of the word; the reserved one as 0x200.
    std::vector<DumpRow> j3;
    for (const auto& s : dump_registers()) {
        if (s.address() == 0x0106) {
            j3.push_back({read_label(s.group, s.index), std::string("-rsvd-data-: 0X200")});
        } else {
            // Keeps the low 16 bits and reads them as signed. The planted -5 is 0xFFFB in its low
            // half and comes back as -5, and 0x7FFF stays 32767, the largest value this form can
            // hold.
            const auto high = static_cast<std::int16_t>(reg(3, s.address()) & 0xFFFF);
            j3.push_back({error_label(s.group, s.index), std::int64_t(high)});
        }
    }
    EXPECT_EQ(read_file(file(3)), csv_text(j3));
    // Labels carry the index twice, in decimal and in hex: address 0x0105 is F105__H05 and 0x0210
    // is F216__H10. These literals check the label and value without relying on error_label().
    EXPECT_NE(read_file(file(3)).find("F105__H05 E: ,-5\r\n"), std::string::npos);
    EXPECT_NE(read_file(file(3)).find("F216__H10 E: ,32767\r\n"), std::string::npos);

    // Joint 2: read normally; its reserved register answered with a warning.
    auto j2 = normal_rows(2);
    for (auto& row : j2)
        if (row.label == read_label(1, 7)) row.value = fmt::format("-rsvd-data-: 0X{:X}", reg(2, 0x0107));
    EXPECT_EQ(read_file(file(2)), csv_text(j2));
    EXPECT_EQ(read_file(file(7)), csv_text(normal_rows(7)));

    // Every error-path read and the warning are followed by clearing and the two pauses.
    std::vector<double> expected_sleeps{kPauseAfterConnect};
    // One round for joint 2's warning and one for each of joint 3's 283 registers. With two pauses
    // a round and the one after connecting, that makes 1 + 2 * 284 = 569 entries.
    for (int i = 0; i < 1 + 283; ++i) {
        expected_sleeps.push_back(kPauseBeforeClear);
        expected_sleeps.push_back(kPauseAfterClear);
    }
    EXPECT_EQ(r.sleeps, expected_sleeps);
    // One clear after connecting, one for the warning on joint 2 and 283 for joint 3, so 285 in
    // all.
    EXPECT_EQ(sim_->requests().entries_for(R::CLEAN_ERR).size(), 1u + 1u + 283u);
    EXPECT_EQ(sim_->requests().entries_for(R::SERVO_ERROR).size(), 283u);
}

TEST_F(DumpRun, FailedReadLeavesAMarkAndItsDiagnostics) {
    start({.silent = {{1, 0x0105}}});
    const auto r = run();
    EXPECT_EQ(r.status, kExitIncomplete) << r.err;  // every file written, one read without a value
    auto rows = normal_rows(1);
    // The failed row keeps its place in the file, but its label changes along with its value:
    // "F105__H05 V:" turns into plain "F105".
    const auto failed = std::find_if(rows.begin(), rows.end(), [](auto& x) { return x.label == "F105__H05 V:"; });
    ASSERT_NE(failed, rows.end());
    // The diagnostics print the rows gathered up to the failure, so the expected text needs only
    // those in front of the failed one.
    const std::vector<DumpRow> before(rows.begin(), failed);
    *failed = {"F105", std::string("-None-")};
    EXPECT_EQ(read_file(file(1)), csv_text(rows));
    EXPECT_NE(r.out.find(progress_line(1, 1, 6) + "\ntemp 3 0\nadd_v " + format_rows(before) +
                         "\ntemp: (3, 0) add: F105 id: 1\n"),
              std::string::npos)
        << r.out.substr(0, 400);
    EXPECT_EQ(read_file(file(2)), csv_text(normal_rows(2)));  // the walk went on
}

TEST_F(DumpRun, ControllerLostAfterJointThreeIsNotASuccess) {
    start();
    // The controller goes away when joint 4's identification is asked for:
    // that read stays unanswered, and a watcher stops the simulator.
    std::mutex m;
    std::condition_variable cv;
    bool lost = false;
    // Takes over the register read command for this test. It decodes the payload as servo, address
    // high byte, address low byte, so 03 01 05 asks for 0x0105 of servo 3. Joints 1 to 3 get the
    // model's values, which is why their files can still be compared with normal_rows().
    sim_->handlers().add({R::SERVO_R16B, "servo_addr_r16", sim::PayloadSize::exactly(3), [&](sim::CommandContext& c) {
                              const auto& p = c.request.payload;
                              const int servo = p[0];
                              if (servo == 4) {
                                  std::lock_guard lock(m);
                                  lost = true;
                                  cv.notify_all();
                                  return sim::Reply::none();
                              }
                              const auto v = c.model.read_servo_register(servo, std::uint16_t(p[1] << 8 | p[2]));
                              if (!v) return sim::Reply::refused();
                              // Going through an unsigned type gives the right shifts plain bit
                              // patterns. A register holding -5 is sent as FF FF FF FB, high byte
                              // first.
                              const auto u = static_cast<std::uint32_t>(*v);
                              return sim::Reply::ok({std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8),
                                                     std::uint8_t(u)});
                          }});
    // Stops the simulator from a thread of its own, since the handler itself runs as part of the
    // simulator. The predicate covers a notification that comes before the wait begins, and the
    // 120 seconds keep join() from hanging if joint 4 is never asked for.
    std::jthread watcher([&] {
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(120), [&] { return lost; })) sim_->stop();
    });

    std::istringstream in;
    std::ostringstream out, err;
    // Built here instead of through run(), because the test needs the outcome of dump_arm() and a
    // timeout of its own for the read that stays unanswered.
    DumpEnv env{.in = in,
                .out = out,
                .err = err,
                .sleep = [](double) {},
                .now = [this] { return now_; },
                .workdir = dir_.path(),
                .options = test::session_options(*sim_, {.timeout = 2.0})};
    const auto o = dump_arm({.address = "127.0.0.1", .wait_at_end = false}, env);
    watcher.join();

    EXPECT_EQ(o.status, kExitIncomplete) << err.str();
    // Joints 4 to 6 still get their files, filled with marks, so the number of files alone does
    // not show that the controller was lost.
    EXPECT_EQ(o.files, 6);
    EXPECT_EQ(o.failed_reads, 3 * 283);
    EXPECT_EQ(o.incomplete_joints, (std::vector<int>{4, 5, 6}));
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(read_file(file(j)), csv_text(normal_rows(j))) << "joint " << j;
    // This run fails at connecting. The files of joints 4 to 6 are compared after it, so the check
    // also shows that a failed run leaves earlier files as they were.
    EXPECT_EQ(run_dump({.address = "127.0.0.1", .wait_at_end = false}, env), kExitFailed);  // nobody there now
    for (int j = 4; j <= 6; ++j) {
        std::vector<DumpRow> none;
        for (const auto& s : dump_registers()) none.push_back({failed_label(s.group, s.index), std::string("-None-")});
        EXPECT_EQ(read_file(file(j)), csv_text(none)) << "joint " << j;
    }
}

TEST_F(DumpRun, RerunInTheSameMonthOverwritesAndNextMonthAddsAFolder) {
    ASSERT_EQ(run().status, 0);
    sim_->model().write_servo_register(4, 0x0203, 4321);
    // An earlier day than the first run's, but in the same month: only year and month choose the
    // folder, so the same files are written again.
    now_ = local_date(2031, 1, 2);
    ASSERT_EQ(run().status, 0);
    EXPECT_EQ(read_file(file(4)), csv_text(normal_rows(4)));  // 283 rows again, with the new value
    EXPECT_NE(read_file(file(4)).find("F203__H03 V:,4321\r\n"), std::string::npos);

    now_ = local_date(2031, 2, 1);
    ASSERT_EQ(run().status, 0);
    const auto feb = std::filesystem::path(dir_.path()) / "getParm" / "203102";
    EXPECT_EQ(read_file(feb / "Param_VK6A24010001_J6.csv"), csv_text(normal_rows(6)));
    EXPECT_TRUE(std::filesystem::exists(file(6)));  // January's files stay
}

TEST_F(DumpRun, UnsafeSerialNumberStaysInsideTheMonthFolder) {
    sim::Identity id;
    id.axis = 5;
    // Each slash becomes an underscore while the dots stay, which gives ".._.._evil": one plain
    // name with no path steps left in it.
    id.robot_sn = "../../evil";
    start({}, id);
    const auto r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> written;
    // Walks the whole working folder, so a file written to an unexpected place inside it would
    // appear in the list too.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
        if (e.is_regular_file()) written.push_back(std::filesystem::relative(e.path(), dir_.path()).string());
    // Directory iteration has no fixed order. With joints 1 to 5, sorting as text gives the same
    // order as the numbers.
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected;
    for (int j = 1; j <= 5; ++j) expected.push_back(fmt::format("getParm/203101/Param_.._.._evil_J{}.csv", j));
    EXPECT_EQ(written, expected);
    // The walk above does not reach outside the working folder, so its parent is checked
    // separately.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path()).parent_path() / "evil_J1.csv"));
}

TEST_F(DumpRun, SerialNumberWithControlCharactersAndSeparators) {
    start();
    // Robot serial, NUL, control-box serial, NUL, filler.
    vekta::Bytes reply(40, 0);
    // Seven bytes, of which five cannot stay in a file name: the slash, the backslash, 0x01, 0x7F
    // and the non-ASCII 0xE9. Each is replaced by one underscore, so the name is "A_B____" and
    // keeps its length.
    const std::string sn = std::string("A/B\\\x01\x7f") + "\xe9";
    std::copy(sn.begin(), sn.end(), reply.begin());
    sim_->handlers().add({R::GET_ROBOT_SN, "get_robot_sn", sim::PayloadSize::exactly(0),
                          [reply](sim::CommandContext&) { return sim::Reply::ok(reply); }});
    const auto r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(41, '*') + "\n" + sn + "\n"), std::string::npos);  // printed as it came
    EXPECT_EQ(read_file(file(1, "A_B____")), csv_text(normal_rows(1)));
}

TEST_F(DumpRun, NoSerialNumberStopsBeforeReadingAnything) {
    start();
    // The request itself succeeds, hence code=0 in the message, but the reply holds only zero
    // bytes. The run has to stop because the serial number is empty, not because of an error code.
    sim_->handlers().add({R::GET_ROBOT_SN, "get_robot_sn", sim::PayloadSize::exactly(0),
                          [](sim::CommandContext&) { return sim::Reply::ok(vekta::Bytes(40, 0)); }});
    const auto r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(41, '*') +
                         "\nFailed to get the robot serial number (code=0), no parameters were read\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(sim_->requests().entries_for(R::SERVO_R16B).size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path()) / "getParm"));
}

TEST_F(DumpRun, ConnectionThatCannotBeMadeWritesNothing) {
    start();
    // Starting and then stopping gives a port with nobody listening. run() does not start the
    // simulator again, because sim_ is still set.
    sim_->stop();
    const auto r = run();
    EXPECT_EQ(r.status, 1);
    // Where and why, after the session's fixed message.
    EXPECT_EQ(r.err, fmt::format("vekta-getparm: connect socket failed (127.0.0.1:{}: Connection refused)\n",
                                 sim_->command_port()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path()) / "getParm"));
}

TEST_F(DumpRun, ConfFolderThatCannotBeCreatedEndsTheProgram) {
    // The temporary stream closes at the end of this statement, so a plain file named conf is
    // already in place when the run tries to create the folder.
    std::ofstream(std::filesystem::path(dir_.path()) / "conf") << "a file in the way";
    const auto r = run();
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 tests for a prefix. The rest of the message is left open, since it
    // depends on the path and on the system's error text.
    EXPECT_EQ(r.out.rfind("Failed to create conf directory: ", 0), 0u) << r.out;
    EXPECT_EQ(sim_->requests().total(), 0u);
}

TEST_F(DumpRun, NoAddressOnTheConsole) {
    // Default settings hold no address, and the input ends at once. The run must give up after one
    // prompt without asking again or sending a request.
    const auto r = run({}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Please enter the IP of the controller:  \n");
    EXPECT_EQ(sim_->requests().total(), 0u);
}

}  // namespace
