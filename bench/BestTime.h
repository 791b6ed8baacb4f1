// The fastest of several timings of one piece of work: other load on the machine only ever slows a run
// down, so the fastest is the one to compare.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// The fastest of Runs timings of Work, in milliseconds.
inline double BestMs(int Runs, const std::function<void()>& Work)
{
	double Best = 1e300;
	for (int Run = 0; Run < Runs; ++Run)
	{
		const auto Start = std::chrono::steady_clock::now();
		Work();
		Best = std::min(Best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
	}
	return Best;
}
