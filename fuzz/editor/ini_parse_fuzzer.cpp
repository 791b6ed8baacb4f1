// Ini text as the config system reads it from a file (the bytes decoded the way files are), then
// written back and read again. Besides not crashing, writing must keep everything that was read: the
// text written for a file reads back as the same sections, keys and values, and writing that again
// gives the same text.
#include "FuzzCheck.h"
#include "IniContents.h"

#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "StandIn/StringInterop.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
	FString Text;
	FFileHelper::BufferToString(Text, Data, static_cast<int32>(Size));

	FConfigFile Read;
	Read.CombineFromBuffer(Text);
	const FString Written = Read.WriteToString();

	FConfigFile ReadBack;
	ReadBack.CombineFromBuffer(Written);
	const TArray<FString> Names = Read.GetSectionNames();
	const TArray<FString> NamesBack = ReadBack.GetSectionNames();
	FUZZ_CHECK(Names.Num() == NamesBack.Num(), "the written text reads back as as many sections");
	for (int32 Index = 0; Index < Names.Num(); ++Index)
	{
		FUZZ_CHECK(Names[Index].Equals(NamesBack[Index], ESearchCase::CaseSensitive), "sections read back under their names, in order");
		std::string Why;
		if (!FuzzSupport::SameSection(*Read.FindSection(Names[Index]), *ReadBack.FindSection(Names[Index]), Why))
		{
			std::fprintf(stderr, "section [%s]: %s\n", StandIn::ToUtf8(Names[Index]).c_str(), Why.c_str());
			FUZZ_CHECK(false, "every section reads back with the same keys and values");
		}
	}
	FUZZ_CHECK(ReadBack.WriteToString().Equals(Written, ESearchCase::CaseSensitive), "writing what was read back gives the same text");
	return 0;
}
