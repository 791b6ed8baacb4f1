// Stand-in for the engine's MaterialExpressionIO.h: the inputs of material expressions and of a material's
// main node. An input is connected when it names an expression; a property input that uses its constant
// ignores the connection.
#pragma once

#include "CoreMinimal.h"
#include "Math/Color.h"
#include "Math/Vector.h"
#include "UObject/ObjectMacros.h"

#ifndef ENGINE_API
#define ENGINE_API
#endif

class UMaterialExpression;

USTRUCT()
struct ENGINE_API FExpressionInput
{
	GENERATED_BODY()

	UPROPERTY()
	UMaterialExpression* Expression = nullptr;
	UPROPERTY()
	int32 OutputIndex = 0;
	UPROPERTY()
	FName InputName;

	bool IsConnected() const { return Expression != nullptr; }
	void Connect(int32 InOutputIndex, UMaterialExpression* InExpression)
	{
		OutputIndex = InOutputIndex;
		Expression = InExpression;
	}
	bool operator==(const FExpressionInput& Other) const
	{
		return Expression == Other.Expression && OutputIndex == Other.OutputIndex && InputName == Other.InputName;
	}
};

// The engine's property inputs derive from FMaterialInput<T>; the stand-in spells out the three it uses.
USTRUCT()
struct ENGINE_API FColorMaterialInput : public FExpressionInput
{
	GENERATED_BODY()

	uint32 UseConstant : 1 = false;
	FColor Constant = FColor(0, 0, 0, 255);

	bool operator==(const FColorMaterialInput& Other) const
	{
		return FExpressionInput::operator==(Other) && UseConstant == Other.UseConstant && Constant == Other.Constant;
	}
};

USTRUCT()
struct ENGINE_API FScalarMaterialInput : public FExpressionInput
{
	GENERATED_BODY()

	uint32 UseConstant : 1 = false;
	UPROPERTY()
	float Constant = 0.0f;

	bool operator==(const FScalarMaterialInput& Other) const
	{
		return FExpressionInput::operator==(Other) && UseConstant == Other.UseConstant && Constant == Other.Constant;
	}
};

USTRUCT()
struct ENGINE_API FVectorMaterialInput : public FExpressionInput
{
	GENERATED_BODY()

	uint32 UseConstant : 1 = false;
	FVector3f Constant = FVector3f(0.0f, 0.0f, 0.0f);

	bool operator==(const FVectorMaterialInput& Other) const
	{
		return FExpressionInput::operator==(Other) && UseConstant == Other.UseConstant && Constant == Other.Constant;
	}
};
