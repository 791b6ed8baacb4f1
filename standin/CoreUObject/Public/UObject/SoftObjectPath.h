// Stand-in for the engine's UObject/SoftObjectPath.h: FSoftObjectPath, a path to an object that may not be
// loaded, and FSoftClassPath.
#pragma once

#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "UObject/TopLevelAssetPath.h"

class UObject;
class UClass;
class FOutputDevice;
class FArchive;
struct FUObjectSerializeContext;

struct COREUOBJECT_API FSoftObjectPath
{
	FSoftObjectPath() = default;
	FSoftObjectPath(const FString& Path) { SetPath(Path); }
	FSoftObjectPath(const TCHAR* Path) { SetPath(FString(Path)); }
	FSoftObjectPath(FTopLevelAssetPath InAssetPath, FString InSubPathString = FString())
		: AssetPath(InAssetPath)
		, SubPathString(MoveTemp(InSubPathString))
	{
	}
	// The path of the object, or the null path.
	FSoftObjectPath(const UObject* Object);

	// Accepts "/Game/A/B.B", "/Game/A/B.B:Sub.Object", a package path and the export-text form
	// "Class'/Game/A/B.B'"; "", "None" or a path without a leading '/' reset it.
	void SetPath(const FString& Path);
	void SetPath(FTopLevelAssetPath InAssetPath, FString InSubPathString = FString());
	void Reset();

	// "/Game/A/B.B" (with ":Sub.Object" for a sub-object), "" when null.
	FString ToString() const;
	FString GetAssetPathString() const { return AssetPath.ToString(); }
	FTopLevelAssetPath GetAssetPath() const { return AssetPath; }
	FString GetLongPackageName() const { return AssetPath.GetPackageName().IsNone() ? FString() : AssetPath.GetPackageName().ToString(); }
	FName GetLongPackageFName() const { return AssetPath.GetPackageName(); }
	FString GetAssetName() const { return AssetPath.GetAssetName().IsNone() ? FString() : AssetPath.GetAssetName().ToString(); }
	FName GetAssetFName() const { return AssetPath.GetAssetName(); }
	const FString& GetSubPathString() const { return SubPathString; }

	bool IsValid() const { return AssetPath.IsValid(); }
	bool IsNull() const { return !AssetPath.IsValid(); }
	bool IsAsset() const { return AssetPath.IsValid() && SubPathString.IsEmpty(); }
	bool IsSubobject() const { return AssetPath.IsValid() && !SubPathString.IsEmpty(); }

	// The object when it is in memory, else null; never loads.
	UObject* ResolveObject() const;
	// The object, loaded through StaticLoadObject when it is not in memory; null when that fails.
	UObject* TryLoad(FUObjectSerializeContext* InLoadContext = nullptr) const;

	// The path text (quoted with PPF_Delimited); "" for the null path.
	bool ExportTextItem(FString& ValueStr, const FSoftObjectPath& DefaultValue, UObject* Parent, int32 PortFlags,
		UObject* ExportRootScope) const;
	// Reads one path token ("None" and "" give the null path); false only when no token can be read.
	bool ImportTextItem(const TCHAR*& Buffer, int32 PortFlags, UObject* Parent, FOutputDevice* ErrorText,
		FArchive* InSerializingArchive = nullptr);

	bool operator==(const FSoftObjectPath& Other) const { return AssetPath == Other.AssetPath && SubPathString.Equals(Other.SubPathString); }
	bool operator!=(const FSoftObjectPath& Other) const { return !(*this == Other); }
	friend uint32 GetTypeHash(const FSoftObjectPath& Path) { return HashCombine(GetTypeHash(Path.AssetPath), GetTypeHash(Path.SubPathString)); }

private:
	template <typename> friend struct StandIn::Reflection::TTypeRegistrar;

	FTopLevelAssetPath AssetPath;
	FString SubPathString;
};

struct COREUOBJECT_API FSoftClassPath : public FSoftObjectPath
{
	using FSoftObjectPath::FSoftObjectPath;
	FSoftClassPath() = default;
	FSoftClassPath(const UClass* Class);

	// The class when it is in memory.
	UClass* ResolveClass() const;
	// The class, loaded when needed; null when it is not a T.
	template <typename T = UObject>
	UClass* TryLoadClass() const
	{
		return TryLoadClassChildOf(T::StaticClass());
	}
	UClass* TryLoadClassChildOf(const UClass* Base) const;
};
