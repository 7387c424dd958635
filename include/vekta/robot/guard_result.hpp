#pragma once
// The result a guard gives back when it refuses an operation, in the shape of
// the operation's own result: the code alone for operations that set
// something ("set" shape), the pair (code, value) for those that read
// something ("get" shape; the value is meaningless, default-constructed).

#include <type_traits>
#include <utility>

namespace vekta {

/// Builds a refusal for an operation whose result is a code ("set" shape).
template <class R>
struct GuardRefusal {
    static_assert(std::is_convertible_v<int, R>, "a guarded operation returns a code or a (code, value) pair");
    static R make(int code) { return static_cast<R>(code); }  ///< The code itself.
};

/// Builds a refusal for an operation whose result is a (code, value) pair ("get" shape).
template <class T>
struct GuardRefusal<std::pair<int, T>> {
    static std::pair<int, T> make(int code) { return {code, T{}}; }  ///< (code, default-constructed value).
};

/// The refusal `code` in the result shape R.
template <class R>
R guard_refusal(int code) {
    return GuardRefusal<R>::make(code);
}

}  // namespace vekta
