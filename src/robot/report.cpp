// Report stream of the session. Connecting calls these two; the report
// connection and the report thread that follows it plug in here.

#include "vekta/robot/base.hpp"

namespace vekta {

void Base::connect_report() {}

void Base::start_report_thread() {}

}  // namespace vekta
