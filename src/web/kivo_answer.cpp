/*
 * Turns the body of a web application reply into a checked JSON object. A blank body or an empty
 * object counts as no answer; anything else must be an object with an integer "code", so callers
 * can read that member without testing for it. Rejected bodies are quoted, shortened, in the
 * KivoError.
 */
#include "kivo_answer.hpp"

#include "vekta/web/kivo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>

namespace vekta::web {

namespace {
constexpr std::size_t kQuoted = 80;  // characters of a bad body quoted in the error

std::string excerpt(std::string_view body) {
    // The cast to unsigned in the replacement matters: where char is signed, bytes from 0x80 up
    // are negative and would be blanked along with the control bytes.
    std::string s(body.substr(0, kQuoted));
    // Control bytes would garble the message (and any log line it reaches).
    std::replace_if(
        s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, ' ');
    if (body.size() > kQuoted) s += "...";
    return s;
}
}  // namespace

nlohmann::json parse_json(std::string_view body, std::string_view what) {
    // With exceptions off, the parser marks bad text as discarded, so callers see a KivoError
    // rather than the library's own exception type.
    auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) throw KivoError(fmt::format("{} is not JSON: \"{}\"", what, excerpt(body)));
    return parsed;
}

std::optional<nlohmann::json> parse_api_answer(std::string_view body) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
    auto answer = parse_json(body, "web application answer");
    if (!answer.is_object())
        throw KivoError(fmt::format("web application answer is not a JSON object: \"{}\"", excerpt(body)));
    if (answer.empty()) return std::nullopt;
    const auto code = answer.find("code");
    if (code == answer.end())
        throw KivoError(fmt::format("web application answer has no \"code\": \"{}\"", excerpt(body)));
    if (!code->is_number_integer() || code->get<long long>() < INT_MIN || code->get<long long>() > INT_MAX)
        throw KivoError(fmt::format("web application answer's \"code\" is not an integer: \"{}\"", excerpt(body)));
    return answer;
}

}  // namespace vekta::web
