#pragma once
// An operation's "API -> ..." log line: info level for code 0, error level
// otherwise. A macro, so the line names the operation's own file and line;
// nothing is formatted while that level is off.
//   VEKTA_API_LINE(code, "API -> set_pause_time -> code={}, sltime={}", code, sltime);

#include "vekta/utils/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#define VEKTA_API_LINE(code, ...)    \
    do {                             \
        if ((code) == 0)             \
            VLOG_INFO(__VA_ARGS__);  \
        else                         \
            VLOG_ERROR(__VA_ARGS__); \
    } while (0)
