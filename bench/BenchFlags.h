// The benchmarks' own flags, of the form --name=value, taken out of the command line before
// Google Benchmark reads it.
#pragma once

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

}  // namespace app_bench
