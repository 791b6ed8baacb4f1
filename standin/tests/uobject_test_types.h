// Reflected types used by the object-model and config tests, registered in uobject_test_types.cpp.
#pragma once

#include "CoreMinimal.h"
#include "Engine/EngineTypes.h"
#include "UObject/Object.h"

UENUM()
enum class EStandInTestColour : uint8
{
	Red = 0 UMETA(DisplayName = "Bright Red"),
	Green = 1,
	Blue = 4,
};

USTRUCT()
struct FStandInTestPoint
{
	GENERATED_BODY()

	UPROPERTY()
	int32 X = 0;
	UPROPERTY()
	FString Label;
};

// A config class with a member of every kind the stand-in supports.
UCLASS(config = StandInTest, defaultconfig)
class UStandInTestSettings : public UObject
{
	GENERATED_BODY()

public:
	UStandInTestSettings()
	{
		Paths = {TEXT("/Default")};
	}

	void PostInitProperties() override
	{
		UObject::PostInitProperties();
		CountSeenByPostInit = Count;
		++PostInitCalls;
	}

	UPROPERTY(Config, EditAnywhere, Category = "General")
	bool bFlag = true;
	UPROPERTY(Config, EditAnywhere, Category = "General", meta = (ClampMin = "1", ClampMax = "10"))
	int32 Count = 3;
	UPROPERTY(Config, EditAnywhere, Category = "General")
	float Ratio = 0.5f;
	UPROPERTY(Config, EditAnywhere, Category = "General")
	double Precise = 2.25;
	UPROPERTY(Config, EditAnywhere, Category = "General")
	uint8 Byte = 7;
	UPROPERTY(Config, EditAnywhere, Category = "General")
	int64 Big = 0;
	UPROPERTY(Config, EditAnywhere, Category = "General")
	EStandInTestColour Colour = EStandInTestColour::Green;
	UPROPERTY(Config, EditAnywhere, Category = "Text")
	FString Name = TEXT("abc");
	UPROPERTY(Config, EditAnywhere, Category = "Text")
	FName Tag;
	UPROPERTY(Config, EditAnywhere, Category = "Text")
	FText Caption;
	UPROPERTY(Config, EditAnywhere, Category = "Paths")
	FDirectoryPath Dir;
	UPROPERTY(Config, EditAnywhere, Category = "Paths")
	TArray<FString> Paths;
	UPROPERTY(Config, EditAnywhere, Category = "Paths")
	TArray<FStandInTestPoint> Points;
	UPROPERTY(Config, EditAnywhere, Category = "Paths")
	TMap<FString, int32> Scores;
	UPROPERTY(EditAnywhere, Transient, Category = "Text", meta = (PasswordField = true))
	FString Secret;
	UPROPERTY()
	int32 NotConfig = 5;

	// Not reflected: what PostInitProperties saw.
	int32 CountSeenByPostInit = -1;
	int32 PostInitCalls = 0;

	// Reflected functions.
	UFUNCTION()
	int32 Add(int32 A, int32 B) { return A + B; }
	UFUNCTION()
	void Touch() { ++Touches; }
	UFUNCTION()
	FString Describe(const FString& Prefix, int32 Times) const { return FString::Printf(TEXT("%s:%d:%d"), *Prefix, Times, Count); }
	UFUNCTION()
	void Fill(TArray<FString>& Out) const { Out = {TEXT("x"), TEXT("y")}; }
	UFUNCTION()
	static TArray<FString> Options() { return {TEXT("One"), TEXT("Two")}; }

	int32 Touches = 0;
};

// A subclass: inherits the config branch, reads its own section.
UCLASS()
class UStandInTestChildSettings : public UStandInTestSettings
{
	GENERATED_BODY()

public:
	UPROPERTY(Config, EditAnywhere, Category = "Child")
	int32 ChildOnly = 1;
};
