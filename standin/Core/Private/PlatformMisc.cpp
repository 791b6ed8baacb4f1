#include "HAL/PlatformMisc.h"
#include "GenericPlatform/GenericPlatformMisc.h"

#include "CoreGlobals.h"
#include "OsText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace StandIn::Os;

namespace
{
	// setenv and getenv race with each other; our own callers at least go through one lock.
	std::mutex& EnvironmentMutex()
	{
		static std::mutex Mutex;
		return Mutex;
	}
}

FString FPlatformMisc::GetEnvironmentVariable(const TCHAR* VariableName)
{
	const std::string Name = ToNative(VariableName);
	if (Name.empty())
	{
		return FString();
	}
	std::lock_guard<std::mutex> Lock(EnvironmentMutex());
	const char* Value = std::getenv(Name.c_str());
	return Value ? FromNative(Value) : FString();
}

void FPlatformMisc::SetEnvironmentVar(const TCHAR* VariableName, const TCHAR* Value)
{
	const std::string Name = ToNative(VariableName);
	if (Name.empty() || Name.find('=') != std::string::npos)
	{
		return;
	}
	std::lock_guard<std::mutex> Lock(EnvironmentMutex());
	if (!Value || !*Value)
	{
		unsetenv(Name.c_str());
	}
	else
	{
		setenv(Name.c_str(), ToNative(Value).c_str(), 1);
	}
}

int32 FPlatformMisc::NumberOfCores()
{
	const long Count = sysconf(_SC_NPROCESSORS_ONLN);
	return Count > 0 ? static_cast<int32>(Count) : 1;
}

int32 FPlatformMisc::NumberOfCoresIncludingHyperthreads()
{
	return NumberOfCores();
}

int32 FPlatformMisc::NumberOfWorkerThreadsToSpawn()
{
	const int32 Cores = NumberOfCores();
	return Cores > 2 ? Cores - 2 : 1;
}

void FPlatformMisc::RequestExit(bool Force, const TCHAR* CallSite)
{
	if (Force)
	{
		std::fflush(nullptr);
		_exit(0);
	}
	RequestEngineExit(CallSite ? CallSite : TEXT("FPlatformMisc::RequestExit"));
}

void FPlatformMisc::LowLevelOutputDebugString(const TCHAR* Message)
{
	const std::string Text = ToNative(Message);
	std::fwrite(Text.data(), 1, Text.size(), stderr);
	std::fflush(stderr);
}

uint32 FPlatformMisc::GetLastError()
{
	return static_cast<uint32>(errno);
}

void FPlatformMisc::SetLastError(uint32 ErrorCode)
{
	errno = static_cast<int>(ErrorCode);
}

const TCHAR* FPlatformMisc::GetSystemErrorMessage(TCHAR* OutBuffer, int32 BufferCount, int32 Error)
{
	if (!OutBuffer || BufferCount <= 0)
	{
		return OutBuffer;
	}
	const int Code = Error == 0 ? errno : Error;
	char Text[256] = {};
	const char* Message = strerror_r(Code, Text, sizeof(Text));
	const std::u16string Wide = Utf8ToUtf16(Message ? Message : "");
	const size_t Count = std::min<size_t>(Wide.size(), static_cast<size_t>(BufferCount - 1));
	std::copy(Wide.begin(), Wide.begin() + static_cast<std::ptrdiff_t>(Count), OutBuffer);
	OutBuffer[Count] = 0;
	return OutBuffer;
}

bool FPlatformMisc::IsDebuggerPresent()
{
	std::ifstream Status("/proc/self/status");
	std::string Line;
	while (std::getline(Status, Line))
	{
		if (Line.rfind("TracerPid:", 0) == 0)
		{
			return std::atoi(Line.c_str() + 10) != 0;
		}
	}
	return false;
}

FString FPlatformMisc::GetOSVersion()
{
	utsname Name{};
	if (uname(&Name) != 0)
	{
		return FString();
	}
	return FromNative(std::string(Name.sysname) + " " + Name.release);
}

FString FPlatformMisc::GetHostName()
{
	char Name[256] = {};
	if (gethostname(Name, sizeof(Name) - 1) != 0)
	{
		return FString();
	}
	return FromNative(Name);
}

namespace StandIn
{
	namespace PlatformMiscDiskSpace
	{
		std::atomic<bool> GFailQueries{false};
	}

	void SetDiskSpaceQueryFails(bool bFails)
	{
		PlatformMiscDiskSpace::GFailQueries = bFails;
	}
}

bool FPlatformMisc::GetDiskTotalAndFreeSpace(const FString& InPath, uint64& TotalNumberOfBytes, uint64& NumberOfFreeBytes)
{
	if (StandIn::PlatformMiscDiskSpace::GFailQueries.load())
	{
		return false;
	}
	struct statvfs Stats{};
	if (statvfs(ToNative(*InPath).c_str(), &Stats) != 0)
	{
		return false;
	}
	TotalNumberOfBytes = static_cast<uint64>(Stats.f_blocks) * Stats.f_frsize;
	// What an unprivileged user may still write, as the engine reports it.
	NumberOfFreeBytes = static_cast<uint64>(Stats.f_bavail) * Stats.f_frsize;
	return true;
}

FString FSHA256Signature::ToString() const
{
	static const TCHAR Digits[] = TEXT("0123456789abcdef");
	FString Text;
	Text.Reserve(64);
	for (uint8 Byte : Signature)
	{
		Text.AppendChar(Digits[Byte >> 4]);
		Text.AppendChar(Digits[Byte & 15]);
	}
	return Text;
}
