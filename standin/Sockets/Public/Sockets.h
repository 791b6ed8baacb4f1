// Stand-in for the engine's Sockets.h: FSocket over a POSIX socket.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "IPAddress.h"
#include "Misc/Timespan.h"
#include "SocketTypes.h"
#include "Templates/SharedPointer.h"
#include "UObject/NameTypes.h"

// One socket. Created and destroyed only through ISocketSubsystem (CreateSocket / DestroySocket).
class FSocket
{
public:
	FSocket(int InDescriptor, ESocketType InSocketType, const FString& InDescription);
	virtual ~FSocket();

	FSocket(const FSocket&) = delete;
	FSocket& operator=(const FSocket&) = delete;

	virtual bool Shutdown(ESocketShutdownMode Mode);
	virtual bool Close();
	virtual bool Bind(const FInternetAddr& Addr);
	// A non-blocking socket returns true while the connection is still in progress.
	virtual bool Connect(const FInternetAddr& Addr);
	virtual bool Listen(int32 MaxBacklog);
	// Null when no connection is waiting (non-blocking) or on error.
	virtual FSocket* Accept(const FString& InSocketDescription);
	virtual bool WaitForPendingConnection(bool& bHasPendingConnection, const FTimespan& WaitTime);
	virtual bool HasPendingData(uint32& PendingDataSize);
	virtual bool Send(const uint8* Data, int32 Count, int32& BytesSent);
	virtual bool Recv(uint8* Data, int32 BufferSize, int32& BytesRead, ESocketReceiveFlags::Type Flags = ESocketReceiveFlags::None);
	// True when the condition holds within WaitTime (an error or hang-up counts as ready).
	virtual bool Wait(ESocketWaitConditions::Type Condition, FTimespan WaitTime);
	virtual ESocketConnectionState GetConnectionState();
	virtual void GetAddress(FInternetAddr& OutAddr);
	virtual bool GetPeerAddress(FInternetAddr& OutAddr);
	virtual bool SetNonBlocking(bool bIsNonBlocking = true);
	virtual bool SetReuseAddr(bool bAllowReuse = true);
	virtual bool SetNoDelay(bool bIsNoDelay = true);
	virtual int32 GetPortNo();

	ESocketType GetSocketType() const { return SocketType; }
	const FString& GetDescription() const { return Description; }

private:
	int Descriptor;
	ESocketType SocketType;
	FString Description;
};
