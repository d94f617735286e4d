// Input movies: the input read as a movie; an accepted one must write back
// to text that reads the same, and is replayed for 20 frames from the
// starting snapshot beside it (a boot ROM machine), then stopped. Each
// execution starts from the same machine.
#include <cstdlib>
#include <string>

#include "board/reset.h"
#include "board/scheduler.h"
#include "cpu/cpu.h"
#include "fuzz/fuzz_support.h"
#include "host/input.h"
#include "shell/movie.h"
#include "shell/movie_format.h"
#include "snapshot/snapshot.h"

namespace {

std::string baseline;

// Disk images outside the fuzzer's folder are never opened: a fuzzed path
// could name any file of this computer.
bool DisksStayHere(const Movie& m) {
    if (m.disk.find('/') != std::string::npos) return false;
    for (const MovieAction& a : m.actions)
        if (a.verb == MovieVerb::Insert && a.path.find('/') != std::string::npos) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    baseline = fuzz::BootRomBaseline("start.snapshot");
    if (!InputInit()) std::abort();
    InputAcquire();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Movie movie;
    std::string error;
    if (!ParseMovie(text, movie, error)) return 0;
    Movie again;
    if (!ParseMovie(FormatMovie(movie), again, error) || FormatMovie(again) != FormatMovie(movie))
        std::abort();  // what is written must read back the same
    if (!DisksStayHere(movie)) return 0;
    if (!SnapshotLoad(baseline)) std::abort();
    if (MoviePlayStart(fuzz::PutInput("input.tmv", data, size), error)) {
        for (int frame = 0; frame < 20; ++frame) {
            MovieFrameStart();
            uint32_t status = SliceDone;
            if (FrameLoop(&status) == FrameResult::Stopped) MachineReset(true);
        }
    }
    MovieStop(error);
    return 0;
}
