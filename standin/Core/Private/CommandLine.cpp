#include "Misc/CommandLine.h"

#include "OsText.h"

#include <mutex>
#include <string>

using namespace StandIn::Os;

namespace
{
	struct FCommandLineState
	{
		std::mutex Mutex;
		std::u16string Current;
		std::u16string Original;
		bool bInitialized = false;
	};

	FCommandLineState& State()
	{
		static FCommandLineState* Instance = new FCommandLineState();
		return *Instance;
	}

	std::u16string Clip(std::u16string_view Text)
	{
		return std::u16string(Text.substr(0, FCommandLine::MaxCommandLineSize - 1));
	}
}

bool FCommandLine::IsInitialized()
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return S.bInitialized;
}

const TCHAR* FCommandLine::Get()
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return Intern(S.Current);
}

const TCHAR* FCommandLine::GetOriginal()
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	return Intern(S.Original);
}

bool FCommandLine::Set(const TCHAR* NewCommandLine)
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Current = Clip(View(NewCommandLine));
	if (!S.bInitialized)
	{
		S.Original = S.Current;
	}
	S.bInitialized = true;
	return true;
}

void FCommandLine::Append(const TCHAR* AppendString)
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Current = Clip(S.Current + std::u16string(View(AppendString)));
}

void FCommandLine::Reset()
{
	FCommandLineState& S = State();
	std::lock_guard<std::mutex> Lock(S.Mutex);
	S.Current.clear();
	S.Original.clear();
	S.bInitialized = false;
}
