// The few OS calls the engine has no portable form for: who owns a loopback listener, and a file only its
// owner may read.
#include "BlenderSession.h"

#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#if PLATFORM_WINDOWS
#include "Windows/AllowWindowsPlatformTypes.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <sddl.h>
#include "Windows/HideWindowsPlatformTypes.h"
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace BlenderListenerOwner
{
	// Local addresses whose listener takes a connection to 127.0.0.1, as /proc/net/tcp and tcp6 spell them:
	// 127.0.0.1, any IPv4 address, any address of a dual-stack socket, and IPv4-mapped 127.0.0.1. A listener of
	// this user on another address of the same port says nothing about who answers on loopback.
	static bool AcceptsLoopbackConnections(const FString& HexAddress)
	{
		return HexAddress == TEXT("0100007F") || HexAddress == TEXT("00000000") || HexAddress == TEXT("00000000000000000000000000000000")
			|| HexAddress.Equals(TEXT("0000000000000000FFFF00000100007F"), ESearchCase::IgnoreCase);
	}

	int64 FindListenerUid(const FString& ProcNetTcp, int32 Port)
	{
		TArray<FString> Lines;
		ProcNetTcp.ParseIntoArrayLines(Lines);
		for (int32 Index = 1; Index < Lines.Num(); ++Index)
		{
			TArray<FString> Fields;
			Lines[Index].ParseIntoArrayWS(Fields);
			// sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
			if (Fields.Num() < 8 || Fields[3] != TEXT("0A"))
			{
				continue;
			}
			FString Address;
			FString PortHex;
			if (!Fields[1].Split(TEXT(":"), &Address, &PortHex, ESearchCase::CaseSensitive, ESearchDir::FromEnd))
			{
				continue;
			}
			if (static_cast<int32>(FParse::HexNumber(*PortHex)) != Port || !AcceptsLoopbackConnections(Address))
			{
				continue;
			}
			return FCString::Atoi64(*Fields[7]);
		}
		return -1;
	}

	EListener FindListener(int32 Port)
	{
#if PLATFORM_WINDOWS
		ULONG Size = 0;
		GetExtendedTcpTable(nullptr, &Size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
		TArray<uint8> Buffer;
		Buffer.SetNumZeroed(Size);
		if (GetExtendedTcpTable(Buffer.GetData(), &Size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
		{
			return EListener::OtherUser;
		}
		const MIB_TCPTABLE_OWNER_PID* Table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(Buffer.GetData());
		for (DWORD Row = 0; Row < Table->dwNumEntries; ++Row)
		{
			const DWORD LocalAddr = Table->table[Row].dwLocalAddr;
			if (ntohs(static_cast<u_short>(Table->table[Row].dwLocalPort)) != Port
				|| (LocalAddr != htonl(INADDR_LOOPBACK) && LocalAddr != htonl(INADDR_ANY)))
			{
				continue;
			}
			auto UserSid = [](HANDLE Process, FString& OutSid) {
				HANDLE TokenHandle = nullptr;
				if (!OpenProcessToken(Process, TOKEN_QUERY, &TokenHandle))
				{
					return false;
				}
				uint8 UserBuffer[256];
				DWORD Needed = 0;
				bool bOk = GetTokenInformation(TokenHandle, TokenUser, UserBuffer, sizeof(UserBuffer), &Needed) != 0;
				LPWSTR SidText = nullptr;
				bOk = bOk && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(UserBuffer)->User.Sid, &SidText);
				if (bOk)
				{
					OutSid = SidText;
					LocalFree(SidText);
				}
				CloseHandle(TokenHandle);
				return bOk;
			};
			HANDLE Owner = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Table->table[Row].dwOwningPid);
			if (!Owner)
			{
				return EListener::OtherUser;
			}
			FString OwnerSid;
			FString OwnSid;
			const bool bKnown = UserSid(Owner, OwnerSid) && UserSid(GetCurrentProcess(), OwnSid);
			CloseHandle(Owner);
			return bKnown && OwnerSid == OwnSid ? EListener::OwnUser : EListener::OtherUser;
		}
		return EListener::None;
#else
		const int64 Own = static_cast<int64>(getuid());
		bool bReadAny = false;
		for (const TCHAR* Table : {TEXT("/proc/net/tcp"), TEXT("/proc/net/tcp6")})
		{
			FString Text;
			if (FFileHelper::LoadFileToString(Text, Table))
			{
				bReadAny = true;
				const int64 Uid = FindListenerUid(Text, Port);
				if (Uid >= 0)
				{
					return Uid == Own ? EListener::OwnUser : EListener::OtherUser;
				}
			}
		}
		// Without the tables nothing can be told: not ours, and not gone either.
		return bReadAny ? EListener::None : EListener::OtherUser;
#endif
	}

	bool IsOwnedByCurrentUser(int32 Port)
	{
		return FindListener(Port) == EListener::OwnUser;
	}
}

namespace BlenderTokenFile
{
	bool WriteOwnerOnly(const FString& Path, const FString& Text)
	{
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Path), true);
		const FString Temp = Path + TEXT(".") + FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".tmp");
#if PLATFORM_WINDOWS
		// The per-user folder under LOCALAPPDATA is readable by its user only.
		if (!FFileHelper::SaveStringToFile(Text, *Temp, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
		{
			return false;
		}
		return IFileManager::Get().Move(*Path, *Temp, true, true);
#else
		const std::string TempPath(TCHAR_TO_UTF8(*Temp));
		const std::string FinalPath(TCHAR_TO_UTF8(*Path));
		const std::string Bytes(TCHAR_TO_UTF8(*Text));
		const int Descriptor = ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if (Descriptor < 0)
		{
			return false;
		}
		bool bOk = ::write(Descriptor, Bytes.data(), Bytes.size()) == static_cast<ssize_t>(Bytes.size());
		bOk = ::fsync(Descriptor) == 0 && bOk;
		bOk = ::close(Descriptor) == 0 && bOk;
		if (!bOk || std::rename(TempPath.c_str(), FinalPath.c_str()) != 0)
		{
			::unlink(TempPath.c_str());
			return false;
		}
		return true;
#endif
	}
}
