// Servo maintenance members of Ts_UpData: indirect register access, the serial
// number, encoder conversion and reconfiguration, joint-zero arithmetic, PID
// presets and the saved-register file.

#include "getparm/ts_updata.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vekta::getparm {

namespace {
// Codes with which a transaction brought the reply's value (or took a write).
bool took(int code) { return code == 0 || code == 1 || code == 2; }
}  // namespace

void Ts_UpData::print(const std::string& line) { env_.out << line << std::endl; }

// On the error path kReadError is the code of a successful read, so comparing with 0 is no valid
// test there.
bool Ts_UpData::read_ok(int code) const { return servo_err_flag_ ? code == kReadError : took(code); }

// Pauses after the write whether or not it succeeded, and returns the raw code, to be judged with
// took rather than compared with 0.
int Ts_UpData::set_servo_addr_16(int addr, double value) {
    const int code = arm_->set_servo_addr_16(servo_id_, addr, value);
    env_.sleep(0.1);
    return code;
}

int Ts_UpData::set_servo_addr_32(int addr, double value) { return arm_->set_servo_addr_32(servo_id_, addr, value); }

std::pair<int, std::int64_t> Ts_UpData::get_servo_addr_32(int addr) {
    if (!servo_err_flag_) return arm_->get_servo_addr_32(servo_id_, addr);
    auto core = arm_->core();
    if (!core) return {APIState::NOT_CONNECTED, 0};
    const auto ret = core->servo_error_addr_r32(*servo_id_, addr);
    if (!took(ret.code)) return {ret.code, 0};
    return {kReadError, ret.values.empty() ? 0 : ret.values.front()};
}

// Builds the serial from 16 consecutive registers, one character in the low byte of each, leaving
// out zero bytes. servo_sn_ changes after a complete pass; a failed read returns its code with the
// previous serial.
std::pair<int, std::string> Ts_UpData::get_servo_sn() {
    std::string sn;
    for (int i = 0; i < 16; ++i) {
        const auto [code, value] = get_servo_addr_16(START_SN_ADDR + i);
        if (!read_ok(code)) return {code, servo_sn_};
        const auto c = static_cast<char>(value & 0xFF);
        if (c != '\0') sn += c;
    }
    servo_sn_ = sn;
    return {0, servo_sn_};
}

// Writes the steps in list order and stops at the first one refused. Codes 1 and 2 count as taken
// and come back as 0, so callers can compare with 0.
int Ts_UpData::indirect_write(std::initializer_list<std::pair<int, double>> steps, double pause) {
    for (const auto& [addr, value] : steps) {
        if (pause > 0) env_.sleep(pause);
        // A step the servo did not take must not be followed by the switch:
        // it would act on whatever the registers held before.
        if (const int code = set_servo_addr_16(addr, value); !took(code)) return code;
    }
    return 0;
}

// Puts the wanted address in one register, sets the switch to 1, waits, then fetches the result
// from a third. The final code comes from get_servo_addr_16 unchanged, so on the error path
// success is kReadError, not 0.
std::pair<int, std::int64_t> Ts_UpData::indirect_read(int addr_reg, int switch_reg, int value_reg, int addr) {
    if (const int code = indirect_write({{addr_reg, double(addr)}, {switch_reg, 1.0}}, 0.01); code != 0)
        return {code, 0};
    env_.sleep(0.01);
    return get_servo_addr_16(value_reg);
}

std::pair<int, std::int64_t> Ts_UpData::get_servo_mu_value(int addr) {
    return indirect_read(READ_MU_CODES::READ_ADDR, READ_MU_CODES::READ_SWITCH, READ_MU_CODES::READ_REG_VALUE, addr);
}

std::pair<int, std::int64_t> Ts_UpData::get_servo_pvl_value(int addr) {
    return indirect_read(READ_PLV_CODES::READ_ADDR, READ_PLV_CODES::READ_SWITCH, READ_PLV_CODES::READ_REG_VALUE, addr);
}

// Address and value go first and the switch last, after a pause, since the switch acts on what
// those two registers hold.
int Ts_UpData::set_servo_mu_value(int addr, double value) {
    if (const int code =
            indirect_write({{WIRTE_MU_CODES::WIRTE_ADDR, double(addr)}, {WIRTE_MU_CODES::WIRTE_REG_VALUE, value}}, 0);
        code != 0)
        return code;
    env_.sleep(0.1);
    const int code = set_servo_addr_16(WIRTE_MU_CODES::WIRTE_SWITCH, 1);
    env_.sleep(0.1);
    return took(code) ? 0 : code;
}

CmdResult Ts_UpData::gcode_cmd(const std::string& text) { return arm_->send_cmd_sync(text); }

// --- conversions ----------------------------------------------------------------------------------

std::pair<double, double> Ts_UpData::new_to_old_encoder(long long multi, long long single) {
    // Mirrors both parts: with multi = 0 and single = 8192, old_m is 65535 and old_s is 0.75 *
    // 65536 = 49152. The printed single is rounded, but out_single and the returned value are not.
    in_mult = double(multi);
    in_single = double(single);
    print("new_single to  old_single");
    const long long m = floor_mod(multi, 65536LL);
    const long long old_m = floor_mod(65536 - m - 1, 65536LL);
    print(fmt::format("old_mult:{0} <--- new_mult:{1}", old_m, m));
    const long long s = floor_mod(single, 32768LL);
    const double old_s = (1.0 - double(s) / 32768.0) * 65536.0;
    print(fmt::format("old_single:{0} <--- new_single:{1}", round_half_even(old_s), s));
    out_mult = double(old_m);
    out_single = old_s;
    return {double(old_m), old_s};
}

// The reverse mirror: single = 16384 gives 0.75 * 32768 = 24576. An odd single gives a half: for
// single = 1 the function returns 32767.5 but stores 32768 in out_single.
std::pair<double, double> Ts_UpData::old_to_new_encoder(long long multi, long long single) {
    in_mult = double(multi);
    in_single = double(single);
    print("old_single to  new_single");
    const long long m = floor_mod(multi, 65536LL);
    const long long new_m = 65536 - m - 1;
    print(fmt::format("old_mult:{0} ---> new_mult:{1}", m, new_m));
    const long long s = floor_mod(single, 65536LL);
    const double new_s = (1.0 - double(s) / 65536.0) * 32768.0;
    print(fmt::format("old_sing:{0} ---> new_sing:{1}", s, round_half_even(new_s)));
    out_mult = double(new_m);
    out_single = round_half_even(new_s);
    return {double(new_m), new_s};
}

// Returns the rounded members that old_to_new_encoder left behind, not its exact result.
std::pair<double, double> Ts_UpData::set_old_to_new_joint_zero(long long multi, long long single) {
    old_to_new_encoder(multi, single);
    return {out_mult, out_single};
}

// Turns two packed zero positions into the distance between them, halved in scale and shifted by
// 3276.8. With equal positions t and d are 0, the sum rounds to 3277 and the returned count is
// -3277, printed as the halves 62259 and 65535.
long long Ts_UpData::set_new_to_old_joint_zero(std::int64_t new_joint_zero, std::int64_t mechanical_zero) {
    auto position = [&](std::int64_t word) {
        const auto w = static_cast<std::uint32_t>(word);
        // Here the high half is single and the low half multi, the opposite of
        // get_current_encoder_value.
        const long long single = w >> 16;
        const long long multi = w & 0xFFFF;
        print(fmt::format("single: {} mult: {}", single, multi));
        new_to_old_encoder(multi, single);
        return out_mult * 65536.0 + out_single;
    };
    // position overwrites the in_ and out_ members, so they describe the joint zero once both
    // calls are done.
    const double mec = position(mechanical_zero);
    const double joint = position(new_joint_zero);
    print(fmt::format("join_zero_pos {}", py_number(joint)));
    print(fmt::format("mec_zero_pos {}", py_number(mec)));
    constexpr double k31 = 2147483648.0;
    const double t = floor_mod(joint - mec, k31);
    const double d = floor_mod(round_half_even(t * 32768.0 / 65536.0 + 0.5), k31);
    constexpr double offset = 3276.8;
    long long count =
        static_cast<long long>(old_F102 == 1 ? round_half_even(-d + offset) : round_half_even(d + offset));
    count = -count;
    // Wraps a negative count to its 32-bit two's complement so that both halves can be printed.
    const auto pattern = static_cast<std::uint32_t>(count);
    print(fmt::format("set: {}", count));
    print(fmt::format("F819_L: {}", pattern & 0xFFFF));
    print(fmt::format("F818_H: {}", (pattern >> 16) & 0xFFFF));
    return count;
}

// --- encoder ----------------------------------------------------------------------------------------

Ts_UpData::EncoderValue Ts_UpData::get_current_encoder_value() {
    // 0x0306 is read first because the word written back depends on it: 1 if it was 0, otherwise
    // 65537. The position is fetched after two waits of 2 s with a clean_error between them.
    // Success is code 0, on the error path too.
    const auto [code, latch] = get_servo_addr_16(0x0306);
    if (!read_ok(code)) return {code, 0, 0};
    const int w = set_servo_addr_32(0x0306, latch == 0 ? 1 : 65537);  // 1 in both halves
    if (!took(w)) return {w, 0, 0};
    env_.sleep(2);
    clean_error();
    env_.sleep(2);
    const auto [rcode, value] = get_servo_addr_32(0x0024);
    if (!read_ok(rcode)) return {rcode, 0, 0};
    const auto word = static_cast<std::uint32_t>(value);
    const EncoderValue out{0, word >> 16, word & 0xFFFF};
    print(fmt::format("mult:{0},single:{1}", out.multi, out.single));
    return out;
}

// Stops at the first refused write and leaves the earlier ones in place. multi and single matter
// just when mec_pos is set.
int Ts_UpData::new_encoder_config(bool mec_pos, long long multi, long long single) {
    if (const int code = set_servo_addr_16(0x110B, 0); !took(code)) return code;
    for (std::size_t i = 0; i < kEncoderConfRegs.size(); ++i)
        if (const int code = set_servo_mu_value(kEncoderConfRegs[i], kNewEncoderConf[i]); code != 0) return code;
    if (mec_pos) {
        const auto [new_m, new_s] = old_to_new_encoder(multi, single);
        // Uses the exact new_s, so rounding happens once: single = 0 gives 32768 + 3822.5 =
        // 36590.5, which rounds to 36590 and wraps to 3822.
        const double zero = floor_mod(round_half_even(3822.5 + new_s), 32768.0);
        if (const int code = set_servo_addr_16(0x1810, zero); !took(code)) return code;
        if (const int code = set_servo_addr_16(0x1811, new_m); !took(code)) return code;
        env_.sleep(10);
        clean_error();
        env_.sleep(3);
    }
    return 0;
}

int Ts_UpData::old_encoder_config(bool mec_pos, long long multi, long long single) {
    for (std::size_t i = 0; i < kEncoderConfRegs.size(); ++i)
        if (const int code = set_servo_mu_value(kEncoderConfRegs[i], kOldEncoderConf[i]); code != 0) return code;
    if (mec_pos) {
        const auto converted = old_to_new_encoder(multi, single);
        // With single = 0 this is 32768 + 7645.5 = 40413.5, rounded to the even 40414.
        const double zero = floor_mod(round_half_even(7645.5 + converted.second), 65536.0);
        if (const int code = set_servo_addr_16(0x1810, zero); !took(code)) return code;
    }
    env_.sleep(2);
    clean_error();
    return 0;
}

// --- saved registers --------------------------------------------------------------------------------

int Ts_UpData::get_old_param() {
    // The position itself is not used, but the write to 0x0306 and the clean_error inside this
    // call still take place.
    if (const auto enc = get_current_encoder_value(); enc.code != 0) return enc.code;
    std::string rows;
    for (int addr : kOldParamRegs) {
        const auto [code, value] = get_servo_addr_16(addr);
        if (!read_ok(code)) return code;  // no row of a read that failed, and none of this pass
        rows += conf_row(*servo_id_, addr, value);
    }
    // Opened after every read has succeeded, so a failed pass leaves the file as it was. Appending
    // keeps earlier passes, and parse_conf_rows lets the latest value win.
    std::ofstream file(save_config_file_, std::ios::binary | std::ios::app);
    file << rows;
    file.close();
    if (!file) throw std::runtime_error(fmt::format("cannot write {}", save_config_file_.string()));
    return 0;
}

std::filesystem::path Ts_UpData::ensure_conf_dir() {
    const auto conf = env_.workdir / kConfDir;
    try {
        std::filesystem::create_directories(conf);
    } catch (const std::filesystem::filesystem_error& e) {
        print(fmt::format("Failed to create conf directory: {}", e.what()));
        throw;
    }
    return conf;
}

// Points save_config_file_ at the truncated file, so later get_old_param calls append to it and
// get_csv_file reads it. A failure is printed and rethrown, so the function never returns false.
bool Ts_UpData::recreate_file(const std::string& content) {
    try {
        save_config_file_ = ensure_conf_dir() / kConfFile;
        print(fmt::format("file path: {}", save_config_file_.string()));
        std::ofstream file(save_config_file_, std::ios::binary | std::ios::trunc);
        file << content;
        file.close();
        if (!file) throw std::runtime_error(fmt::format("cannot write {}", save_config_file_.string()));
        return true;
    } catch (const std::exception& e) {
        print(fmt::format("File operation failed: {}", e.what()));
        throw;
    }
}

void Ts_UpData::get_csv_file() {
    std::ifstream file(save_config_file_, std::ios::binary);
    if (!file) throw std::runtime_error(fmt::format("cannot read {}", save_config_file_.string()));
    std::ostringstream text;
    text << file.rdbuf();
    // If parse_conf_rows throws, id_reg_ keeps its earlier content.
    id_reg_ = parse_conf_rows(text.str());
}

// --- PID presets --------------------------------------------------------------------------------------

int Ts_UpData::write_preset(const PidPreset& preset, double settle, double after_each) {
    clean_error();
    env_.sleep(settle);
    std::vector<int> values;
    for (const auto& [addr, value] : preset) values.push_back(value);
    print(fmt::format("pid param: [{}]", fmt::join(values, ", ")));
    // Rows go out in table order, which matters where an address occurs twice. after_each adds to
    // the 0.1 s inside set_servo_addr_16: the 30 new rows at 0.2 s plus 2 s to settle ask for 8 s
    // of waiting, the 26 old rows at 1.1 s plus 1 s for 29.6 s.
    for (const auto& [addr, value] : preset) {
        const int code = set_servo_addr_16(addr, value);
        env_.sleep(after_each);
        if (!took(code)) return code;
    }
    return 0;
}

// An unset servo_id_ becomes 0, which has no preset column, so it ends in invalid_argument like an
// unknown joint.
int Ts_UpData::set_new_pid() {
    const auto preset = new_pid_preset(servo_id_.value_or(0));
    if (!preset) throw std::invalid_argument(fmt::format("no PID preset for joint {}", servo_id_.value_or(0)));
    return write_preset(*preset, 2.0, 0.1);
}

int Ts_UpData::set_old_pid() {
    const auto preset = old_pid_preset(servo_id_.value_or(0));
    if (!preset) throw std::invalid_argument(fmt::format("no PID preset for joint {}", servo_id_.value_or(0)));
    return write_preset(*preset, 1.0, 1.0);
}

}  // namespace vekta::getparm
