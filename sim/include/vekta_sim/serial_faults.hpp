#pragma once
// Faults of the simulated serial line, switchable at run time from any thread.
// Garbage and split writes leave the reply readable; a wrong CRC or an
// oversize length make the client drop it (it then times out).

#include <atomic>

namespace vekta::sim {

struct SerialFaultSettings {
    int garbage = 0;        ///< junk bytes written before each reply (never a frame start)
    int split = 0;          ///< write each reply in this many pieces, with a short pause between
    bool bad_crc = false;   ///< flip the CRC of each reply
    bool oversize = false;  ///< announce a length of 50 or more in each reply
};

class SerialFaults {
public:
    SerialFaults() = default;
    explicit SerialFaults(const SerialFaultSettings& s) { apply(s); }

    void apply(const SerialFaultSettings& s) {
        garbage_ = s.garbage;
        split_ = s.split;
        bad_crc_ = s.bad_crc;
        oversize_ = s.oversize;
    }
    void clear() { apply({}); }
    SerialFaultSettings settings() const { return {garbage_, split_, bad_crc_, oversize_}; }

private:
    std::atomic<int> garbage_{0};
    std::atomic<int> split_{0};
    std::atomic<bool> bad_crc_{false};
    std::atomic<bool> oversize_{false};
};

}  // namespace vekta::sim
