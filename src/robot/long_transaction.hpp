#pragma once
// Base::long_transaction: the identifications' way of holding the command
// channel for minutes without keep-alive traffic queueing behind them.

#include "vekta/config/vconf.hpp"
#include "vekta/robot/base.hpp"

namespace vekta {

template <class F>
auto Base::long_transaction(F&& transaction) -> decltype(transaction(std::declval<VobusCmd&>())) {
    const auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    auto channel = cmd->lock();
    // Keep-alive traffic would queue behind this transaction for minutes.
    const bool keep = keep_heart_.exchange(false);
    const int prot = cmd->get_prot_flag();
    struct Restore {
        VobusCmd& cmd;
        int prot;
        bool keep;
        std::atomic<bool>& keep_heart;
        ~Restore() {
            cmd.set_prot_flag(prot);
            keep_heart = keep;
        }
    } restore{*cmd, prot, keep, keep_heart_};
    cmd->set_prot_flag(VCONF::VobusConf::TX2_PROT_CON);
    return transaction(*cmd);
}

}  // namespace vekta
