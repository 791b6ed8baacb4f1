// The action table and the image batch actions (generate_images, edit_image, generate_vfx_texture) on the
// fal and OpenAI fakes: bodies sent, estimates, partial failures, imports, and the VFX material chain.
#include "AssetGen/Providers/FalImageGenProvider.h"
#include "AssetGen/Providers/OpenAiImageGenProvider.h"
#include "FakeFal.h"
#include "ImageTestSupport.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Materials/Material.h"
#include "Misc/PackageName.h"
#include "NiagaraSystem.h"
#include "StandIn/HttpClientTesting.h"
#include "TessaronJsonUtils.h"

#include <algorithm>

using namespace AssetGenTest;

// Adds nothing to FImageFixture; it gives the tests below one suite name. The members they use
// without declaring them, such as Fake, OpenAi, Meshy, ProjectDir, Call, Run, Finish and Items,
// are inherited. Call returns an action's immediate reply, Finish takes the job id from that reply
// and yields the ended job, and Run goes from parameters straight to the ended job. Use Call where
// the reply itself is under test.
class ImageActions : public FImageFixture
{
};

// Holds the registered table to a literal copy: action order, parameter order, defaults and
// required flags. A changed default or a moved parameter has to be changed in Rows as well.
TEST_F(ImageActions, TableDeclaresTheEightActionsInOrderWithTheirParameters)
{
	// The namespace is emptied first so that GetActions returns what this Register call adds.
	// Leftovers from an earlier registration would shift the positions that the checks below rely
	// on.
	FTessaronToolRegistry::Get().UnregisterNamespace(TEXT("asset"));
	FTessaronAssetGenActions::Register(FTessaronToolRegistry::Get());
	// Params and Defaults are space-separated strings. The loop below rebuilds the same strings
	// from the schema, so one comparison covers names, order and count together.
	struct FRow
	{
		const char* Action;
		const char* Params;
		const char* Defaults;
	};
	// Parameter names in order, and every default as "name=value" (required ones have none).
	const FRow Rows[] = {
		{"generate_image", "prompt negative_prompt destination aspect_ratio pose_mode remove_background resolution style_preset",
			"destination=/Game/Generated/Images remove_background=false"},
		{"generate_animated_3d", "prompt negative_prompt destination size_class target_height_cm animation_preset action_id pose_mode animations motion_prompt motion_duration motion_mode import_basic_animations remove_background ai_model topology target_polycount enable_pbr texture_resolution texture_prompt geometry_resolution auto_rig asset_name",
			"destination=/Game/Generated/Characters size_class=character animation_preset=idle pose_mode=t-pose motion_duration=4 motion_mode=prime import_basic_animations=true remove_background=true enable_pbr=false auto_rig=true"},
		{"rig_mesh", "asset_path method height_meters animate animation_preset action_id animations import_basic_animations root_bone_name destination",
			"method=auto height_meters=1.7 animate=false animation_preset=idle import_basic_animations=true root_bone_name=root destination=/Game/Generated/Characters"},
		{"generate_video_reference_images", "prompt count aspect_ratio seed", "count=4 aspect_ratio=16:9 seed=0"},
		{"generate_video", "prompt image_urls image_url local_image_paths local_image_path negative_prompt duration_seconds aspect_ratio resolution seed enable_audio loop end_image",
			"duration_seconds=8 aspect_ratio=16:9 resolution=720p seed=0 enable_audio=false loop=false"},
		{"generate_images", "prompt backend count aspect_ratio transparent quality size output_format output_compression moderation negative_prompt seed destination",
			"backend=auto count=0 aspect_ratio=1:1 transparent=false quality=medium seed=0 destination=/Game/Generated/Images"},
		{"generate_vfx_texture", "prompt destination backend aspect_ratio seed blend_mode unlit two_sided material_path niagara_system emitter renderer_index",
			"backend=auto aspect_ratio=1:1 seed=0 blend_mode=Additive unlit=true two_sided=true"},
		{"edit_image", "prompt source_image reference_images mask backend count model quality transparent aspect_ratio negative_prompt seed destination",
			"backend=auto count=1 model=nano-banana quality=medium transparent=false aspect_ratio=auto seed=0 destination=/Game/Generated/Images"},
	};
	const TArray<FTessaronActionInfo> Actions = FTessaronToolRegistry::Get().GetActions(TEXT("asset"));
	// Fatal, because the loop uses one index for both lists and would read past the end of Rows if
	// more actions were registered.
	ASSERT_EQ(Actions.Num(), static_cast<int32>(UE_ARRAY_COUNT(Rows)));
	for (int32 Index = 0; Index < Actions.Num(); ++Index)
	{
		const FRow& Row = Rows[Index];
		EXPECT_EQ(Utf8(Actions[Index].Action), Row.Action);
		EXPECT_TRUE(Actions[Index].Category.IsEmpty());
		std::string Names;
		std::string Defaults;
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Entry : Actions[Index].ParamSchema->Values)
		{
			const TSharedPtr<FJsonObject> Param = Entry.Value->AsObject();
			Names += (Names.empty() ? "" : " ") + Utf8(Entry.Key);
			FString Default;
			// A parameter without a default adds its name to Names and nothing to Defaults, as
			// aspect_ratio of generate_image does. TryGetStringField also converts numbers and
			// booleans to text, so success here does not prove the stored type.
			if (Param->TryGetStringField(TEXT("default"), Default))
			{
				// Written as a JSON string, never as a number or boolean.
				EXPECT_EQ(Param->Values.FindRef(TEXT("default"))->Type, EJson::String) << Row.Action << "." << Utf8(Entry.Key);
				Defaults += (Defaults.empty() ? "" : " ") + Utf8(Entry.Key) + "=" + Utf8(Default);
			}
			EXPECT_FALSE(Param->HasField(TEXT("aliases"))) << Row.Action << "." << Utf8(Entry.Key);
			EXPECT_FALSE(Param->HasField(TEXT("kind"))) << Row.Action << "." << Utf8(Entry.Key);
			const bool bRequired = Param->GetBoolField(TEXT("required"));
			// Required follows from the name alone: prompt, asset_path and source_image are
			// required wherever they occur, and the rest are optional. edit_image therefore has
			// two required parameters.
			EXPECT_EQ(bRequired, Entry.Key == TEXT("prompt") || Entry.Key == TEXT("asset_path") || Entry.Key == TEXT("source_image")) << Row.Action << "." << Utf8(Entry.Key);
			// Three fields plus the optional default, so prompt has 3 and a seed with its default
			// has 4. A field added to the schema fails here even if no other check looks at it.
			EXPECT_EQ(Param->Values.Num(), 3 + (Param->HasField(TEXT("default")) ? 1 : 0)) << Row.Action << "." << Utf8(Entry.Key);
		}
		EXPECT_EQ(Names, Row.Params) << Row.Action;
		EXPECT_EQ(Defaults, Row.Defaults) << Row.Action;
	}
	// Position 6 is generate_vfx_texture and position 2, used below, is rig_mesh, both by the
	// order in Rows. Inserting an action before them means changing these indices.
	const TSharedPtr<FJsonObject> Vfx = Actions[6].ParamSchema;
	EXPECT_EQ(Utf8(Vfx->GetObjectField(TEXT("unlit"))->GetStringField(TEXT("type"))), "bool");
	EXPECT_EQ(Utf8(Vfx->GetObjectField(TEXT("two_sided"))->GetStringField(TEXT("type"))), "bool");
	// The needle begins with a newline and two spaces, so the description has to keep its line
	// layout; the same words folded into one line would not be found.
	EXPECT_NE(Utf8(Actions[2].Description).find("\n  native -> UE-native rigid rig"), std::string::npos);
}

TEST_F(ImageActions, AssetGenerationSwitchedOffRefusesFiveAndLeavesVideoAndRiggingCallable)
{
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	// GetMutableDefault returns the class default object, one instance for the whole process, so
	// the actions called below see the change without any reload.
	Settings->bAssetGenEnabled = false;
	// Video stays on here so that a refusal from the video actions cannot come from their own
	// switch.
	Settings->bVideoGenEnabled = true;
	const std::string Disabled = "Asset generation is disabled. Enable in Project Settings → Plugins → Dravik → Asset Generation.";
	struct FCase
	{
		const TCHAR* Action;
		bool bGated;
	};
	const FCase Cases[] = {
		{TEXT("generate_image"), true}, {TEXT("generate_animated_3d"), true}, {TEXT("rig_mesh"), false},
		{TEXT("generate_video_reference_images"), false}, {TEXT("generate_video"), false}, {TEXT("generate_images"), true},
		{TEXT("generate_vfx_texture"), true}, {TEXT("edit_image"), true},
	};
	for (const FCase& Case : Cases)
	{
		// Calls without their required parameters: only the switch can answer with the disabled text first.
		const FTessaronActionResult Reply = Call(Case.Action, TEXT("{}"));
		EXPECT_FALSE(Reply.bSuccess);
		// Both sides are booleans. The five gated actions must carry the text, and the other three
		// must not carry it, though they fail too because of the empty parameters.
		EXPECT_EQ(Utf8(Reply.ErrorMessage).find(Disabled) != std::string::npos, Case.bGated) << Utf8(Case.Action) << ": " << Utf8(Reply.ErrorMessage);
	}
	Settings->bVideoGenEnabled = false;
	// Both switches are off now. The call may answer whatever it likes about this asset path, as
	// long as the text does not contain "disabled".
	const FTessaronActionResult Rig = Call(TEXT("rig_mesh"), TEXT("{\"asset_path\":\"/Game/Nope/SM_X\",\"method\":\"native\"}"));
	EXPECT_EQ(Utf8(Rig.ErrorMessage).find("disabled"), std::string::npos) << Utf8(Rig.ErrorMessage);
}

// Follows one batch from the reply to the files on disk. Three images rotate over two models:
// nano-banana-2, flux-schnell, nano-banana-2. At 15 cents and 1 cent that is 15 + 1 + 15 = 31, and
// the same figure has to appear as the estimate, as the job's credits_spent and in the registry.
TEST_F(ImageActions, FalBatchRotatesModelsEstimatesAndImportsEachImage)
{
	// The backend is sent as "FAL" and must come back as "fal", so the value is matched without
	// regard to case.
	const FTessaronActionResult Reply = Call(TEXT("generate_images"), TEXT("{\"prompt\":\"a lighthouse\",\"backend\":\"FAL\",\"count\":3,\"seed\":7,\"aspect_ratio\":\"9:16\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 31);
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("backend"))), "fal");
	const FTessaronAsyncJob Done = Finish(Str(JobIdOf(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 3);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("credits_spent")), 31);
	EXPECT_FALSE(Done.Result->HasField(TEXT("warning")));
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 31);
	const char* const Names[] = {"T_GenImg_00_nano_banana_2", "T_GenImg_01_flux_schnell", "T_GenImg_02_nano_banana_2"};
	// The local variable hides the fixture's Items method from its own initializer onwards, hence
	// the explicit this->. The other tests that name their list Items need it too.
	const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
	ASSERT_EQ(Items.Num(), 3);
	for (int32 Index = 0; Index < 3; ++Index)
	{
		const FString AssetPath = Items[Index]->GetStringField(TEXT("asset_path"));
		EXPECT_EQ(Utf8(AssetPath), std::string("/Game/Generated/Images/") + Names[Index]);
		// LoadObject wants the full object path, which is the package path, a dot and the short
		// name again: /Game/Generated/Images/T_GenImg_00_nano_banana_2.T_GenImg_00_nano_banana_2.
		const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *(AssetPath + TEXT(".") + FPackageName::GetShortName(AssetPath)));
		ASSERT_NE(Texture, nullptr) << Names[Index];
		// On disk at once: the next editor start still has it.
		EXPECT_FALSE(Texture->GetOutermost()->IsDirty()) << Names[Index];
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(AssetPath, FPackageName::GetAssetPackageExtension()))) << Names[Index];
		// Image i gets the requested seed plus i, here 7, 8 and 9. Two images from the same model
		// therefore still differ, and an item can be matched to its submission.
		EXPECT_EQ(Items[Index]->GetNumberField(TEXT("seed")), 7 + Index);
		EXPECT_TRUE(FPaths::FileExists(Items[Index]->GetStringField(TEXT("local_image_path"))));
	}
	// Nano models take the ratio and a resolution; sized models a named preset.
	// The three submissions are sent at once, so the fake sees them in any order.
	auto Nano = Fake.Submissions("nano-banana-2");
	ASSERT_EQ(Nano.size(), 2u);
	// Sorting by seed restores the image order: seed 7 is image 0 and seed 9 is image 2. Compared
	// in order of arrival, the checks below would fail from time to time.
	std::sort(Nano.begin(), Nano.end(), [](const auto& A, const auto& B) { return A.value("seed", 0) < B.value("seed", 0); });
	// The whole text is compared, so the order of the fields counts and an extra field fails the
	// test.
	EXPECT_EQ(Nano[0].dump(), R"({"prompt":"a lighthouse","num_images":1,"aspect_ratio":"9:16","resolution":"1K","seed":7})");
	EXPECT_EQ(Nano[1].value("seed", 0), 9);
	const auto Flux = Fake.Submissions("flux/schnell");
	ASSERT_EQ(Flux.size(), 1u);
	// 9:16 becomes the preset portrait_16_9 for this model, and seed 8 shows that it was image 1
	// of the batch.
	EXPECT_EQ(Flux[0].dump(), R"({"prompt":"a lighthouse","num_images":1,"image_size":"portrait_16_9","seed":8})");
}

// Checks the price and the choice of models together, because the price is the sum over the same
// rotation that the batch will use.
TEST_F(ImageActions, FalEstimatesFollowTheMaskAndTheCount)
{
	// The bits of Mask switch models on. Models are handed out from the lowest set bit upwards and
	// start over when Count is larger than their number. Mask 15 with count 6 repeats the first
	// two models, so 27 + 15 + 1 = 43 cents.
	struct FCase
	{
		int32 Mask;
		int32 Count;
		int32 Cents;
		const char* Models;
	};
	// Count 0 asks for one image from each enabled model, which is four for mask 15. Mask 0
	// enables none: even a count of 4 must give an empty list and 0 cents, so the rotation has to
	// cope with zero models.
	const FCase Cases[] = {
		{15, 0, 27, "nano-banana-2 flux-schnell gpt-image-2 flux-dev"},
		{15, 6, 43, "nano-banana-2 flux-schnell gpt-image-2 flux-dev nano-banana-2 flux-schnell"},
		{0, 4, 0, ""},
		{(1 << 8) | (1 << 12), 3, 14 + 3 + 14, "flux-2-max gpt-image-2.5-sunburst flux-2-max"},
	};
	for (const FCase& Case : Cases)
	{
		// Set before both calls, since EstimateCostCents and ModelsForCount take no mask as a
		// parameter and read it from the settings.
		GetMutableDefault<UTessaronSettings>()->FalImageModelsMask = Case.Mask;
		FImageGenRequest Request;
		Request.Count = Case.Count;
		EXPECT_EQ(FFalImageGenProvider::Get().EstimateCostCents(Request), Case.Cents) << Case.Mask << "/" << Case.Count;
		std::string Models;
		for (uint8 Model : FFalImageGenProvider::ModelsForCount(Case.Count))
		{
			Models += (Models.empty() ? "" : " ") + Utf8(FFalImageGenProvider::ModelLabel(Model));
		}
		EXPECT_EQ(Models, Case.Models);
	}
	// A value outside the table is priced as the unknown model, not as flux-schnell.
	EXPECT_EQ(FFalImageGenProvider::CentsPerImage(200), 9);
	EXPECT_EQ(Utf8(FFalImageGenProvider::EndpointForModel(200)), "fal-ai/flux/schnell");
}

// Builds the request bodies directly, without a job or the fake service, and compares the complete
// text. The models differ in which fields they take and in how they spell the same wish.
TEST_F(ImageActions, FalBodiesFollowEachModelsShape)
{
	// 2:3 has no named preset, so the sized models fall back to landscape_16_9, while a nano model
	// gets the ratio unchanged.
	FImageGenRequest Transparent;
	Transparent.Prompt = TEXT("p");
	Transparent.bTransparent = true;
	Transparent.AspectRatio = TEXT("2:3");
	// The empty ratio tests the other fallback: 1:1 for a nano model and again landscape_16_9 for
	// a sized one.
	FImageGenRequest Plain;
	Plain.Prompt = TEXT("p");
	Plain.AspectRatio = FString();
	Plain.NegativePrompt = TEXT("blur");
	struct FCase
	{
		ETessaronFalImageModel Model;
		const FImageGenRequest* Request;
		const char* Body;
	};
	// Transparency is "background":"transparent" for GptImage2 but "transparent_background":true
	// for FluxDev and NanoBanana2. Flux2Max gets no num_images. Neither request sets a seed, and
	// no body here contains one.
	const FCase Cases[] = {
		{ETessaronFalImageModel::GptImage2, &Transparent, R"({"prompt":"p","num_images":1,"image_size":"landscape_16_9","quality":"medium","background":"transparent"})"},
		{ETessaronFalImageModel::FluxDev, &Transparent, R"({"prompt":"p","num_images":1,"image_size":"landscape_16_9","transparent_background":true})"},
		{ETessaronFalImageModel::Flux2Max, &Plain, R"({"prompt":"p","image_size":"landscape_16_9","negative_prompt":"blur"})"},
		{ETessaronFalImageModel::NanoBananaPro, &Plain, R"({"prompt":"p","num_images":1,"aspect_ratio":"1:1","resolution":"1K","negative_prompt":"blur"})"},
		{ETessaronFalImageModel::NanoBanana2, &Transparent, R"({"prompt":"p","num_images":1,"aspect_ratio":"2:3","resolution":"1K","transparent_background":true})"},
	};
	for (const FCase& Case : Cases)
	{
		const uint8 Model = uint8(Case.Model);
		const TSharedPtr<FJsonObject> Body = FFalImageGenProvider::BuildGenerateBody(*Case.Request, Model, 0, FFalImageGenProvider::ImageSizePreset(Case.Request->AspectRatio));
		EXPECT_EQ(Utf8(FTessaronJsonUtils::Serialize(Body)), Case.Body) << Utf8(FFalImageGenProvider::ModelLabel(Model));
	}
}

// The images go to nano-banana-2, flux-schnell and nano-banana-2, so a fault on the flux endpoint
// hits item 1. Its cent is not charged, which leaves 15 + 15 = 30 instead of 31.
TEST_F(ImageActions, OneFailedItemLeavesABatchThatStillImportsTheRest)
{
	// The last value limits the fault to one matching request; the other two submissions go to a
	// different endpoint and do not meet it.
	Fake.AddFault({"POST /fal-ai/flux/schnell", 422, {}, R"({"detail":"boom"})", "application/json", 1});
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"fal\",\"count\":3}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 2);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("credits_spent")), 30);
	EXPECT_FALSE(Done.Result->HasField(TEXT("warning")));
	const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
	// A failed item keeps its place in the list, so there are three entries although two images
	// were imported. Position in the list still tells which image an entry belongs to.
	ASSERT_EQ(Items.Num(), 3);
	EXPECT_FALSE(Items[1]->GetBoolField(TEXT("success")));
	EXPECT_EQ(Items[1]->GetNumberField(TEXT("credits_spent")), 0);
	EXPECT_FALSE(Items[1]->HasField(TEXT("asset_path")));
	EXPECT_FALSE(Utf8(Items[1]->GetStringField(TEXT("error"))).empty());
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 30);
}

// A batch in which nothing worked still ends as Completed. Callers have to read imported or
// warning to notice, because the job's status does not tell them.
TEST_F(ImageActions, ABatchWhoseItemsAllFailCompletesWithTheWarningAndNoImport)
{
	// The prefix matches the endpoints of both models in the rotation, and ten uses are more than
	// the two submissions need.
	Fake.AddFault({"POST /fal-ai/", 400, {}, R"({"detail":"bad"})", "application/json", 10});
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"fal\",\"count\":2}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 0);
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("warning"))), "fal images: all items failed (see Items[].ErrorMessage).");
	EXPECT_EQ(Items(Done.Result).Num(), 2);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
}

TEST_F(ImageActions, ARepeatBatchIntoTheSameFolderKeepsTheEarlierImagesAndTakesTheNextName)
{
	// Batches name their textures by index and model, so a second batch meets the first one's names.
	const TCHAR* const Call = TEXT("{\"prompt\":\"p\",\"backend\":\"fal\",\"count\":1,\"destination\":\"/Game/Repeat\"}");
	const char* const Expected[] = {"/Game/Repeat/T_GenImg_00_nano_banana_2", "/Game/Repeat/T_GenImg_00_nano_banana_2_1",
		"/Game/Repeat/T_GenImg_00_nano_banana_2_2"};
	// Three runs with identical parameters. The first takes the plain name, and the later ones get
	// _1 and _2 appended instead of overwriting it.
	for (const char* Path : Expected)
	{
		const FTessaronAsyncJob Done = Run(TEXT("generate_images"), Call);
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 1) << Path;
		const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
		ASSERT_EQ(Items.Num(), 1);
		EXPECT_TRUE(Items[0]->GetBoolField(TEXT("success"))) << Utf8(Items[0]->GetStringField(TEXT("error")));
		EXPECT_EQ(Utf8(Items[0]->GetStringField(TEXT("asset_path"))), Path);
	}
	// Looked up again after the last run, because a later batch could have replaced or deleted an
	// earlier texture without the checks inside the first loop noticing.
	for (const char* Path : Expected)
	{
		const FString Package(UTF8_TO_TCHAR(Path));
		EXPECT_NE(LoadObject<UTexture2D>(nullptr, *(Package + TEXT(".") + FPackageName::GetShortName(Package))), nullptr) << Path;
		EXPECT_TRUE(FPaths::FileExists(FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension()))) << Path;
	}
}

// The index is padded to two digits, so 3 becomes 03 and 12 stays as it is. Dashes and dots turn
// into underscores; a dot would be misread in an Unreal object path, where it separates the
// package from the object name.
TEST_F(ImageActions, BatchTextureNamesReplaceDashesAndDots)
{
	EXPECT_EQ(Utf8(TessaronAssetGenActions::MakeBatchTextureName(TEXT("T_GenImg"), 3, TEXT("a-b.c"))), "T_GenImg_03_a_b_c");
	EXPECT_EQ(Utf8(TessaronAssetGenActions::MakeBatchTextureName(TEXT("T_EditImg"), 12, TEXT("gpt-image-2.5-flare"))), "T_EditImg_12_gpt_image_2_5_flare");
}

TEST_F(ImageActions, AnImageThatCannotReachTheDiskFailsItsItemWithAClearError)
{
	// Results go to files as they arrive and are imported from there: a disk without room fails the item.
	struct FCase
	{
		const TCHAR* Backend;
		// The text differs by backend, since each provider reports the failed write in its own
		// words. The file path that follows is left out of the comparison.
		std::string Needle;
	};
	const FCase Cases[] = {{TEXT("fal"), "could not write "}, {TEXT("openai"), "OpenAI Images: the reply could not be written to "}};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Backend));
		FTessaronAsyncJob Done;
		{
			// The limit lives in this inner block, around the run alone, and is gone before the
			// result is read and serialized.
			FFileSizeLimit NoRoom(8);
			Done = Run(TEXT("generate_images"), FString::Printf(TEXT("{\"prompt\":\"p\",\"backend\":\"%s\",\"count\":1,\"destination\":\"/Game/NoRoom/%s\"}"),
				Case.Backend, Case.Backend));
		}
		// Failed and Completed are both accepted here, as long as the job has ended. The test is
		// about the message and about importing nothing.
		ASSERT_TRUE(FTessaronAsyncJobRegistry::IsTerminal(Done.Status));
		// The message may be the job's own error or sit inside an item of the result, so both
		// texts are joined before the search.
		const std::string Reported = Utf8(Done.Error) + (Done.Result.IsValid() ? Utf8(FTessaronJsonUtils::Serialize(Done.Result)) : std::string());
		EXPECT_NE(Reported.find(Case.Needle), std::string::npos) << Reported;
		// A job that failed outright may have no result or no count, and then there is nothing to
		// compare.
		if (Done.Result.IsValid() && Done.Result->HasField(TEXT("imported")))
		{
			EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 0);
		}
	}
}

TEST_F(ImageActions, ImagesThatCannotBeSavedFailTheJobAndCostNothing)
{
	// The textures are imported in memory, but none reaches its package file. Left unsaved they would be gone
	// with the next editor start, so they are no result and no charge.
	for (const TCHAR* Backend : {TEXT("fal"), TEXT("openai")})
	{
		SCOPED_TRACE(Utf8(Backend));
		// Clears the session's credits for each backend, so a charge left by the first round
		// cannot be taken for one made by the second.
		FTessaronGenCreditPool::Get().ResetSession();
		// The image reaches its staging file, but no package file fits a name this long.
		const FString Folder = TEXT("/Game/") + FString::ChrN(300, TEXT('a'));
		const FTessaronAsyncJob Done = Run(TEXT("generate_images"),
			FString::Printf(TEXT("{\"prompt\":\"p\",\"backend\":\"%s\",\"count\":1,\"destination\":\"%s\"}"), Backend, *Folder));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		// rfind with start position 0 can match nowhere but at the beginning, so a result of 0
		// means "starts with". The other prefix checks here use the same form. The long folder
		// name after "aaa" does not matter.
		EXPECT_EQ(Utf8(Done.Error).rfind("Not every generated image was saved: could not save /Game/aaa", 0), 0u) << Utf8(Done.Error);
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
		// Credits are held while a job runs. A failed job has to give them back, or later jobs
		// would find less room under the session cap.
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	}
	// One texture: generate_image's path.
	Meshy.SetFile("image.png", fake_meshy::MakePng(64, 64));
	const FTessaronAsyncJob Single = Run(TEXT("generate_image"),
		FString::Printf(TEXT("{\"prompt\":\"a crate\",\"destination\":\"/Game/%s\"}"), *FString::ChrN(300, TEXT('b'))));
	ASSERT_EQ(Single.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Single.Error).rfind("The texture was imported but not saved: could not save /Game/bbb", 0), 0u) << Utf8(Single.Error);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
}

TEST_F(ImageActions, ABatchWithOneImageThatCannotBeSavedFailsNamingItAndChargesTheSavedOne)
{
	// A folder where the second texture's package file belongs: the first image is saved, the second only in
	// memory. The job is not done: it names the second, and only the first is charged.
	const FString Second = TEXT("/Game/HalfSaved/T_GenImg_01_gpt_image_2_5_flare");
	// This must be exactly the file the import will write: index 01, then the model label
	// gpt-image-2.5-flare with its dashes and dot replaced. If the naming or the default model
	// changes, this path has to follow, or it blocks nothing.
	const std::filesystem::path Blocker = Utf8(FPackageName::LongPackageNameToFilename(Second, TEXT(".uasset")));
	// A directory at this path keeps a file of the same name from being created. The call also
	// makes the parent folder, which may not exist yet.
	std::filesystem::create_directories(Blocker);
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"count\":2,\"destination\":\"/Game/HalfSaved\"}"));
	// Removed before the first assertion, because a failing ASSERT leaves the test at once and the
	// directory would stay behind.
	std::filesystem::remove_all(Blocker);
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Done.Error).rfind("Not every generated image was saved: could not save " + Utf8(Second) + ": '", 0), 0u) << Utf8(Done.Error);
	// The first image must be on disk even though the job as a whole failed. That is why its price
	// is still charged below.
	EXPECT_TRUE(FPackageName::DoesPackageExist(TEXT("/Game/HalfSaved/T_GenImg_00_gpt_image_2_5_flare")));
	// Taken from the provider instead of written as a number, for the medium quality and square
	// size that the call gets by default. The check for more than 0 keeps the charge comparison
	// from passing as 0 == 0.
	const int32 PerImage = FOpenAiImageGenProvider::EstimateCentsPerImage(TEXT("medium"), TEXT("1024x1024"));
	EXPECT_GT(PerImage, 0);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), PerImage);
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
}

TEST_F(ImageActions, AnOpenAiReplyWithMoreImagesThanAskedImportsAndChargesOnlyTheCountAsked)
{
	// Only the count asked was held against the session cap: images beyond it would overrun the cap unseen.
	const std::string Png = fake_openai::FakeOpenAi::MakePng(8, 8);
	const FString PngB64 = FBase64::Encode(reinterpret_cast<const uint8*>(Png.data()), static_cast<uint32>(Png.size()));
	WriteBytes(ProjectDir / "Art/seven.png", fake_meshy::MakePng(4, 4));
	struct FCase
	{
		const TCHAR* Action;
		const char* Match;
		FString Params;
		int32 Asked;
	};
	// Both paths that read a reply with data[] are covered, generation and editing, with 1 and 2
	// images asked for. The folders differ, so the runs do not meet each other's texture names.
	const FCase Cases[] = {
		{TEXT("generate_images"), "POST /v1/images/generations", TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"count\":1,\"destination\":\"/Game/OpenAiSeven\"}"), 1},
		{TEXT("edit_image"), "POST /v1/images/edits",
			TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"source_image\":\"Art/seven.png\",\"count\":2,\"destination\":\"/Game/OpenAiSevenEdit\"}"), 2},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Action));
		// Without this reset the edit's total would also contain the image charged in the first
		// round, giving three images instead of two.
		FTessaronGenCreditPool::Get().ResetSession();
		FString Data;
		// Builds seven valid entries for a reply that was asked for one or two. The comma goes
		// before each entry but the first, which keeps the JSON valid.
		for (int32 Index = 0; Index < 7; ++Index)
		{
			Data += FString::Printf(TEXT("%s{\"b64_json\":\"%s\"}"), Index > 0 ? TEXT(",") : TEXT(""), *PngB64);
		}
		OpenAi.AddFault({Case.Match, 200, {}, Utf8(FString::Printf(TEXT("{\"created\":1,\"data\":[%s]}"), *Data)), "application/json"});
		const FTessaronAsyncJob Done = Run(Case.Action, Case.Params);
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), Case.Asked);
		const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
		ASSERT_EQ(Items.Num(), Case.Asked);
		// The price is read from an item, and the total must be that price times the count asked
		// for. A total over seven images would show up here.
		const int32 PerImage = static_cast<int32>(Items[0]->GetNumberField(TEXT("credits_spent")));
		EXPECT_GT(PerImage, 0);
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), Case.Asked * PerImage);
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	}
}

TEST_F(ImageActions, AnOpenAiImageThatDecodesToAnErrorPageIsAnItemErrorAndNotCharged)
{
	// Valid Base64 with the wrong content: decoding succeeds, so the mistake can be found only by
	// looking at the decoded bytes.
	std::string Html = "<!DOCTYPE html><html><body>upstream error</body></html>";
	const FString HtmlB64 = FBase64::Encode(reinterpret_cast<const uint8*>(Html.data()), static_cast<uint32>(Html.size()));
	const std::string Png = fake_openai::FakeOpenAi::MakePng(8, 8);
	const FString PngB64 = FBase64::Encode(reinterpret_cast<const uint8*>(Png.data()), static_cast<uint32>(Png.size()));
	// The bad entry comes first and the good one second, so the test also shows that a broken
	// image does not stop the ones after it.
	OpenAi.AddFault({"POST /v1/images/generations", 200, {},
		Utf8(FString::Printf(TEXT("{\"created\":1,\"data\":[{\"b64_json\":\"%s\"},{\"b64_json\":\"%s\"}]}"), *HtmlB64, *PngB64)), "application/json"});
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"count\":2,\"destination\":\"/Game/OpenAiHtml\"}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 1);
	const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
	ASSERT_EQ(Items.Num(), 2);
	EXPECT_FALSE(Items[0]->GetBoolField(TEXT("success")));
	EXPECT_EQ(Utf8(Items[0]->GetStringField(TEXT("error"))).rfind("OpenAI Images: the result is not an image (PNG, JPEG or WebP)", 0), 0u)
		<< Utf8(Items[0]->GetStringField(TEXT("error")));
	EXPECT_FALSE(Items[0]->HasField(TEXT("asset_path")));
	EXPECT_EQ(Utf8(Items[0]->GetStringField(TEXT("local_image_path"))), "") << "the page is not kept under an image's name";
	EXPECT_TRUE(Items[1]->GetBoolField(TEXT("success")));
	const int32 Charged = static_cast<int32>(Done.Result->GetNumberField(TEXT("credits_spent")));
	// The batch total must equal the price of the one good item, so the error page added nothing
	// to it.
	EXPECT_EQ(Charged, static_cast<int32>(Items[1]->GetNumberField(TEXT("credits_spent"))));
	EXPECT_GT(Charged, 0);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), Charged);
}

// Each call must be refused in its immediate reply, before a job exists and before a request
// leaves. The counts at the end of the test prove both.
TEST_F(ImageActions, RefusalsComeBeforeAnyJob)
{
	// The file really exists outside the project folder. A refusal is therefore about where it
	// lies and not about a missing file.
	const FString Outside = Path(Root / "outside.png");
	WriteBytes(Root / "outside.png", fake_meshy::MakePng(4, 4));
	UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>();
	// The job registry is shared by the whole process, so the test compares with the number found
	// at the start and does not expect zero.
	const int32 JobsBefore = FTessaronAsyncJobRegistry::Get().ListJobs().Num();
	struct FCase
	{
		const TCHAR* Action;
		FString Json;
		int32 Code;
		std::string Needle;
	};
	// Prompts of 801 characters are one over the limit. A path outside the project is tried as
	// source, reference and mask, and both as an absolute path and with "..". Where source_image
	// is an https address, it passes its own check, so the refusal comes from the parameter under
	// test. Count limits depend on the backend: 5 is too many for fal's 4, and 0 is below the
	// minimum of 1 for openai.
	const FCase Cases[] = {
		{TEXT("generate_images"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *FString::ChrN(801, TEXT('x'))), -32602, "prompt exceeds 800-char ceiling (801 chars). Trim and resubmit."},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"count\":33}"), -32602, "count must be 1–32 (got 33)"},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"count\":-1}"), -32602, "count must be 1–32 (got -1)"},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"dalle\"}"), -32602, "backend must be 'auto' | 'fal' | 'openai' (got 'dalle')"},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"size\":\"1000x1000\"}"), -32602, "size must be \"WxH\""},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"moderation\":\"high\"}"), -32602, "moderation must be auto | low."},
		{TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"destination\":\"/Game/../Evil\"}"), -32602, "destination"},
		{TEXT("edit_image"), FString::Printf(TEXT("{\"prompt\":\"%s\",\"source_image\":\"https://x/a.png\"}"), *FString::ChrN(801, TEXT('x'))), -32602, "prompt exceeds 800-char ceiling (801 chars)."},
		{TEXT("edit_image"), FString::Printf(TEXT("{\"prompt\":\"p\",\"source_image\":\"%s\"}"), *Outside), -32602, "inside the project folder"},
		{TEXT("edit_image"), TEXT("{\"prompt\":\"p\",\"source_image\":\"../outside.png\"}"), -32602, "inside the project folder"},
		{TEXT("edit_image"), FString::Printf(TEXT("{\"prompt\":\"p\",\"source_image\":\"https://x/a.png\",\"reference_images\":[\"%s\"]}"), *Outside), -32602, "inside the project folder"},
		{TEXT("edit_image"), FString::Printf(TEXT("{\"prompt\":\"p\",\"source_image\":\"https://x/a.png\",\"mask\":\"%s\"}"), *Outside), -32602, "inside the project folder"},
		{TEXT("edit_image"), TEXT("{\"prompt\":\"p\",\"source_image\":\"https://x/a.png\",\"model\":\"flux\",\"backend\":\"openai\"}"), -32602, "model must be 'nano-banana' | 'nano-banana-pro' (fal backend)."},
		{TEXT("edit_image"), TEXT("{\"prompt\":\"p\",\"source_image\":\"https://x/a.png\",\"backend\":\"fal\",\"mask\":\"https://x/m.png\"}"), -32602, "Masked in-painting requires the openai backend"},
		{TEXT("edit_image"), TEXT("{\"prompt\":\"p\",\"source_image\":\"https://x/a.png\",\"backend\":\"fal\",\"count\":5}"), -32602, "count must be 1–4 for the fal backend (got 5)."},
		{TEXT("edit_image"), TEXT("{\"prompt\":\"p\",\"source_image\":\"https://x/a.png\",\"backend\":\"openai\",\"count\":0}"), -32602, "count must be 1–10 for the openai backend (got 0)."},
		{TEXT("generate_vfx_texture"), TEXT("{\"prompt\":\"p\",\"material_path\":\"C:/evil\"}"), -32602, "material_path"},
		{TEXT("generate_vfx_texture"), TEXT("{\"prompt\":\"p\",\"niagara_system\":\"/Game/../NS\"}"), -32602, "niagara_system"},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Reply = Call(Case.Action, Case.Json);
		EXPECT_FALSE(Reply.bSuccess) << Utf8(Case.Json);
		EXPECT_EQ(Reply.ErrorCode, Case.Code) << Utf8(Case.Json);
		EXPECT_NE(Utf8(Reply.ErrorMessage).find(Case.Needle), std::string::npos) << Utf8(Case.Json) << " → " << Utf8(Reply.ErrorMessage);
	}
	// The keys are cleared after the loop, because the cases above must fail for their own reason
	// and not for want of a backend.
	Settings->FalApiKey.Reset();
	Settings->OpenAiApiKey.Reset();
	const FTessaronActionResult NoKey = Call(TEXT("generate_images"), TEXT("{\"prompt\":\"p\"}"));
	EXPECT_EQ(Utf8(NoKey.ErrorMessage), "No backend available: set FalApiKey OR OpenAiApiKey in Project Settings → Plugins → Dravik → Asset Generation.");
	EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), JobsBefore);
	EXPECT_TRUE(Fake.RequestsMatching("POST").empty());
	EXPECT_TRUE(OpenAi.Requests().empty());
}

TEST_F(ImageActions, EditCountIsClampedAndTheProModelTakesItsPath)
{
	struct FCase
	{
		int32 Requested;
		int32 Sent;
	};
	// The provider clamps to 1..4, so 0 is sent as 1 and 9 as 4. The edit_image action refuses
	// such counts for fal before they get here; the clamp covers direct callers of the provider.
	for (const FCase& Case : {FCase{0, 1}, FCase{1, 1}, FCase{4, 4}, FCase{9, 4}})
	{
		EXPECT_EQ(FFalImageGenProvider::EditCount(Case.Requested), Case.Sent);
		FImageEditRequest Request;
		Request.SourceImage = TEXT("https://x/a.png");
		// The empty reference has to be dropped: image_urls must hold the source first and then
		// b.png, two entries and not three.
		Request.ReferenceImages = {TEXT(""), TEXT("https://x/b.png")};
		Request.AspectRatio.Reset();
		const std::string Body = Utf8(FTessaronJsonUtils::Serialize(FFalImageGenProvider::BuildEditBody(Request, FFalImageGenProvider::EditCount(Case.Requested))));
		EXPECT_NE(Body.find("\"image_urls\":[\"https://x/a.png\",\"https://x/b.png\"]"), std::string::npos) << Body;
		// limit_generations belongs in the body only when more than one image is sent for, which
		// is the clamped count and not the requested one.
		EXPECT_EQ(Body.find("limit_generations") != std::string::npos, Case.Sent > 1) << Body;
	}
	WriteBytes(ProjectDir / "Art/photo.png", fake_meshy::MakePng(4, 4));
	const FTessaronActionResult Reply = Call(TEXT("edit_image"),
		TEXT("{\"prompt\":\"make it night\",\"source_image\":\"Art/photo.png\",\"model\":\"Nano-Banana-Pro\",\"count\":2,\"backend\":\"fal\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// Two images at 28 cents each. The model name is given in mixed case and must still select the
	// pro price and endpoint.
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 56);
	const FTessaronAsyncJob Done = Finish(Str(JobIdOf(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 2);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("credits_spent")), 56);
	const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
	ASSERT_EQ(Items.Num(), 2);
	EXPECT_EQ(Utf8(Items[1]->GetStringField(TEXT("asset_path"))), "/Game/Generated/Images/T_EditImg_01_nano_banana_pro_edit");
	const auto Edits = Fake.Submissions("nano-banana-pro/edit");
	// Unlike a generated batch, which sends one submission per image, an edit asks for both images
	// in one request through num_images.
	ASSERT_EQ(Edits.size(), 1u);
	// The local source was uploaded first; the edit got its public address.
	EXPECT_EQ(Edits[0]["image_urls"].size(), 1u);
	EXPECT_EQ(Edits[0]["image_urls"][0].get<std::string>().rfind(Fake.BaseUrl(), 0), 0u) << Edits[0].dump();
	EXPECT_EQ(Edits[0]["num_images"], 2);
	// The field may be missing or say "auto"; a concrete ratio would be wrong, because the caller
	// gave none.
	EXPECT_FALSE(Edits[0].contains("aspect_ratio") && Edits[0]["aspect_ratio"] != "auto");
}

// Cancels in the gap between the two steps of an edit, the upload of the local file and the paid
// submission. The step that follows the upload has to notice that the job has ended in the
// meantime.
TEST_F(ImageActions, AnEditCanceledWhileItsSourceUploadsIsNeverSubmitted)
{
	WriteBytes(ProjectDir / "Art/slow.png", fake_meshy::MakePng(4, 4));
	Fake.HoldUploads();
	const FTessaronActionResult Reply = Call(TEXT("edit_image"), TEXT("{\"prompt\":\"make it night\",\"source_image\":\"Art/slow.png\",\"backend\":\"fal\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	const FString JobId = Str(JobIdOf(Reply));
	// The cancel must come after the upload has reached the fake. Earlier, the job could stop
	// before its first request and the gap would go untested.
	ASSERT_TRUE(PumpUntil([this] { return Fake.UploadsWaiting() == 1; }));
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("changed my mind"));
	Fake.ReleaseUploads();
	// The condition is never true, so the clock runs to its limit. That gives a wrongly sent edit
	// time to arrive before the checks say there was none.
	RunClockUntil([] { return false; }, 1.0, 30.0);
	EXPECT_EQ(Fake.RequestsMatching("POST /cdn/files/upload").size(), 1u);
	EXPECT_TRUE(Fake.Submissions("nano-banana").empty()) << "the edit is the paid request";
	EXPECT_EQ(Job(JobId).Status, ETessaronAsyncJobStatus::Canceled);
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
}

// Runs the chain from prompt to texture, material and, if asked, the Niagara renderer. Assignment
// needs the system, the emitter and the renderer index together. When it is skipped or fails, the
// job still completes with its texture and material and says why in assign_error.
TEST_F(ImageActions, VfxChainBuildsTheMaterialAndAssignsItWhenTheRendererIsNamed)
{
	UPackage* Package = CreatePackage(TEXT("/Game/Demo/NS_Sparks"));
	// The system exists in memory alone and is not saved. RF_Standalone keeps the garbage
	// collector from removing it between the runs although nothing refers to it.
	UNiagaraSystem* System = NewObject<UNiagaraSystem>(Package, TEXT("NS_Sparks"), RF_Public | RF_Standalone);
	System->AddStandInEmitter(TEXT("Sparks"), 1);
	// Mask 2 has only bit 1 set, which is flux-schnell. With a single model, the texture and
	// material names below are fixed.
	GetMutableDefault<UTessaronSettings>()->FalImageModelsMask = 2;
	struct FCase
	{
		const TCHAR* Extra;
		bool bAssigned;
		std::string AssignError;
	};
	// In order: the index is missing, everything is there, the index is past the emitter's single
	// renderer, and no system is named at all. The last case is no error, since nothing was asked
	// for.
	const FCase Cases[] = {
		{TEXT(",\"niagara_system\":\"/Game/Demo/NS_Sparks\",\"emitter\":\"Sparks\""), false, "niagara_system given but emitter and/or renderer_index missing — assignment skipped"},
		{TEXT(",\"niagara_system\":\"/Game/Demo/NS_Sparks\",\"emitter\":\"Sparks\",\"renderer_index\":0"), true, ""},
		{TEXT(",\"niagara_system\":\"/Game/Demo/NS_Sparks\",\"emitter\":\"Sparks\",\"renderer_index\":3"), false, "renderer_index 3 out of range"},
		{TEXT(""), false, ""},
	};
	int32 RunIndex = 0;
	FString AssignedMaterial;
	for (const FCase& Case : Cases)
	{
		// Each run in its own folder: the batch names its textures the same way every time.
		const FString Folder = FString::Printf(TEXT("/Game/Vfx/Run%d"), RunIndex++);
		const FTessaronAsyncJob Done = Run(TEXT("generate_vfx_texture"),
			FString::Printf(TEXT("{\"prompt\":\"smoke puff\",\"backend\":\"fal\",\"seed\":7.9,\"destination\":\"%s\"%s}"), *Folder, Case.Extra));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Done.Result->GetStringField(TEXT("texture_path")), Folder + TEXT("/T_GenImg_00_flux_schnell"));
		const FString MaterialPath = Done.Result->GetStringField(TEXT("material_path"));
		EXPECT_EQ(MaterialPath, Folder + TEXT("/M_GenImg_00_flux_schnell"));
		// Remembered for the check after the loop, as the later cases build materials of their own
		// in other folders.
		if (Case.bAssigned)
		{
			AssignedMaterial = MaterialPath + TEXT(".M_GenImg_00_flux_schnell");
		}
		EXPECT_EQ(Done.Result->GetBoolField(TEXT("assigned")), Case.bAssigned) << Utf8(Case.Extra);
		FString AssignError;
		Done.Result->TryGetStringField(TEXT("assign_error"), AssignError);
		// An empty expected text is a prefix of anything, so this line alone would accept an
		// unwanted error. The next line closes that hole by requiring both to be empty or both to
		// be filled.
		EXPECT_EQ(Utf8(AssignError).rfind(Case.AssignError, 0), 0u) << Utf8(AssignError);
		EXPECT_EQ(Case.AssignError.empty(), AssignError.IsEmpty());
		UMaterial* Material = LoadObject<UMaterial>(nullptr, *(MaterialPath + TEXT(".M_GenImg_00_flux_schnell")));
		ASSERT_NE(Material, nullptr);
		EXPECT_EQ(Material->BlendMode, BLEND_Additive);
		EXPECT_EQ(Material->ShadingModel, MSM_Unlit);
		EXPECT_TRUE(Material->TwoSided);
	}
	// Two more runs followed the successful one. The renderer must still hold that run's material,
	// so a failed or absent assignment leaves the earlier one alone.
	EXPECT_EQ(System->GetStandInRendererMaterial(TEXT("Sparks"), 0), AssignedMaterial);
	// The seed's whole part reaches the inner generation.
	EXPECT_EQ(Fake.Submissions("flux/schnell")[0]["seed"], 7);
}

// The outer action creates its job before it starts the image generation. A prompt of 801
// characters therefore gives a successful reply that describes an already failed job, where
// generate_images itself would refuse the call.
TEST_F(ImageActions, VfxChainReportsAnInnerStartFailureAsAFailedJob)
{
	const FTessaronActionResult Reply = Call(TEXT("generate_vfx_texture"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *FString::ChrN(801, TEXT('x'))));
	ASSERT_TRUE(Reply.bSuccess);
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("status"))), "failed");
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("error"))),
		"Image generation could not start: prompt exceeds 800-char ceiling (801 chars). Trim and resubmit.");
	EXPECT_EQ(Job(Reply.Result->GetStringField(TEXT("job_id"))).Status, ETessaronAsyncJobStatus::Failed);
}

TEST_F(ImageActions, OpenAiOptionAndSizeChecks)
{
	struct FCase
	{
		const TCHAR* Quality;
		const TCHAR* Size;
		const TCHAR* Format;
		ETessaronOpenAiImageModel Model;
		bool bValid;
	};
	// Empty strings mean "not given" and pass. Quality ignores case, and max and xhigh are refused
	// for GptImage2. 1000 is not a multiple of 16. 640x960 has only 614,400 pixels. 3840x1152
	// stays within the edges and area of the accepted 3840x2160, but is 3.33 times as wide as
	// high. For the last row, 4294967296 is 2^32, whose square wraps to 0 in 64 bits.
	const FCase Cases[] = {
		{TEXT(""), TEXT(""), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, true},
		{TEXT("MAX"), TEXT("2048x2048"), TEXT("jpeg"), ETessaronOpenAiImageModel::GptImage25Flare, true},
		{TEXT("max"), TEXT(""), TEXT(""), ETessaronOpenAiImageModel::GptImage2, false},
		{TEXT("xhigh"), TEXT(""), TEXT(""), ETessaronOpenAiImageModel::GptImage2, false},
		{TEXT("ultra"), TEXT(""), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT(""), TEXT("jpg"), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT("3840x2160"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, true},
		{TEXT(""), TEXT("1000x1000"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT("4096x1024"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT("640x960"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT("3840x1152"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT("auto"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		// Edges far past any limit: their product must not overflow on the way to the refusal.
		{TEXT(""), TEXT("99999999999x99999999999"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
		{TEXT(""), TEXT("4294967296x4294967296"), TEXT(""), ETessaronOpenAiImageModel::GptImage25Flare, false},
	};
	for (const FCase& Case : Cases)
	{
		// The check takes no model as a parameter. It reads the one in the settings, so this has
		// to be set before the call.
		GetMutableDefault<UTessaronSettings>()->OpenAiImageModel = Case.Model;
		FString Error;
		EXPECT_EQ(FOpenAiImageGenProvider::ValidateOptions(Case.Quality, Case.Size, Case.Format, Error), Case.bValid)
			<< Utf8(Case.Quality) << " " << Utf8(Case.Size) << " " << Utf8(Case.Format) << " " << Utf8(Error);
	}
	// A ratio that is not in the provider's list, such as 21:9, and an empty one both give the
	// square size.
	const std::pair<const TCHAR*, const char*> Sizes[] = {{TEXT("16:9"), "1536x864"}, {TEXT("9:16"), "864x1536"}, {TEXT("4:3"), "1024x768"},
		{TEXT("3:4"), "768x1024"}, {TEXT("21:9"), "1024x1024"}, {TEXT(""), "1024x1024"}};
	for (const auto& [Ratio, Size] : Sizes)
	{
		EXPECT_EQ(Utf8(FOpenAiImageGenProvider::SizeForAspectRatio(Ratio)), Size);
	}
}

TEST_F(ImageActions, OpenAiCentsFollowQualityModelAndArea)
{
	struct FCase
	{
		ETessaronOpenAiImageModel Model;
		const TCHAR* Quality;
		const TCHAR* Size;
		int32 Cents;
	};
	// An empty quality costs the same as medium, 10 cents for GptImage2, and the size "auto" the
	// same as 1024x1024. "HIGH" is recognized in capitals: as an unknown word taken for medium it
	// would cost far less than 11.
	const FCase Cases[] = {
		{ETessaronOpenAiImageModel::GptImage25Flare, TEXT("medium"), TEXT("1024x1024"), 3},
		{ETessaronOpenAiImageModel::GptImage2, TEXT("medium"), TEXT("1024x1024"), 10},
		{ETessaronOpenAiImageModel::GptImage2, TEXT(""), TEXT("1024x1024"), 10},
		{ETessaronOpenAiImageModel::GptImage25Sunburst, TEXT("low"), TEXT("1024x1024"), 2},
		{ETessaronOpenAiImageModel::GptImage2, TEXT("high"), TEXT("1536x864"), 54},
		{ETessaronOpenAiImageModel::GptImage25Flare, TEXT("max"), TEXT("3840x2160"), 336},
		{ETessaronOpenAiImageModel::GptImage25Flare, TEXT("HIGH"), TEXT("512x512"), 11},
		{ETessaronOpenAiImageModel::GptImage25Flare, TEXT("medium"), TEXT("auto"), 3},
	};
	for (const FCase& Case : Cases)
	{
		GetMutableDefault<UTessaronSettings>()->OpenAiImageModel = Case.Model;
		EXPECT_EQ(FOpenAiImageGenProvider::EstimateCentsPerImage(Case.Quality, Case.Size), Case.Cents) << Utf8(Case.Quality) << " " << Utf8(Case.Size);
	}
}

// Splits 25 images into requests of 10, 10 and 5 and checks that they go out one after another.
// The gate holds each reply back, so the job can be looked at while exactly one request is open.
TEST_F(ImageActions, OpenAiSplitsTwentyFiveImagesIntoSequentialRequests)
{
	OpenAi.CloseGate();
	FImageGenRequest Request;
	Request.Prompt = TEXT("icons");
	Request.Count = 25;
	Request.AspectRatio = TEXT("9:16");
	Request.Quality.Reset();
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_images"));
	// The callback writes to this local through a reference, so the test has to wait until it is
	// set before it returns. The optional also tells "not called yet" from an empty batch.
	TOptional<FImageGenBatchResult> Result;
	FOpenAiImageGenProvider::Get().StartGenerate(Request, JobId, [&Result](FImageGenBatchResult Batch) { Result = MoveTemp(Batch); });
	// Progress is the share of images already answered: 10 / 25 = 0.4 and 20 / 25 = 0.8. The first
	// step shows 0.05 instead of 0. The ranges in the text count from zero and include both ends.
	const std::pair<float, const char*> Steps[] = {{0.05f, "items 0..9 / 25"}, {0.4f, "items 10..19 / 25"}, {0.8f, "items 20..24 / 25"}};
	for (size_t Index = 0; Index < UE_ARRAY_COUNT(Steps); ++Index)
	{
		ASSERT_TRUE(PumpUntil([&] { return OpenAi.Requests().size() == Index + 1; }));
		// The next request leaves only after this one's reply: the job shows this batch.
		EXPECT_FLOAT_EQ(Job(JobId).Progress, Steps[Index].first);
		EXPECT_NE(Utf8(Job(JobId).Message).find(Steps[Index].second), std::string::npos) << Utf8(Job(JobId).Message);
		// Lets one reply through. The next round of the loop then waits for the request that this
		// reply sets off.
		OpenAi.Release();
	}
	ASSERT_TRUE(PumpUntil([&] { return Result.IsSet(); }));
	const auto Requests = OpenAi.Requests();
	ASSERT_EQ(Requests.size(), 3u);
	int32 Sent[3];
	for (int32 Index = 0; Index < 3; ++Index)
	{
		const nlohmann::json Body = nlohmann::json::parse(Requests[Index].body);
		Sent[Index] = Body["n"];
		EXPECT_EQ(Body["size"], "864x1536");
		EXPECT_EQ(Body["quality"], "medium");
		EXPECT_EQ(Body["model"], "gpt-image-2.5-flare");
		EXPECT_EQ(Requests[Index].headers.at("authorization"), "Bearer sk-test-openai");
	}
	EXPECT_EQ(Sent[0], 10);
	EXPECT_EQ(Sent[1], 10);
	EXPECT_EQ(Sent[2], 5);
	ASSERT_TRUE(Result->bSuccess);
	ASSERT_EQ(Result->Items.Num(), 25);
	// 864x1536 is 1.27 megapixels: 4 cents each at the medium rate.
	EXPECT_EQ(Result->TotalCents, 25 * 4);
	EXPECT_TRUE(Result->Items[24].LocalPath.EndsWith(TEXT("/TessaronAssetGen/openai/") + JobId + TEXT("/img_24.png"))) << Utf8(Result->Items[24].LocalPath);
}

// The second request of three fails. The result keeps the first ten images, adds ten failed items
// for the second request and has nothing for the third, which is not sent: 20 items from 2
// requests.
TEST_F(ImageActions, OpenAiFailedBatchKeepsEarlierItemsAndSendsNoMore)
{
	// skip = 1 lets the first request pass, and times = 1 limits the fault to the second. A third
	// request would be answered normally, so the count of 2 shows that the provider stopped by
	// itself.
	OpenAi.AddFault({.match = "POST /v1/images/generations", .status = 400, .body = R"({"error":{"message":"bad"}})", .times = 1, .skip = 1});
	FImageGenRequest Request;
	Request.Prompt = TEXT("p");
	Request.Count = 25;
	const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(TEXT("asset"), TEXT("generate_images"));
	TOptional<FImageGenBatchResult> Result;
	FOpenAiImageGenProvider::Get().StartGenerate(Request, JobId, [&Result](FImageGenBatchResult Batch) { Result = MoveTemp(Batch); });
	ASSERT_TRUE(PumpUntil([&] { return Result.IsSet(); }));
	EXPECT_EQ(OpenAi.Requests().size(), 2u);
	ASSERT_EQ(Result->Items.Num(), 20);
	// One good item is enough for the batch to count as a success. The batch's own error text
	// stays empty, and the reason is found in the failed items.
	EXPECT_TRUE(Result->bSuccess);
	EXPECT_TRUE(Result->ErrorMessage.IsEmpty());
	EXPECT_TRUE(Result->Items[9].bSuccess);
	EXPECT_FALSE(Result->Items[10].bSuccess);
	EXPECT_EQ(Utf8(Result->Items[10].ErrorMessage), "OpenAI Images HTTP 400: bad");
}

// Two replies with status 200 that fall short. Without data[] there is one failed item for each
// image asked for. With fewer images than asked, the list is simply shorter and the batch
// succeeds.
TEST_F(ImageActions, OpenAiRepliesWithoutDataOrWithFewerImages)
{
	OpenAi.AddFault({"POST /v1/images/generations", 200, {}, R"({"created":1})", "application/json", 1});
	FImageGenRequest Request;
	Request.Prompt = TEXT("p");
	Request.Count = 3;
	TOptional<FImageGenBatchResult> Result;
	FOpenAiImageGenProvider::Get().StartGenerate(Request, TEXT("job_nodata"), [&Result](FImageGenBatchResult Batch) { Result = MoveTemp(Batch); });
	ASSERT_TRUE(PumpUntil([&] { return Result.IsSet(); }));
	ASSERT_EQ(Result->Items.Num(), 3);
	EXPECT_FALSE(Result->bSuccess);
	EXPECT_EQ(Utf8(Result->Items[2].ErrorMessage), "OpenAI Images: response missing data[]");
	EXPECT_EQ(Utf8(Result->ErrorMessage), "OpenAI Images: all items failed (see Items[].ErrorMessage).");

	// The fault above was used up by the first request, so this call gets a normal reply, cut to 2
	// of the 3 images.
	OpenAi.SetMaxImages(2);
	Result.Reset();
	FOpenAiImageGenProvider::Get().StartGenerate(Request, TEXT("job_fewer"), [&Result](FImageGenBatchResult Batch) { Result = MoveTemp(Batch); });
	ASSERT_TRUE(PumpUntil([&] { return Result.IsSet(); }));
	EXPECT_EQ(Result->Items.Num(), 2);
	EXPECT_TRUE(Result->bSuccess);
}

// Compares the multipart body byte for byte. The text fields come first, then the images in the
// order given, then the mask. The file extension follows the content type, so image/jpeg becomes
// image_1.jpg. Each line ends in CRLF, and the closing boundary has two more dashes.
TEST_F(ImageActions, OpenAiEditBodyIsMultipartInItsFixedOrder)
{
	TArray<FOpenAiImageGenProvider::FEditImage> Images;
	Images.Add({{'P', 'N', 'G'}, TEXT("image/png")});
	Images.Add({{'J'}, TEXT("image/jpeg")});
	const TArray<uint8> Mask = {'M'};
	const TArray<uint8> Body = FOpenAiImageGenProvider::BuildEditBody(TEXT("B"), TEXT("gpt-image-2"), TEXT("add a scarf"), 2, TEXT("high"), true, TEXT("1024x768"), Images, &Mask);
	// The length is passed along because the body is a byte array without a terminating zero, and
	// image data may contain zero bytes.
	const std::string Text(reinterpret_cast<const char*>(Body.GetData()), Body.Num());
	const std::string Golden =
		"--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-image-2\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nadd a scarf\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n2\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"quality\"\r\n\r\nhigh\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"background\"\r\n\r\ntransparent\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"output_format\"\r\n\r\npng\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"size\"\r\n\r\n1024x768\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"image[]\"; filename=\"image_0.png\"\r\nContent-Type: image/png\r\n\r\nPNG\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"image[]\"; filename=\"image_1.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJ\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"mask\"; filename=\"mask.png\"\r\nContent-Type: image/png\r\n\r\nM\r\n"
		"--B--\r\n";
	EXPECT_EQ(Text, Golden);
}

TEST_F(ImageActions, OpenAiEditSendsLocalAndFetchedImagesAndKeepsTheKeyAtHome)
{
	WriteBytes(ProjectDir / "Art/photo.png", fake_meshy::MakePng(4, 4));
	WriteBytes(ProjectDir / "Art/mask.jpg", std::string("\xFF\xD8\xFF\xE0", 4));
	// The list of references also holds a number and an empty string. Both must be dropped, which
	// leaves one reference next to the source.
	const FString Json = FString::Printf(TEXT("{\"prompt\":\"night\",\"source_image\":\"Art/photo.png\",\"reference_images\":[\"%s/files/ref.png\",3,\"\"],\"mask\":\"Art/mask.jpg\",\"aspect_ratio\":\"auto\"}"),
		*Base());
	const FTessaronActionResult Reply = Call(TEXT("edit_image"), Json);
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// No backend was named, so "auto" had to choose; with a mask it has to be openai, since the
	// fal backend refuses masks.
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("backend"))), "openai");
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 3);
	const FTessaronAsyncJob Done = Finish(Str(JobIdOf(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 1);
	EXPECT_FALSE(Items(Done.Result)[0]->HasField(TEXT("fal_url")));
	const auto Edits = OpenAi.RequestsMatching("/v1/images/edits");
	ASSERT_EQ(Edits.size(), 1u);
	std::string Parts;
	for (const fake_openai::Part& Part : Edits[0].parts)
	{
		Parts += Part.name + (Part.filename.empty() ? "" : ":" + Part.filename + ":" + Part.content_type) + " ";
	}
	// Compared with the full body in the previous test, background, output_format and size are
	// missing: the call asks for no transparency, and its ratio is "auto".
	EXPECT_EQ(Parts, "model prompt n quality image[]:image_0.png:image/png image[]:image_1.png:image/png mask:mask.png:image/png ");
	// The fetched reference carried no key of either service.
	const auto Fetches = Fake.RequestsMatching("GET /files/ref.png");
	ASSERT_EQ(Fetches.size(), 1u);
	EXPECT_EQ(Fetches[0].headers.count("authorization"), 0u);
}

TEST_F(ImageActions, AnErrorPageInPlaceOfAnImageIsAFailedItemAndNotCharged)
{
	// The download answers 200, so the status alone looks like success. The content type and the
	// first bytes are what give the page away.
	Fake.AddFault({"GET /files/", 200, {}, "<!DOCTYPE html><title>Bad gateway</title>", "text/html", 10});
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"fal\",\"count\":2}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 0);
	const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
	ASSERT_EQ(Items.Num(), 2);
	// The message quotes the first 40 characters of the body. The page has 41, which is why the
	// expected text ends in "</title" without the closing bracket.
	for (const TSharedPtr<FJsonObject>& Item : Items)
	{
		EXPECT_FALSE(Item->GetBoolField(TEXT("success")));
		EXPECT_EQ(Utf8(Item->GetStringField(TEXT("error"))),
			"fal images: the result is not an image (PNG, JPEG or WebP): content type 'text/html', starting '<!DOCTYPE html><title>Bad gateway</title'");
	}
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0) << "nothing usable came back, so nothing is charged";
}

TEST_F(ImageActions, FalBatchImagesAreImportedFromTheFilesTheyArriveIn)
{
	// This editor has no import of texture bytes: the images still arrive, each imported from the file it was
	// streamed to, and no response holds a large one.
	FTessaronToolRegistry::Get().UnregisterAction(TEXT("ui"), TEXT("import_texture_from_bytes"));
	// The PNG measures 64 by 64 pixels but is padded to about 6 MiB, so its size in memory stands
	// out without needing a large texture.
	const std::string Png = fake_fal::FakeFal::MakePng(64, 64, 6u << 20);
	Fake.AddFault({"GET /files/", 200, {}, Png, "image/png", 2});
	// The counter keeps the largest value seen, so it is reset right before the run; earlier
	// traffic would otherwise count against this test.
	StandIn::HttpClient::ResetLargestBodyHeld();
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"fal\",\"count\":2,\"destination\":\"/Game/LargeFal\"}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("imported")), 2) << Utf8(FTessaronJsonUtils::Serialize(Done.Result));
	// The limit of 64 KiB leaves room for the small JSON replies but is about a hundredth of one
	// image.
	EXPECT_LT(StandIn::HttpClient::LargestBodyHeld(), 64 * 1024) << "a response held an image in memory";
	for (const TSharedPtr<FJsonObject>& Item : this->Items(Done.Result))
	{
		const FString Local = Item->GetStringField(TEXT("local_image_path"));
		EXPECT_TRUE(Local.EndsWith(TEXT(".png"))) << Utf8(Local);
		// The size on disk must match to the byte, so a download that was cut short or changed on
		// its way to the file is noticed.
		EXPECT_EQ(IFileManager::Get().FileSize(*Local), static_cast<int64>(Png.size()));
		const FString Package = Item->GetStringField(TEXT("asset_path"));
		const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *(Package + TEXT(".") + FPackageName::GetShortName(Package)));
		ASSERT_NE(Texture, nullptr) << Utf8(Package);
		EXPECT_EQ(Texture->LODGroup, TEXTUREGROUP_UI);
	}
}

// The hard case for streaming: the image is inside a JSON string, so the provider has to undo the
// JSON escapes and the Base64 on the way to the file. Base64 makes 4 characters out of 3 bytes,
// which turns 6 MiB into about 8 MiB of reply.
TEST_F(ImageActions, ALargeOpenAiImageIsDecodedToItsFileAndImportedFromThere)
{
	// 6 MiB of PNG inside the JSON reply, one "/" written as JSON may write it ("\/"): no response holds the
	// reply, the staged file is the image, and the texture is made from that file.
	const std::string Png = fake_fal::FakeFal::MakePng(64, 64, 6u << 20);
	std::string Encoded = Utf8(FBase64::Encode(reinterpret_cast<const uint8*>(Png.data()), static_cast<uint32>(Png.size())));
	const size_t Slash = Encoded.find('/');
	// Without a slash in the encoded text there would be nothing to escape, and the test would
	// pass without trying the case it is for.
	ASSERT_NE(Slash, std::string::npos);
	Encoded.replace(Slash, 1, "\\/");
	OpenAi.AddFault({"POST /v1/images/generations", 200, {}, R"({"created":1,"data":[{"b64_json":")" + Encoded + R"(","revised_prompt":"p"}]})",
		"application/json"});
	StandIn::HttpClient::ResetLargestBodyHeld();
	const FTessaronAsyncJob Done = Run(TEXT("generate_images"), TEXT("{\"prompt\":\"p\",\"backend\":\"openai\",\"count\":1,\"destination\":\"/Game/LargeOpenAi\"}"));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_LT(StandIn::HttpClient::LargestBodyHeld(), 64 * 1024) << "a response held the reply in memory";
	const TArray<TSharedPtr<FJsonObject>> Items = this->Items(Done.Result);
	ASSERT_EQ(Items.Num(), 1);
	ASSERT_TRUE(Items[0]->GetBoolField(TEXT("success"))) << Utf8(FTessaronJsonUtils::Serialize(Items[0]));
	TArray<uint8> Staged;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Staged, *Items[0]->GetStringField(TEXT("local_image_path"))));
	// The sizes are compared first, so Memcmp runs only on buffers of equal length and cannot read
	// past the end of a short file. A backslash left in the Base64 text would show up here as
	// different bytes.
	EXPECT_TRUE(Staged.Num() == static_cast<int32>(Png.size()) && FMemory::Memcmp(Staged.GetData(), Png.data(), Png.size()) == 0)
		<< "the staged file is not the image that was sent";
	const FString Package = Items[0]->GetStringField(TEXT("asset_path"));
	const UTexture2D* Texture = LoadObject<UTexture2D>(nullptr, *(Package + TEXT(".") + FPackageName::GetShortName(Package)));
	ASSERT_NE(Texture, nullptr);
	// The width comes from the PNG itself, so it shows that the texture was really made from the
	// decoded picture.
	EXPECT_EQ(Texture->Source.GetSizeX(), 64);
	EXPECT_EQ(Texture->LODGroup, TEXTUREGROUP_UI);
}
