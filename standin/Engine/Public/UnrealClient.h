// Stand-in for the engine's UnrealClient.h: a viewport (a rendered view of a given size) and the client
// that receives its input, and the arguments of one key event.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "InputCoreTypes.h"
#include "Math/IntPoint.h"

class FViewport;

// Which input device an event came from.
struct FInputDeviceId
{
	static FInputDeviceId CreateFromInternalId(int32 InInternalId)
	{
		FInputDeviceId Id;
		Id.InternalId = InInternalId;
		return Id;
	}
	int32 GetId() const { return InternalId; }

private:
	int32 InternalId = -1;
};

struct FInputKeyEventArgs
{
	FInputKeyEventArgs(FViewport* InViewport, FInputDeviceId InInputDevice, FKey InKey, EInputEvent InEvent, float InAmountDepressed = 1.0f,
		bool bInIsTouchEvent = false, uint64 InEventTimestamp = 0)
		: Viewport(InViewport)
		, InputDevice(InInputDevice)
		, Key(InKey)
		, Event(InEvent)
		, AmountDepressed(InAmountDepressed)
		, bIsTouchEvent(bInIsTouchEvent)
		, EventTimestamp(InEventTimestamp)
	{
	}

	FViewport* Viewport = nullptr;
	FInputDeviceId InputDevice;
	FKey Key;
	EInputEvent Event = IE_Pressed;
	float AmountDepressed = 1.0f;
	bool bIsTouchEvent = false;
	uint64 EventTimestamp = 0;
};

class FViewportClient
{
public:
	virtual ~FViewportClient() = default;
	// Whether the client used the key.
	virtual bool InputKey(const FInputKeyEventArgs& EventArgs) { return false; }
};

class FViewport
{
public:
	explicit FViewport(FViewportClient* InViewportClient) : ViewportClient(InViewportClient) {}
	virtual ~FViewport() = default;

	FIntPoint GetSizeXY() const { return SizeXY; }
	FViewportClient* GetClient() const { return ViewportClient; }

	// Stand-in only: what the renderer would have sized the viewport to.
	void SetSizeXYForStandIn(FIntPoint InSizeXY) { SizeXY = InSizeXY; }
	void SetClientForStandIn(FViewportClient* InClient) { ViewportClient = InClient; }

private:
	FViewportClient* ViewportClient = nullptr;
	FIntPoint SizeXY = FIntPoint(0, 0);
};
