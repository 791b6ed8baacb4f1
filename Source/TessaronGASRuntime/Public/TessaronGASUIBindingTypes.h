// What a widget blueprint declares to show gameplay attribute values: one row per bound widget property.
#pragma once

#include "CoreMinimal.h"
#include "TessaronGASUIBindingTypes.generated.h"

#ifndef TESSARONGASRUNTIME_API
#define TESSARONGASRUNTIME_API
#endif

UENUM(BlueprintType)
enum class ETessaronAttrBindOwner : uint8
{
	OwningPlayerPawn = 0 UMETA(DisplayName = "Owning Player Pawn"),
	OwningPlayerState = 1 UMETA(DisplayName = "Owning Player State"),
	OwningPlayerController = 2 UMETA(DisplayName = "Owning Player Controller"),
	SelfActor = 3 UMETA(DisplayName = "Self Actor"),
	NamedSocket = 4 UMETA(DisplayName = "Named Socket / Tag"),
};

UENUM(BlueprintType)
enum class ETessaronAttrBindFormat : uint8
{
	Auto = 0 UMETA(DisplayName = "Auto"),
	PercentZeroOne = 1 UMETA(DisplayName = "Percent (0..1)"),
	IntText = 2 UMETA(DisplayName = "Int Text"),
	FloatText = 3 UMETA(DisplayName = "Float Text"),
	FormatString = 4 UMETA(DisplayName = "Format String"),
	Gradient = 5 UMETA(DisplayName = "Gradient"),
	Threshold = 6 UMETA(DisplayName = "Threshold"),
};

UENUM(BlueprintType)
enum class ETessaronAttrBindUpdate : uint8
{
	OnChange = 0 UMETA(DisplayName = "On Change"),
	Tick = 1 UMETA(DisplayName = "Every Tick"),
	OnChangeSmoothed = 2 UMETA(DisplayName = "On Change (Smoothed)"),
};

USTRUCT(BlueprintType)
struct TESSARONGASRUNTIME_API FTessaronGASAttributeBindingSpec
{
	GENERATED_BODY()

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FName TargetWidgetName;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FName TargetPropertyName;

	// A native class path (/Script/Module.Class), a Blueprint class path ending in _C, or a bare class name.
	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FString AttributeSetClassPath;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FName AttributePropertyName;

	// Empty: the class of AttributeSetClassPath.
	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FString MaxAttributeSetClassPath;

	// None: no denominator.
	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FName MaxAttributePropertyName;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	ETessaronAttrBindOwner Owner = ETessaronAttrBindOwner::OwningPlayerPawn;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FName OwnerSocketTag;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	ETessaronAttrBindFormat Format = ETessaronAttrBindFormat::Auto;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	FString FormatPayload;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding")
	ETessaronAttrBindUpdate UpdatePolicy = ETessaronAttrBindUpdate::OnChange;

	UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "GAS Binding", meta = (ClampMin = "0.01"))
	float SmoothingSpeed = 6.0f;

	// The key by which authoring tools replace or remove a binding: widget and property name only.
	bool operator==(const FTessaronGASAttributeBindingSpec& Other) const
	{
		return TargetWidgetName == Other.TargetWidgetName && TargetPropertyName == Other.TargetPropertyName;
	}
	bool operator!=(const FTessaronGASAttributeBindingSpec& Other) const { return !(*this == Other); }
};
