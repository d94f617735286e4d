// Field lists: each machine record names its fields once, in a member
//
//     template <class V> void Fields(V& v)
//
// that calls v(name, field) for every field in its snapshot chunk's order,
// v.Since(n) before the fields chunk version n added, and v.Skip(name, field)
// for a field that is no machine state (a cache rebuilt from the rest);
// v.Outside(name) marks the place of a word another record owns that the
// chunk has always kept there (the chunk code supplies and takes it). The
// same list saves, loads (with versions), hashes and compares the record and
// proves it complete (FieldLayout). A field is an integer, bool, enum or
// float, an array of them, a record with its own list, or a byte block (bytes
// held elsewhere, such as the RAM: saved packed, hashed as one value).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// A byte block names bytes it does not hold.
struct ByteBlock {
    uint8_t* data = nullptr;
    size_t size = 0;
};

template <class T>
constexpr bool IsFieldScalar =
    std::is_integral_v<T> || std::is_enum_v<T> || std::is_same_v<T, float>;

// A scalar as the word saved and hashed: a float by its bits.
template <class T>
int64_t FieldWord(T value) {
    if constexpr (std::is_same_v<T, float>) return std::bit_cast<int32_t>(value);
    else return static_cast<int64_t>(value);
}

// Visits `field` with a visitor whose Scalar(name, T&) and Bytes(name, uint8_t*,
// size) take the leaves: arrays are walked element by element (byte arrays
// at once), records through their own list.
template <class V, class T>
void VisitField(V& v, const char* name, T& field) {
    if constexpr (IsFieldScalar<T>) {
        v.Scalar(name, field);
    } else if constexpr (std::is_same_v<T, ByteBlock>) {
        v.Block(name, field);
    } else if constexpr (std::is_array_v<T>) {
        using E = std::remove_extent_t<T>;
        if constexpr (std::is_same_v<E, uint8_t>) {
            v.Bytes(name, field, sizeof field);
        } else {
            for (E& e : field) VisitField(v, name, e);
        }
    } else {
        field.Fields(v);
    }
}

// Base of the visitors: the calls a field list makes.
template <class Derived>
struct FieldVisitor {
    template <class T>
    void operator()(const char* name, T& field) {
        VisitField(static_cast<Derived&>(*this), name, field);
    }
    template <class T>
    void Skip(const char*, T&) {}
    void Since(int32_t) {}
    void Outside(const char*) {}
    // A byte block is its bytes unless the visitor says otherwise.
    void Block(const char* name, ByteBlock& block) {
        static_cast<Derived&>(*this).Bytes(name, block.data, block.size);
    }
};

// Where each listed field lies in the record: byte ranges from the record's
// start, skipped fields included. A record whose bytes these ranges do not
// cover (padding aside) has a field its list does not name.
class FieldLayout : public FieldVisitor<FieldLayout> {
public:
    explicit FieldLayout(const void* record) : base(static_cast<const char*>(record)) {}
    template <class T>
    void Scalar(const char*, T& field) {
        Add(&field, sizeof field);
    }
    void Bytes(const char*, uint8_t* data, size_t size) { Add(data, size); }
    void Block(const char*, ByteBlock& block) { Add(&block, sizeof block); }
    template <class T>
    void Skip(const char*, T& field) {
        Add(&field, sizeof field);
    }
    std::vector<std::pair<size_t, size_t>> ranges;  // offset, size

private:
    void Add(const void* p, size_t size) {
        ranges.emplace_back(static_cast<size_t>(static_cast<const char*>(p) - base), size);
    }
    const char* base;
};

// Where each listed field lies, skipped ones left out.
class ListedLayout : public FieldVisitor<ListedLayout> {
public:
    explicit ListedLayout(const void* record) : base(static_cast<const char*>(record)) {}
    template <class T>
    void Scalar(const char*, T& field) {
        Add(&field, sizeof field);
    }
    void Bytes(const char*, uint8_t* data, size_t size) { Add(data, size); }
    std::vector<std::pair<size_t, size_t>> ranges;  // offset, size

private:
    void Add(const void* p, size_t size) {
        ranges.emplace_back(static_cast<size_t>(static_cast<const char*>(p) - base), size);
    }
    const char* base;
};

// Copies the listed fields of `from` into `into`, leaving its skipped ones:
// a loaded copy put in place without touching what the list does not save.
// For records of plain fields (no byte blocks).
template <class T>
void ListedFieldsCopy(T& into, const T& from) {
    ListedLayout layout(&into);
    into.Fields(layout);
    for (const auto& [offset, size] : layout.ranges)
        std::memcpy(reinterpret_cast<char*>(&into) + offset,
                    reinterpret_cast<const char*>(&from) + offset, size);
}

// The bytes no listed field covers that padding cannot explain: 0 for a
// complete list. A gap counts as padding only when it is shorter than the
// alignment the field after it (or the record's end) needs.
template <class T>
size_t UnlistedBytes(T& record) {
    FieldLayout layout(&record);
    record.Fields(layout);
    std::vector<bool> covered(sizeof(T), false);
    for (const auto& [offset, size] : layout.ranges)
        for (size_t i = offset; i < offset + size && i < sizeof(T); ++i) covered[i] = true;
    size_t unlisted = 0, gap = 0;
    for (size_t i = 0; i <= sizeof(T); ++i) {
        if (i < sizeof(T) && !covered[i]) {
            ++gap;
            continue;
        }
        if (gap >= alignof(T)) unlisted += gap;
        gap = 0;
    }
    return unlisted;
}

// How many members a record's list names, each array counted by its
// elements (as aggregate initialisation counts them).
struct FieldCounter {
    template <class T>
    void operator()(const char*, T&) {
        if constexpr (std::is_array_v<T>) count += sizeof(T) / sizeof(std::remove_all_extents_t<T>);
        else ++count;
    }
    template <class T>
    void Skip(const char* name, T& field) {
        (*this)(name, field);
    }
    void Since(int32_t) {}
    void Outside(const char*) {}
    size_t count = 0;
};

// How many initialisers the aggregate T takes: one per member, one per
// element of an array member. Compared with FieldCounter, it finds a member
// that no list names even where it fills what was padding.
struct AnyFieldValue {
    template <class T>
    operator T() const;  // never defined: used in unevaluated checks only
};
template <size_t>
using AnyFieldAt = AnyFieldValue;
template <class T, size_t... I>
constexpr bool TakesInitialisers(std::index_sequence<I...>) {
    return requires { T{AnyFieldAt<I>{}...}; };
}
template <class T, size_t Low = 0, size_t High = 1024>
constexpr size_t AggregateMembers() {
    if constexpr (Low + 1 >= High) {
        return Low;
    } else {
        constexpr size_t Mid = (Low + High) / 2;
        if constexpr (TakesInitialisers<T>(std::make_index_sequence<Mid>{}))
            return AggregateMembers<T, Mid, High>();
        else return AggregateMembers<T, Low, Mid>();
    }
}

// The members of T that its list leaves out (0 for a complete list).
template <class T>
size_t UnlistedMembers() {
    T record{};
    FieldCounter c;
    record.Fields(c);
    return AggregateMembers<T>() - c.count;
}

// The record's listed values, each scalar widened to 64 bits, skipped
// fields left out: one name and value per leaf, for hashes and for naming
// the first field where two records differ.
class FieldValues : public FieldVisitor<FieldValues> {
public:
    template <class T>
    void Scalar(const char* name, T& field) {
        values.emplace_back(name, FieldWord(field));
    }
    void Bytes(const char* name, uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) values.emplace_back(name, data[i]);
    }
    // A block (megabytes of RAM) as one value: the FNV-1a of its bytes.
    void Block(const char* name, ByteBlock& block) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < block.size; ++i) h = (h ^ block.data[i]) * 0x100000001B3ull;
        values.emplace_back(name, static_cast<int64_t>(h ^ block.size));
    }
    std::vector<std::pair<const char*, int64_t>> values;
};

// FNV-1a over listed values.
inline uint64_t FieldValuesHash(const FieldValues& v, uint64_t hash) {
    for (const auto& [name, value] : v.values)
        for (int i = 0; i < 8; ++i)
            hash = (hash ^ static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i))) *
                   0x100000001B3ull;
    return hash;
}

// FNV-1a over the listed values of a record.
template <class T>
uint64_t FieldHash(T& record, uint64_t hash = 0xCBF29CE484222325ull) {
    FieldValues v;
    record.Fields(v);
    return FieldValuesHash(v, hash);
}

// One hash per field of a record's list, by name: which part of a large
// record (the whole machine) differs.
struct FieldPartHashes : FieldVisitor<FieldPartHashes> {
    template <class T>
    void operator()(const char* name, T& field) {
        FieldValues v;
        VisitField(v, name, field);
        parts.emplace_back(name, FieldValuesHash(v, 0xCBF29CE484222325ull));
    }
    std::vector<std::pair<std::string, uint64_t>> parts;
};

// The names of the listed fields whose values differ (each once).
template <class T>
std::vector<std::string> FieldDifferences(T& a, T& b) {
    FieldValues x, y;
    a.Fields(x);
    b.Fields(y);
    std::vector<std::string> names;
    for (size_t i = 0; i < x.values.size() && i < y.values.size(); ++i)
        if (x.values[i].second != y.values[i].second &&
            (names.empty() || names.back() != x.values[i].first))
            names.emplace_back(x.values[i].first);
    return names;
}
