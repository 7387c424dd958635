/*
 * Runs the Vekta constructor first and then attaches a Kivo, which gets the same port plus the web
 * port and timeout.
 */
#include "vekta/facade/vekta_api.hpp"

namespace vekta {

VektaAPI::VektaAPI(std::optional<std::string> port, bool is_radian, bool do_not_open, BaseOptions options)
    : Base(DeferInit{}), Vekta(port, is_radian, do_not_open, options) {
    kivo_ = std::make_unique<Kivo>(
        port, KivoOptions{.port = options.ports.web, .read_timeout = options.web_timeout, .ignore_warning = true});
}

VektaAPI::~VektaAPI() = default;

}  // namespace vekta
