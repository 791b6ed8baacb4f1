// Stand-in for the engine's Engine/GameViewportClient.h: the client of a play world's viewport. It knows the
// window and the viewport widget that show the game, and hands key input to the first local player's
// controller (every event is recorded with the route "game", StandIn/SlateInput.h).
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UnrealClient.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class SViewport;
class SWindow;
class UWorld;
class ULocalPlayer;

UCLASS()
class ENGINE_API UGameViewportClient : public UObject, public FViewportClient
{
	GENERATED_BODY()

public:
	// Members the garbage collector cannot see as properties.
	static void AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector);
	bool InputKey(const FInputKeyEventArgs& EventArgs) override;

	FViewport* GetGameViewport() const { return Viewport; }
	TSharedPtr<SWindow> GetWindow() const { return Window; }
	TSharedPtr<SViewport> GetGameViewportWidget() const { return ViewportWidget.Pin(); }
	UWorld* GetWorld() const override { return World; }

	FViewport* Viewport = nullptr;

	// Stand-in only: what the engine sets up when a play session opens its viewport.
	void SetUpForStandIn(UWorld* InWorld, FViewport* InViewport, const TSharedPtr<SWindow>& InWindow, const TSharedPtr<SViewport>& InViewportWidget,
		ULocalPlayer* InFirstPlayer);

private:
	UWorld* World = nullptr;
	TSharedPtr<SWindow> Window;
	TWeakPtr<SViewport> ViewportWidget;
	ULocalPlayer* FirstPlayer = nullptr;
};
