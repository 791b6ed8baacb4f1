// Stand-in for the engine's InputCoreTypes.h: FKey (an input key by name), its details and the EKeys table.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Class.h"
#include "UObject/ObjectMacros.h"

#ifndef INPUTCORE_API
#define INPUTCORE_API
#endif

struct FKeyDetails;

USTRUCT(BlueprintType)
struct INPUTCORE_API FKey
{
	GENERATED_BODY()

public:
	FKey() = default;
	FKey(const FName InName) : KeyName(InName) {}
	FKey(const TCHAR* InName) : KeyName(InName) {}
	FKey(const ANSICHAR* InName) : KeyName(InName) {}

	// A key that EKeys knows.
	bool IsValid() const;
	FString ToString() const { return KeyName.ToString(); }
	FName GetFName() const { return KeyName; }
	FText GetDisplayName(bool bLongDisplayName = true) const;
	bool IsModifierKey() const;
	bool IsGamepadKey() const;
	bool IsMouseButton() const;
	bool IsAxis1D() const;
	bool IsAxis2D() const;
	// Drops the cached details, so they are looked up again.
	void ResetKey() const { KeyDetails.Reset(); }

	bool operator==(const FKey& Other) const { return KeyName == Other.KeyName; }
	bool operator!=(const FKey& Other) const { return KeyName != Other.KeyName; }
	bool operator<(const FKey& Other) const { return KeyName.LexicalLess(Other.KeyName); }
	friend uint32 GetTypeHash(const FKey& Key) { return GetTypeHash(Key.KeyName); }

	// The key's name ("SpaceBar").
	bool ExportTextItem(FString& ValueStr, FKey const& DefaultValue, UObject* Parent, int32 PortFlags, UObject* ExportRootScope) const;
	// A key name (quoted or not); false for anything else, which leaves "(KeyName=...)" to the member-wise import.
	bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText);

private:
	friend struct EKeys;
	template <typename> friend struct StandIn::Reflection::TTypeRegistrar;

	TSharedPtr<FKeyDetails> GetDetails() const;
	// Whether the key is known and its details pass Test.
	bool HasDetail(bool (FKeyDetails::*Test)() const) const;

	UPROPERTY(EditAnywhere, Category = "Input")
	FName KeyName;

	mutable TSharedPtr<FKeyDetails> KeyDetails;
};

template <>
struct TStructOpsTypeTraits<FKey> : public TStructOpsTypeTraitsBase2<FKey>
{
	enum
	{
		WithExportTextItem = true,
		WithImportTextItem = true,
		WithSerializeFromMismatchedTag = true,
	};
};

// What kind of key a name stands for.
struct INPUTCORE_API FKeyDetails
{
	enum EKeyFlags
	{
		GamepadKey = 1 << 0,
		MouseButton = 1 << 1,
		ModifierKey = 1 << 2,
		Axis1D = 1 << 3,
		Axis2D = 1 << 4,
		NoFlags = 0,
	};

	FKeyDetails(const FKey InKey, const FText& InDisplayName, uint32 InKeyFlags = NoFlags) : Key(InKey), DisplayName(InDisplayName), KeyFlags(InKeyFlags) {}

	const FKey& GetKey() const { return Key; }
	FText GetDisplayName(bool bLongDisplayName = true) const { return DisplayName; }
	bool IsModifierKey() const { return (KeyFlags & ModifierKey) != 0; }
	bool IsGamepadKey() const { return (KeyFlags & GamepadKey) != 0; }
	bool IsMouseButton() const { return (KeyFlags & MouseButton) != 0; }
	bool IsAxis1D() const { return (KeyFlags & Axis1D) != 0; }
	bool IsAxis2D() const { return (KeyFlags & Axis2D) != 0; }

private:
	FKey Key;
	FText DisplayName;
	uint32 KeyFlags;
};

// The keys the stand-in knows, named as the engine names them.
#define STANDIN_INPUT_KEYS(Key) \
	Key(AnyKey, 0) Key(MouseX, FKeyDetails::Axis1D | FKeyDetails::MouseButton) Key(MouseY, FKeyDetails::Axis1D | FKeyDetails::MouseButton) \
	Key(MouseWheelAxis, FKeyDetails::Axis1D | FKeyDetails::MouseButton) Key(LeftMouseButton, FKeyDetails::MouseButton) \
	Key(RightMouseButton, FKeyDetails::MouseButton) Key(MiddleMouseButton, FKeyDetails::MouseButton) Key(ThumbMouseButton, FKeyDetails::MouseButton) Key(ThumbMouseButton2, FKeyDetails::MouseButton) \
	Key(BackSpace, 0) Key(Tab, 0) Key(Enter, 0) Key(Pause, 0) Key(CapsLock, 0) Key(Escape, 0) Key(SpaceBar, 0) Key(PageUp, 0) Key(PageDown, 0) \
	Key(End, 0) Key(Home, 0) Key(Left, 0) Key(Up, 0) Key(Right, 0) Key(Down, 0) Key(Insert, 0) Key(Delete, 0) \
	Key(Zero, 0) Key(One, 0) Key(Two, 0) Key(Three, 0) Key(Four, 0) Key(Five, 0) Key(Six, 0) Key(Seven, 0) Key(Eight, 0) Key(Nine, 0) \
	Key(A, 0) Key(B, 0) Key(C, 0) Key(D, 0) Key(E, 0) Key(F, 0) Key(G, 0) Key(H, 0) Key(I, 0) Key(J, 0) Key(K, 0) Key(L, 0) Key(M, 0) \
	Key(N, 0) Key(O, 0) Key(P, 0) Key(Q, 0) Key(R, 0) Key(S, 0) Key(T, 0) Key(U, 0) Key(V, 0) Key(W, 0) Key(X, 0) Key(Y, 0) Key(Z, 0) \
	Key(F1, 0) Key(F2, 0) Key(F3, 0) Key(F4, 0) Key(F5, 0) Key(F6, 0) Key(F7, 0) Key(F8, 0) Key(F9, 0) Key(F10, 0) Key(F11, 0) Key(F12, 0) \
	Key(LeftShift, FKeyDetails::ModifierKey) Key(RightShift, FKeyDetails::ModifierKey) Key(LeftControl, FKeyDetails::ModifierKey) \
	Key(RightControl, FKeyDetails::ModifierKey) Key(LeftAlt, FKeyDetails::ModifierKey) Key(RightAlt, FKeyDetails::ModifierKey) \
	Key(LeftCommand, FKeyDetails::ModifierKey) Key(RightCommand, FKeyDetails::ModifierKey) \
	Key(Gamepad_LeftX, FKeyDetails::GamepadKey | FKeyDetails::Axis1D) Key(Gamepad_LeftY, FKeyDetails::GamepadKey | FKeyDetails::Axis1D) \
	Key(Gamepad_RightX, FKeyDetails::GamepadKey | FKeyDetails::Axis1D) Key(Gamepad_RightY, FKeyDetails::GamepadKey | FKeyDetails::Axis1D) \
	Key(Gamepad_LeftTriggerAxis, FKeyDetails::GamepadKey | FKeyDetails::Axis1D) Key(Gamepad_RightTriggerAxis, FKeyDetails::GamepadKey | FKeyDetails::Axis1D) \
	Key(Gamepad_FaceButton_Bottom, FKeyDetails::GamepadKey) Key(Gamepad_FaceButton_Right, FKeyDetails::GamepadKey) \
	Key(Gamepad_FaceButton_Left, FKeyDetails::GamepadKey) Key(Gamepad_FaceButton_Top, FKeyDetails::GamepadKey) \
	Key(Gamepad_LeftShoulder, FKeyDetails::GamepadKey) Key(Gamepad_RightShoulder, FKeyDetails::GamepadKey) \
	Key(Gamepad_Special_Left, FKeyDetails::GamepadKey) Key(Gamepad_Special_Right, FKeyDetails::GamepadKey) \
	Key(Gamepad_DPad_Up, FKeyDetails::GamepadKey) Key(Gamepad_DPad_Down, FKeyDetails::GamepadKey) \
	Key(Gamepad_DPad_Left, FKeyDetails::GamepadKey) Key(Gamepad_DPad_Right, FKeyDetails::GamepadKey)

struct INPUTCORE_API EKeys
{
#define STANDIN_DECLARE_KEY(Name, Flags) static const FKey Name;
	STANDIN_INPUT_KEYS(STANDIN_DECLARE_KEY)
#undef STANDIN_DECLARE_KEY
	static const FKey Invalid;

	// Adds a key (also the way plug-ins add theirs); a key of a known name replaces its details.
	static void AddKey(const FKeyDetails& KeyDetails);
	static TSharedPtr<FKeyDetails> GetKeyDetails(const FKey Key);
	static bool IsValidKey(const FKey Key) { return GetKeyDetails(Key).IsValid(); }
	static void GetAllKeys(TArray<FKey>& OutKeys);
};
