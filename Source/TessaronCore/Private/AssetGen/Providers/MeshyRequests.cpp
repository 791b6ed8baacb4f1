// The Meshy provider's pure functions: the configuration check, request bodies and credit estimates.
#include "AssetGen/Providers/MeshyAssetGenProvider.h"

#include "TessaronSettings.h"

namespace MeshyRequests
{
	// The vendor's documented prefix of its API keys.
	const TCHAR* const KeyPrefix = TEXT("msy_");

	FString ImageModelName(const UTessaronSettings* Settings)
	{
		switch (Settings ? Settings->MeshyImageModel : ETessaronMeshyImageModel::NanoBananaPro)
		{
		case ETessaronMeshyImageModel::NanoBanana: return TEXT("nano-banana");
		case ETessaronMeshyImageModel::NanoBanana2: return TEXT("nano-banana-2");
		case ETessaronMeshyImageModel::GptImage2: return TEXT("gpt-image-2");
		case ETessaronMeshyImageModel::GptImage25Flare: return TEXT("gpt-image-2-5-flare");
		case ETessaronMeshyImageModel::GptImage25Sunburst: return TEXT("gpt-image-2-5-sunburst");
		default: return TEXT("nano-banana-pro");
		}
	}

	FString ThreeDModelName(const UTessaronSettings* Settings)
	{
		switch (Settings ? Settings->Meshy3DModel : ETessaronMeshy3DModel::Meshy6Lite)
		{
		case ETessaronMeshy3DModel::Meshy6: return TEXT("meshy-6");
		case ETessaronMeshy3DModel::Meshy71: return TEXT("meshy-7.1");
		case ETessaronMeshy3DModel::MeshyT2: return TEXT("meshy-t2");
		default: return TEXT("meshy-6-lite");
		}
	}

	bool IsSet(const FString& Text, const TCHAR* Unless)
	{
		return !Text.IsEmpty() && !Text.Equals(Unless, ESearchCase::IgnoreCase);
	}
}

bool FMeshyAssetGenProvider::IsConfigured(FString& OutError) const
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	if (!Settings)
	{
		OutError = TEXT("Dravik settings not available.");
		return false;
	}
	if (Settings->MeshyApiKey.IsEmpty())
	{
		OutError = TEXT("Meshy API key is empty. Set it in Project Settings → Plugins → Dravik → Asset Generation → Meshy.");
		return false;
	}
	if (!Settings->MeshyApiKey.StartsWith(MeshyRequests::KeyPrefix, ESearchCase::IgnoreCase))
	{
		OutError = FString::Printf(TEXT("Meshy API key does not start with '%s' — looks malformed. Re-paste from the Meshy dashboard."), MeshyRequests::KeyPrefix);
		return false;
	}
	return true;
}

int32 FMeshyAssetGenProvider::ImageModelCredits()
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	switch (Settings ? Settings->MeshyImageModel : ETessaronMeshyImageModel::NanoBananaPro)
	{
	case ETessaronMeshyImageModel::NanoBanana: return 3;
	case ETessaronMeshyImageModel::NanoBanana2: return 6;
	default: return 9;
	}
}

int32 FMeshyAssetGenProvider::EstimateTextToImageCredits(const FAssetGenImageRequest& Request) const
{
	return ImageModelCredits();
}

FString FMeshyAssetGenProvider::Resolve3DModel(const F3DGenOptions& Options)
{
	return Options.Model.IsEmpty() ? MeshyRequests::ThreeDModelName(UTessaronSettings::Get()) : Options.Model;
}

int32 FMeshyAssetGenProvider::Estimate3DCredits(const F3DGenOptions& Options)
{
	const FString Model = Resolve3DModel(Options);
	const bool bLight = Model.Equals(TEXT("meshy-6-lite"), ESearchCase::IgnoreCase) || Model.Equals(TEXT("meshy-t2"), ESearchCase::IgnoreCase);
	int32 Credits = 0;
	if (Options.bTexture)
	{
		const bool b8K = Options.TextureResolution.Equals(TEXT("8k"), ESearchCase::IgnoreCase);
		Credits = bLight ? (b8K ? 20 : 15) : (b8K ? 35 : 30);
	}
	else
	{
		Credits = bLight ? 5 : 20;
	}
	return Credits + (MeshyRequests::IsSet(Options.GeometryResolution, TEXT("standard")) ? 5 : 0);
}

int32 FMeshyAssetGenProvider::EstimateCharacterCredits(const FAssetGenCharacterRequest& Request) const
{
	int32 Credits = ImageModelCredits() + Estimate3DCredits(Request.Options);
	if (Request.bAutoRig)
	{
		if (!Request.MotionPrompt.IsEmpty())
		{
			Credits += Request.MotionMode.Equals(TEXT("swift"), ESearchCase::IgnoreCase) ? 11 : 18;
		}
		else
		{
			Credits += 5 + 3 * FMath::Clamp(Request.ActionIds.Num(), 1, 10);
		}
	}
	return Credits;
}

TSharedPtr<FJsonObject> FMeshyAssetGenProvider::BuildTextToImageBody(const FString& Prompt, const FString& NegativePrompt, const FString& Style,
	const FString& AspectRatio, const FString& PoseMode, bool bRemoveBackground)
{
	// The service has no style or negative-prompt field: both travel inside the prompt.
	FString Text = Prompt;
	if (!Style.IsEmpty())
	{
		Text += FString::Printf(TEXT(" Style: %s."), *Style);
	}
	if (!NegativePrompt.IsEmpty())
	{
		Text += FString::Printf(TEXT(" Avoid: %s."), *NegativePrompt);
	}
	TSharedPtr<FJsonObject> Body = MakeShared<FJsonObject>();
	Body->SetStringField(TEXT("prompt"), Text);
	Body->SetStringField(TEXT("ai_model"), MeshyRequests::ImageModelName(UTessaronSettings::Get()));
	if (!AspectRatio.IsEmpty())
	{
		Body->SetStringField(TEXT("aspect_ratio"), AspectRatio);
	}
	if (!PoseMode.IsEmpty())
	{
		Body->SetStringField(TEXT("pose_mode"), PoseMode);
	}
	if (bRemoveBackground)
	{
		Body->SetBoolField(TEXT("remove_background"), true);
	}
	return Body;
}

void FMeshyAssetGenProvider::Write3DOptions(const TSharedPtr<FJsonObject>& Body, const F3DGenOptions& Options)
{
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	const FString Model = Resolve3DModel(Options);
	Body->SetStringField(TEXT("ai_model"), Model);
	const int32 Polycount = Options.TargetPolycount >= 1 ? Options.TargetPolycount : (Settings ? Settings->MeshyTargetPolycount : 30000);
	if (!Model.Equals(TEXT("meshy-t2"), ESearchCase::IgnoreCase))
	{
		Body->SetBoolField(TEXT("should_remesh"), true);
		const bool bTriangle = Settings && Settings->MeshyTopology == ETessaronMeshyTopology::Triangle;
		Body->SetStringField(TEXT("topology"), !Options.Topology.IsEmpty() ? Options.Topology : FString(bTriangle ? TEXT("triangle") : TEXT("quad")));
		Body->SetNumberField(TEXT("target_polycount"), FMath::Clamp(Polycount, 100, 300000));
	}
	else
	{
		Body->SetNumberField(TEXT("target_polycount"), FMath::Clamp(Polycount, 100, 15000));
	}
	Body->SetBoolField(TEXT("should_texture"), Options.bTexture);
	if (Options.bTexture)
	{
		if (Options.bEnablePbr)
		{
			Body->SetBoolField(TEXT("enable_pbr"), true);
		}
		if (!Options.TextureResolution.IsEmpty())
		{
			Body->SetStringField(TEXT("texture_resolution"), Options.TextureResolution);
		}
		if (!Options.TexturePrompt.IsEmpty())
		{
			Body->SetStringField(TEXT("texture_prompt"), Options.TexturePrompt.Left(800));
		}
	}
	if (MeshyRequests::IsSet(Options.GeometryResolution, TEXT("standard")))
	{
		Body->SetStringField(TEXT("geometry_resolution"), Options.GeometryResolution);
	}
	if (Options.bAutoSize)
	{
		Body->SetBoolField(TEXT("auto_size"), true);
	}
	if (!Options.OriginAt.IsEmpty())
	{
		Body->SetStringField(TEXT("origin_at"), Options.OriginAt);
	}
	TArray<TSharedPtr<FJsonValue>> Formats;
	for (const FString& Format : Options.TargetFormats.Num() > 0 ? Options.TargetFormats : TArray<FString>{TEXT("glb"), TEXT("fbx")})
	{
		Formats.Add(MakeShared<FJsonValueString>(Format));
	}
	Body->SetArrayField(TEXT("target_formats"), Formats);
}
