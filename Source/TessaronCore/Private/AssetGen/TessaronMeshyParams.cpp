#include "AssetGen/TessaronMeshyParams.h"

#include "AssetGen/Providers/MeshyAssetGenProvider.h"

namespace TessaronMeshyParamsLocal
{
	bool IsOneOf(const FString& Value, std::initializer_list<const TCHAR*> Allowed)
	{
		for (const TCHAR* Candidate : Allowed)
		{
			if (Value.Equals(Candidate, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// An optional sign, digits and at most one decimal point, with at least one digit.
	bool IsNumericText(const FString& Text)
	{
		int32 Digits = 0;
		int32 Points = 0;
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			const TCHAR Char = Text[Index];
			if (Char >= TEXT('0') && Char <= TEXT('9'))
			{
				++Digits;
			}
			else if (Char == TEXT('.') && ++Points == 1)
			{
			}
			else if (!(Index == 0 && (Char == TEXT('-') || Char == TEXT('+'))))
			{
				return false;
			}
		}
		return Digits > 0;
	}

	int32 TruncateToInt(double Number)
	{
		if (!(Number > -2147483648.0 && Number < 2147483648.0))
		{
			return Number > 0 ? MAX_int32 : MIN_int32;
		}
		return static_cast<int32>(Number);
	}
}

TArray<FString> ReadStringList(const TSharedPtr<FJsonObject>& Params, const FString& Key)
{
	TArray<FString> Out;
	if (!Params.IsValid())
	{
		return Out;
	}
	const TSharedPtr<FJsonValue> Value = Params->TryGetField(Key);
	if (!Value.IsValid())
	{
		return Out;
	}
	if (Value->Type == EJson::Array)
	{
		for (const TSharedPtr<FJsonValue>& Element : Value->AsArray())
		{
			FString Text;
			if (Element.IsValid() && Element->TryGetString(Text) && !Text.IsEmpty())
			{
				Out.Add(Text);
			}
		}
	}
	FString Single;
	if (Value->Type == EJson::String && !(Single = Value->AsString()).IsEmpty())
	{
		Out.Add(Single);
	}
	return Out;
}

bool TessaronMeshyParams::Parse3DOptions(const TSharedPtr<FJsonObject>& Params, F3DGenOptions& Options, FString& OutError)
{
	using namespace TessaronMeshyParamsLocal;
	if (!Params.IsValid())
	{
		return true;
	}
	Params->TryGetStringField(TEXT("ai_model"), Options.Model);
	Params->TryGetStringField(TEXT("topology"), Options.Topology);
	double Polycount = 0.0;
	if (Params->TryGetNumberField(TEXT("target_polycount"), Polycount))
	{
		Options.TargetPolycount = TruncateToInt(Polycount);
	}
	Params->TryGetBoolField(TEXT("texture"), Options.bTexture);
	Params->TryGetBoolField(TEXT("enable_pbr"), Options.bEnablePbr);
	Params->TryGetStringField(TEXT("texture_resolution"), Options.TextureResolution);
	Params->TryGetStringField(TEXT("texture_prompt"), Options.TexturePrompt);
	Params->TryGetStringField(TEXT("geometry_resolution"), Options.GeometryResolution);
	Params->TryGetBoolField(TEXT("auto_size"), Options.bAutoSize);
	Params->TryGetStringField(TEXT("origin_at"), Options.OriginAt);
	Options.TargetFormats = ReadStringList(Params, TEXT("target_formats"));

	if (!Options.Model.IsEmpty() && !IsOneOf(Options.Model, {TEXT("meshy-6-lite"), TEXT("meshy-6"), TEXT("meshy-7.1"), TEXT("meshy-t2"), TEXT("latest")}))
	{
		OutError = FString::Printf(TEXT("ai_model '%s' — expected meshy-6-lite | meshy-6 | meshy-7.1 | meshy-t2 | latest."), *Options.Model);
		return false;
	}
	if (!Options.Topology.IsEmpty() && !IsOneOf(Options.Topology, {TEXT("quad"), TEXT("triangle")}))
	{
		OutError = TEXT("topology — expected quad | triangle.");
		return false;
	}
	Options.TextureResolution = Options.TextureResolution.ToLower();
	if (!Options.TextureResolution.IsEmpty() && !IsOneOf(Options.TextureResolution, {TEXT("2k"), TEXT("4k"), TEXT("8k")}))
	{
		OutError = TEXT("texture_resolution — expected 2k | 4k | 8k.");
		return false;
	}
	if (!Options.TextureResolution.IsEmpty() && Options.TextureResolution != TEXT("2k")
		&& FMeshyAssetGenProvider::Resolve3DModel(Options).Equals(TEXT("meshy-6-lite"), ESearchCase::IgnoreCase))
	{
		OutError = TEXT("meshy-6-lite only supports 2k textures — pick ai_model meshy-6 / meshy-7.1 / meshy-t2 for 4k/8k.");
		return false;
	}
	if (!Options.GeometryResolution.IsEmpty() && !IsOneOf(Options.GeometryResolution, {TEXT("standard"), TEXT("2k"), TEXT("4k")}))
	{
		OutError = TEXT("geometry_resolution — expected standard | 2k | 4k (meshy-7.1 / latest).");
		return false;
	}
	if (!Options.OriginAt.IsEmpty() && !IsOneOf(Options.OriginAt, {TEXT("bottom"), TEXT("center")}))
	{
		OutError = TEXT("origin_at — expected bottom | center.");
		return false;
	}
	return true;
}

bool TessaronMeshyParams::ParseActionIds(const TSharedPtr<FJsonObject>& Params, TArray<int32>& OutIds, FString& OutError)
{
	using namespace TessaronMeshyParamsLocal;
	OutIds.Reset();
	const TArray<TSharedPtr<FJsonValue>>* Entries = nullptr;
	if (!Params.IsValid() || !Params->TryGetArrayField(TEXT("animations"), Entries))
	{
		return true;
	}
	if (Entries->Num() > 10)
	{
		OutError = FString::Printf(TEXT("animations: at most 10 entries (got %d) — Meshy action_ids limit."), Entries->Num());
		return false;
	}
	for (const TSharedPtr<FJsonValue>& Entry : *Entries)
	{
		if (!Entry.IsValid() || Entry->IsNull())
		{
			continue;
		}
		if (Entry->Type == EJson::Number)
		{
			OutIds.Add(TruncateToInt(Entry->AsNumber()));
			continue;
		}
		FString Text;
		Entry->TryGetString(Text);
		Text.TrimStartAndEndInline();
		if (IsNumericText(Text))
		{
			OutIds.Add(TruncateToInt(FCString::Atod(*Text)));
			continue;
		}
		const int32 Id = FMeshyAssetGenProvider::ActionIdForName(Text);
		if (Id < 0)
		{
			OutError = FString::Printf(TEXT("animations: unknown preset '%s'. Use a curated label (idle, walk, jog, run, crouch, turn_left, wave, sit_stand, talk, combat_idle, punch, kick, sword, hit, death, jump, stand_up) or an integer action_id from asset.list_meshy_animations."), *Text);
			return false;
		}
		OutIds.Add(Id);
	}
	return true;
}
