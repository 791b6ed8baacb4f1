// UMaterialEditingLibrary: expressions are made inside their material; a texture sample's outputs are
// "" (RGB, the first), "R", "G", "B", "A" and "RGBA".
#include "MaterialEditingLibrary.h"

#include "Materials/Material.h"
#include "Materials/MaterialExpression.h"
#include "Materials/MaterialExpressionTextureSample.h"
#include "StandIn/Reflection.h"
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UMaterialEditingLibrary, UObject, "/Script/MaterialEditor")
STANDIN_END_CLASS()

UMaterialExpression* UMaterialEditingLibrary::CreateMaterialExpression(UMaterial* Material, TSubclassOf<UMaterialExpression> ExpressionClass,
	int32 NodePosX, int32 NodePosY)
{
	UClass* Class = ExpressionClass.Get();
	if (!Material || !Class || !Class->IsChildOf(UMaterialExpression::StaticClass()) || Class->HasAnyClassFlags(CLASS_Abstract))
	{
		return nullptr;
	}
	UMaterialExpression* Expression = NewObject<UMaterialExpression>(Material, Class, NAME_None, RF_Transactional);
	if (!Expression)
	{
		return nullptr;
	}
	Expression->MaterialExpressionEditorX = NodePosX;
	Expression->MaterialExpressionEditorY = NodePosY;
	Expression->Material = Material;
	Material->Expressions.Add(Expression);
	Material->MarkPackageDirty();
	return Expression;
}

bool UMaterialEditingLibrary::ConnectMaterialProperty(UMaterialExpression* FromExpression, FString FromOutputName, EMaterialProperty Property)
{
	UMaterial* Material = FromExpression ? FromExpression->Material : nullptr;
	FExpressionInput* Input = Material ? Material->GetExpressionInputForProperty(Property) : nullptr;
	if (!Input)
	{
		return false;
	}
	static const TCHAR* const SampleOutputs[] = { TEXT(""), TEXT("R"), TEXT("G"), TEXT("B"), TEXT("A"), TEXT("RGBA") };
	int32 OutputIndex = INDEX_NONE;
	const int32 OutputCount = Cast<UMaterialExpressionTextureSample>(FromExpression) ? UE_ARRAY_COUNT(SampleOutputs) : 1;
	for (int32 Index = 0; Index < OutputCount; ++Index)
	{
		if (FromOutputName.Equals(SampleOutputs[Index], ESearchCase::IgnoreCase))
		{
			OutputIndex = Index;
			break;
		}
	}
	if (OutputIndex == INDEX_NONE)
	{
		return false;
	}
	Input->Connect(OutputIndex, FromExpression);
	Material->MarkPackageDirty();
	return true;
}

void UMaterialEditingLibrary::RecompileMaterial(UMaterial* Material)
{
	if (Material)
	{
		StandIn::NoteMaterialRecompile(Material);
	}
}
