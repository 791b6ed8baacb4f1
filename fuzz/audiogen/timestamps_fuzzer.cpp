// A with-timestamps reply is outside input: the alignment's character and time arrays may differ in
// length, hold any JSON types, or be missing; the words built from them must stay well-formed.
#include "AudioGen/ElevenLabsHttp.h"
#include "FuzzCheck.h"
#include "StandIn/StringInterop.h"
#include "TessaronAudioGenTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The provider's alignment reader has external linkage in its own namespace; declared here so the
// target runs the shipped code rather than a copy.
namespace ElevenLabsGenerationLocal
{
	TArray<FAudioGenWordTiming> WordsFromAlignment(const TSharedPtr<FJsonObject>& Alignment);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	const TSharedPtr<FJsonObject> Json = ElevenLabsHttp::ParseJsonObject(Text);
	if (!Json.IsValid())
	{
		return 0;
	}
	for (const TCHAR* Field : {TEXT("alignment"), TEXT("normalized_alignment")})
	{
		const TSharedPtr<FJsonObject>* Alignment = nullptr;
		if (!Json->TryGetObjectField(Field, Alignment))
		{
			continue;
		}
		const TArray<FAudioGenWordTiming> Words = ElevenLabsGenerationLocal::WordsFromAlignment(*Alignment);
		const TArray<TSharedPtr<FJsonValue>>* Chars = nullptr;
		const int32 MaxWords = (*Alignment)->TryGetArrayField(TEXT("characters"), Chars) ? (Chars->Num() + 1) / 2 : 0;
		FUZZ_CHECK(Words.Num() <= MaxWords, "no more words than blank-separated runs of characters");
		for (const FAudioGenWordTiming& Word : Words)
		{
			FUZZ_CHECK(!Word.Word.IsEmpty() && !FChar::IsWhitespace(Word.Word[0]), "a word starts with a character that is no blank");
		}
	}
	Json->RemoveField(TEXT("audio_base64"));
	ElevenLabsHttp::JsonToString(Json);
	return 0;
}
