// The benchmarks' own flags, of the form --name=value, taken out of the command line before
// Google Benchmark reads it, and the rest of a main() that takes such flags.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace app_bench {

// Answers the text of --`name`=text and removes it from the command line; `fallback` when
// absent.
inline std::string TakeTextFlag(int& argc, char** argv, const std::string& name,
                                std::string fallback) {
  const std::string prefix = "--" + name + "=";
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument.rfind(prefix, 0) != 0) continue;
    for (int rest = index; rest + 1 < argc; ++rest) argv[rest] = argv[rest + 1];
    --argc;
    return argument.substr(prefix.size());
  }
  return fallback;
}

// Answers the value of --`name`=value and removes it from the command line; `fallback` when
// absent.
inline double TakeFlag(int& argc, char** argv, const std::string& name, double fallback) {
  const std::string text = TakeTextFlag(argc, argv, name, {});
  return text.empty() ? fallback : std::strtod(text.c_str(), nullptr);
}

// Runs the benchmarks that the command line chooses, once the program's own flags are taken out
// of it; answers main()'s exit status, 1 for an argument that Google Benchmark does not know
// either.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace app_bench
