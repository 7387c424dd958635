#pragma once
// Everything an application needs: the facade VektaAPI (and through it every
// operation family), the named options, result codes and the code tables.

#include "vekta/config/code_tables.hpp"
#include "vekta/config/vconf.hpp"
#include "vekta/error.hpp"
#include "vekta/facade/vekta_api.hpp"
#include "vekta/robot/api_state.hpp"
#include "vekta/robot/options.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"
#include "vekta/utils/notice_label.hpp"
