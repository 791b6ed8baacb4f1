// Stand-in for the engine's SocketSubsystem.h: ISocketSubsystem, the factory of sockets and addresses.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "IPAddress.h"
#include "Sockets.h"
#include "Templates/SharedPointer.h"
#include "UObject/NameTypes.h"

// The socket type names that CreateSocket takes (the engine has them as built-in names).
inline const FName NAME_Stream(TEXT("Stream"));
inline const FName NAME_DGram(TEXT("DGram"));

// The name of this platform's socket subsystem. The stand-in has one subsystem, over POSIX sockets.
#ifndef PLATFORM_SOCKETSUBSYSTEM
#define PLATFORM_SOCKETSUBSYSTEM FName(TEXT("UNIX"))
#endif

enum ESocketErrors
{
	SE_NO_ERROR,
	SE_EINTR,
	SE_EBADF,
	SE_EACCES,
	SE_EINVAL,
	SE_EWOULDBLOCK,
	SE_EINPROGRESS,
	SE_EADDRINUSE,
	SE_ECONNREFUSED,
	SE_ENOTCONN,
	SE_ETIMEDOUT,
	SE_EOTHER,
};

class ISocketSubsystem
{
public:
	virtual ~ISocketSubsystem() = default;

	// The platform subsystem for NAME_None or PLATFORM_SOCKETSUBSYSTEM; null for any other name.
	static ISocketSubsystem* Get(const FName& SubsystemName = NAME_None);

	// SocketType is NAME_Stream (TCP) or NAME_DGram (UDP). Null when the OS refuses.
	virtual FSocket* CreateSocket(const FName& SocketType, const FString& SocketDescription, bool bForceUDP = false) = 0;
	virtual void DestroySocket(FSocket* Socket) = 0;
	virtual TSharedRef<FInternetAddr> CreateInternetAddr() = 0;
	virtual ESocketErrors GetLastErrorCode() = 0;
	virtual const TCHAR* GetSocketAPIName() const = 0;
};
