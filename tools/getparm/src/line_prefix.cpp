#include "getparm/line_prefix.hpp"

namespace vekta::getparm {

LinePrefixBuf::LinePrefixBuf(std::ostream& target, std::mutex& lock, std::string prefix)
    : target_(target), lock_(lock), prefix_(std::move(prefix)) {}

LinePrefixBuf::~LinePrefixBuf() {
    if (!line_.empty()) {
        line_ += '\n';
        emit();
    }
}

void LinePrefixBuf::emit() {
    // One write of the whole line: on a stream tied to stdio, a line printed by
    // the library from another thread can only come before or after it.
    line_.insert(0, prefix_);
    {
        std::lock_guard lock(lock_);
        target_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
        target_.flush();
    }
    line_.clear();
}

LinePrefixBuf::int_type LinePrefixBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    line_ += traits_type::to_char_type(ch);
    if (ch == '\n') emit();
    return ch;
}

std::streamsize LinePrefixBuf::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
    return n;
}

}  // namespace vekta::getparm
