// The JSON reader over UTF-8 bytes against the reader of TCHAR text: any bytes are read by the first exactly as
// the second reads them once FUTF8ToTCHAR has turned them into text (the way the endpoint read bodies before),
// refusals included, and a tree read from the bytes writes out and reads back the same.
#include "CoreMinimal.h"
#include "FuzzCheck.h"
#include "Dom/JsonValue.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

#include <cstddef>
#include <cstdint>

namespace
{
	bool ReadBytes(const uint8_t* Data, size_t Size, TSharedPtr<FJsonValue>& Out)
	{
		const FUtf8StringView View(reinterpret_cast<const UTF8CHAR*>(Data), static_cast<int32>(Size));
		return FJsonSerializer::Deserialize(TJsonReaderFactory<UTF8CHAR>::CreateFromView(View), Out);
	}

	bool ReadText(const FString& Text, TSharedPtr<FJsonValue>& Out)
	{
		return FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Out);
	}

	FString Written(const TSharedPtr<FJsonValue>& Value)
	{
		FString Out;
		const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out);
		FJsonSerializer::Serialize(Value, FString(), Writer);
		return Out;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size > (1u << 20))
	{
		return 0;
	}
	TSharedPtr<FJsonValue> FromBytes;
	const bool bBytesRead = ReadBytes(Data, Size, FromBytes);

	const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Data), static_cast<int32>(Size));
	TSharedPtr<FJsonValue> FromText;
	// FString text ends at a zero: the TCHAR reader sees the bytes before the first one only when there is none.
	bool bHasZero = false;
	for (size_t Index = 0; Index < Size; ++Index)
	{
		bHasZero |= Data[Index] == 0;
	}
	if (!bHasZero)
	{
		const bool bTextRead = ReadText(FString::ConstructFromPtrSize(Converted.Get(), Converted.Length()), FromText);
		FUZZ_CHECK(bBytesRead == bTextRead, "the bytes and their converted text are accepted or refused alike");
		if (bBytesRead)
		{
			FUZZ_CHECK(Written(FromBytes) == Written(FromText), "the bytes and their converted text give the same tree");
		}
	}
	if (bBytesRead)
	{
		const FString Text = Written(FromBytes);
		TSharedPtr<FJsonValue> Again;
		FUZZ_CHECK(ReadText(Text, Again) && Written(Again) == Text, "a tree read from bytes writes out and reads back the same");
	}
	return 0;
}
