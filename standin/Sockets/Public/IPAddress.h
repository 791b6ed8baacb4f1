// Stand-in for the engine's IPAddress.h: FInternetAddr, an IPv4 address and port.
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Templates/SharedPointer.h"

// Holds an IPv4 address in host byte order and a port. The stand-in speaks IPv4 only: every listener
// and probe of this project is on 127.0.0.1.
class FInternetAddr
{
public:
	virtual ~FInternetAddr() = default;

	virtual void SetIp(uint32 InAddr) { Address = InAddr; bValid = true; }
	// Accepts dotted IPv4 text ("127.0.0.1"); bIsValid tells whether it parsed. A port after a colon is
	// taken as well ("127.0.0.1:9417").
	virtual void SetIp(const TCHAR* InAddr, bool& bIsValid);
	virtual void GetIp(uint32& OutAddr) const { OutAddr = Address; }
	virtual void SetPort(int32 InPort) { Port = InPort; }
	virtual int32 GetPort() const { return Port; }
	virtual void SetAnyAddress() { SetIp(0u); }
	virtual void SetLoopbackAddress() { SetIp(0x7F000001u); }
	virtual void SetBroadcastAddress() { SetIp(0xFFFFFFFFu); }
	virtual FString ToString(bool bAppendPort) const;
	virtual bool IsValid() const { return bValid; }
	virtual TSharedRef<FInternetAddr> Clone() const { return MakeShared<FInternetAddr>(*this); }

	bool operator==(const FInternetAddr& Other) const { return Address == Other.Address && Port == Other.Port; }

private:
	uint32 Address = 0;
	int32 Port = 0;
	bool bValid = false;
};
