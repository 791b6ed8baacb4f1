// The few OS calls the engine has no portable form for: who owns a loopback listener, when a process started, and
// a file only its owner may read.
#include "BlenderSession.h"

#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#include <algorithm>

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
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace BlenderListenerOwner
{
	// Local addresses whose listener takes a connection to 127.0.0.1, as /proc/net/tcp and tcp6 spell them:
	// 127.0.0.1, any IPv4 address, any address of a dual-stack socket, and IPv4-mapped 127.0.0.1. A listener of
	// this user on another address of the same port says nothing about who answers on loopback.
	static bool AcceptsLoopbackConnections(std::string_view HexAddress)
	{
		const auto SameHex = [HexAddress](std::string_view Expected) {
			if (HexAddress.size() != Expected.size())
			{
				return false;
			}
			for (size_t Index = 0; Index < Expected.size(); ++Index)
			{
				const char Lower = HexAddress[Index] >= 'A' && HexAddress[Index] <= 'F' ? static_cast<char>(HexAddress[Index] - 'A' + 'a') : HexAddress[Index];
				if (Lower != Expected[Index])
				{
					return false;
				}
			}
			return true;
		};
		return SameHex("0100007f") || SameHex("00000000") || SameHex("00000000000000000000000000000000")
			|| SameHex("0000000000000000ffff00000100007f");
	}

	// One line of /proc/net/tcp or tcp6 ("sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt
	// uid ..."): the port and owner of a listener that takes connections to 127.0.0.1, read in place. The tables
	// hold every socket of the machine, thousands on a busy one: nothing is copied for the lines passed over.
	static bool ParseListenerLine(std::string_view Line, int32& OutPort, int64& OutUid, uint64& OutInode)
	{
		// The socket's inode follows the uid and a timeout; a line without them still names its owner.
		constexpr int32 InodeField = 9;
		std::string_view Fields[InodeField + 1];
		int32 Count = 0;
		size_t At = 0;
		while (Count <= InodeField)
		{
			while (At < Line.size() && (Line[At] == ' ' || Line[At] == '\t' || Line[At] == '\r'))
			{
				++At;
			}
			if (At >= Line.size())
			{
				if (Count >= 8)
				{
					break;
				}
				return false;
			}
			const size_t Begin = At;
			while (At < Line.size() && Line[At] != ' ' && Line[At] != '\t' && Line[At] != '\r')
			{
				++At;
			}
			Fields[Count++] = Line.substr(Begin, At - Begin);
		}
		if (Fields[3] != "0A")
		{
			return false;
		}
		const size_t Colon = Fields[1].rfind(':');
		if (Colon == std::string_view::npos)
		{
			return false;
		}
		const std::string_view PortHex = Fields[1].substr(Colon + 1);
		if (PortHex.empty() || PortHex.size() > 4)
		{
			return false;
		}
		int32 Port = 0;
		for (const char Digit : PortHex)
		{
			const int32 Value = Digit >= '0' && Digit <= '9' ? Digit - '0'
				: Digit >= 'A' && Digit <= 'F' ? Digit - 'A' + 10
				: Digit >= 'a' && Digit <= 'f' ? Digit - 'a' + 10 : -1;
			if (Value < 0)
			{
				return false;
			}
			Port = Port * 16 + Value;
		}
		const std::string_view UidText = Fields[7];
		if (UidText.empty() || UidText.size() > 18)
		{
			return false;
		}
		int64 Uid = 0;
		for (const char Digit : UidText)
		{
			if (Digit < '0' || Digit > '9')
			{
				return false;
			}
			Uid = Uid * 10 + (Digit - '0');
		}
		if (!AcceptsLoopbackConnections(Fields[1].substr(0, Colon)))
		{
			return false;
		}
		uint64 Inode = 0;
		const std::string_view InodeText = Count > InodeField ? Fields[InodeField] : std::string_view();
		if (InodeText.size() <= 18)
		{
			for (const char Digit : InodeText)
			{
				if (Digit < '0' || Digit > '9')
				{
					Inode = 0;
					break;
				}
				Inode = Inode * 10 + static_cast<uint64>(Digit - '0');
			}
		}
		OutPort = Port;
		OutUid = Uid;
		OutInode = Inode;
		return true;
	}

	void FListenerTable::AddLine(std::string_view Line)
	{
		int32 Port = 0;
		int64 Uid = -1;
		uint64 Inode = 0;
		if (ParseListenerLine(Line, Port, Uid, Inode) && !Owners.Contains(Port))
		{
			Owners.Add(Port, Uid);
			Inodes.Add(Port, Inode);
		}
	}

	void FListenerTable::AddTableText(std::string_view Text)
	{
		bReadAny = true;
		while (!Text.empty())
		{
			const size_t End = Text.find('\n');
			AddLine(Text.substr(0, End));
			Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
		}
	}

	int64 FindListenerUid(const FString& ProcNetTcp, int32 Port)
	{
		FListenerTable Table;
		Table.AddTableText(TCHAR_TO_UTF8(*ProcNetTcp));
		const int64* Uid = Table.Owners.Find(Port);
		return Uid ? *Uid : -1;
	}

	FListenerTable FListenerTable::Read()
	{
		FListenerTable Table;
#if !PLATFORM_WINDOWS
		// Read in slices with only the unfinished line carried over: memory stays small however long the table.
		constexpr size_t SliceBytes = 64 * 1024;
		constexpr size_t LongestLine = 4096;
		for (const char* Path : {"/proc/net/tcp", "/proc/net/tcp6"})
		{
			const int Descriptor = ::open(Path, O_RDONLY | O_CLOEXEC);
			if (Descriptor < 0)
			{
				continue;
			}
			Table.bReadAny = true;
			std::string Carried;
			bool bSkippingLongLine = false;
			char Slice[SliceBytes];
			for (;;)
			{
				const ssize_t Got = ::read(Descriptor, Slice, sizeof(Slice));
				if (Got < 0 && errno == EINTR)
				{
					continue;
				}
				if (Got <= 0)
				{
					break;
				}
				std::string_view Rest(Slice, static_cast<size_t>(Got));
				for (size_t End = Rest.find('\n'); End != std::string_view::npos; End = Rest.find('\n'))
				{
					if (bSkippingLongLine)
					{
						bSkippingLongLine = false;
					}
					else if (Carried.empty())
					{
						Table.AddLine(Rest.substr(0, End));
					}
					else
					{
						Carried.append(Rest.substr(0, End));
						Table.AddLine(Carried);
					}
					Carried.clear();
					Rest.remove_prefix(End + 1);
				}
				if (!bSkippingLongLine)
				{
					Carried.append(Rest);
					if (Carried.size() > LongestLine)
					{
						Carried.clear();
						bSkippingLongLine = true;
					}
				}
			}
			::close(Descriptor);
			if (!bSkippingLongLine && !Carried.empty())
			{
				Table.AddLine(Carried);
			}
		}
#endif
		return Table;
	}

	EListener FListenerTable::Find(int32 Port) const
	{
#if PLATFORM_WINDOWS
		return FindListener(Port);
#else
		if (const int64* Uid = Owners.Find(Port))
		{
			return *Uid == static_cast<int64>(getuid()) ? EListener::OwnUser : EListener::OtherUser;
		}
		// Without the tables nothing can be told: not ours, and not gone either.
		return bReadAny ? EListener::None : EListener::OtherUser;
#endif
	}

#if PLATFORM_WINDOWS
	// The IPv4 listeners and their processes as the system lists them now; false when it cannot.
	static bool ReadOwnerPidTable(TArray<uint8>& OutBuffer)
	{
		ULONG Size = 0;
		GetExtendedTcpTable(nullptr, &Size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
		OutBuffer.SetNumZeroed(Size);
		return Size > 0 && GetExtendedTcpTable(OutBuffer.GetData(), &Size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) == NO_ERROR;
	}

	// The row of the listener that takes connections to 127.0.0.1:Port, or null.
	static const MIB_TCPROW_OWNER_PID* FindLoopbackRow(const TArray<uint8>& Buffer, int32 Port)
	{
		const MIB_TCPTABLE_OWNER_PID* Table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(Buffer.GetData());
		for (DWORD Row = 0; Row < Table->dwNumEntries; ++Row)
		{
			const DWORD LocalAddr = Table->table[Row].dwLocalAddr;
			if (ntohs(static_cast<u_short>(Table->table[Row].dwLocalPort)) == Port
				&& (LocalAddr == htonl(INADDR_LOOPBACK) || LocalAddr == htonl(INADDR_ANY)))
			{
				return &Table->table[Row];
			}
		}
		return nullptr;
	}
#endif

	EListener FindListener(int32 Port)
	{
#if PLATFORM_WINDOWS
		TArray<uint8> Buffer;
		if (!ReadOwnerPidTable(Buffer))
		{
			return EListener::OtherUser;
		}
		if (const MIB_TCPROW_OWNER_PID* Row = FindLoopbackRow(Buffer, Port))
		{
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
			HANDLE Owner = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Row->dwOwningPid);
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
		return FListenerTable::Read().Find(Port);
#endif
	}

	bool IsOwnedByCurrentUser(int32 Port)
	{
		return FindListener(Port) == EListener::OwnUser;
	}

	uint64 FListenerTable::FindInode(int32 Port) const
	{
		const uint64* Inode = Inodes.Find(Port);
		return Inode ? *Inode : 0;
	}

#if !PLATFORM_WINDOWS
	static std::string SocketLinkOf(uint64 Inode) { return "socket:[" + std::to_string(Inode) + "]"; }

	// Calls Visit with each link target among the open files of process Pid (/proc/<pid>/fd) until it returns
	// false. A process of another user whose files cannot be read has none this can see.
	template <typename FVisit>
	static void VisitOpenFiles(const std::string& Pid, FVisit&& Visit)
	{
		const std::string Folder = "/proc/" + Pid + "/fd";
		DIR* Files = ::opendir(Folder.c_str());
		if (!Files)
		{
			return;
		}
		while (const dirent* Entry = ::readdir(Files))
		{
			char Target[64];
			const std::string Link = Folder + "/" + Entry->d_name;
			const ssize_t Length = ::readlink(Link.c_str(), Target, sizeof(Target));
			if (Length > 0 && !Visit(std::string_view(Target, static_cast<size_t>(Length))))
			{
				break;
			}
		}
		::closedir(Files);
	}
#endif

	bool IsListenerOfProcess(int32 Port, uint32 Pid)
	{
		if (Pid == 0)
		{
			return false;
		}
#if PLATFORM_WINDOWS
		TArray<uint8> Buffer;
		const MIB_TCPROW_OWNER_PID* Row = ReadOwnerPidTable(Buffer) ? FindLoopbackRow(Buffer, Port) : nullptr;
		return Row && Row->dwOwningPid == Pid;
#else
		const uint64 Inode = FListenerTable::Read().FindInode(Port);
		if (Inode == 0)
		{
			return false;
		}
		const std::string Wanted = SocketLinkOf(Inode);
		bool bHeld = false;
		VisitOpenFiles(std::to_string(Pid), [&Wanted, &bHeld](std::string_view Target) {
			bHeld = Target == Wanted;
			return !bHeld;
		});
		return bHeld;
#endif
	}

	TMap<int32, uint32> FindListenerProcesses(const TArray<int32>& Ports)
	{
		TMap<int32, uint32> Owners;
#if PLATFORM_WINDOWS
		TArray<uint8> Buffer;
		if (ReadOwnerPidTable(Buffer))
		{
			for (const int32 Port : Ports)
			{
				if (const MIB_TCPROW_OWNER_PID* Row = FindLoopbackRow(Buffer, Port))
				{
					Owners.Add(Port, static_cast<uint32>(Row->dwOwningPid));
				}
			}
		}
#else
		// One read of the tables and one pass over the processes, however many ports are asked about.
		const FListenerTable Table = FListenerTable::Read();
		TMap<FString, int32> PortOfLink;
		for (const int32 Port : Ports)
		{
			if (const uint64 Inode = Table.FindInode(Port))
			{
				PortOfLink.Add(UTF8_TO_TCHAR(SocketLinkOf(Inode).c_str()), Port);
			}
		}
		DIR* Processes = PortOfLink.Num() > 0 ? ::opendir("/proc") : nullptr;
		if (!Processes)
		{
			return Owners;
		}
		while (const dirent* Entry = ::readdir(Processes))
		{
			const std::string Name(Entry->d_name);
			if (Name.empty() || Name.size() > 10 || Name.find_first_not_of("0123456789") != std::string::npos)
			{
				continue;
			}
			const unsigned long long Pid = std::stoull(Name);
			if (Pid == 0 || Pid > MAX_uint32)
			{
				continue;
			}
			VisitOpenFiles(Name, [&PortOfLink, &Owners, Pid](std::string_view Target) {
				if (Target.substr(0, 8) == "socket:[")
				{
					const FString Link(UTF8_TO_TCHAR(std::string(Target).c_str()));
					if (const int32* Port = PortOfLink.Find(Link))
					{
						if (!Owners.Contains(*Port))
						{
							Owners.Add(*Port, static_cast<uint32>(Pid));
						}
					}
				}
				return Owners.Num() < PortOfLink.Num();
			});
			if (Owners.Num() == PortOfLink.Num())
			{
				break;
			}
		}
		::closedir(Processes);
#endif
		return Owners;
	}

	uint32 FindListenerProcess(int32 Port)
	{
		return FindListenerProcesses({Port}).FindRef(Port);
	}
}

namespace BlenderProcessStart
{
	bool FromText(std::string_view Text, uint64& OutStart)
	{
		constexpr size_t MaxDigits = 20;
		if (Text.empty() || Text.size() > MaxDigits)
		{
			return false;
		}
		uint64 Value = 0;
		for (const char Digit : Text)
		{
			if (Digit < '0' || Digit > '9')
			{
				return false;
			}
			const uint64 Next = static_cast<uint64>(Digit - '0');
			if (Value > (MAX_uint64 - Next) / 10)
			{
				return false;
			}
			Value = Value * 10 + Next;
		}
		OutStart = Value;
		return true;
	}

	FString ToText(uint64 Start)
	{
		return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Start));
	}

	bool ParseProcStat(std::string_view Stat, uint64& OutStart)
	{
		// "pid (name) state ppid ...": the name is the only field that may hold spaces or parentheses, so the fields
		// are counted from the last closing parenthesis. The start is the 20th field after it.
		constexpr int32 StartFieldAfterName = 20;
		const size_t NameEnd = Stat.rfind(')');
		if (NameEnd == std::string_view::npos)
		{
			return false;
		}
		std::string_view Rest = Stat.substr(NameEnd + 1);
		for (int32 Field = 1; Field <= StartFieldAfterName; ++Field)
		{
			const size_t Begin = Rest.find_first_not_of(" \n");
			if (Begin == std::string_view::npos)
			{
				return false;
			}
			Rest.remove_prefix(Begin);
			const size_t End = std::min(Rest.find_first_of(" \n"), Rest.size());
			if (Field == StartFieldAfterName)
			{
				return FromText(Rest.substr(0, End), OutStart);
			}
			Rest.remove_prefix(End);
		}
		return false;
	}

	bool Read(uint32 Pid, uint64& OutStart)
	{
		if (Pid == 0)
		{
			return false;
		}
#if PLATFORM_WINDOWS
		HANDLE Process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid);
		if (!Process)
		{
			return false;
		}
		FILETIME Creation{};
		FILETIME Exit{};
		FILETIME Kernel{};
		FILETIME User{};
		const bool bRead = GetProcessTimes(Process, &Creation, &Exit, &Kernel, &User) != 0;
		CloseHandle(Process);
		if (bRead)
		{
			OutStart = (static_cast<uint64>(Creation.dwHighDateTime) << 32) | Creation.dwLowDateTime;
		}
		return bRead;
#else
		// The line is a few hundred bytes; more than this is no stat line.
		constexpr size_t MaxStatBytes = 4096;
		const std::string Path = "/proc/" + std::to_string(Pid) + "/stat";
		const int Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
		if (Descriptor < 0)
		{
			return false;
		}
		char Buffer[MaxStatBytes];
		size_t Length = 0;
		while (Length < sizeof(Buffer))
		{
			const ssize_t Got = ::read(Descriptor, Buffer + Length, sizeof(Buffer) - Length);
			if (Got < 0 && errno == EINTR)
			{
				continue;
			}
			if (Got <= 0)
			{
				break;
			}
			Length += static_cast<size_t>(Got);
		}
		::close(Descriptor);
		return ParseProcStat(std::string_view(Buffer, Length), OutStart);
#endif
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
