// Stand-in only: a play session with a game in it, built from a level description (a JSON file, by
// convention Content/StandIn/PlayLevel.json of the project): the PIE viewport in its window, a game mode,
// a player controller with its local player and Enhanced Input, the pawn it possesses with key mappings,
// and a HUD of buttons and a text box over the viewport. Tests and the stand-in editor use it to give the
// `pie` actions something to drive and to read back what a player would have seen.
#pragma once

#include "CoreMinimal.h"
#include "Math/IntPoint.h"

class UWorld;

namespace StandIn
{
	struct FPieKeyMapping
	{
		FString Key;
		// An input action's object path ("/Game/Input/IA_Jump.IA_Jump").
		FString Action;
		FVector Value = FVector(1.0, 0.0, 0.0);
	};

	struct FPieHudWidget
	{
		FString Name;
		// Viewport-local pixels.
		FVector2D Position = FVector2D(0.0, 0.0);
		FVector2D Size = FVector2D(0.0, 0.0);
		// For UMG widgets of the HUD's user widget: the widget class name ("ProgressBar", "TextBlock", ...).
		FString Class;
	};

	struct FPieLevel
	{
		FIntPoint ViewportSize = FIntPoint(1280, 720);
		// Where the window shows the viewport, and its client size (zero: the viewport's size).
		FVector2D WindowPosition = FVector2D(0.0, 0.0);
		FVector2D WindowClientSize = FVector2D(0.0, 0.0);
		// Whether the window is backed by an OS window, and whether the viewport widget is laid out.
		bool bNativeWindow = true;
		bool bViewportWidgetLaidOut = true;
		// Whether the game viewport has its window (and the window is open); without it actions fall back to
		// the Slate application's active window.
		bool bViewportClientHasWindow = true;
		// Whether the world gets a game viewport at all.
		bool bGameViewport = true;
		bool bSpectatorClass = true;
		bool bEnhancedInput = true;
		FString PawnName = TEXT("Pawn");
		FString JumpAction;
		TArray<FPieKeyMapping> Mappings;
		FString HudName;
		TArray<FPieHudWidget> Buttons;
		// A text box that holds the focus of Slate user 0 when it has a name.
		FPieHudWidget TextBox;

		// The pawn's ability system component: an attribute set class (object path or name) with start
		// values, and an input action whose value each trigger takes off one attribute.
		FString AttributeSetClass;
		TArray<TPair<FString, float>> Attributes;
		FString DamageAction;
		FString DamageAttribute;
		// The HUD as a user widget (a widget blueprint class named HudName): its UMG widgets, and a class
		// extension of that class with its properties as export text.
		TArray<FPieHudWidget> HudWidgets;
		FString HudExtensionClass;
		TArray<TPair<FString, FString>> HudExtensionProperties;
	};

	// Reads a level description; false with the reason when the file is missing or malformed.
	bool LoadPieLevel(const FString& File, FPieLevel& OutLevel, FString& OutError);
	// The project's Content/StandIn/PlayLevel.json when there is one, else empty.
	FString FindProjectPieLevel();

	// Starts a play session (StandIn::StartPlaySession) and builds the level's game in its world. Null
	// (with the reason in the log) without an editor or when an input action of a mapping does not load.
	UWorld* StartPieLevelSession(const FPieLevel& Level);
	// Ends the session (PrePIEEnded, then the world is torn down) and closes its window.
	void EndPieLevelSession();

	struct FPieLevelState
	{
		bool bRunning = false;
		// OnClicked calls per HUD button, in the level's order.
		TArray<TPair<FString, int32>> Clicks;
		FString Typed;
		int32 Jumps = 0;
		// The pawn the first controller possesses ("None" while spectating), and its spectator pawn.
		FString Pawn;
		FString SpectatorPawn;
		FRotator ControlRotation = FRotator(0.0, 0.0, 0.0);
		// Every input action trigger: its object path, its value and whether it was injected.
		struct FTrigger
		{
			FString Action;
			FVector Value;
			bool bInjected = false;
		};
		TArray<FTrigger> Triggers;
		// The HUD's UMG widgets by name: a number (progress bar percent, slider value) or a text (text block).
		struct FHudValue
		{
			FString Widget;
			bool bNumber = false;
			double Number = 0.0;
			FString Text;
		};
		TArray<FHudValue> Hud;
	};

	// What the running level's game has seen; bRunning false when no such session runs.
	FPieLevelState GetPieLevelState();
}
