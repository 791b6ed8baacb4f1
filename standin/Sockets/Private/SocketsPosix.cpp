#include "SocketSubsystem.h"

#include "StandIn/StringInterop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace
{
	sockaddr_in ToSockAddr(const FInternetAddr& Addr)
	{
		uint32 Ip = 0;
		Addr.GetIp(Ip);
		sockaddr_in Out{};
		Out.sin_family = AF_INET;
		Out.sin_addr.s_addr = htonl(Ip);
		Out.sin_port = htons(static_cast<uint16_t>(Addr.GetPort()));
		return Out;
	}

	void FromSockAddr(const sockaddr_in& In, FInternetAddr& Out)
	{
		Out.SetIp(ntohl(In.sin_addr.s_addr));
		Out.SetPort(ntohs(In.sin_port));
	}

	int PollTimeoutMs(const FTimespan& WaitTime)
	{
		const double Ms = WaitTime.GetTotalMilliseconds();
		if (Ms <= 0.0)
		{
			return 0;
		}
		return Ms > 2.0e9 ? 2000000000 : static_cast<int>(Ms + 0.999);
	}

	thread_local int LastSocketError = 0;

	class FSocketSubsystemPosix final : public ISocketSubsystem
	{
	public:
		FSocket* CreateSocket(const FName& SocketType, const FString& SocketDescription, bool bForceUDP) override
		{
			const bool bStream = !bForceUDP && SocketType == NAME_Stream;
			const int Descriptor = ::socket(AF_INET, (bStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
			if (Descriptor < 0)
			{
				LastSocketError = errno;
				return nullptr;
			}
			return new FSocket(Descriptor, bStream ? ESocketType::SOCKTYPE_Streaming : ESocketType::SOCKTYPE_Datagram, SocketDescription);
		}

		void DestroySocket(FSocket* Socket) override { delete Socket; }

		TSharedRef<FInternetAddr> CreateInternetAddr() override { return MakeShared<FInternetAddr>(); }

		ESocketErrors GetLastErrorCode() override
		{
			switch (LastSocketError)
			{
			case 0: return SE_NO_ERROR;
			case EINTR: return SE_EINTR;
			case EBADF: return SE_EBADF;
			case EACCES: return SE_EACCES;
			case EINVAL: return SE_EINVAL;
			case EWOULDBLOCK: return SE_EWOULDBLOCK;
			case EINPROGRESS: return SE_EINPROGRESS;
			case EADDRINUSE: return SE_EADDRINUSE;
			case ECONNREFUSED: return SE_ECONNREFUSED;
			case ENOTCONN: return SE_ENOTCONN;
			case ETIMEDOUT: return SE_ETIMEDOUT;
			default: return SE_EOTHER;
			}
		}

		const TCHAR* GetSocketAPIName() const override { return TEXT("POSIX"); }
	};
}

ISocketSubsystem* ISocketSubsystem::Get(const FName& SubsystemName)
{
	static FSocketSubsystemPosix Subsystem;
	if (SubsystemName.IsNone() || SubsystemName == PLATFORM_SOCKETSUBSYSTEM)
	{
		return &Subsystem;
	}
	return nullptr;
}

void FInternetAddr::SetIp(const TCHAR* InAddr, bool& bIsValid)
{
	bIsValid = false;
	if (!InAddr)
	{
		return;
	}
	std::string Text = StandIn::ToUtf8(FString(InAddr));
	const size_t Colon = Text.find(':');
	int32 ParsedPort = -1;
	if (Colon != std::string::npos)
	{
		const std::string PortText = Text.substr(Colon + 1);
		if (PortText.empty() || PortText.size() > 5 || PortText.find_first_not_of("0123456789") != std::string::npos)
		{
			return;
		}
		ParsedPort = std::stoi(PortText);
		if (ParsedPort > 65535)
		{
			return;
		}
		Text.resize(Colon);
	}
	in_addr Parsed{};
	if (::inet_pton(AF_INET, Text.c_str(), &Parsed) != 1)
	{
		return;
	}
	SetIp(ntohl(Parsed.s_addr));
	if (ParsedPort >= 0)
	{
		SetPort(ParsedPort);
	}
	bIsValid = true;
}

FString FInternetAddr::ToString(bool bAppendPort) const
{
	in_addr Raw{};
	Raw.s_addr = htonl(Address);
	char Buffer[INET_ADDRSTRLEN] = {};
	::inet_ntop(AF_INET, &Raw, Buffer, sizeof(Buffer));
	std::string Text(Buffer);
	if (bAppendPort)
	{
		Text += ":" + std::to_string(Port);
	}
	return StandIn::FromUtf8(Text);
}

FSocket::FSocket(int InDescriptor, ESocketType InSocketType, const FString& InDescription)
	: Descriptor(InDescriptor)
	, SocketType(InSocketType)
	, Description(InDescription)
{
}

FSocket::~FSocket()
{
	Close();
}

bool FSocket::Shutdown(ESocketShutdownMode Mode)
{
	const int How = Mode == ESocketShutdownMode::Read ? SHUT_RD : (Mode == ESocketShutdownMode::Write ? SHUT_WR : SHUT_RDWR);
	return Descriptor >= 0 && ::shutdown(Descriptor, How) == 0;
}

bool FSocket::Close()
{
	if (Descriptor < 0)
	{
		return false;
	}
	const bool bClosed = ::close(Descriptor) == 0;
	Descriptor = -1;
	return bClosed;
}

bool FSocket::Bind(const FInternetAddr& Addr)
{
	const sockaddr_in Raw = ToSockAddr(Addr);
	if (::bind(Descriptor, reinterpret_cast<const sockaddr*>(&Raw), sizeof(Raw)) != 0)
	{
		LastSocketError = errno;
		return false;
	}
	return true;
}

bool FSocket::Connect(const FInternetAddr& Addr)
{
	const sockaddr_in Raw = ToSockAddr(Addr);
	int Result;
	do
	{
		Result = ::connect(Descriptor, reinterpret_cast<const sockaddr*>(&Raw), sizeof(Raw));
	} while (Result != 0 && errno == EINTR);
	if (Result == 0)
	{
		return true;
	}
	LastSocketError = errno;
	return errno == EINPROGRESS || errno == EWOULDBLOCK;
}

bool FSocket::Listen(int32 MaxBacklog)
{
	if (::listen(Descriptor, MaxBacklog) != 0)
	{
		LastSocketError = errno;
		return false;
	}
	return true;
}

FSocket* FSocket::Accept(const FString& InSocketDescription)
{
	const int Accepted = ::accept4(Descriptor, nullptr, nullptr, SOCK_CLOEXEC);
	if (Accepted < 0)
	{
		LastSocketError = errno;
		return nullptr;
	}
	return new FSocket(Accepted, SocketType, InSocketDescription);
}

bool FSocket::WaitForPendingConnection(bool& bHasPendingConnection, const FTimespan& WaitTime)
{
	bHasPendingConnection = false;
	pollfd Fd{Descriptor, POLLIN, 0};
	const int Ready = ::poll(&Fd, 1, PollTimeoutMs(WaitTime));
	if (Ready < 0)
	{
		return false;
	}
	bHasPendingConnection = Ready > 0 && (Fd.revents & POLLIN) != 0;
	return true;
}

bool FSocket::HasPendingData(uint32& PendingDataSize)
{
	int Available = 0;
	if (::ioctl(Descriptor, FIONREAD, &Available) != 0)
	{
		PendingDataSize = 0;
		return false;
	}
	PendingDataSize = static_cast<uint32>(Available);
	return Available > 0;
}

bool FSocket::Send(const uint8* Data, int32 Count, int32& BytesSent)
{
	const ssize_t Sent = ::send(Descriptor, Data, static_cast<size_t>(Count), MSG_NOSIGNAL);
	if (Sent < 0)
	{
		LastSocketError = errno;
		BytesSent = 0;
		return false;
	}
	BytesSent = static_cast<int32>(Sent);
	return true;
}

bool FSocket::Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags::Type Flags)
{
	int OsFlags = 0;
	if (Flags & ESocketReceiveFlags::Peek)
	{
		OsFlags |= MSG_PEEK;
	}
	if (Flags & ESocketReceiveFlags::WaitAll)
	{
		OsFlags |= MSG_WAITALL;
	}
	const ssize_t Read = ::recv(Descriptor, Data, static_cast<size_t>(BufferSize), OsFlags);
	if (Read < 0)
	{
		LastSocketError = errno;
		BytesRead = 0;
		return false;
	}
	BytesRead = static_cast<int32>(Read);
	// A stream that the peer closed reads zero bytes: that is a failed receive.
	return Read > 0 || SocketType != ESocketType::SOCKTYPE_Streaming;
}

bool FSocket::Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime)
{
	short Events = 0;
	if (Condition == ESocketWaitConditions::WaitForRead || Condition == ESocketWaitConditions::WaitForReadOrWrite)
	{
		Events |= POLLIN;
	}
	if (Condition == ESocketWaitConditions::WaitForWrite || Condition == ESocketWaitConditions::WaitForReadOrWrite)
	{
		Events |= POLLOUT;
	}
	pollfd Fd{Descriptor, Events, 0};
	int Ready;
	do
	{
		Ready = ::poll(&Fd, 1, PollTimeoutMs(WaitTime));
	} while (Ready < 0 && errno == EINTR);
	return Ready > 0;
}

ESocketConnectionState FSocket::GetConnectionState()
{
	int Error = 0;
	socklen_t Length = sizeof(Error);
	if (::getsockopt(Descriptor, SOL_SOCKET, SO_ERROR, &Error, &Length) != 0 || Error != 0)
	{
		return SCS_ConnectionError;
	}
	pollfd Fd{Descriptor, POLLOUT, 0};
	if (::poll(&Fd, 1, 0) > 0 && (Fd.revents & (POLLERR | POLLHUP)) != 0)
	{
		return SCS_ConnectionError;
	}
	sockaddr_in Peer{};
	socklen_t PeerLength = sizeof(Peer);
	if (::getpeername(Descriptor, reinterpret_cast<sockaddr*>(&Peer), &PeerLength) != 0)
	{
		return SCS_NotConnected;
	}
	return SCS_Connected;
}

void FSocket::GetAddress(FInternetAddr& OutAddr)
{
	sockaddr_in Local{};
	socklen_t Length = sizeof(Local);
	if (::getsockname(Descriptor, reinterpret_cast<sockaddr*>(&Local), &Length) == 0)
	{
		FromSockAddr(Local, OutAddr);
	}
}

bool FSocket::GetPeerAddress(FInternetAddr& OutAddr)
{
	sockaddr_in Peer{};
	socklen_t Length = sizeof(Peer);
	if (::getpeername(Descriptor, reinterpret_cast<sockaddr*>(&Peer), &Length) != 0)
	{
		return false;
	}
	FromSockAddr(Peer, OutAddr);
	return true;
}

bool FSocket::SetNonBlocking(bool bIsNonBlocking)
{
	const int Flags = ::fcntl(Descriptor, F_GETFL, 0);
	if (Flags < 0)
	{
		return false;
	}
	const int NewFlags = bIsNonBlocking ? (Flags | O_NONBLOCK) : (Flags & ~O_NONBLOCK);
	return ::fcntl(Descriptor, F_SETFL, NewFlags) == 0;
}

bool FSocket::SetReuseAddr(bool bAllowReuse)
{
	const int Value = bAllowReuse ? 1 : 0;
	return ::setsockopt(Descriptor, SOL_SOCKET, SO_REUSEADDR, &Value, sizeof(Value)) == 0;
}

bool FSocket::SetNoDelay(bool bIsNoDelay)
{
	const int Value = bIsNoDelay ? 1 : 0;
	return ::setsockopt(Descriptor, IPPROTO_TCP, TCP_NODELAY, &Value, sizeof(Value)) == 0;
}

int32 FSocket::GetPortNo()
{
	sockaddr_in Local{};
	socklen_t Length = sizeof(Local);
	if (::getsockname(Descriptor, reinterpret_cast<sockaddr*>(&Local), &Length) != 0)
	{
		return 0;
	}
	return ntohs(Local.sin_port);
}
