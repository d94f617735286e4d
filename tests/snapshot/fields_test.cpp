// Field lists: every record with a list names each of its fields, and the
// list saves, loads (by version), hashes and compares the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/fields.h"
#include "board/scheduler.h"
#include "bus/memory.h"
#include "chips/blitter.h"
#include "chips/ikbd.h"
#include "chips/mfp.h"
#include "cpu/cpu.h"
#include "floppy/fdc.h"
#include "snapshot/chunk_fields.h"
#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"
#include "sound/dma_sound.h"
#include "sound/sound_mix.h"
#include "sound/ym2149.h"
#include "video/shifter.h"

namespace {

// A record as the chips write them: a field added in version 2, a word of
// another record's in between, a byte array and a nested record.
struct Inner {
    int16_t a;
    uint8_t b;
    template <class V>
    void Fields(V& v) {
        v("a", a);
        v("b", b);
    }
};

struct Sample {
    int32_t first;
    uint8_t bytes[6];
    Inner inner[2];
    bool flag;
    uint32_t later;  // version 2
    int32_t cache;   // no state
    template <class V>
    void Fields(V& v) {
        v("first", first);
        v("bytes", bytes);
        v("inner", inner);
        v("flag", flag);
        v.Since(2);
        v.Outside("other");
        v("later", later);
        v.Skip("cache", cache);
    }
};

// The same with a field its list forgot.
struct Forgotten {
    int32_t first;
    int32_t forgotten;
    template <class V>
    void Fields(V& v) {
        v("first", first);
    }
};

struct Padded {
    int32_t first;
    uint8_t small;
    uint8_t forgotten;
    template <class V>
    void Fields(V& v) {
        v("first", first);
        v("small", small);
    }
};

// Counted by members (so a field added where padding was is found too) and
// by bytes (so a field listed twice or one left out stands out).
template <class T>
void ExpectComplete(const char* name) {
    T record{};
    EXPECT_EQ(UnlistedMembers<T>(), 0u) << name;
    EXPECT_EQ(UnlistedBytes(record), 0u) << name;
}

TEST(FieldLists, EveryRecordNamesAllItsFields) {
    ExpectComplete<Sample>("Sample");
    ExpectComplete<Inner>("Inner");
    ExpectComplete<MfpState>("MfpState");
    ExpectComplete<MfpTimerRecord>("MfpTimerRecord");
    ExpectComplete<FdcState>("FdcState");
    ExpectComplete<BlitterProgress>("BlitterProgress");
    ExpectComplete<SchedulerState>("SchedulerState");
    ExpectComplete<CpuContext>("CpuContext");
    ExpectComplete<ShifterSnapshot>("ShifterSnapshot");
    ExpectComplete<AciaCells>("AciaCells");
    ExpectComplete<IkbdState>("IkbdState");
    ExpectComplete<YmSnapshot>("YmSnapshot");
    ExpectComplete<MemorySnapshot>("MemorySnapshot");
    // Lists that name the members of records inside them, and records with
    // too many array elements to count as initialisers: by bytes only.
    static IkbdSnapshotState keyboard{};
    EXPECT_EQ(UnlistedBytes(keyboard), 0u) << "IkbdSnapshotState";
    static DmaSoundState dmaState{};
    EXPECT_EQ(UnlistedBytes(dmaState), 0u) << "DmaSoundState";
    static SoundMixState mix{};
    EXPECT_EQ(UnlistedBytes(mix), 0u) << "SoundMixState";
    static SavedMachine machine{};
    EXPECT_EQ(UnlistedBytes(machine), 0u) << "SavedMachine";
}

TEST(FieldLists, AFieldTheListDoesNotNameIsFound) {
    EXPECT_EQ(UnlistedMembers<Forgotten>(), 1u);
    Forgotten f{};
    EXPECT_EQ(UnlistedBytes(f), sizeof f.forgotten);
    // A byte in what was padding: the bytes cannot tell, the members can.
    EXPECT_EQ(UnlistedMembers<Padded>(), 1u);
}

// Writes `s` through its list into memory and reads it back as a chunk of
// `version` into `into`.
std::vector<uint8_t> Written(Sample s, int32_t outside) {
    std::vector<uint8_t> bytes(256);
    SnapshotFile f;
    f.file = fmemopen(bytes.data(), bytes.size(), "wb");
    ChunkWriter w(f);
    w.outside = outside;
    s.Fields(w);
    bytes.resize(static_cast<size_t>(std::ftell(f.file)));
    std::fclose(f.file);
    return bytes;
}

int32_t ReadBack(std::vector<uint8_t> bytes, int32_t version, Sample& into) {
    SnapshotFile f;
    f.file = fmemopen(bytes.data(), bytes.size(), "rb");
    f.size = static_cast<long>(bytes.size());
    ChunkReader r(f, version);
    r.outside = -1;
    into.Fields(r);
    EXPECT_FALSE(f.failed);
    EXPECT_EQ(std::ftell(f.file), static_cast<long>(bytes.size())) << "the whole chunk read";
    std::fclose(f.file);
    return r.outside;
}

TEST(FieldLists, ChunksKeepTheListsOrderAndVersions) {
    Sample s{7, {1, 2, 3, 4, 5, 6}, {{-2, 9}, {300, 255}}, true, 0xDEADBEEF, 5};
    const std::vector<uint8_t> bytes = Written(s, 0x44);
    // Scalars as 32-bit words, byte arrays as bytes, the cache left out.
    ASSERT_EQ(bytes.size(), 4u + 6 + 4 * 4 + 4 + 4 + 4);
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[10], 0xFE) << "a negative word";
    EXPECT_EQ(bytes[11], 0xFF);

    Sample back{};
    back.cache = 1;
    EXPECT_EQ(ReadBack(bytes, 2, back), 0x44);
    EXPECT_EQ(FieldDifferences(back, s), std::vector<std::string>{});
    EXPECT_EQ(back.cache, 1) << "a skipped field is never read";

    // Version 1 stops before the version 2 fields, which keep the values the
    // loader set.
    const std::vector<uint8_t> v1(bytes.begin(), bytes.end() - 8);
    Sample old{};
    old.later = 99;
    EXPECT_EQ(ReadBack(v1, 1, old), -1) << "no word of the other record";
    EXPECT_EQ(old.later, 99u);
    EXPECT_EQ(old.inner[1].a, 300);
    EXPECT_TRUE(old.flag);
}

TEST(FieldLists, HashAndDifferencesSeeEveryListedField) {
    Sample a{7, {1, 2, 3, 4, 5, 6}, {{-2, 9}, {300, 255}}, true, 1, 0};
    Sample b = a;
    EXPECT_EQ(FieldHash(a), FieldHash(b));
    b.cache = 3;
    EXPECT_EQ(FieldHash(a), FieldHash(b)) << "no state, no difference";
    b.inner[1].b = 0;
    b.later = 2;
    EXPECT_NE(FieldHash(a), FieldHash(b));
    EXPECT_EQ(FieldDifferences(a, b), (std::vector<std::string>{"b", "later"}));
}

}  // namespace
