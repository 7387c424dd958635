// The simulated force-torque sensor.

#include "vekta_sim/ft_sensor.hpp"

#include "vekta_sim/report_frames.hpp"

namespace vekta::sim {

namespace {

// The last block in config_payload() starts at byte 256 and holds six floats, which ends exactly
// here.
constexpr std::size_t kConfigBytes = 280;

/// Little-endian singles into a fixed layout.
class ConfigWriter {
public:
    ConfigWriter() : out_(kConfigBytes, 0) {}
    void u8(std::size_t at, int v) { out_[at] = std::uint8_t(v); }
    // High byte first, unlike the floats: 200 is written as 0x00, 0xC8.
    void u16(std::size_t at, int v) {
        out_[at] = std::uint8_t((v >> 8) & 0xFF);
        out_[at + 1] = std::uint8_t(v & 0xFF);
    }
    template <std::size_t N>
    void f32s(std::size_t at, const std::array<float, N>& v) {
        for (std::size_t i = 0; i < N; ++i) f32(at + 4 * i, v[i]);
    }
    void f32(std::size_t at, float v) {
        const Bytes b = fp32_to_bytes(v);
        std::copy(b.begin(), b.end(), out_.begin() + std::ptrdiff_t(at));
    }
    template <std::size_t N>
    void flags(std::size_t at, const std::array<std::uint8_t, N>& v) {
        for (std::size_t i = 0; i < N; ++i) out_[at + i] = v[i];
    }
    // Moves the buffer out, so this must be the last call on a writer.
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
};

}  // namespace

void FtSensorModel::set_applied(const Six& wrench) {
    std::lock_guard lock(m_);
    applied_ = wrench;
    // From here on fill_report() writes force values; before that it leaves the report as it was.
    touched_ = true;
}

void FtSensorModel::set_identification(const std::array<float, 10>& result) {
    std::lock_guard lock(m_);
    iden_ = result;
}

std::array<float, 10> FtSensorModel::identification() const {
    std::lock_guard lock(m_);
    return iden_;
}

// The caller must hold m_. A disabled sensor reads as all zeros, whatever wrench is applied.
Six FtSensorModel::raw_locked() const { return s_.enabled ? applied_ : Six{}; }

Six FtSensorModel::raw() const {
    std::lock_guard lock(m_);
    return raw_locked();
}

// Raw minus zero offset: 12 applied with an offset of 2 gives 10. When disabled the offset is not
// subtracted, so the result is zero and not -2.
Six FtSensorModel::external() const {
    std::lock_guard lock(m_);
    Six out = raw_locked();
    if (s_.enabled)
        for (std::size_t i = 0; i < out.size(); ++i) out[i] -= s_.zero[i];
    return out;
}

// Takes the present raw reading as the offset, so external() is zero until the wrench changes. On
// a disabled sensor this stores zeros.
void FtSensorModel::set_zero() {
    std::lock_guard lock(m_);
    s_.zero = raw_locked();
    touched_ = true;
}

FtSensorSettings FtSensorModel::settings() const {
    std::lock_guard lock(m_);
    return s_;
}

// Each offset is the previous one plus the size of that field: six floats at 26 end at 50, one
// byte follows, then six flags from 51 to 56. One lock covers the whole payload, so it can't mix
// old and new settings.
Bytes FtSensorModel::config_payload() const {
    std::lock_guard lock(m_);
    ConfigWriter w;
    w.u8(0, s_.app);
    w.u8(1, s_.enabled ? 1 : 0);
    w.u8(2, s_.type);
    w.u8(3, s_.id);
    w.u16(4, s_.frequency);
    w.f32(6, s_.mass);
    w.f32(10, 0);  // direction bias: reserved
    w.f32s(14, s_.centroid);
    w.f32s(26, s_.zero);
    w.u8(50, s_.impedance_coord);
    w.flags(51, s_.impedance_axes);
    w.f32s(57, s_.m);
    w.f32s(81, s_.k);
    w.f32s(105, s_.b);
    w.u8(129, s_.force_coord);
    w.flags(130, s_.force_axes);
    w.f32s(136, s_.f_ref);
    w.f32s(160, s_.limits);
    w.f32s(184, s_.kp);
    w.f32s(208, s_.ki);
    w.f32s(232, s_.kd);
    w.f32s(256, s_.xe_limit);
    return w.take();
}

void FtSensorModel::fill_report(ReportContent& c) const {
    std::lock_guard lock(m_);
    if (!touched_) return;
    const Six raw = raw_locked();
    c.ft_raw_force = raw;
    // Repeats the subtraction of external() because that method would lock m_ again.
    for (std::size_t i = 0; i < raw.size(); ++i) c.ft_ext_force[i] = s_.enabled ? raw[i] - s_.zero[i] : 0.0f;
}

}  // namespace vekta::sim
