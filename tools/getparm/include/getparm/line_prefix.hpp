#pragma once
// An output stream for one of several threads writing to one shared stream:
// every complete line goes out whole, under a shared lock, with a prefix
// (e.g. the arm's address), so lines of different arms never mix.

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace vekta::getparm {

class LinePrefixBuf : public std::streambuf {
public:
    LinePrefixBuf(std::ostream& target, std::mutex& lock, std::string prefix);
    ~LinePrefixBuf() override;  // writes an unfinished last line
    LinePrefixBuf(const LinePrefixBuf&) = delete;
    LinePrefixBuf& operator=(const LinePrefixBuf&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    void emit();

    std::ostream& target_;
    std::mutex& lock_;
    std::string prefix_;
    std::string line_;
};

/// An ostream over a LinePrefixBuf.
class LinePrefixStream : public std::ostream {
public:
    LinePrefixStream(std::ostream& target, std::mutex& lock, std::string prefix)
        : std::ostream(nullptr), buf_(target, lock, std::move(prefix)) {
        rdbuf(&buf_);
    }

private:
    LinePrefixBuf buf_;
};

}  // namespace vekta::getparm
