/*
 * Construction defers Base's setup to init in the constructor body; destruction disconnects the
 * session.
 */
#include "vekta/robot/vekta.hpp"

namespace vekta {

Vekta::Vekta(std::optional<std::string> port, bool is_radian, bool do_not_open, BaseOptions options)
    : Base(DeferInit{}) {
    init(std::move(port), is_radian, do_not_open, std::move(options));
}

Vekta::~Vekta() { disconnect(); }

}  // namespace vekta
