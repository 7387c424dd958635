#pragma once
// Docstrings from the C++ headers' comments: make_docs.py turns them into a
// table at build time (texts by "Class::member" and each class's bases), and
// Documented, a py::class_ for the bound classes, attaches them as operations
// and properties are defined. A text is written once, in the header.

#include <pybind11/pybind11.h>

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vekta::py_bind {

/// The header's text for `member` of the C++ class `cls`, else of its bases
/// (depth first, in declaration order); nullptr when none has one. The text
/// lives as long as the program.
const char* header_doc(std::string_view cls, std::string_view member);

/// The header's text for the class `cls` itself; nullptr when it has none.
const char* header_class_doc(std::string_view cls);

/// Keeps `text` for the life of the program (docstrings made at import).
const char* keep_doc(std::string text);

namespace detail_docs {
inline const char* given_doc(const char* d, const char* text) { return text ? text : d; }
template <class T>
const char* given_doc(const char* d, const T&) {
    return d;
}
}  // namespace detail_docs

/// A class binding whose `def*` calls take the docstring of the C++ member
/// of the same name, looked up on the C++ class of the Python class's name
/// (or `documented_as`) and its bases; the class itself takes its class
/// comment. A docstring the binding passes itself is for what only Python
/// readers need: it follows the header's text. Only the first definition of
/// a name gets the text (pybind11 lists every overload's). Hidden, as
/// pybind11's own types are: it holds Python objects.
template <class... Ts>
class __attribute__((visibility("hidden"))) Documented : public pybind11::class_<Ts...> {
    using Base = pybind11::class_<Ts...>;

public:
    template <class... Extra>
    Documented(pybind11::handle scope, const char* name, const Extra&... extra)
        : Base(scope, name, extra...), cpp_class_(name) {
        document_class();
    }
    /// More definitions on a class bound elsewhere (its class object).
    explicit Documented(pybind11::handle existing)
        : Base(existing, pybind11::object::borrowed_t{}),
          cpp_class_(pybind11::str(existing.attr("__name__")).template cast<std::string>()) {}

    /// The C++ class whose comments document this one, when its name differs.
    Documented& documented_as(std::string cpp_class) {
        cpp_class_ = std::move(cpp_class);
        document_class();
        return *this;
    }

    template <class... A>
    Documented& def(const char* name, A&&... a) {
        if (const char* d = doc_for(name, a...))
            Base::def(name, std::forward<A>(a)..., d);
        else
            Base::def(name, std::forward<A>(a)...);
        return *this;
    }
    /// Constructors (`py::init`) and other unnamed definitions.
    template <class T, class... A>
    requires(!std::is_convertible_v<T, const char*>) Documented& def(T&& t, A&&... a) {
        Base::def(std::forward<T>(t), std::forward<A>(a)...);
        return *this;
    }
    template <class... A>
    Documented& def_static(const char* name, A&&... a) {
        if (const char* d = doc_for(name, a...))
            Base::def_static(name, std::forward<A>(a)..., d);
        else
            Base::def_static(name, std::forward<A>(a)...);
        return *this;
    }
    template <class... A>
    Documented& def_property(const char* name, A&&... a) {
        if (const char* d = doc_for(name, a...))
            Base::def_property(name, std::forward<A>(a)..., d);
        else
            Base::def_property(name, std::forward<A>(a)...);
        return *this;
    }
    template <class... A>
    Documented& def_property_readonly(const char* name, A&&... a) {
        if (const char* d = doc_for(name, a...))
            Base::def_property_readonly(name, std::forward<A>(a)..., d);
        else
            Base::def_property_readonly(name, std::forward<A>(a)...);
        return *this;
    }
    template <class... A>
    Documented& def_readwrite(const char* name, A&&... a) {
        if (const char* d = doc_for(name, a...))
            Base::def_readwrite(name, std::forward<A>(a)..., d);
        else
            Base::def_readwrite(name, std::forward<A>(a)...);
        return *this;
    }
    template <class... A>
    Documented& def_readonly(const char* name, A&&... a) {
        if (const char* d = doc_for(name, a...))
            Base::def_readonly(name, std::forward<A>(a)..., d);
        else
            Base::def_readonly(name, std::forward<A>(a)...);
        return *this;
    }

private:
    std::string cpp_class_;
    std::set<std::string, std::less<>> documented_;

    /// The class's docstring: the header's text, then the binding's own one.
    void document_class() {
        const char* header = header_class_doc(cpp_class_);
        if (!header || documented_.count("") != 0) return;
        documented_.emplace("");
        std::string text = header;
        const pybind11::object own = this->attr("__doc__");
        if (!own.is_none()) text += "\n\n" + own.template cast<std::string>();
        this->attr("__doc__") = text;
    }

    /// The docstring for `name`: the header's text, then the binding's own
    /// one; nullptr to leave the binding's arguments as they are.
    template <class... A>
    const char* doc_for(const char* name, const A&... a) {
        const char* own = nullptr;
        ((own = detail_docs::given_doc(own, a)), ...);
        if (!documented_.emplace(name).second) return nullptr;
        const char* header = header_doc(cpp_class_, name);
        if (!header) return nullptr;
        if (!own) return header;
        return keep_doc(std::string(header) + "\n\n" + own);
    }
};

}  // namespace vekta::py_bind
