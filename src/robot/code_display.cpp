// Display of controller error and warning codes with their titles.

#include "robot/code_display.hpp"

#include "vekta/config/code_tables.hpp"
#include "vekta/robot/base.hpp"
#include "utils/console.hpp"

#include <string>

namespace vekta {

namespace {

// The words of one language for the printed block; the views point at string literals, which live
// as long as the program.
struct DisplayLabels {
    std::string_view query, status, error, warn, info;
};
// Both rows are filled by position, so a new field must go in the same place in each or the labels
// shift.
constexpr DisplayLabels LABELS_EN = {"GetErrorWarnCode", "Status", "ErrorCode", "WarnCode", "Info"};
constexpr DisplayLabels LABELS_CN = {"获取错误警告码", "状态", "错误码", "警告码", "信息"};

}  // namespace

void print_err_warn_code(int status, int error_code, int warn_code, std::string_view lang) {
    // The match is exact: "CN" gets English labels, and title() receives lang unchanged.
    const DisplayLabels& l = lang == "cn" ? LABELS_CN : LABELS_EN;
    console::printf("************* {}, {}: {} **************", l.query, l.status, status);
    console::printf("* {}: {}, {}: {}", l.error, error_code, l.info, ControllerError(error_code).title(lang));
    console::printf("* {}: {}, {}: {}", l.warn, warn_code, l.info, ControllerWarn(warn_code).title(lang));
    console::print(std::string(50, '*'));
}

void Base::show_err_warn_code(int status, int error_code, int warn_code, const std::string& lang) {
    print_err_warn_code(status, error_code, warn_code, lang);
}

}  // namespace vekta
