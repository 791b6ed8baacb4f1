// What a finished audio job pays to hand its bytes to the sound import: ImportSoundBytes builds the
// ui.import_sound_from_bytes parameters (the Base64 text and the JSON object around it) and dispatches
// them through the registry. The import itself is replaced by a handler that only reads the text's
// length, so the figure is the parameters' cost; the floor is FBase64::Encode of the same bytes. Best of
// several runs; the ratio is the overhead (target 2x or less).
#include "../BestTime.h"
#include "AudioGen/TessaronAudioGenActions.h"
#include "Misc/Base64.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"

#include <cstdio>

namespace ImportSoundBytesBench
{
	int32 GReceivedChars = 0;

	FTessaronActionResult ReceiveImport(const TSharedPtr<FJsonObject>& Params)
	{
		GReceivedChars = Params->GetStringField(TEXT("bytes_b64")).Len();
		TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
		Result->SetStringField(TEXT("asset_path"), Params->GetStringField(TEXT("destination")));
		return FTessaronActionResult::Success(Result);
	}
}

int main()
{
	using namespace ImportSoundBytesBench;
	// The parameters the editor's import action declares, so the registry checks them as it would there.
	TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
	Tessaron::AddSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Package name."), true);
	Tessaron::AddSchemaParam(Schema, TEXT("bytes_b64"), TEXT("string"), TEXT("The file, Base64."), true);
	Tessaron::AddSchemaParam(Schema, TEXT("format_hint"), TEXT("string"), TEXT("wav, mp3, ..."), false);
	Tessaron::AddSchemaParam(Schema, TEXT("settings"), TEXT("object"), TEXT("Import settings."), false);
	Tessaron::AddSchemaParam(Schema, TEXT("replace_existing"), TEXT("boolean"), TEXT("Overwrite."), false);
	FTessaronToolRegistry::Get().RegisterAction(TEXT("ui"), TEXT("import_sound_from_bytes"), TEXT("bench receiver"),
		FTessaronActionHandler::CreateStatic(&ReceiveImport), Schema, FString());

	std::printf("%-36s %12s %12s %8s\n", "measure", "params ms", "base64 ms", "ratio");
	int Failures = 0;
	for (const int32 Megabytes : {10, 100})
	{
		// Scrambled bytes, so no run of equal bytes flatters a copy.
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(Megabytes * 1024 * 1024);
		for (int32 Index = 0; Index < Bytes.Num(); ++Index)
		{
			Bytes[Index] = uint8(((uint32(Index) * 2654435761u) >> 24) ^ uint32(Index));
		}
		const int Runs = Megabytes >= 100 ? 3 : 7;
		bool bImported = true;
		const double ParamsMs = BestMs(Runs, [&] {
			TSharedPtr<FJsonObject> Out;
			FString Error;
			bImported &= TessaronAudioGen::ImportSoundBytes(TEXT("/Game/Generated/Audio/Bench"), Bytes, TEXT("wav"), false, true, Out, Error);
		});
		const int32 ParamsChars = GReceivedChars;
		int32 PlainChars = 0;
		const double PlainMs = BestMs(Runs, [&] { PlainChars = FBase64::Encode(Bytes.GetData(), Bytes.Num()).Len(); });
		const double Ratio = ParamsMs / PlainMs;
		char Label[64];
		std::snprintf(Label, sizeof(Label), "ImportSoundBytes, %d MB", Megabytes);
		std::printf("%-36s %12.2f %12.2f %7.2fx   (%d Base64 characters; target within 2x)\n", Label, ParamsMs, PlainMs, Ratio, ParamsChars);
		if (!bImported || ParamsChars != PlainChars)
		{
			std::printf("  the receiver saw %d characters, plain Base64 is %d (imported: %s)\n", ParamsChars, PlainChars, bImported ? "yes" : "no");
			++Failures;
		}
	}
	FTessaronToolRegistry::Get().UnregisterAction(TEXT("ui"), TEXT("import_sound_from_bytes"));
	return Failures == 0 ? 0 : 1;
}
