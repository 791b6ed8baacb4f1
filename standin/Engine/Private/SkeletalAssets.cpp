// USkeletalMesh, USkeleton and UAnimSequence: their registration.
#include "Animation/AnimSequence.h"
#include "Animation/Skeleton.h"
#include "Engine/SkeletalMesh.h"
#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(USkeleton, UObject, "/Script/Engine")
	STANDIN_PROPERTY(BoneNames, CPF_None, "");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(USkeletalMesh, UObject, "/Script/Engine")
	STANDIN_PROPERTY(Skeleton, CPF_Edit | CPF_AssetRegistrySearchable, "Category=Mesh");
	STANDIN_PROPERTY(NumTriangles, CPF_AssetRegistrySearchable, "");
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UAnimSequence, UObject, "/Script/Engine")
	STANDIN_PROPERTY(Skeleton, CPF_Edit | CPF_AssetRegistrySearchable, "Category=Animation");
	STANDIN_PROPERTY(SequenceLength, CPF_None, "");
STANDIN_END_CLASS()
