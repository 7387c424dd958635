#pragma once
// The failure of one block's conversion: the handler that asked for an
// element or a value gives up on that block, and the walk goes on.

#include <stdexcept>
#include <string>

namespace vekta::blockly {

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vekta::blockly
