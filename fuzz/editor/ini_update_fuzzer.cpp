// One key of an ini file on disk set to a new value the way settings are saved (the file rewritten in
// place, every other line kept). The input is a length byte, that many bytes of the new value (UTF-8),
// then the file's bytes. Besides not crashing, the file must afterwards read back with the key holding
// exactly the new value, and everything else as it was.
#include "FuzzCheck.h"
#include "IniContents.h"

#include "Misc/ConfigCacheIni.h"
#include "StandIn/StringInterop.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <string>

namespace
{
	const TCHAR* const TargetSection = TEXT("Target");
	const TCHAR* const TargetKey = TEXT("Fuzz");

	// Lines of the key and of its indexed entries ("Fuzz[2]=") are the ones a rewrite replaces.
	bool IsRewrittenKey(const FName& Key)
	{
		const FString Name = Key.ToString();
		return Name.Equals(TargetKey, ESearchCase::IgnoreCase) || Name.StartsWith(FString(TargetKey) + TEXT("["), ESearchCase::IgnoreCase);
	}

	// The section without the rewritten key's entries.
	FConfigSection WithoutRewrittenKey(const FConfigSection& Section)
	{
		FConfigSection Out;
		for (const FName& Key : Section.GetKeys())
		{
			if (IsRewrittenKey(Key))
			{
				continue;
			}
			TArray<FString> Values;
			Section.MultiFind(Key, Values);
			for (const FString& Value : Values)
			{
				Out.Add(Key, Value);
			}
			if (Section.WasCleared(Key))
			{
				Out.MarkCleared(Key);
			}
		}
		return Out;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
	if (Size == 0)
	{
		return -1;
	}
	const size_t ValueBytes = Data[0];
	if (Size < 1 + ValueBytes)
	{
		return -1;
	}
	const FString NewValue = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data + 1), ValueBytes));
	const std::string Path = FuzzSupport::ScratchFolder() + "/update.ini";
	{
		std::ofstream File(Path, std::ios::binary | std::ios::trunc);
		File.write(reinterpret_cast<const char*>(Data + 1 + ValueBytes), static_cast<std::streamsize>(Size - 1 - ValueBytes));
	}
	const FString Filename = StandIn::FromUtf8(Path);

	FConfigFile Before;
	FUZZ_CHECK(Before.Read(Filename), "the file can be read before the rewrite");

	StandIn::Config::FKeyUpdate Update;
	Update.Key = TargetKey;
	Update.Values.Add(NewValue);
	FUZZ_CHECK(StandIn::Config::UpdateKeysInIniFile(Filename, TargetSection, {Update}), "the rewrite succeeds");

	FConfigFile After;
	FUZZ_CHECK(After.Read(Filename), "the file can be read after the rewrite");
	FString Stored;
	FUZZ_CHECK(After.GetString(TargetSection, TargetKey, Stored), "the key is there after the rewrite");
	FUZZ_CHECK(Stored.Equals(NewValue, ESearchCase::CaseSensitive), "the key reads back as exactly the value written");
	TArray<FString> Values;
	After.GetArray(TargetSection, TargetKey, Values);
	FUZZ_CHECK(Values.Num() == 1, "the key holds only the value written");

	TArray<FString> NamesAfter = After.GetSectionNames();
	for (const FString& Name : Before.GetSectionNames())
	{
		FUZZ_CHECK(NamesAfter.RemoveSingle(Name) == 1, "every section is still there after the rewrite");
		std::string Why;
		const FConfigSection* Old = Before.FindSection(Name);
		const FConfigSection* New = After.FindSection(Name);
		const bool bSame = Name.Equals(TargetSection, ESearchCase::IgnoreCase)
			? FuzzSupport::SameSection(WithoutRewrittenKey(*Old), WithoutRewrittenKey(*New), Why)
			: FuzzSupport::SameSection(*Old, *New, Why);
		if (!bSame)
		{
			std::fprintf(stderr, "section [%s]: %s\n", StandIn::ToUtf8(Name).c_str(), Why.c_str());
			FUZZ_CHECK(false, "the rewrite leaves every other key as it was");
		}
	}
	FUZZ_CHECK(NamesAfter.Num() == 0 || (NamesAfter.Num() == 1 && NamesAfter[0].Equals(TargetSection, ESearchCase::IgnoreCase)),
		"the rewrite adds no section but the key's own");
	return 0;
}
