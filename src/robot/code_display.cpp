// Display of controller error and warning codes with their titles.

#include "vekta/robot/base.hpp"

namespace vekta {

void Base::show_err_warn_code(int /*error_code*/, int /*warn_code*/, const std::string& /*lang*/) {}

}  // namespace vekta
