#pragma once
// Reading a web-application answer body: shared by the remote API client and
// the trajectory listing.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vekta::web {

/// The answer object of a status-200 body; absent for an empty answer (no
/// body, only blanks, or an empty object). Throws KivoError for a body that
/// is not JSON, not an object, or has no "code" member.
std::optional<nlohmann::json> parse_api_answer(std::string_view body);

/// The body parsed as JSON; throws KivoError (naming `what`) when it is not.
nlohmann::json parse_json(std::string_view body, std::string_view what);

}  // namespace vekta::web
