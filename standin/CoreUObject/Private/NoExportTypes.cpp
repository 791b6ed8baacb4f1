// Registration of the core structs that have no StaticStruct of their own: the math types and the soft paths.
// The math structs are atomic: their text always carries every member.
#include "Misc/Guid.h"
#include "StandIn/Reflection.h"
#include "UObject/SoftObjectPath.h"
#include "UObject/TopLevelAssetPath.h"

// Describes core structs to the reflection system in two passes: traits specialisations that state
// which native operations a struct offers, then one registration block per struct that names its
// package, flags and members. The traits stand first because C++ needs a specialisation declared
// before any use that would instantiate the general template for the same type. The math blocks
// share one flags macro, while the path structs are registered without it and FGuid sets a flag of
// its own. Both helper macros are undefined after their last use, so neither reaches the blocks
// that must not have it.
#define STANDIN_ZERO_CONSTRUCTED_STRUCT(Type) \
	template <> \
	struct TStructOpsTypeTraits<Type> : public TStructOpsTypeTraitsBase2<Type> \
	{ \
		enum \
		{ \
			WithZeroConstructor = true, \
			WithNoDestructor = true, \
		}; \
	};

// FQuat, FQuat4f, FTransform and FTransform3f are registered below but are absent from this list,
// so they keep the general traits. An all-zero quaternion is no rotation, so filling their memory
// with zeroes would not give a usable default.
STANDIN_ZERO_CONSTRUCTED_STRUCT(FVector)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FVector3f)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FVector2D)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FVector2f)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FRotator)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FRotator3f)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FBox)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FBox3f)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FColor)
STANDIN_ZERO_CONSTRUCTED_STRUCT(FLinearColor)
#undef STANDIN_ZERO_CONSTRUCTED_STRUCT

template <>
struct TStructOpsTypeTraits<FSoftObjectPath> : public TStructOpsTypeTraitsBase2<FSoftObjectPath>
{
	// With these two set, Unreal writes and reads the struct's text through its own functions
	// instead of the generic list of members in parentheses. Zero construction and the missing
	// destructor are not claimed here.
	enum
	{
		WithExportTextItem = true,
		WithImportTextItem = true,
	};
};

template <>
struct TStructOpsTypeTraits<FGuid> : public TStructOpsTypeTraitsBase2<FGuid>
{
	enum
	{
		// Zeroed memory is the invalid guid, so it serves as the default value.
		WithZeroConstructor = true,
		// Comparison goes through the struct's operator== and not member by member over the
		// properties registered below.
		WithIdenticalViaEquality = true,
		WithExportTextItem = true,
		WithImportTextItem = true,
	};
};

// Template specialisations do not follow C++ inheritance: without this one FSoftClassPath would
// fall back to the general traits and lose the text functions. Deriving from the FSoftObjectPath
// traits keeps both types in step.
template <>
struct TStructOpsTypeTraits<FSoftClassPath> : public TStructOpsTypeTraits<FSoftObjectPath>
{
};

// In Unreal an immutable struct has a fixed binary layout, so adding, removing or reordering
// members in a block that uses this changes how stored data is read.
#define STANDIN_ATOMIC STANDIN_STRUCT_FLAGS(STRUCT_Atomic | STRUCT_Immutable)

STANDIN_BEGIN_BASE_STRUCT(FVector, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	// Since the struct is atomic, a vector of (1, 0, 0) keeps its two zero members in text,
	// although they equal the default.
	STANDIN_PROPERTY(X, CPF_Edit | CPF_BlueprintVisible, "Category=Vector");
	STANDIN_PROPERTY(Y, CPF_Edit | CPF_BlueprintVisible, "Category=Vector");
	STANDIN_PROPERTY(Z, CPF_Edit | CPF_BlueprintVisible, "Category=Vector");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FVector3f, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(X, CPF_Edit | CPF_BlueprintVisible, "Category=Vector");
	STANDIN_PROPERTY(Y, CPF_Edit | CPF_BlueprintVisible, "Category=Vector");
	STANDIN_PROPERTY(Z, CPF_Edit | CPF_BlueprintVisible, "Category=Vector");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FVector2D, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(X, CPF_Edit | CPF_BlueprintVisible, "Category=Vector2D");
	STANDIN_PROPERTY(Y, CPF_Edit | CPF_BlueprintVisible, "Category=Vector2D");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FVector2f, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(X, CPF_Edit | CPF_BlueprintVisible, "Category=Vector2D");
	STANDIN_PROPERTY(Y, CPF_Edit | CPF_BlueprintVisible, "Category=Vector2D");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FRotator, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(Pitch, CPF_Edit | CPF_BlueprintVisible, "Category=Rotator");
	STANDIN_PROPERTY(Yaw, CPF_Edit | CPF_BlueprintVisible, "Category=Rotator");
	STANDIN_PROPERTY(Roll, CPF_Edit | CPF_BlueprintVisible, "Category=Rotator");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FRotator3f, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(Pitch, CPF_Edit | CPF_BlueprintVisible, "Category=Rotator");
	STANDIN_PROPERTY(Yaw, CPF_Edit | CPF_BlueprintVisible, "Category=Rotator");
	STANDIN_PROPERTY(Roll, CPF_Edit | CPF_BlueprintVisible, "Category=Rotator");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FQuat, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(X, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
	STANDIN_PROPERTY(Y, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
	STANDIN_PROPERTY(Z, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
	STANDIN_PROPERTY(W, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FQuat4f, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(X, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
	STANDIN_PROPERTY(Y, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
	STANDIN_PROPERTY(Z, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
	STANDIN_PROPERTY(W, CPF_Edit | CPF_BlueprintVisible, "Category=Quat");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FTransform, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	// The members are themselves structs, so their blocks above decide how each part is described.
	STANDIN_PROPERTY(Rotation, CPF_Edit | CPF_BlueprintVisible, "Category=Transform");
	STANDIN_PROPERTY(Translation, CPF_Edit | CPF_BlueprintVisible, "Category=Transform");
	STANDIN_PROPERTY(Scale3D, CPF_Edit | CPF_BlueprintVisible, "Category=Transform");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FTransform3f, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(Rotation, CPF_Edit | CPF_BlueprintVisible, "Category=Transform");
	STANDIN_PROPERTY(Translation, CPF_Edit | CPF_BlueprintVisible, "Category=Transform");
	STANDIN_PROPERTY(Scale3D, CPF_Edit | CPF_BlueprintVisible, "Category=Transform");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FBox, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(Min, CPF_Edit | CPF_BlueprintVisible, "Category=Box");
	STANDIN_PROPERTY(Max, CPF_Edit | CPF_BlueprintVisible, "Category=Box");
	// Not editable, yet still registered, so that copies and text carry it. Without it a box whose
	// Min and Max are both zero could not be told from one that was never filled.
	STANDIN_PROPERTY(IsValid, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FBox3f, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(Min, CPF_Edit | CPF_BlueprintVisible, "Category=Box");
	STANDIN_PROPERTY(Max, CPF_Edit | CPF_BlueprintVisible, "Category=Box");
	STANDIN_PROPERTY(IsValid, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FColor, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	// The order is B, G, R, A here but R, G, B, A for FLinearColor below; the two lists are not
	// meant to match.
	STANDIN_PROPERTY(B, CPF_Edit | CPF_BlueprintVisible, "Category=Color");
	STANDIN_PROPERTY(G, CPF_Edit | CPF_BlueprintVisible, "Category=Color");
	STANDIN_PROPERTY(R, CPF_Edit | CPF_BlueprintVisible, "Category=Color");
	STANDIN_PROPERTY(A, CPF_Edit | CPF_BlueprintVisible, "Category=Color");
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FLinearColor, "/Script/CoreUObject")
	STANDIN_ATOMIC;
	STANDIN_PROPERTY(R, CPF_Edit | CPF_BlueprintVisible, "Category=LinearColor");
	STANDIN_PROPERTY(G, CPF_Edit | CPF_BlueprintVisible, "Category=LinearColor");
	STANDIN_PROPERTY(B, CPF_Edit | CPF_BlueprintVisible, "Category=LinearColor");
	STANDIN_PROPERTY(A, CPF_Edit | CPF_BlueprintVisible, "Category=LinearColor");
STANDIN_END_STRUCT()

#undef STANDIN_ATOMIC

STANDIN_BEGIN_BASE_STRUCT(FTopLevelAssetPath, "/Script/CoreUObject")
	STANDIN_PROPERTY(PackageName, CPF_None);
	// For /Game/Props/Chair.Chair the package name is /Game/Props/Chair and the asset name is
	// Chair.
	STANDIN_PROPERTY(AssetName, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FSoftObjectPath, "/Script/CoreUObject")
	STANDIN_PROPERTY(AssetPath, CPF_None);
	// Holds what follows the ':' of a path: in /Game/Maps/Arena.Arena:PersistentLevel.Door that is
	// PersistentLevel.Door.
	STANDIN_PROPERTY(SubPathString, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FSoftClassPath, "/Script/CoreUObject")
	STANDIN_PROPERTY(AssetPath, CPF_None);
	// The block is opened as a base struct and lists the inherited members again, so a change to
	// the FSoftObjectPath block has to be repeated here.
	STANDIN_PROPERTY(SubPathString, CPF_None);
STANDIN_END_STRUCT()

STANDIN_BEGIN_BASE_STRUCT(FGuid, "/Script/CoreUObject")
	STANDIN_STRUCT_FLAGS(STRUCT_Immutable);
	// These entries do not shape the guid's text, which comes from the struct's own functions
	// named in its traits.
	STANDIN_PROPERTY(A, CPF_Edit);
	STANDIN_PROPERTY(B, CPF_Edit);
	STANDIN_PROPERTY(C, CPF_Edit);
	STANDIN_PROPERTY(D, CPF_Edit);
STANDIN_END_STRUCT()
