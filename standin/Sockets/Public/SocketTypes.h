// Stand-in for the engine's SocketTypes.h: the socket enums that FSocket's interface uses.
#pragma once

#include "CoreTypes.h"

enum class ESocketType
{
	SOCKTYPE_Unknown,
	SOCKTYPE_Datagram,
	SOCKTYPE_Streaming,
};

enum ESocketConnectionState
{
	SCS_NotConnected,
	SCS_Connected,
	SCS_ConnectionError,
};

namespace ESocketWaitConditions
{
	enum Type
	{
		WaitForRead,
		WaitForWrite,
		WaitForReadOrWrite,
	};
}

namespace ESocketReceiveFlags
{
	enum Type
	{
		None = 0,
		Peek = 2,
		WaitAll = 0x100,
	};
}

enum class ESocketShutdownMode
{
	Read,
	Write,
	ReadWrite,
};
