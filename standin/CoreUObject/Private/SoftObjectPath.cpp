// Object references by path: FTopLevelAssetPath and FSoftObjectPath.
#include "UObject/SoftObjectPath.h"

#include "Misc/PackageName.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

FTopLevelAssetPath::FTopLevelAssetPath(const UObject* InObject)
{
	if (InObject && InObject->GetOuter() && !InObject->GetOuter()->GetOuter())
	{
		PackageName = InObject->GetOuter()->GetFName();
		AssetName = InObject->GetFName();
	}
}

bool FTopLevelAssetPath::TrySetPath(const FString& Path)
{
	Reset();
	const FString Trimmed = FPackageName::ExportTextPathToObjectPath(Path.TrimStartAndEnd());
	if (Trimmed.IsEmpty() || !Trimmed.StartsWith(TEXT("/")) || Trimmed.Contains(TEXT(":")))
	{
		return false;
	}
	int32 Dot = INDEX_NONE;
	if (!Trimmed.FindChar(TEXT('.'), Dot))
	{
		PackageName = FName(*Trimmed);
		return true;
	}
	const FString Asset = Trimmed.RightChop(Dot + 1);
	if (Dot == 0 || Asset.IsEmpty() || Asset.Contains(TEXT(".")))
	{
		return false;
	}
	PackageName = FName(*Trimmed.Left(Dot));
	AssetName = FName(*Asset);
	return true;
}

FString FTopLevelAssetPath::ToString() const
{
	if (PackageName.IsNone())
	{
		return FString();
	}
	return AssetName.IsNone() ? PackageName.ToString() : PackageName.ToString() + TEXT(".") + AssetName.ToString();
}

FSoftObjectPath::FSoftObjectPath(const UObject* InObject)
{
	if (InObject)
	{
		SetPath(InObject->GetPathName());
	}
}

void FSoftObjectPath::SetPath(const FString& Path)
{
	Reset();
	FString Trimmed = FPackageName::ExportTextPathToObjectPath(Path.TrimStartAndEnd());
	if (Trimmed.IsEmpty() || Trimmed.Equals(TEXT("None")))
	{
		return;
	}
	// The sub-object path follows the top-level asset: "/Game/A.B:Sub" or "/Game/A.B.Sub".
	int32 Dot = INDEX_NONE;
	if (Trimmed.FindChar(TEXT('.'), Dot))
	{
		const FString Rest = Trimmed.RightChop(Dot + 1);
		int32 Split = INDEX_NONE;
		const bool bColon = Rest.FindChar(TEXT(':'), Split);
		int32 SecondDot = INDEX_NONE;
		if (Rest.FindChar(TEXT('.'), SecondDot) && (!bColon || SecondDot < Split))
		{
			Split = SecondDot;
		}
		if (Split != INDEX_NONE)
		{
			SubPathString = Rest.RightChop(Split + 1);
			Trimmed = Trimmed.Left(Dot + 1 + Split);
		}
	}
	if (!AssetPath.TrySetPath(Trimmed))
	{
		SubPathString.Reset();
	}
}

FString FSoftObjectPath::ToString() const
{
	if (IsNull())
	{
		return FString();
	}
	return SubPathString.IsEmpty() ? AssetPath.ToString() : AssetPath.ToString() + TEXT(":") + SubPathString;
}

UObject* FSoftObjectPath::ResolveObject() const
{
	return IsNull() ? nullptr : StaticFindObject(UObject::StaticClass(), nullptr, *ToString());
}

UObject* FSoftObjectPath::TryLoad(FUObjectSerializeContext* InLoadContext) const
{
	if (IsNull())
	{
		return nullptr;
	}
	if (UObject* Found = ResolveObject())
	{
		return Found;
	}
	return StaticLoadObject(UObject::StaticClass(), nullptr, *ToString(), nullptr, LOAD_None);
}
