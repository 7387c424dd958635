// The docstring table written by make_docs.py from the headers, and its lookup.

#include "header_docs.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace vekta::py_bind {

namespace {

// Looks up docstrings in a generated table and stores those composed at run time. A member lookup
// tries the class itself, then walks the inheritance edges recursively until a text turns up; a
// class lookup uses the bare class name as key and ignores bases. Both return pointers into the
// table, or null when nothing matches. Joined texts go through a store that is only added to, so
// their pointers stay valid too.
struct HeaderDoc {
    std::string_view key;  // "Class::member"
    const char* text;
};
struct ClassBase {
    std::string_view derived;
    std::string_view base;
};

#include "vekta_header_docs.inc"

const char* find(std::string_view cls, std::string_view member) {
    std::string key;
    key.reserve(cls.size() + 2 + member.size());
    key.append(cls).append("::").append(member);
    // The binary search needs the table sorted by key in byte order; an unsorted row could be
    // missed without any error.
    const auto it = std::lower_bound(kHeaderDocs.begin(), kHeaderDocs.end(), key,
                                     [](const HeaderDoc& d, const std::string& k) { return d.key < k; });
    // lower_bound gives the first key not less than the wanted one, which may be a different key,
    // hence the equality test.
    return it != kHeaderDocs.end() && it->key == key ? it->text : nullptr;
}

// The list of visited classes is shared by the whole recursion, so a base reached by two paths is
// searched once.
const char* find_in_bases(std::string_view cls, std::string_view member, std::vector<std::string_view>& seen) {
    if (std::find(seen.begin(), seen.end(), cls) != seen.end()) return nullptr;  // a virtual base met again
    seen.push_back(cls);
    // A class's own text wins over any inherited one.
    if (const char* text = find(cls, member)) return text;
    for (const auto& edge : kClassBases)  // grouped by class, bases in declaration order
        if (edge.derived == cls)
            if (const char* text = find_in_bases(edge.base, member, seen)) return text;
    return nullptr;
}

}  // namespace

const char* header_doc(std::string_view cls, std::string_view member) {
    std::vector<std::string_view> seen;
    return find_in_bases(cls, member, seen);
}

const char* header_class_doc(std::string_view cls) {
    // With keys "A" and "A::f", searching for "A" stops at the class row, as a prefix sorts first.
    const auto it = std::lower_bound(kHeaderDocs.begin(), kHeaderDocs.end(), cls,
                                     [](const HeaderDoc& d, std::string_view k) { return d.key < k; });
    return it != kHeaderDocs.end() && it->key == cls ? it->text : nullptr;
}

const char* keep_doc(std::string text) {
    static std::mutex mutex;
    static std::deque<std::string> kept;  // a deque never moves its strings
    // Guards the append, since callers may arrive on several threads.
    const std::lock_guard lock(mutex);
    return kept.emplace_back(std::move(text)).c_str();
}

}  // namespace vekta::py_bind
