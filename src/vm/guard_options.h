#pragma once
// What the caller of a run decides: where its lines and evidence go, what
// its builtins may change, and the bounds it runs within. A header of its
// own, so the machine's parts (meters, recorder) read it without the whole
// guard.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "evidence/clock.h"
#include "evidence/journal.h"
#include "vm/guard_memory.h"
#include "values/builtin_policy.h"

namespace qorv::vm {

// One printed line, without its line break.
using OutputSink = std::function<void(std::string_view line)>;

struct GuardOptions {
  OutputSink out;                                 // empty: standard output
  evidence::Clock clock = evidence::system_now;   // evidence timestamps and Now
  std::filesystem::path fs_root;                  // relative fs paths; empty: working directory
  BuiltinPolicy builtins;                         // what builtins and the fs module may change
  // Set (to the signal's number) when the run must stop: polled before every
  // backward jump, call and action, so no action starts after it is set.
  const std::atomic<int>* interrupt = nullptr;
  // Where each piece of evidence is written as it is made, before the act it
  // records (see evidence/journal.h); none: kept in memory only. A piece
  // the journal cannot take ends the run before its act.
  evidence::Journal* journal = nullptr;
  // The record this run's chain goes on from (its links so far and the last
  // one's hash): one record across the runs of a road (the shell's inputs).
  std::uint64_t chain_from = 0;
  evidence::Digest chain_head{};
  // For a caller that only reads the output of execute_module: the guard
  // hands its evidence, action log and printed lines over instead of copying
  // them and builds no evidence pack (its records would be a third copy of
  // every piece of evidence). The guard is spent afterwards.
  bool hand_over = false;
  // The bounds of the run (meters.h).
  struct Bounds {
    // Instructions a run may take; empty: unbounded. Counted from the code a
    // run passes over: a function's length when it is entered and a loop's
    // length at each backward jump, so an exhausted budget ends every run,
    // however it loops or recurses, without a count per instruction.
    // Builtins charge it too, by their work (vm/stdlib.h): one unit is about
    // 50 ns of CPU, so a budget of N bounds a run to about N x 50 ns (measured
    // on this 8-core machine under load: 2 to 55 ns a unit for the heavy call
    // of each builtin family, a few ns for plain instructions).
    std::optional<std::uint64_t> instruction_budget;
    // Bytes the run's values may hold at once; 0: no bound. Past it the run
    // ends with "memory limit of N MiB exceeded", which no `try` catches.
    std::size_t memory_limit = 0;
    // Shared by every run of a server (its ceiling): an allocation it cannot
    // take ends the run with the same memory error. None: the run's own bound only.
    MemoryPool* memory_pool = nullptr;
    // Wall time from the guard's construction; 0: no bound. Past it the run
    // ends at its next step with "time limit of N s exceeded", uncatchable.
    std::chrono::milliseconds time_limit{0};
    // Bytes of printed lines, evidence and actions the run may record (a
    // reply's worth, with room for its framing); 0: no bound. Past it the run
    // ends at its next step with "output limit of N bytes exceeded".
    std::size_t output_limit = 0;
  };
  Bounds bounds;
  // Past this much wall time the run's thread lowers its own scheduling
  // priority, so a long run of someone's code gives way to short ones
  // beside it on the same machine; 0: never. The caller restores it.
  std::chrono::milliseconds yield_after{0};
  // Standard output is fully buffered by the caller (a pipe, a file, a
  // terminal): the guard flushes it at the end of each slice of its budget
  // (a few ms of work) and before anything that may wait on the world (a
  // builtin reaching outside, an act outside the process), so a run shows
  // its lines as it goes, none withheld while it waits, without a write(2)
  // per line. Every line's record is in the journal before it.
  bool flush_each_slice = false;
  // false: run each function's IR instruction by instruction, without the
  // superinstructions of vm/quicken.h. Same output, errors, evidence and
  // budget either way; the differential tests hold the two to that.
  bool superinstructions = true;
};

}  // namespace qorv::vm
