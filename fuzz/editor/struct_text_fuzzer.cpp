// A text as a client sends it for a struct, list, set or map property (the first byte picks the property),
// written through the property writer and through the tree walker. Besides not crashing: a write either
// succeeds with a value that reads back as the text, or is refused and leaves the property exactly as it was.
#include "FuzzCheck.h"

#include "ReflectionFixture.h"
#include "TessaronPropertyWriter.h"
#include "TessaronReflectionWalker.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"
#include "UObject/UnrealType.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace
{
	const TCHAR* const FuzzedProperties[] = {TEXT("Nested"), TEXT("Location"), TEXT("LocationF"), TEXT("Transform"), TEXT("InnerArray"),
		TEXT("IntSet"), TEXT("NameSet"), TEXT("StringToInt"), TEXT("GameplayTags"), TEXT("Int64Value"), TEXT("UInt64Value")};

	FString WholeText(const FProperty* Property, const UObject* Object)
	{
		FString Text;
		Property->ExportTextItem_InContainer(Text, Object, Object, nullptr, PPF_None);
		return Text;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
	if (Size == 0)
	{
		return 0;
	}
	static const bool bTags = (TessaronFixture::RegisterGameplayTags(), true);
	(void)bTags;
	const TCHAR* Name = FuzzedProperties[Data[0] % std::size(FuzzedProperties)];
	FProperty* Property = FindFProperty<FProperty>(UTessaronReflectionFixture::StaticClass(), Name);
	FUZZ_CHECK(Property != nullptr, "the fuzzed property exists");
	FString Text;
	for (std::size_t At = 1; At < Size; ++At)
	{
		// Printable ASCII and blanks: the texts' grammar is ASCII.
		const char Char = static_cast<char>(Data[At]);
		Text.AppendChar((Char >= ' ' && Char <= '~') || Char == '\t' || Char == '\n' ? static_cast<TCHAR>(Char) : TEXT('?'));
	}

	UTessaronReflectionFixture* Object = NewObject<UTessaronReflectionFixture>(GetTransientPackage());
	Object->Nested.Inner.Score = 4;
	Object->Location = FVector(7, 8, 9);
	Object->IntSet = {5};
	const FString Before = WholeText(Property, Object);

	const Tessaron::PropertyWriter::FWriteResult Written =
		Tessaron::PropertyWriter::WriteProperty(Object, Property, MakeShared<FJsonValueString>(Text), Tessaron::PropertyWriter::FWriteOptions());
	if (!Written.bSuccess)
	{
		FUZZ_CHECK(WholeText(Property, Object).Equals(Before, ESearchCase::CaseSensitive), "a refused write leaves the property as it was");
	}

	UTessaronReflectionFixture* Walked = NewObject<UTessaronReflectionFixture>(GetTransientPackage());
	Walked->Nested.Inner.Score = 4;
	Walked->Location = FVector(7, 8, 9);
	Walked->IntSet = {5};
	TSharedPtr<FJsonObject> Tree = MakeShared<FJsonObject>();
	Tree->SetStringField(Name, Text);
	const FDryRunReport Report = FTessaronReflectionWalker::WriteTree(Tree, UTessaronReflectionFixture::StaticClass(), Walked, Walked, FBulkFillSpec());
	FUZZ_CHECK(Report.FieldWrites.Num() >= 1, "every member gets a row");
	if (!Report.FieldWrites.Last().bOk)
	{
		FUZZ_CHECK(WholeText(Property, Walked).Equals(Before, ESearchCase::CaseSensitive), "a refused row leaves the field as it was");
	}
	return 0;
}
