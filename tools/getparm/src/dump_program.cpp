/*
 * Runs one arm's dump from the address to the closing messages and reports how it ended. dump_arm
 * builds the register helper and turns exceptions into a failed outcome, dump carries out the
 * steps in order, and read_joint collects the rows of one joint. They share a single DumpOutcome
 * passed by reference, so the serial number and the count of files already written survive a later
 * failure. The helper must be connected before any read, and a joint must be selected with
 * input_id before its registers are read.
 */
#include "getparm/dump_program.hpp"

#include "getparm/dump_layout.hpp"
#include "getparm/safe_name.hpp"
#include "getparm/ts_updata.hpp"

#include <fmt/format.h>

#include <ctime>
#include <fstream>

namespace vekta::getparm {

std::string progress_line(int group, int joint, int joints) {
    const double n = joints;
    // Group 6 of joint 2 of 6 gives 6 / 13 * 100 / 6 = 7.69 plus 1 / 6 * 100 = 16.67, shown as
    // 24.36%. The line is printed before its group is read, so the last one of a run stays below
    // 100%.
    const double percent = (group / double(kGroupCount) * 100) / n + (joint - 1) / n * 100;
    return fmt::format("Progress: ----{:.2f}% ----", percent);
}

std::string month_folder(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // The reentrant form is needed because several arms may run on threads of one process. tm_year
    // counts from 1900 and tm_mon from 0, hence the additions below.
    localtime_r(&tt, &local);
    return fmt::format("{:04d}{:02d}", local.tm_year + 1900, local.tm_mon + 1);
}

namespace {

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Blank input has no first character to cut from, so it returns an empty string before the
    // arithmetic below.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string pair_text(const std::pair<int, std::int64_t>& r) { return fmt::format("({}, {})", r.first, r.second); }

// Reads every register of the current joint into rows; counts the reads that
// gave no value.
std::vector<DumpRow> read_joint(Ts_UpData& tool, DumpEnv& env, int joint, int joints, int& failed) {
    std::vector<DumpRow> rows;
    const auto& slots = dump_registers();
    // One cursor runs through all groups. It moves on only while the slot's group equals t, so a
    // slot out of group order would hold it there and leave the remaining registers unread.
    auto next = slots.begin();
    for (int t = 0; t < kGroupCount; ++t) {
        env.out << progress_line(t, joint, joints) << std::endl;
        for (; next != slots.end() && next->group == t; ++next) {
            const auto result = tool.get_servo_addr_16(next->address());
            // An exception from here on costs only this register: it is counted as failed and gets
            // no row. The read itself stands outside the try, so an exception from it ends the
            // whole dump.
            try {
                const Classified c = classify(result.first, result.second, tool.servo_err_flag(), t, next->index);
                switch (c.after) {
                    case AfterRead::Nothing:
                        break;
                    case AfterRead::ClearErrors:
                        // The errors are cleared, with a pause on each side, before the next
                        // register is read.
                        env.sleep(kPauseBeforeClear);
                        tool.clean_error();
                        env.sleep(kPauseAfterClear);
                        break;
                    case AfterRead::ReportFailure:
                        ++failed;
                        env.out << fmt::format("temp {} {}", result.first, result.second) << std::endl;
                        // The failed row is not in the list yet, so this prints the rows gathered
                        // before it.
                        env.out << "add_v " << format_rows(rows) << std::endl;
                        env.out << fmt::format("temp: {} add: {} id: {}", pair_text(result), c.row.label, joint)
                                << std::endl;
                        break;
                }
                rows.push_back(c.row);
            } catch (const std::exception&) {
                ++failed;
                env.out << "Read Error" << std::endl;
            }
        }
    }
    return rows;
}

// Records why the dump failed and says so on the error stream.
DumpOutcome& fail(DumpOutcome& o, DumpEnv& env, std::string problem) {
    env.err << "vekta-getparm: " << problem << std::endl;
    o.status = kExitFailed;
    o.problem = std::move(problem);
    return o;
}

DumpOutcome& dump(const DumpSettings& settings, DumpEnv& env, Ts_UpData& tool, DumpOutcome& o) {
    std::string address;
    // An address from the command line skips the prompt, and with it the need for console input.
    if (settings.address) {
        address = *settings.address;
    } else {
        env.out << "Please enter the IP of the controller:  " << std::endl;
        if (!std::getline(env.in, address)) return fail(o, env, "no address given");
    }
    try {
        tool.input_ip(trimmed(address));
    } catch (const ConnectError& e) {
        return fail(o, env, e.details());
    }
    tool.clean_error();
    env.sleep(kPauseAfterConnect);

    env.out << std::string(41, '*') << std::endl;
    const auto [sn_code, sn] = tool.get_robot_sn();
    if (!has_serial(sn)) {
        // Without the serial number the files cannot be told apart from
        // another arm's: stop before reading anything.
        env.out << fmt::format("Failed to get the robot serial number (code={}), no parameters were read", sn_code)
                << std::endl;
        o.status = kExitFailed;
        o.problem = fmt::format("no robot serial number (code={})", sn_code);
        return o;
    }
    env.out << *sn << std::endl;
    // Stored before the claim and the reads, so a dump that fails from here on still reports which
    // arm it was.
    o.serial = *sn;
    // Claimed by the name the files get: two serial numbers that differ only
    // in characters a file name cannot hold would write the same files.
    if (env.claim_serial && !env.claim_serial(safe_serial(*sn)))
        return fail(o, env, fmt::format("serial number {} names the same files as another arm of this run", *sn));
    const int joints = tool.get_robot_max_axis();
    env.out << "max_serov_id " << joints << std::endl;

    // Fixed at start, so a run across the end of a month stays in one folder.
    const auto folder = std::filesystem::absolute(env.workdir).lexically_normal() / "getParm" / month_folder(env.now());
    for (int joint = 1; joint <= joints; ++joint) {
        tool.input_id(joint);
        int failed = 0;
        const auto rows = read_joint(tool, env, joint, joints, failed);
        std::filesystem::create_directories(folder);
        const auto path = param_file_path(folder, *sn, joint);
        {
            // save_list appends, so the file is first emptied here; otherwise a second run in the
            // same month would add its rows to the old ones. The inner block closes this stream
            // before save_list opens the path.
            std::ofstream create(path, std::ios::binary | std::ios::trunc);
            if (!create) throw std::runtime_error(fmt::format("cannot create {}", path.string()));
        }
        env.out << tool.save_list(rows, path).string() << std::endl;
        // Counted only once save_list has returned, since it throws when the file cannot be
        // written.
        ++o.files;
        if (failed > 0) {
            o.failed_reads += failed;
            o.incomplete_joints.push_back(joint);
        }
    }

    env.out << "Parameter reading completed" << std::endl;
    env.out << "Please save the path and export the saved parameters" << std::endl;
    if (settings.wait_at_end) {
        // The prompt has no line end, so it is flushed explicitly to appear before the program
        // waits.
        env.out << "Press any key to exit --- " << std::flush;
        std::string line;
        std::getline(env.in, line);
    }
    o.status = o.failed_reads > 0 ? kExitIncomplete : kExitComplete;
    return o;
}

}  // namespace

DumpOutcome dump_arm(const DumpSettings& settings, DumpEnv& env) {
    DumpOutcome o;
    // The optional lets construction have its own try block while the helper lives on for the
    // dump. A failure there has already been printed by the helper, so only the problem text is
    // stored and the status keeps its default, kExitFailed.
    std::optional<Ts_UpData> tool;
    try {
        tool.emplace(env);
    } catch (const std::filesystem::filesystem_error& e) {
        o.problem = e.what();  // the helper has said why
        return o;
    }
    try {
        return dump(settings, env, *tool, o);
    } catch (const std::exception& e) {
        // Keeps what o has gathered: if the fourth joint's file cannot be created, files still
        // says 3 while the status becomes kExitFailed.
        return fail(o, env, e.what());
    }
}

int run_dump(const DumpSettings& settings, DumpEnv& env) { return dump_arm(settings, env).status; }

}  // namespace vekta::getparm
