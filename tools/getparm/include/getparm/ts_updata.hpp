#pragma once
// The dump's servo register helper: holds the facade of the controller and
// the joint being read, and reads registers of that joint either normally or,
// for a servo that did not identify itself, through the controller's
// error-path read.

#include "getparm/classify.hpp"
#include "getparm/dump_env.hpp"
#include "getparm/servo_upkeep.hpp"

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

    // --- servo maintenance (for service scripts; the dump calls none of these) ----------------
    // Every member works on the joint of the last input_id, in the mode
    // param_init chose. A read counts as succeeded when it brought a value
    // (codes 0-2 normally, 1 on the error path); writes that follow a read use
    // only a read that succeeded: a failed read ends the member with its code
    // and nothing is written. Multi-step writes stop at the first write the
    // controller did not take. Results are 0 or the failing code.

    /// The session's write for this joint (servo id checked), then 0.1 s; its code.
    int set_servo_addr_16(int addr, double value);
    int set_servo_addr_32(int addr, double value);
    /// Normal mode: (code, value); error mode: the error-path read, (1, whole word).
    std::pair<int, std::int64_t> get_servo_addr_32(int addr);
    /// The 16 serial-number registers from 0x0C10, low bytes as characters,
    /// zero characters removed; kept in servo_sn. (code, text).
    std::pair<int, std::string> get_servo_sn();
    /// Indirect read of a multi-turn unit register: address, switch, value.
    std::pair<int, std::int64_t> get_servo_mu_value(int addr);
    /// Indirect read of a position-value register.
    std::pair<int, std::int64_t> get_servo_pvl_value(int addr);
    /// Indirect write of a multi-turn unit register.
    int set_servo_mu_value(int addr, double value);
    /// The facade's text command.
    CmdResult gcode_cmd(const std::string& text);

    /// New (multi, single) to the old convention; prints both; (old multi, old single unrounded).
    std::pair<double, double> new_to_old_encoder(long long multi, long long single);
    /// Old (multi, single) to the new convention; prints both rounded; the pair unrounded.
    std::pair<double, double> old_to_new_encoder(long long multi, long long single);
    /// Encoder settings of the new convention; with mec_pos also the mechanical zero.
    int new_encoder_config(bool mec_pos = false, long long multi = 0, long long single = 0);
    int old_encoder_config(bool mec_pos = false, long long multi = 0, long long single = 0);
    struct EncoderValue {
        int code = 0;
        long long multi = 0;
        long long single = 0;
    };
    /// Latches the encoder (register 0x0306), then reads 0x0024 as 32 bits:
    /// multi-turn = high half, single-turn = low half.
    EncoderValue get_current_encoder_value();
    /// old_to_new_encoder, then (out_mult, out_single).
    std::pair<double, double> set_old_to_new_joint_zero(long long multi, long long single);
    /// The joint-zero count for the old convention from the new joint zero
    /// and the mechanical zero (32-bit words: single-turn high, multi-turn low).
    /// Prints it and its halves; writes nothing.
    long long set_new_to_old_joint_zero(std::int64_t new_joint_zero, std::int64_t mechanical_zero);
    void set_new_joint_zero() {}
    void set_ol_joint_zero() {}
    void get_new_param() {}
    /// Reads the encoder and seven registers and appends their rows to the
    /// saved-register file (all of them, or none when a read fails).
    int get_old_param();
    /// Writes the joint's PID preset; std::invalid_argument for a joint
    /// without one (only joints 1-6 have presets), before anything is sent.
    int set_new_pid();
    int set_old_pid();
    /// Creates "conf" in the working directory when missing; its path.
    std::filesystem::path ensure_conf_dir();
    /// Points save_config_file at the saved-register file and writes `content` over it.
    bool recreate_file(const std::string& content = "");
    /// Reads the saved-register file into id_reg.
    void get_csv_file();

    const std::string& servo_sn() const { return servo_sn_; }
    const JointRegisters& id_reg() const { return id_reg_; }
    int old_F102 = 0;  ///< 1 selects the other sign in set_new_to_old_joint_zero
    double in_mult = 0, in_single = 0, out_mult = 0, out_single = 0;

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
    std::string servo_sn_;
    JointRegisters id_reg_{};

    bool read_ok(int code) const;
    int indirect_write(std::initializer_list<std::pair<int, double>> steps, double pause);
    std::pair<int, std::int64_t> indirect_read(int addr_reg, int switch_reg, int value_reg, int addr);
    void print(const std::string& line);
    int write_preset(const PidPreset& preset, double settle, double after_each);
};

}  // namespace vekta::getparm
