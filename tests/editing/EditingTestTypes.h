// Classes the editing-utility tests look up, resolve and load; registered in editing_test_types.cpp.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

// Shapes for class resolution and "did you mean" suggestions (class names drop the U or A).
UCLASS()
class UEdValShape : public UObject
{
	GENERATED_BODY()
};

#define EDVAL_SHAPE(Name) \
	UCLASS() \
	class Name : public UEdValShape \
	{ \
		GENERATED_BODY() \
	};

EDVAL_SHAPE(UEdValCircle)
EDVAL_SHAPE(UEdValCircles)
EDVAL_SHAPE(UEdValCirc)
EDVAL_SHAPE(UEdValCirclesXY)
EDVAL_SHAPE(UEdValCirclesXYZ)
EDVAL_SHAPE(UEdValCirclesWXYZ)
// Abstract and deprecated: never suggested.
EDVAL_SHAPE(UEdValCircla)
EDVAL_SHAPE(UEdValCirclo)

// Not a shape.
UCLASS()
class UEdValCirclz : public UObject
{
	GENERATED_BODY()
};

// Names that themselves begin with U or A once the C++ prefix is dropped.
UCLASS()
class UUndoerEdVal : public UObject
{
	GENERATED_BODY()
};
UCLASS()
class AAnvilEdVal : public UObject
{
	GENERATED_BODY()
};
UCLASS()
class UUUnitEdVal : public UObject
{
	GENERATED_BODY()
};

// Suggestion thresholds: a family with known distances.
UCLASS()
class UQzBase : public UObject
{
	GENERATED_BODY()
};
#define QZ_CLASS(Name) \
	UCLASS() \
	class Name : public UQzBase \
	{ \
		GENERATED_BODY() \
	};
QZ_CLASS(UQzBaseX)
QZ_CLASS(UQzBaseXY)
QZ_CLASS(UQzBaseLongABCDE)
QZ_CLASS(UQzBaseLongABCDEF)

// Assets.
UCLASS()
class UEdValAsset : public UObject
{
	GENERATED_BODY()
};
UCLASS()
class UEdValSubAsset : public UEdValAsset
{
	GENERATED_BODY()
};
UCLASS()
class UEdValOtherAsset : public UObject
{
	GENERATED_BODY()
};
