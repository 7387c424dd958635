#pragma once
// A subscriber handle with identity. Copies share the identity of the
// original; two handles made separately from the same lambda are different
// subscribers. Bindings to other languages pass the identity of their own
// callable object (e.g. the address of a Python object) as the key, so the
// same foreign callable registered twice is recognised.

#include "vekta/robot/event_payload.hpp"

#include <functional>
#include <memory>
#include <type_traits>

namespace vekta {

/// A subscriber of the session's events: a function of the payload plus an
/// identity that registering and releasing compare. Copies share the
/// identity; two handles made separately from the same lambda are different
/// subscribers. Handles may be copied and called from several threads; with
/// a worker pool the function itself must allow concurrent calls.
class Callback {
public:
    /// The subscriber's function; it receives the event's payload.
    using Function = std::function<void(const EventPayload&)>;

    /// An empty handle: not callable.
    Callback() = default;
    /// A new subscriber with an identity of its own. Implicit on purpose, so
    /// a function can be passed where a Callback is taken.
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, const EventPayload&> &&
                                                !std::is_same_v<std::decay_t<F>, Callback>>>
    Callback(F&& f)  // NOLINT(google-explicit-constructor,hicpp-explicit-conversions)
        : fn_(make(Function(std::forward<F>(f)))), key_(fn_.get()) {}
    /// A subscriber whose identity is `key` (null keys fall back to a fresh identity).
    Callback(Function f, const void* key) : fn_(make(std::move(f))), key_(key ? key : fn_.get()) {}

    /// True when the handle holds a function.
    bool callable() const { return fn_ && *fn_; }
    explicit operator bool() const { return callable(); }  ///< Same as callable().
    /// Runs the function; std::bad_function_call when the handle is empty.
    void operator()(const EventPayload& payload) const {
        if (!fn_) throw std::bad_function_call();
        (*fn_)(payload);
    }
    const void* key() const { return key_; }  ///< The identity (null for an empty handle made without a key).
    /// Identity, not function equality.
    bool operator==(const Callback& other) const { return key_ == other.key_; }

private:
    static std::shared_ptr<const Function> make(Function f) {
        if (!f) return nullptr;
        return std::make_shared<const Function>(std::move(f));
    }
    std::shared_ptr<const Function> fn_;
    const void* key_ = nullptr;
};

}  // namespace vekta
