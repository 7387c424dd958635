/*
 * Connects to one arm and reads registers from one servo at a time. input_ip must come first,
 * because it creates the arm_ that the joint calls dereference; input_id then selects a joint and
 * probes it. The probe sets servo_err_flag_, which decides whether later reads take the normal API
 * or the error path. save_list appends rows gathered by a caller to a file.
 */
#include "getparm/ts_updata.hpp"

#include "getparm/csv_rows.hpp"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace vekta::getparm {

void DumpEnv::real_sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

Ts_UpData::Ts_UpData(DumpEnv& env) : env_(env) {
    const auto conf = env_.workdir / "conf";
    try {
        std::filesystem::create_directories(conf);
    } catch (const std::filesystem::filesystem_error& e) {
        env_.out << fmt::format("Failed to create conf directory: {}", e.what()) << std::endl;
        throw;
    }
    save_config_file_ = conf / "old_reg_conf.csv";
}

void Ts_UpData::input_ip(const std::string& address) {
    env_.out << "\n---------Please wait while connecting---------\n" << std::endl;
    ip_address_ = address;
    arm_ = std::make_unique<VektaAPI>(address, false, false, env_.options);
}

void Ts_UpData::input_id(int joint) {
    servo_id_ = joint;
    param_init();
}

void Ts_UpData::param_init() {
    servo_err_flag_ = false;
    // Read directly through arm_, not through get_servo_addr_16, whose route depends on the flag
    // being settled here. The flag stays false if this register returns the joint's own number.
    const auto [code, value] = arm_->get_servo_addr_16(servo_id_, kIdentityRegister);
    (void)code;  // only the value tells whether the servo knows its number
    if (value != *servo_id_) servo_err_flag_ = true;
    env_.out << fmt::format("Initialization completed:  {} {}", servo_err_flag_ ? "False" : "True", *servo_id_)
             << std::endl;
}

std::pair<int, std::optional<std::string>> Ts_UpData::get_robot_sn() { return arm_->get_robot_sn(); }

int Ts_UpData::get_robot_max_axis() {
    max_serov_id_ = arm_->axis();
    return max_serov_id_;
}

std::pair<int, std::int64_t> Ts_UpData::get_servo_addr_16(int addr) {
    if (!servo_err_flag_) return arm_->get_servo_addr_16(servo_id_, addr);
    // The error path goes straight to the command channel, without the
    // session's guard: it must work while the servo is in error.
    auto core = arm_->core();
    if (!core) return {APIState::NOT_CONNECTED, 0};
    const auto ret = core->servo_error_addr_r32(*servo_id_, addr);
    return error_path_result(ret.code, ret.values.empty() ? 0 : ret.values.front());
}

std::filesystem::path Ts_UpData::save_list(const std::vector<DumpRow>& rows, const std::filesystem::path& path) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file || !write_csv_rows(file, rows)) throw std::runtime_error(fmt::format("cannot write {}", path.string()));
    // Closing flushes the buffer, so a full disk may show up just here; hence the second check.
    file.close();
    if (!file) throw std::runtime_error(fmt::format("cannot write {}", path.string()));
    return path;
}

int Ts_UpData::clean_error() { return arm_->clean_error(); }

}  // namespace vekta::getparm
