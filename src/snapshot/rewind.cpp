#include "snapshot/rewind.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "floppy/disk_image.h"
#include "snapshot/chunks.h"
#include "snapshot/snapshot.h"

namespace {

// The disk in drive A as it was at a state (a snapshot names the disk, it
// does not hold it): its bytes packed with LZO, shared by the states between
// two writes.
struct DiskCopy {
    std::string path;
    size_t rawSize = 0;
    std::vector<uint8_t> packed;
};

struct State {
    std::vector<uint8_t> bytes;
    std::shared_ptr<const DiskCopy> disk;  // null: drive A was empty
};

struct Ring {
    bool enabled = false;
    size_t maxStates = 0;
    size_t memoryBound = 0;
    std::deque<State> states;       // oldest first
    size_t bytes = 0;               // capacity of every state and disk copy held
    int framesSince = 0;            // completed frames since the newest state
    bool atNewest = false;          // the machine is the newest state, as loaded
    std::vector<uint8_t> scratch;   // the save's working buffer, kept between saves
    std::vector<uint8_t> spare;     // a dropped state's storage, for the next one
    std::vector<uint8_t> diskSeen;  // drive A's bytes at the last disk copy
    std::shared_ptr<const DiskCopy> lastDisk;
    std::chrono::steady_clock::time_point lastKept{};
};
Ring ring;

bool LzoReady() {
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

// Drive A's disk for a new state: the last copy while its bytes are
// unchanged, else a new one.
std::shared_ptr<const DiskCopy> DiskNow() {
    if (!machine.driveA.loaded || machine.driveA.data.empty() || !LzoReady()) return nullptr;
    const std::vector<uint8_t>& data = machine.driveA.data;
    if (ring.lastDisk && ring.lastDisk->path == machine.driveA.path && ring.diskSeen == data)
        return ring.lastDisk;
    auto copy = std::make_shared<DiskCopy>();
    copy->path = machine.driveA.path;
    copy->rawSize = data.size();
    copy->packed.resize(data.size() + data.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint packedSize = 0;
    if (lzo1x_1_compress(data.data(), data.size(), copy->packed.data(), &packedSize, work.data()) !=
        LZO_E_OK)
        return nullptr;
    copy->packed.resize(packedSize);
    copy->packed.shrink_to_fit();
    ring.bytes += copy->packed.capacity();
    ring.diskSeen = data;
    ring.lastDisk = copy;
    return copy;
}

void DropOldest() {
    State& s = ring.states.front();
    ring.bytes -= s.bytes.capacity();
    // The copy's last state (the ring's own reference aside) takes its bytes.
    if (s.disk && s.disk.use_count() == (s.disk == ring.lastDisk ? 2 : 1))
        ring.bytes -= s.disk->packed.capacity();
    ring.spare = std::move(s.bytes);
    ring.states.pop_front();
}

void Trim() {
    while (!ring.states.empty() &&
           (ring.states.size() > ring.maxStates || ring.bytes > ring.memoryBound))
        DropOldest();
}

// Drive A's bytes as they were at the state, when the same disk is in it.
void PutDiskBack(const DiskCopy* disk) {
    if (!disk || !machine.driveA.loaded || disk->path != machine.driveA.path ||
        disk->rawSize != machine.driveA.data.size())
        return;
    std::vector<uint8_t> raw(disk->rawSize);
    lzo_uint outSize = raw.size();
    if (lzo1x_decompress_safe(disk->packed.data(), disk->packed.size(), raw.data(), &outSize,
                              nullptr) != LZO_E_OK ||
        outSize != raw.size())
        return;
    if (raw == machine.driveA.data) return;
    machine.driveA.data = std::move(raw);
    machine.driveA.modified = true;  // written back to its file as any write is
}

bool LoadNewest() {
    const State& s = ring.states.back();
    // The same disk stays in the drive (no write-back, no reading it again).
    snapshotLoadOptions.keepsSameDisk = true;
    const bool ok = SnapshotLoadBuffer(s.bytes.data(), s.bytes.size());
    snapshotLoadOptions.keepsSameDisk = false;
    if (ok) PutDiskBack(s.disk.get());
    return ok;
}

}  // namespace

void RewindConfigure(bool enabled, int seconds, size_t memoryBound) {
    ring.enabled = enabled;
    const int frames = std::clamp(seconds, 1, RewindMaxSeconds) * 50;
    ring.maxStates = static_cast<size_t>(frames / RewindFramesPerState);
    ring.memoryBound = memoryBound;
    if (!enabled) {
        RewindClear();
        ring.scratch = std::vector<uint8_t>();
        ring.spare = std::vector<uint8_t>();
    }
    Trim();
}

bool RewindEnabled() { return ring.enabled; }

void RewindClear() {
    ring.states.clear();
    ring.bytes = 0;
    ring.framesSince = 0;
    ring.atNewest = false;
    ring.lastDisk.reset();
    ring.diskSeen = std::vector<uint8_t>();
}

void RewindRecordFrame(bool fastForward) {
    if (!ring.enabled) return;
    ring.atNewest = false;
    if (++ring.framesSince < RewindFramesPerState) return;
    const auto now = std::chrono::steady_clock::now();
    if (fastForward && now - ring.lastKept < RewindFastForwardGap) return;
    ring.framesSince = 0;
    ring.lastKept = now;
    if (!SnapshotSaveBuffer(ring.scratch)) return;
    // Kept at its exact size: the scratch buffer is sized for the worst case.
    State state;
    state.bytes = std::move(ring.spare);
    state.bytes.assign(ring.scratch.begin(), ring.scratch.end());
    if (state.bytes.capacity() > state.bytes.size() + state.bytes.size() / 4)
        state.bytes.shrink_to_fit();
    ring.bytes += state.bytes.capacity();
    state.disk = DiskNow();
    ring.states.push_back(std::move(state));
    Trim();
}

bool RewindStepBack(void (*showPicture)()) {
    if (!ring.enabled) return false;
    // The newest state is the machine itself once stepped to: go one further.
    if (ring.atNewest && ring.states.size() < 2) return false;
    if (ring.states.empty()) return false;
    State dropped;
    size_t droppedBytes = 0;
    if (ring.atNewest) {
        droppedBytes = ring.bytes;
        dropped = std::move(ring.states.back());
        ring.states.pop_back();
        ring.bytes -= dropped.bytes.capacity();
        if (dropped.disk && dropped.disk.use_count() == (dropped.disk == ring.lastDisk ? 2 : 1))
            ring.bytes -= dropped.disk->packed.capacity();
    }
    if (!LoadNewest()) {
        if (!dropped.bytes.empty()) {
            ring.states.push_back(std::move(dropped));
            ring.bytes = droppedBytes;
        }
        return false;
    }
    if (showPicture) {
        showPicture();
        LoadNewest();  // it loaded a moment ago, so it loads again
    }
    ring.atNewest = true;
    ring.framesSince = 0;
    // What the disk now holds is compared with the state's copy from here on.
    ring.lastDisk = ring.states.back().disk;
    ring.diskSeen = machine.driveA.loaded ? machine.driveA.data : std::vector<uint8_t>();
    return true;
}

RewindStats RewindGetStats() {
    RewindStats s{ring.states.size(), ring.bytes, 0,
                  static_cast<int>(ring.states.size()) * RewindFramesPerState};
    for (const State& state : ring.states) s.largest = std::max(s.largest, state.bytes.size());
    return s;
}
