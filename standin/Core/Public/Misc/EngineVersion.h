// Stand-in for the engine's Misc/EngineVersion.h: FEngineVersion, the engine's version (5.8.0 here).
#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

enum class EVersionComponent
{
	Major,
	Minor,
	Patch,
	Changelist,
	Branch,
};

enum class EVersionComparison
{
	Neither,
	First,
	Second,
};

class FEngineVersionBase
{
public:
	FEngineVersionBase() = default;
	FEngineVersionBase(uint16 InMajor, uint16 InMinor, uint16 InPatch = 0, uint32 InChangelist = 0)
		: Major(InMajor), Minor(InMinor), Patch(InPatch), Changelist(InChangelist)
	{
	}

	uint16 GetMajor() const { return Major; }
	uint16 GetMinor() const { return Minor; }
	uint16 GetPatch() const { return Patch; }
	uint32 GetChangelist() const { return Changelist & 0x7fffffffu; }
	bool IsPromotedBuild() const { return Changelist != 0 && (Changelist & 0x80000000u) == 0; }
	bool IsEmpty() const { return Major == 0 && Minor == 0 && Patch == 0; }
	bool HasChangelist() const { return GetChangelist() != 0; }

protected:
	uint16 Major = 0;
	uint16 Minor = 0;
	uint16 Patch = 0;
	uint32 Changelist = 0;
};

class FEngineVersion : public FEngineVersionBase
{
public:
	FEngineVersion() = default;
	FEngineVersion(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch)
		: FEngineVersionBase(InMajor, InMinor, InPatch, InChangelist), Branch(InBranch)
	{
	}

	static const FEngineVersion& Current();
	static const FEngineVersion& CompatibleWith();

	const FString& GetBranch() const { return Branch; }
	void Set(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch);
	void Empty() { Set(0, 0, 0, 0, FString()); }

	// "Major.Minor.Patch-Changelist+Branch", cut after LastComponent (the branch part only when there is one).
	FString ToString(EVersionComponent LastComponent = EVersionComponent::Branch) const;
	// Reads the form ToString writes; false (leaving this untouched) when Text is not such a version.
	static bool Parse(const FString& Text, FEngineVersion& OutVersion);

	bool IsCompatibleWith(const FEngineVersionBase& Other) const;
	static EVersionComparison GetNewest(const FEngineVersionBase& First, const FEngineVersionBase& Second, EVersionComponent* OutComponent);

	bool operator==(const FEngineVersion& Other) const
	{
		return Major == Other.Major && Minor == Other.Minor && Patch == Other.Patch && Changelist == Other.Changelist && Branch == Other.Branch;
	}
	bool operator!=(const FEngineVersion& Other) const { return !(*this == Other); }

private:
	FString Branch;
};
