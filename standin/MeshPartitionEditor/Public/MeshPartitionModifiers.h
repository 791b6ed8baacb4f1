// Stand-in for the engine's modifier component classes. Each keeps a few of its reflected settings; the
// geometry they would produce is not modelled.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectPtr.h"
#include "MeshPartitionModifierComponent.h"

class UStaticMesh;

// The base layer: a piece of the terrain's source geometry. The stand-in keeps only its size.
UCLASS()
class MESHPARTITIONEDITOR_API UMeshProviderModifier : public UModifierComponent
{
	GENERATED_BODY()

public:
	UPROPERTY(VisibleAnywhere, Category = "Mesh")
	int32 VertexCount = 0;

	UPROPERTY(VisibleAnywhere, Category = "Mesh")
	int32 TriangleCount = 0;
};

UENUM()
enum class ERemeshOperation : uint8
{
	Remesh,
	Tessellate,
};

UCLASS()
class MESHPARTITIONEDITOR_API URemeshModifier : public UModifierComponent
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere, Category = "Remesh")
	float TargetEdgeLength = 100.0f;

	UPROPERTY(EditAnywhere, Category = "Remesh")
	TEnumAsByte<ERemeshOperation> CurrentOperation = ERemeshOperation::Remesh;

	UPROPERTY(EditAnywhere, Category = "Remesh")
	int32 TessellationLevel = 1;
};

UCLASS()
class MESHPARTITIONEDITOR_API UNoiseModifier : public UModifierComponent
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere, Category = "Noise")
	float Intensity = 1.0f;

	UPROPERTY(EditAnywhere, Category = "Noise")
	int32 FBMOctaves = 4;
};

// Modifiers whose shape comes from a mesh: a static mesh asset when the source is switched to it.
UCLASS(Abstract)
class MESHPARTITIONEDITOR_API UMeshBasedModifierBase : public UModifierComponent
{
	GENERATED_BODY()

public:
	void SetUseStaticMeshSource(bool bInUseStaticMesh) { bUseStaticMesh = bInUseStaticMesh; }
	void SetSourceStaticMesh(UStaticMesh* InMesh) { SourceStaticMesh = InMesh; }
	UStaticMesh* GetSourceStaticMesh() const { return SourceStaticMesh; }
	bool UsesStaticMeshSource() const { return bUseStaticMesh; }

protected:
	UPROPERTY(EditAnywhere, Category = "Source")
	bool bUseStaticMesh = false;

	UPROPERTY(EditAnywhere, Category = "Source")
	TObjectPtr<UStaticMesh> SourceStaticMesh;
};

UENUM()
enum class EBooleanModifierOp : uint8
{
	Union,
	Subtract,
	Intersect,
};

UCLASS()
class MESHPARTITIONEDITOR_API UBooleanModifier : public UMeshBasedModifierBase
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere, Category = "Boolean")
	TEnumAsByte<EBooleanModifierOp> BooleanOp = EBooleanModifierOp::Union;
};

UCLASS()
class MESHPARTITIONEDITOR_API UMeshProjectModifier : public UMeshBasedModifierBase
{
	GENERATED_BODY()

public:
	UPROPERTY(EditAnywhere, Category = "Project")
	float ProjectionDistance = 1000.0f;
};

#define STANDIN_PLAIN_MODIFIER(ClassName)                                  \
	UCLASS()                                                               \
	class MESHPARTITIONEDITOR_API ClassName : public UModifierComponent    \
	{                                                                      \
		GENERATED_BODY()                                                   \
	};

STANDIN_PLAIN_MODIFIER(UTexturePatchModifier)
STANDIN_PLAIN_MODIFIER(UPatchModifier)
STANDIN_PLAIN_MODIFIER(UInstancedPatchModifier)
STANDIN_PLAIN_MODIFIER(USplineModifier)
STANDIN_PLAIN_MODIFIER(USplineRemeshModifier)
STANDIN_PLAIN_MODIFIER(UProjectMeshLayersModifier)
STANDIN_PLAIN_MODIFIER(ULatticeModifier)
STANDIN_PLAIN_MODIFIER(UInstancedProjectionModifier)
STANDIN_PLAIN_MODIFIER(USimpleWriteModifier)
STANDIN_PLAIN_MODIFIER(UWeightUtilityModifier)

#undef STANDIN_PLAIN_MODIFIER
