#pragma once
// Operations whose keyword arguments are the fields of an options struct.
// One table per struct names, in order, the fields that are Python
// parameters (their defaults are the struct's own) and the fields read from
// the remaining keywords (the named options); def_with_options declares the
// parameters from it and fills the struct from it, so no binding copies
// fields one by one. Keywords outside the accepted list raise TypeError.

#include "bindings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vekta::py_bind::options {

/// A parameter or keyword name as a template argument.
template <std::size_t N>
struct Name {
    char text[N]{};
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <class S, class T>
T field_type(T S::*);
template <class S, class T>
S owner_type(T S::*);
template <auto M>
using field_t = decltype(field_type(M));
template <auto M>
using owner_t = decltype(owner_type(M));

/// A struct default as the Python default: None for an absent optional,
/// integral numbers as int (so the signature shows 0, not 0.0).
template <class T>
py::object python_default(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return py::bool_(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (std::trunc(v) == v && std::abs(v) < 1e15) return py::int_(static_cast<long long>(v));
        return py::float_(v);
    } else if constexpr (requires { v.has_value(); }) {
        return v ? python_default(*v) : py::object(py::none());
    } else {
        return py::cast(v);
    }
}

/// The field `Member` as the Python parameter `N`, of the field's own type.
template <Name N, auto Member>
struct Field {
    using type = field_t<Member>;
    static constexpr const char* name = N.text;
    static void assign(owner_t<Member>& o, type v) { o.*Member = std::move(v); }
    static py::object default_value() { return python_default(owner_t<Member>{}.*Member); }
};

/// The field `Member` as the Python parameter `N`, taken as `Conv::type` and
/// stored as `Conv::convert` makes it (default `Conv::default_value()`).
template <Name N, auto Member, class Conv>
struct Converted {
    using type = typename Conv::type;
    static constexpr const char* name = N.text;
    static void assign(owner_t<Member>& o, const type& v) { o.*Member = Conv::convert(v); }
    static py::object default_value() { return Conv::default_value(); }
};

/// Any Python object as an optional field: None is absent, anything else
/// is cast to T (the parameter shows as `object = None`).
template <class T>
struct OptionalFromObject {
    using type = py::object;
    static py::object default_value() { return py::none(); }
    static std::optional<T> convert(const py::object& v) {
        if (v.is_none()) return std::nullopt;
        return v.cast<T>();
    }
};

/// The field `Member` from the keyword `N` when it is given: flags are true
/// for a true value (None is false); optionals are absent for None.
template <Name N, auto Member>
struct Keyword {
    static constexpr const char* name = N.text;
    static void read(owner_t<Member>& o, const py::kwargs& kw) {
        if (!kw.contains(name)) return;
        const py::object v = kw[name];
        using T = field_t<Member>;
        if constexpr (std::is_same_v<T, bool>) {
            o.*Member = !v.is_none() && py::bool_(v);
        } else if constexpr (requires { typename T::value_type; }) {
            o.*Member = v.is_none() ? T{} : T{v.cast<typename T::value_type>()};
        } else {
            o.*Member = v.cast<T>();
        }
    }
};

/// Arguments of the operation that precede its options (poses, speeds).
template <class T, Name N>
struct Lead {
    using type = T;
    static constexpr const char* name = N.text;
};

template <class... L>
struct Leads {};
template <class... P>
struct Params {};
template <class... K>
struct Keywords {};

/// A default that differs from the struct's for one binding (by parameter name).
struct __attribute__((visibility("hidden"))) DefaultOverride {
    std::string_view name;
    py::object value;
};

/// The named options accepted by a call: those it reads, and those it takes without effect.
using Accepted = std::span<const char* const>;

template <class P>
py::arg_v param_arg(std::initializer_list<DefaultOverride> overrides) {
    for (const auto& o : overrides)
        if (o.name == P::name) return py::arg(P::name) = o.value;
    return py::arg(P::name) = P::default_value();
}

/// Defines `name` on `cls`: self, the leading arguments, one parameter per
/// Params entry, and (when `accepted` is not empty) the named options as
/// keywords. `call(self, leads..., options)` runs without the interpreter lock.
template <class S, class Cls, class Call, class... L, class... P, class... K>
void def_with_options(Cls& cls, const char* name, Leads<L...>, Params<P...>, Keywords<K...>, Accepted accepted,
                      Call call, std::initializer_list<DefaultOverride> overrides = {}) {
    if constexpr (sizeof...(K) == 0) {
        // No named options: no **kwargs either, so Python itself refuses unknown keywords.
        (void)accepted;
        cls.def(
            name,
            [call](Vekta& self, typename L::type... leads, typename P::type... values) {
                S o{};
                (P::assign(o, std::move(values)), ...);
                return nogil([&] { return call(self, leads..., o); });
            },
            py::arg(L::name)..., param_arg<P>(overrides)...);
    } else {
        cls.def(
            name,
            [call, name, accepted](Vekta& self, typename L::type... leads, typename P::type... values,
                                   const py::kwargs& kw) {
                if (!kw.empty())
                    reject_unknown_kwargs(py::cast(&self, py::return_value_policy::reference), name, kw, accepted);
                S o{};
                (P::assign(o, std::move(values)), ...);
                (K::read(o, kw), ...);
                return nogil([&] { return call(self, leads..., o); });
            },
            py::arg(L::name)..., param_arg<P>(overrides)...);
    }
}

}  // namespace vekta::py_bind::options
