#include "Misc/EngineVersion.h"

#include "OsText.h"

#include <string>

using namespace StandIn::Os;

namespace
{
	bool ReadNumber(std::u16string_view Text, size_t& Index, uint64 Max, uint64& Out)
	{
		const size_t Start = Index;
		uint64 Value = 0;
		while (Index < Text.size() && Text[Index] >= u'0' && Text[Index] <= u'9')
		{
			Value = Value * 10 + static_cast<uint64>(Text[Index] - u'0');
			if (Value > Max)
			{
				return false;
			}
			++Index;
		}
		Out = Value;
		return Index > Start;
	}
}

const FEngineVersion& FEngineVersion::Current()
{
	static const FEngineVersion* Version = new FEngineVersion(5, 8, 0, 0, FString(TEXT("++UE5+Release-5.8")));
	return *Version;
}

const FEngineVersion& FEngineVersion::CompatibleWith()
{
	return Current();
}

void FEngineVersion::Set(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch)
{
	Major = InMajor;
	Minor = InMinor;
	Patch = InPatch;
	Changelist = InChangelist;
	Branch = InBranch;
}

FString FEngineVersion::ToString(EVersionComponent LastComponent) const
{
	std::string Text = std::to_string(Major);
	if (LastComponent >= EVersionComponent::Minor)
	{
		Text += "." + std::to_string(Minor);
	}
	if (LastComponent >= EVersionComponent::Patch)
	{
		Text += "." + std::to_string(Patch);
	}
	if (LastComponent >= EVersionComponent::Changelist)
	{
		Text += "-" + std::to_string(GetChangelist());
	}
	FString Result = FromNative(Text);
	if (LastComponent >= EVersionComponent::Branch && Branch.Len() > 0)
	{
		Result += TEXT("+");
		Result += Branch;
	}
	return Result;
}

bool FEngineVersion::Parse(const FString& InText, FEngineVersion& OutVersion)
{
	const std::u16string_view Text = View(InText);
	size_t Index = 0;
	uint64 NewMajor = 0;
	uint64 NewMinor = 0;
	uint64 NewPatch = 0;
	uint64 NewChangelist = 0;
	if (!ReadNumber(Text, Index, 0xFFFF, NewMajor) || Index >= Text.size() || Text[Index++] != u'.'
		|| !ReadNumber(Text, Index, 0xFFFF, NewMinor) || Index >= Text.size() || Text[Index++] != u'.'
		|| !ReadNumber(Text, Index, 0xFFFF, NewPatch))
	{
		return false;
	}
	if (Index < Text.size() && Text[Index] == u'-')
	{
		++Index;
		if (!ReadNumber(Text, Index, 0xFFFFFFFFull, NewChangelist))
		{
			return false;
		}
	}
	std::u16string_view NewBranch;
	if (Index < Text.size())
	{
		if (Text[Index] != u'+')
		{
			return false;
		}
		NewBranch = Text.substr(Index + 1);
	}
	OutVersion.Set(static_cast<uint16>(NewMajor), static_cast<uint16>(NewMinor), static_cast<uint16>(NewPatch),
		static_cast<uint32>(NewChangelist), ToFString(NewBranch));
	return true;
}

bool FEngineVersion::IsCompatibleWith(const FEngineVersionBase& Other) const
{
	return Major == Other.GetMajor() && Minor == Other.GetMinor();
}

EVersionComparison FEngineVersion::GetNewest(const FEngineVersionBase& First, const FEngineVersionBase& Second, EVersionComponent* OutComponent)
{
	const uint32 A[] = { First.GetMajor(), First.GetMinor(), First.GetPatch() };
	const uint32 B[] = { Second.GetMajor(), Second.GetMinor(), Second.GetPatch() };
	const EVersionComponent Components[] = { EVersionComponent::Major, EVersionComponent::Minor, EVersionComponent::Patch };
	for (int32 Index = 0; Index < 3; ++Index)
	{
		if (A[Index] != B[Index])
		{
			if (OutComponent)
			{
				*OutComponent = Components[Index];
			}
			return A[Index] > B[Index] ? EVersionComparison::First : EVersionComparison::Second;
		}
	}
	if (First.HasChangelist() && Second.HasChangelist() && First.GetChangelist() != Second.GetChangelist())
	{
		if (OutComponent)
		{
			*OutComponent = EVersionComponent::Changelist;
		}
		return First.GetChangelist() > Second.GetChangelist() ? EVersionComparison::First : EVersionComparison::Second;
	}
	if (OutComponent)
	{
		*OutComponent = EVersionComponent::Major;
	}
	return EVersionComparison::Neither;
}
