// SpliceDravikEntry on arbitrary text. Besides not crashing: whenever it reports Added, the new text
// parses, keeps every server the old text had, holds our entry, and is the old text with one block
// inserted (only the whitespace between the braces of an empty object may go) that adds exactly one server; on every refusal the
// output argument is left alone, or emptied when verification refused.
#include "FuzzCheck.h"

#include "Dom/JsonObject.h"
#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "TessaronJsonUtils.h"
#include "TessaronMcpConfigInstall.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
	bool IsBlank(TCHAR Char)
	{
		return Char == TEXT(' ') || Char == TEXT('\t') || Char == TEXT('\n') || Char == TEXT('\r');
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	static const bool bQuiet = [] { StandIn::SetLogToStderr(false); return true; }();
	(void)bQuiet;
	static const FString Commands[] = {
		TEXT("Plugins/Dravik/Binaries/dravik_proxy"),
		TEXT("C:\\Program Files\\UE \"5.8\"\\Dravik\\Binaries\\dravik_proxy.exe"),
		TEXT("/opt/tab\there/dravik_proxy"),
	};
	const FString& Command = Commands[Size > 0 ? Data[0] % 3 : 0];
	const FString Current = StandIn::FromUtf8(std::string(reinterpret_cast<const char*>(Data), Size));

	FString NewText = TEXT("untouched");
	TessaronMcpConfig::EInstallOutcome Outcome = TessaronMcpConfig::EInstallOutcome::Disabled;
	const bool bAdded = TessaronMcpConfig::SpliceDravikEntry(Current, Command, NewText, Outcome);
	if (!bAdded)
	{
		FUZZ_CHECK(Outcome != TessaronMcpConfig::EInstallOutcome::Added, "a refusal reported Added");
		const bool bVerifyRefused = Outcome == TessaronMcpConfig::EInstallOutcome::SpliceVerifyFailed;
		FUZZ_CHECK(bVerifyRefused ? NewText.IsEmpty() : NewText == TEXT("untouched"), "a refusal changed the output");
		return 0;
	}
	FUZZ_CHECK(Outcome == TessaronMcpConfig::EInstallOutcome::Added, "a splice did not report Added");

	const TSharedPtr<FJsonObject> Before = FTessaronJsonUtils::Parse(Current);
	const TSharedPtr<FJsonObject> After = FTessaronJsonUtils::Parse(NewText);
	FUZZ_CHECK(Before.IsValid() && After.IsValid(), "a spliced text does not parse");
	const TSharedPtr<FJsonObject>* AfterServers = nullptr;
	FUZZ_CHECK(After->TryGetObjectField(TEXT("mcpServers"), AfterServers), "no mcpServers object after the splice");
	const TSharedPtr<FJsonObject>* Entry = nullptr;
	FUZZ_CHECK((*AfterServers)->TryGetObjectField(TEXT("dravik"), Entry), "no dravik entry after the splice");
	FUZZ_CHECK((*Entry)->GetStringField(TEXT("command")) == Command, "the command does not read back");
	const TSharedPtr<FJsonObject>* BeforeServers = nullptr;
	if (Before->TryGetObjectField(TEXT("mcpServers"), BeforeServers))
	{
		for (const auto& Pair : (*BeforeServers)->Values)
		{
			FUZZ_CHECK((*AfterServers)->HasField(Pair.Key), "a server was lost");
		}
	}

	// Old text = Prefix + Removed + Suffix, new text = Prefix + Inserted + Suffix, Removed only blanks.
	const int32 OldLen = Current.Len();
	const int32 NewLen = NewText.Len();
	int32 Prefix = 0;
	while (Prefix < OldLen && Prefix < NewLen && Current[Prefix] == NewText[Prefix])
	{
		++Prefix;
	}
	int32 Suffix = 0;
	while (Suffix < OldLen - Prefix && Suffix < NewLen - Prefix && Current[OldLen - 1 - Suffix] == NewText[NewLen - 1 - Suffix])
	{
		++Suffix;
	}
	for (int32 Index = Prefix; Index < OldLen - Suffix; ++Index)
	{
		FUZZ_CHECK(IsBlank(Current[Index]), "the splice removed more than blanks");
	}
	FUZZ_CHECK(NewLen - Suffix - Prefix > 0, "nothing was inserted");
	const int32 OldCount = BeforeServers ? (*BeforeServers)->Values.Num() : 0;
	FUZZ_CHECK((*AfterServers)->Values.Num() == OldCount + 1, "mcpServers did not gain exactly one entry");
	return 0;
}
