// How a benchmark sets ours beside its anchor: the two take turns in one
// process, several runs each, and every figure is printed as the median of
// the runs with their range beside it. A busy stretch of a shared machine
// then falls on both sides alike and shows in the range, instead of deciding
// one side's single figure (one pass each spread the octree's 1-unit query
// over 105-179 ns in three runs).
//
// Two shapes of the same rule:
// - run_alternating() is the main() of a benchmark program whose cases are
//   Google Benchmark loops: every case runs kRepetitions times, the runs of
//   all cases interleaved in random order (Google Benchmark's random
//   interleaving), and a summary prints each comparison the program names.
// - ours_turn() and Spread serve a case that is a whole workload run a few
//   times inside one benchmark (the transport's): the runs take turns ours,
//   anchor, anchor, ours, ..., and the case reports the Spread of its runs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// Runs per case unless the command line says otherwise: enough for a
// median that one busy stretch of a shared machine does not decide.
inline constexpr int kRepetitions = 5;

// The median and range of one figure over runs.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
  std::size_t runs = 0;

  static Spread of(std::vector<double> values);
  // "12.3 [11.9-13.0]": each number printed with `number_format` (printf).
  std::string text(const char* number_format = "%.2f") const;
  // The same in the unit that suits a time given in nanoseconds ("12.3 us [11.9-13.0]").
  std::string time_text() const;
};

// Whether run `round` (from 0) of a case is ours when ours and the anchor
// take turns ours, anchor, anchor, ours, ours, anchor, ...: each side runs
// first as often as second, so a machine that speeds up or slows down over
// the case weighs on both alike.
bool ours_turn(int round);

// One comparison the summary of run_alternating() prints: a case of ours and
// its anchor, by the names Google Benchmark reports ("BM_Ours_FindPath/0"),
// what the pair measures, in a few words, and whether they are compared by
// wall time (a download, where waiting is the cost) instead of CPU time.
struct Comparison {
  std::string ours;
  std::string anchor;
  std::string what;
  bool real_time = false;
};

// Every run of one case: its CPU and wall time per iteration in nanoseconds,
// and each of its counters, in the order the runs came; the messages of runs
// that failed (they give no figures).
struct Runs {
  std::vector<double> cpu_ns;
  std::vector<double> real_ns;
  std::map<std::string, std::vector<double>> counters;
  std::vector<std::string> errors;
};
using RunsByCase = std::map<std::string, Runs>;

// Google Benchmark's main() for a program of ours beside an anchor. Every
// registered case runs kRepetitions times (unless --benchmark_repetitions is
// given; a case that sets its own Repetitions keeps them), the runs of all
// cases interleaved in random order, and each run is reported as it ends.
// Then it prints `anchor_note` (what the anchor does, one line), each
// comparison (ours and the anchor, CPU (or wall) time per iteration, median [range],
// and ours over the anchor: the ratio of the medians, [range of the ratios
// of run i of ours to run i of the anchor]), and every other case's median
// [range]. Returns every case's runs for a program that prints more.
RunsByCase run_alternating(int argc, char** argv, const std::string& anchor_note,
                           const std::vector<Comparison>& comparisons);

}  // namespace bench_support
