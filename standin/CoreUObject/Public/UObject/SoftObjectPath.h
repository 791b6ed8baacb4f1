// Stand-in for the engine's UObject/SoftObjectPath.h: FSoftObjectPath, a reference to an object by its path
// that loads the object on demand.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/TopLevelAssetPath.h"

class UObject;
class FUObjectSerializeContext;

struct COREUOBJECT_API FSoftObjectPath
{
	FSoftObjectPath() = default;
	explicit FSoftObjectPath(const FString& Path) { SetPath(Path); }
	explicit FSoftObjectPath(const TCHAR* Path) { SetPath(FString(Path)); }
	FSoftObjectPath(const FTopLevelAssetPath& InAssetPath, const FString& InSubPathString = FString())
		: AssetPath(InAssetPath)
		, SubPathString(InSubPathString)
	{
	}
	explicit FSoftObjectPath(const UObject* InObject);

	// "/Game/A.B:Sub" (also the export form "Class'/Game/A.B'"); a path without '.' names a package.
	void SetPath(const FString& Path);

	// "/Game/A.B:Sub", or empty for the null path.
	FString ToString() const;
	FString GetAssetPathString() const { return AssetPath.ToString(); }
	FTopLevelAssetPath GetAssetPath() const { return AssetPath; }
	FString GetLongPackageName() const { return AssetPath.GetPackageName().ToString(); }
	FName GetLongPackageFName() const { return AssetPath.GetPackageName(); }
	FString GetAssetName() const { return AssetPath.GetAssetName().ToString(); }
	FName GetAssetFName() const { return AssetPath.GetAssetName(); }
	const FString& GetSubPathString() const { return SubPathString; }

	bool IsValid() const { return AssetPath.IsValid(); }
	bool IsNull() const { return !AssetPath.IsValid(); }
	bool IsAsset() const { return !AssetPath.GetAssetName().IsNone() && SubPathString.IsEmpty(); }
	bool IsSubobject() const { return !SubPathString.IsEmpty(); }
	void Reset()
	{
		AssetPath.Reset();
		SubPathString.Reset();
	}

	// The object when it is in memory (never loads).
	UObject* ResolveObject() const;
	// The object, loading its package when needed; null when it cannot be found.
	UObject* TryLoad(FUObjectSerializeContext* InLoadContext = nullptr) const;

	bool operator==(const FSoftObjectPath& Other) const { return AssetPath == Other.AssetPath && SubPathString == Other.SubPathString; }
	bool operator!=(const FSoftObjectPath& Other) const { return !(*this == Other); }

private:
	FTopLevelAssetPath AssetPath;
	FString SubPathString;
};

inline uint32 GetTypeHash(const FSoftObjectPath& Path)
{
	return HashCombine(GetTypeHash(Path.GetAssetPath()), GetTypeHash(Path.GetSubPathString()));
}
