#pragma once
// The dump's servo register helper: holds the facade of the controller and
// the joint being read, and reads registers of that joint either normally or,
// for a servo that did not identify itself, through the controller's
// error-path read.

#include "getparm/classify.hpp"
#include "getparm/dump_env.hpp"

#include "vekta/facade/vekta_api.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta::getparm {

/// Identification register: a servo answers its own joint number.
inline constexpr int kIdentityRegister = 0x0600;

class Ts_UpData {
public:
    /// Makes sure "conf" exists in the working directory; prints "Failed to
    /// create conf directory: {}" and throws std::filesystem::filesystem_error
    /// when it cannot be created.
    explicit Ts_UpData(DumpEnv& env);

    /// Prints the connecting notice and creates (connects) the facade;
    /// throws ConnectError when the connection cannot be made.
    void input_ip(const std::string& address);
    /// Selects the joint and runs param_init.
    void input_id(int joint);
    /// Reads the identification register normally; a value other than the
    /// joint number selects the error path for this joint.
    void param_init();

    std::pair<int, std::optional<std::string>> get_robot_sn();
    /// The facade's joint count, also kept as max_serov_id.
    int get_robot_max_axis();
    /// (classification, value) of one register of the current joint.
    std::pair<int, std::int64_t> get_servo_addr_16(int addr);
    /// Appends the rows to `path` as CSV rows; returns the path. Throws
    /// std::runtime_error when the file cannot be written.
    std::filesystem::path save_list(const std::vector<DumpRow>& rows, const std::filesystem::path& path);
    /// Clears the controller's errors through the facade.
    int clean_error();

    VektaAPI* arm() { return arm_.get(); }
    const std::string& ip_address() const { return ip_address_; }
    std::optional<int> servo_id() const { return servo_id_; }
    bool servo_err_flag() const { return servo_err_flag_; }
    int max_serov_id() const { return max_serov_id_; }
    const std::filesystem::path& save_config_file() const { return save_config_file_; }

private:
    DumpEnv& env_;
    std::unique_ptr<VektaAPI> arm_;
    std::string ip_address_;
    std::optional<int> servo_id_;
    bool servo_err_flag_ = false;
    int max_serov_id_ = 0;
    std::filesystem::path save_config_file_;
};

}  // namespace vekta::getparm
