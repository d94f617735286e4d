#include "snapshot/rewind.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "snapshot/snapshot.h"

namespace {

struct Ring {
    bool enabled = false;
    size_t maxStates = 0;
    size_t memoryBound = 0;
    std::deque<std::vector<uint8_t>> states;  // oldest first
    size_t bytes = 0;                         // capacity of every state held
    int framesSince = 0;                      // completed frames since the newest state
    bool atNewest = false;                    // the machine is the newest state, as loaded
    std::vector<uint8_t> scratch;             // the save's working buffer, kept between saves
    std::vector<uint8_t> spare;               // a dropped state's storage, for the next one
    std::chrono::steady_clock::time_point lastKept{};
};
Ring ring;

void DropOldest() {
    ring.bytes -= ring.states.front().capacity();
    ring.spare = std::move(ring.states.front());
    ring.states.pop_front();
}

void Trim() {
    while (!ring.states.empty() &&
           (ring.states.size() > ring.maxStates || ring.bytes > ring.memoryBound))
        DropOldest();
}

bool LoadNewest() {
    const std::vector<uint8_t>& s = ring.states.back();
    return SnapshotLoadBuffer(s.data(), s.size());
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
    std::vector<uint8_t> state = std::move(ring.spare);
    state.assign(ring.scratch.begin(), ring.scratch.end());
    if (state.capacity() > state.size() + state.size() / 4) state.shrink_to_fit();
    ring.bytes += state.capacity();
    ring.states.push_back(std::move(state));
    Trim();
}

bool RewindStepBack(void (*showPicture)()) {
    if (!ring.enabled) return false;
    // The newest state is the machine itself once stepped to: go one further.
    if (ring.atNewest && ring.states.size() < 2) return false;
    if (ring.states.empty()) return false;
    std::vector<uint8_t> dropped;
    if (ring.atNewest) {
        ring.bytes -= ring.states.back().capacity();
        dropped = std::move(ring.states.back());
        ring.states.pop_back();
    }
    if (!LoadNewest()) {
        if (!dropped.empty()) {
            ring.bytes += dropped.capacity();
            ring.states.push_back(std::move(dropped));
        }
        return false;
    }
    if (showPicture) {
        showPicture();
        LoadNewest();  // it loaded a moment ago, so it loads again
    }
    ring.atNewest = true;
    ring.framesSince = 0;
    return true;
}

RewindStats RewindGetStats() {
    RewindStats s{ring.states.size(), ring.bytes, 0,
                  static_cast<int>(ring.states.size()) * RewindFramesPerState};
    for (const std::vector<uint8_t>& state : ring.states)
        s.largest = std::max(s.largest, state.size());
    return s;
}
