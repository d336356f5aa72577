/*
 * Drives a Google Benchmark program and turns its runs into side-by-side figures.
 * run_alternating() passes the flags on, lets a Collector file the single runs by case name while
 * the console report goes out, then hands that map to the two printers and finally to the caller.
 * The map is the only state they share, and its vectors stay in the order the runs were reported,
 * because ratios pair run i with run i. Spread does the statistics and the formatting for both
 * printers.
 */
#include "bench/support/alternation.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace bench_support {
namespace {

// The format must hold exactly one conversion for a double. Text over 63 characters is cut off,
// not written past the buffer.
std::string formatted(const char* format, double value) {
  char out[64];
  std::snprintf(out, sizeof out, format, value);
  return out;
}

// The unit a time of `ns` nanoseconds reads best in, and its size in nanoseconds.
std::pair<const char*, double> time_unit_for(double ns) {
  // The largest unit that leaves the number at 1 or more wins: 1500 gives us with size 1e3, so it
  // reads 1.5. Zero and times under a nanosecond stay in ns.
  if (ns >= 1e9) return {"s", 1e9};
  if (ns >= 1e6) return {"ms", 1e6};
  if (ns >= 1e3) return {"us", 1e3};
  return {"ns", 1.0};
}

// The case's name as the comparisons give it: the function, then its arguments.
std::string case_name(const benchmark::BenchmarkReporter::Run& run) {
  const auto& name = run.run_name;
  // The other parts of the run name, such as a case's own repetition count, are left out, so
  // BM_Ours_FindPath with argument 0 is filed as "BM_Ours_FindPath/0" whatever its settings. Cases
  // that differ only in such settings would share one entry.
  return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

// The console's report, and every single run (not the aggregates) kept by case.
class Collector final : public benchmark::ConsoleReporter {
 public:
  // Coloured as Google Benchmark's own report is: only on a terminal.
  Collector() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  RunsByCase runs;

  void ReportRuns(const std::vector<Run>& reported) override {
    for (const auto& run : reported) {
      // With repetitions the library also reports means, medians and deviations as runs; counted
      // here, they would distort the spread.
      if (run.run_type != Run::RT_Iteration) continue;
      // The entry is made before the error check, so a case that failed every time is in the map
      // with empty figures. Readers must test cpu_ns as well as the name.
      Runs& of_case = runs[case_name(run)];
      if (run.error_occurred) {
        of_case.errors.push_back(run.error_message);
        continue;
      }
      if (run.iterations == 0) continue;
      // The multiplier is the number of units in a second, so 2.5 ms becomes 2.5 * 1e9 / 1e3 =
      // 2.5e6 ns. Cases that report in different units become comparable this way.
      const double per_second = benchmark::GetTimeUnitMultiplier(run.time_unit);
      of_case.cpu_ns.push_back(run.GetAdjustedCPUTime() * 1e9 / per_second);
      of_case.real_ns.push_back(run.GetAdjustedRealTime() * 1e9 / per_second);
      for (const auto& [counter, value] : run.counters) of_case.counters[counter].push_back(value.value);
    }
    ConsoleReporter::ReportRuns(reported);
  }
};

bool names_repetitions(char** begin, char** end) {
  return std::any_of(begin, end, [](const char* a) {
    return std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  });
}

void print_comparisons(const RunsByCase& runs, const std::vector<Comparison>& comparisons) {
  bool first = true;
  for (const auto& c : comparisons) {
    const auto ours = runs.find(c.ours);
    const auto anchor = runs.find(c.anchor);
    // Filtered out, or failed in every run.
    if (ours == runs.end() || anchor == runs.end() || ours->second.cpu_ns.empty() || anchor->second.cpu_ns.empty())
      continue;
    if (first) {
      std::printf("\n%-44s %-28s %-44s %-28s %s\n", "ours", "median [range]", "anchor", "median [range]",
                  "ours / anchor [range]");
      first = false;
    }
    const auto& x = c.real_time ? ours->second.real_ns : ours->second.cpu_ns;
    const auto& y = c.real_time ? anchor->second.real_ns : anchor->second.cpu_ns;
    const Spread a = Spread::of(x);
    const Spread b = Spread::of(y);
    // Run i of ours against run i of the anchor.
    std::vector<double> ratios;
    // Pairing stops at the shorter list, and a zero anchor time is skipped to avoid dividing by
    // it. Ours 10, 12, 11 against 20, 20, 22 gives ratios 0.5, 0.6, 0.5: the line shows 11 / 20 =
    // 0.55 with the range 0.5-0.6.
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
      if (y[i] > 0) ratios.push_back(x[i] / y[i]);
    // Only the ends of this spread are printed; the main figure is the ratio of the two medians.
    const Spread r = Spread::of(ratios);
    std::printf("%-44s %-28s %-44s %-28s %.3g [%.3g-%.3g]\n", c.ours.c_str(), a.time_text().c_str(),
                c.anchor.c_str(), b.time_text().c_str(), b.median > 0 ? a.median / b.median : 0.0, r.low,
                r.high);
    if (!c.what.empty() || c.real_time)
      std::printf("  (%s%s)\n", c.what.c_str(), c.real_time ? "; wall time" : "");
  }
}

void print_others(const RunsByCase& runs, const std::vector<Comparison>& comparisons) {
  std::set<std::string> compared;
  // Both names of a comparison go in, whether or not its line was printed.
  for (const auto& c : comparisons) compared.insert({c.ours, c.anchor});
  bool first = true;
  for (const auto& [name, of_case] : runs) {
    // A case run once (a whole workload) has its own line above.
    if (compared.contains(name) || of_case.cpu_ns.size() < 2) continue;
    if (first) std::printf("\nOther cases, CPU time per iteration, median [range]:\n");
    first = false;
    std::printf("  %-52s %s (%zu runs)\n", name.c_str(), Spread::of(of_case.cpu_ns).time_text().c_str(),
                of_case.cpu_ns.size());
  }
}

}  // namespace

// Takes its values by copy because it sorts them; sorting the caller's vector would break the
// pairing by run in print_comparisons().
Spread Spread::of(std::vector<double> values) {
  Spread s;
  // Nothing to summarise gives zeros and runs = 0; front() and back() need at least one value.
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.runs = values.size();
  s.low = values.front();
  s.high = values.back();
  const std::size_t mid = values.size() / 2;
  // Five values give the third; 1, 2, 3, 10 give (2 + 3) / 2 = 2.5.
  s.median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  return s;
}

std::string Spread::text(const char* number_format) const {
  return formatted(number_format, median) + " [" + formatted(number_format, low) + "-" +
         formatted(number_format, high) + "]";
}

std::string Spread::time_text() const {
  // The median alone picks the unit and the decimals, so all three numbers share one scale: a
  // median of 1200 ns with a low of 950 prints as "1.20 us [0.95-...".
  const auto [unit, size] = time_unit_for(median);
  const char* format = median / size >= 100 ? "%.0f" : median / size >= 10 ? "%.1f" : "%.2f";
  return formatted(format, median / size) + " " + unit + " [" + formatted(format, low / size) + "-" +
         formatted(format, high / size) + "]";
}

// Rounds 0 to 3 go ours, anchor, anchor, ours. The positions add up to 0 + 3 = 1 + 2, so a steady
// drift cancels over any whole number of such fours.
bool ours_turn(int round) { return round % 4 == 0 || round % 4 == 3; }

RunsByCase run_alternating(int argc, char** argv, const std::string& anchor_note,
                           const std::vector<Comparison>& comparisons) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(kRepetitions);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // Decided from the caller's arguments before Initialize() takes out the flags it knows. A
  // repetition count on the command line turns off both additions, the interleaving too.
  const bool ours_to_choose = !names_repetitions(argv, argv + argc);
  if (ours_to_choose) {
    // The vector holds bare pointers into these two strings, which therefore have to live until
    // Initialize() has parsed them.
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nAnchor: %s\n", anchor_note.c_str());
  if (ours_to_choose) {
    std::printf(
        "Each case ran %d times (unless it sets its own count), the runs of every case interleaved in random order in this process; CPU "
        "time per iteration, median [range] over the runs.\n",
        kRepetitions);
  } else {
    std::printf("CPU time per iteration, median [range] over the runs the command line asked for.\n");
  }
  print_comparisons(reporter.runs, comparisons);
  print_others(reporter.runs, comparisons);
  // The map is a member of a local, so a plain return would copy it. It may be moved out only now
  // that both printers are done with it.
  return std::move(reporter.runs);
}

}  // namespace bench_support
