// A console reporter that also keeps, per benchmark run name, the best items-per-second of its repetitions:
// other work on the machine only ever slows a run down, so the fastest is the one to compare.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class FBestRateReporter : public benchmark::ConsoleReporter
{
public:
	std::map<std::string, double> BestItemsPerSecond;

	void ReportRuns(const std::vector<Run>& Runs) override
	{
		ConsoleReporter::ReportRuns(Runs);
		for (const Run& RunResult : Runs)
		{
			const auto Items = RunResult.counters.find("items_per_second");
			if (Items != RunResult.counters.end() && RunResult.run_type == Run::RT_Iteration)
			{
				double& Best = BestItemsPerSecond[RunResult.run_name.str()];
				Best = std::max(Best, Items->second.value);
			}
		}
	}
};

// Runs the benchmarks the command line selects through Reporter; false when the command line has arguments
// the library does not know.
inline bool RunBenchmarksWith(int& Argc, char** Argv, FBestRateReporter& Reporter)
{
	benchmark::Initialize(&Argc, Argv);
	if (benchmark::ReportUnrecognizedArguments(Argc, Argv))
	{
		return false;
	}
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	benchmark::Shutdown();
	return true;
}
