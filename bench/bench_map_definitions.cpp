// Battle-map definitions: loading map_definitions/vrl.yaml (read, YAML parse,
// core-schema typing, every rule of the format) beside yaml-cpp's bare parse
// of the same file in the same run. Target: the full load at most 3x the
// bare parse. The two take turns, several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <string>

#include "bench/support/alternation.hpp"
#include "game_server/maps/definition.hpp"

namespace {

const std::string kVrl = std::string(DUSKWARD_MAP_DEFINITIONS_DIR) + "/vrl.yaml";

void BM_LoadMapDefinition(benchmark::State& state) {
  for (auto _ : state) {
    auto def = game_server::maps::load_map_definition(kVrl);
    benchmark::DoNotOptimize(def);
  }
}
BENCHMARK(BM_LoadMapDefinition);

void BM_YamlCppBareParse(benchmark::State& state) {
  for (auto _ : state) {
    YAML::Node node = YAML::LoadFile(kVrl);
    benchmark::DoNotOptimize(node);
  }
}
BENCHMARK(BM_YamlCppBareParse);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(argc, argv, "yaml-cpp's bare parse of the same file (YAML::LoadFile).",
                                 {{"BM_LoadMapDefinition", "BM_YamlCppBareParse", "vrl.yaml, loaded whole against parsed"}});
  return 0;
}
