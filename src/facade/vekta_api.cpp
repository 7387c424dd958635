#include "vekta/facade/vekta_api.hpp"

namespace vekta {

VektaAPI::VektaAPI(std::optional<std::string> port, bool is_radian, bool do_not_open, BaseOptions options)
    : Base(DeferInit{}), Vekta(std::move(port), is_radian, do_not_open, std::move(options)) {}

}  // namespace vekta
