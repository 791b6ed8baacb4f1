// The 3D actions through the tool registry with the Meshy and fal fakes: bodies sent, refusals before a
// job, jobs that fail, and the assets the imports make.
#include "Animation/AnimSequence.h"
#include "Animation/Skeleton.h"
#include "EditorAssetLibrary.h"
#include "Engine/StaticMesh.h"
#include "FileHelpers.h"
#include "MeshyTestSupport.h"
#include "../assetimport/NamedPartsModel.h"
#include "Misc/PackageName.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

using namespace AssetGenTest;

namespace
{
	// Sends tool calls to the 3D actions while local fakes stand for Meshy and fal, then compares
	// the reply, the ended job, the recorded request bodies, the credits and the assets in the
	// project. The usual path is Call, JobId to take the id from the reply, Finish to bring that
	// job to its end, then its status and result. Refused calls are judged by their error and by
	// the lack of submissions. Credits add up over a session, so loops that check totals reset the
	// pool or subtract a value read beforehand.
	std::string JobId(const FTessaronActionResult& Reply)
	{
		// A refusal can come without a Result object; the id is then empty instead of a null
		// pointer being followed.
		return Reply.Result.IsValid() ? Utf8(Reply.Result->GetStringField(TEXT("job_id"))) : std::string();
	}

	// Builds a mesh with exactly the triangle count asked for, in memory only. Tests that need a
	// file behind it save it themselves; the object takes the package's short name, so the package
	// path works as an asset path.
	UStaticMesh* MakeMesh(const TCHAR* PackageName, int32 Triangles)
	{
		UPackage* Package = CreatePackage(PackageName);
		UStaticMesh* Mesh = NewObject<UStaticMesh>(Package, FName(*FPackageName::GetShortName(PackageName)), RF_Public | RF_Standalone);
		StandIn::FMeshGeometry Geometry;
		// A strip of N triangles needs N + 2 vertices. Index / 2 is an integer division and Index
		// % 2 alternates, so the points run (0,0), (0,1), (1,0), (1,1) and onwards in a band one
		// unit wide.
		for (int32 Index = 0; Index < Triangles + 2; ++Index)
		{
			Geometry.Positions.Add(FVector(Index / 2, Index % 2, 0));
		}
		for (int32 Index = 0; Index < Triangles; ++Index)
		{
			// Neighbouring triangles share two vertices: two triangles over four points get the
			// indices 0, 1, 2 and 1, 2, 3.
			Geometry.Indices.Append({Index, Index + 1, Index + 2});
		}
		Mesh->SetStandInGeometry(MoveTemp(Geometry));
		return Mesh;
	}
}

class Meshy3DActions : public FMeshyFixture
{
};

TEST_F(Meshy3DActions, PromptRunsTextToImageThenImageTo3DAndImportsTheMesh)
{
	const FTessaronActionResult Reply = Call(TEXT("generate_3d"), TEXT("{\"prompt\":\"a wooden crate\",\"negative_prompt\":\"blur\"}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	// This figure is known when the call returns, before the job has run. The same 24 is expected
	// below as credits_spent and in the session total.
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 24);
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("status"))), "queued");
	const FTessaronAsyncJob Done = Finish(Str(JobId(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	const TSharedPtr<FJsonObject> Result = Done.Result;
	EXPECT_EQ(Utf8(Result->GetStringField(TEXT("mode"))), "text-to-3d");
	// The two ids show the order of the steps: the image task is submitted first, and its id has
	// to come back as the input_task_id of the model task checked below.
	EXPECT_EQ(Utf8(Result->GetStringField(TEXT("image_task_id"))), "task-1");
	EXPECT_EQ(Utf8(Result->GetStringField(TEXT("meshy_task_id"))), "task-2");
	EXPECT_EQ(Result->GetNumberField(TEXT("credits_spent")), 24);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 24);
	const FString MeshPath = Result->GetStringField(TEXT("static_mesh_path"));
	EXPECT_TRUE(MeshPath.StartsWith(TEXT("/Game/Generated/Meshes/SM_Meshy_"))) << Utf8(MeshPath);
	UStaticMesh* Mesh = LoadObject<UStaticMesh>(nullptr, *MeshPath);
	ASSERT_NE(Mesh, nullptr);
	// The triangle count comes from the imported file, so it tells a mesh with real geometry from
	// an empty asset under the right name.
	EXPECT_EQ(Mesh->GetNumTriangles(0), 12);
	EXPECT_TRUE(Result->HasField(TEXT("thumbnail_url")));

	const auto ImageBodies = Meshy.Submissions("text-to-image");
	ASSERT_EQ(ImageBodies.size(), 1u);
	// The negative prompt reaches the service folded into the prompt text as a closing "Avoid:"
	// sentence.
	EXPECT_EQ(ImageBodies[0]["prompt"], "a wooden crate Avoid: blur.");
	EXPECT_EQ(ImageBodies[0]["aspect_ratio"], "1:1");
	EXPECT_EQ(ImageBodies[0]["remove_background"], true);
	const auto ModelBodies = Meshy.Submissions("image-to-3d");
	ASSERT_EQ(ModelBodies.size(), 1u);
	EXPECT_EQ(ModelBodies[0]["input_task_id"], "task-1");
	EXPECT_EQ(ModelBodies[0]["ai_model"], "meshy-6-lite");
	// The key goes to the Meshy API only; result files are fetched without it.
	for (const fake_meshy::Recorded& Request : Meshy.Requests())
	{
		// Both sides are booleans, so the equality checks two directions at once: a path under
		// /openapi/ must carry the authorization header, and any other path must not.
		EXPECT_EQ(Request.headers.count("authorization") > 0, Request.path.rfind("/openapi/", 0) == 0) << Request.path;
	}
}

TEST_F(Meshy3DActions, RefusalsComeBeforeAnyJob)
{
	WriteBytes(ProjectDir / "Images/front.png", fake_meshy::MakePng(4, 4));
	// This file exists and is made as an ordinary PNG, so the rows that name it are refused for
	// where it lies and not because it is missing.
	const FString Outside = Path(Root / "outside.png");
	WriteBytes(Root / "outside.png", fake_meshy::MakePng(4, 4));
	struct FCase
	{
		FString Action;
		FString Json;
		int32 Code;
		std::string Needle;
	};
	// Limits are tried one step past the edge: five images against 4, and 801 characters against
	// 800. The five image names are no files either, so the count has to be checked before they
	// are looked up. MESHY-T2 is recognised in capitals, as the expected message names it in
	// lowercase.
	const FCase Cases[] = {
		{TEXT("generate_3d"), TEXT("{}"), -32602, "Provide `prompt` or `images`"},
		{TEXT("generate_3d"), TEXT("{\"images\":[\"a\",\"b\",\"c\",\"d\",\"e\"]}"), -32602, "at most 4 views"},
		{TEXT("generate_3d"), FString::Printf(TEXT("{\"prompt\":\"%s\"}"), *FString::ChrN(801, TEXT('x'))), -32602, "exceeds 800"},
		{TEXT("generate_3d"), TEXT("{\"prompt\":\"x\",\"vendor\":\"acme\"}"), -32602, "vendor — expected"},
		{TEXT("generate_3d"), TEXT("{\"prompt\":\"x\",\"texture_resolution\":\"4k\"}"), -32602, "meshy-6-lite only supports 2k"},
		{TEXT("generate_3d"), TEXT("{\"images\":[\"https://x/a.png\",\"https://x/b.png\"],\"ai_model\":\"MESHY-T2\"}"), -32602, "does not support meshy-t2"},
		{TEXT("generate_3d"), TEXT("{\"images\":[\"Images/missing.png\"]}"), -32602, "image not found: Images/missing.png"},
		{TEXT("generate_3d"), FString::Printf(TEXT("{\"images\":[\"%s\"]}"), *Outside), -32602, "inside the project folder"},
		{TEXT("generate_3d"), TEXT("{\"prompt\":\"x\",\"destination\":\"/Game/../Secrets\"}"), -32602, "destination"},
		{TEXT("generate_3d"), TEXT("{\"prompt\":\"x\",\"asset_name\":\"a/b\"}"), -32602, "asset_name"},
		{TEXT("generate_3d"), TEXT("{\"images\":[\"https://x/a.png\",\"https://x/b.png\"],\"vendor\":\"fal\",\"fal_model\":\"trellis-2\"}"), -32602, "trellis-2 takes a single image"},
		{TEXT("generate_3d"), FString::Printf(TEXT("{\"images\":[\"%s\"],\"vendor\":\"fal\"}"), *Outside), -32602, "inside the project folder"},
		{TEXT("remesh_mesh"), TEXT("{\"model_url\":\"https://x/m.glb\",\"topology\":\"hex\"}"), -32602, "topology — quad | triangle."},
		{TEXT("retexture_mesh"), TEXT("{\"model_url\":\"https://x/m.glb\"}"), -32602, "provide text_style_prompt or style_image"},
		{TEXT("remesh_mesh"), FString::Printf(TEXT("{\"local_file\":\"%s\"}"), *Outside), -32602, "inside the project folder"},
		{TEXT("uv_unwrap_mesh"), TEXT("{\"local_file\":\"../outside.png\"}"), -32602, "inside the project folder"},
		{TEXT("remesh_mesh"), TEXT("{\"model_url\":\"https://x/m.glb\",\"destination\":\"/Game/../Secrets\"}"), -32602, "destination"},
		{TEXT("generate_3d"), TEXT("{\"prompt\":\"x\",\"destination\":\"/Engine/Generated\"}"), -32602,
			"destination: Invalid package path '/Engine/Generated': /Engine is the engine's own content"},
		{TEXT("generate_motion"), TEXT("{\"rig_task_id\":\"r\",\"animations\":[\"walk\"],\"asset_name\":\"..\\\\x\"}"), -32602, "asset_name"},
		{TEXT("retexture_mesh"), FString::Printf(TEXT("{\"model_url\":\"https://x/m.glb\",\"style_image\":\"%s\"}"), *Outside), -32602, "inside the project folder"},
		{TEXT("generate_motion"), TEXT("{\"prompt\":\"jab\"}"), -32602, "rig_task_id"},
		{TEXT("generate_motion"), TEXT("{\"rig_task_id\":\"r\",\"prompt\":\"jab\",\"animations\":[\"walk\"]}"), -32602, "exactly one of `prompt`"},
		{TEXT("generate_motion"), TEXT("{\"rig_task_id\":\"r\"}"), -32602, "exactly one of `prompt`"},
		{TEXT("generate_motion"), TEXT("{\"rig_task_id\":\"r\",\"animations\":[\"walk\"],\"mode\":\"fast\"}"), -32602, "mode — prime | swift."},
		{TEXT("generate_motion"), TEXT("{\"rig_task_id\":\"r\",\"animations\":[1,2,3,4,5,6,7,8,9,10,11]}"), -32602, "(got 11)"},
		{TEXT("generate_motion"), TEXT("{\"rig_task_id\":\"r\",\"animations\":[\"walk\"],\"skeleton_path\":\"/Game/Nope/SK\"}"), -32602, "skeleton_path not found: /Game/Nope/SK"},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Reply = Call(*Case.Action, Case.Json);
		EXPECT_FALSE(Reply.bSuccess) << Utf8(Case.Json);
		EXPECT_EQ(Reply.ErrorCode, Case.Code) << Utf8(Case.Json);
		// Only a fragment is searched for, so a message may change around it as long as it still
		// names the broken rule.
		EXPECT_NE(Utf8(Reply.ErrorMessage).find(Case.Needle), std::string::npos) << Utf8(Case.Json) << " → " << Utf8(Reply.ErrorMessage);
	}
	// One check after the loop is enough for the table, since a submission to Meshy by any row
	// would have left a recorded POST.
	EXPECT_TRUE(Meshy.RequestsMatching("POST").empty());
}

// An image or model a client names is sent whole inside the request: one larger than its kind may be (here a
// sparse file that costs no disk) is refused before any job, never read into the editor's memory.
TEST_F(Meshy3DActions, AnInputFileLargerThanItsKindIsRefusedUnread)
{
	auto Sparse = [this](const char* Name, std::uintmax_t Bytes)
	{
		const std::filesystem::path File = ProjectDir / "Inputs" / Name;
		// An ofstream does not create missing folders, so the parent folder has to exist before
		// the file is opened.
		std::filesystem::create_directories(File.parent_path());
		// The stream is a temporary and closes at the end of this statement, so the byte is
		// written out before resize_file stretches the file.
		std::ofstream(File, std::ios::binary).put('x');
		std::filesystem::resize_file(File, Bytes);
	};
	// Each file is 1 MiB over its limit: 65 against 64 for images and 257 against 256 for models.
	Sparse("huge.png", 65ull * 1024 * 1024);
	Sparse("huge.glb", 257ull * 1024 * 1024);
	struct FCase
	{
		FString Action;
		FString Json;
		std::string Needle;
	};
	const FCase Cases[] = {
		{TEXT("generate_3d"), TEXT("{\"images\":[\"Inputs/huge.png\"]}"), "could not read image Inputs/huge.png: larger than 64 MiB"},
		{TEXT("retexture_mesh"), TEXT("{\"model_url\":\"https://x/m.glb\",\"style_image\":\"Inputs/huge.png\"}"),
			"could not read image Inputs/huge.png: larger than 64 MiB"},
		{TEXT("remesh_mesh"), TEXT("{\"local_file\":\"Inputs/huge.glb\"}"), "could not read Inputs/huge.glb: larger than 256 MiB"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Json));
		const FTessaronActionResult Reply = Call(*Case.Action, Case.Json);
		EXPECT_FALSE(Reply.bSuccess);
		EXPECT_EQ(Reply.ErrorCode, -32602);
		EXPECT_NE(Utf8(Reply.ErrorMessage).find(Case.Needle), std::string::npos) << Utf8(Reply.ErrorMessage);
	}
	EXPECT_TRUE(Meshy.RequestsMatching("POST").empty());
}

TEST_F(Meshy3DActions, CreditCapRefusesWithTheSpentEstimateAndCap)
{
	// The cap is set on the settings' class default object. With 90 already spent, the estimate of
	// 24 would bring the total to 114, above the cap of 100, so the call is refused on the
	// estimate alone.
	GetMutableDefault<UTessaronSettings>()->AssetGenSessionCreditCap = 100;
	FTessaronAssetGenRegistry::Get().AddSpentCredits(90);
	const FTessaronActionResult Reply = Call(TEXT("generate_3d"), TEXT("{\"prompt\":\"x\"}"));
	// In JSON-RPC, -32602 means invalid parameters and -32603 an internal error. The request here
	// is well formed, so it gets the second code, unlike the refusals of bad arguments.
	EXPECT_EQ(Reply.ErrorCode, -32603);
	EXPECT_EQ(Utf8(Reply.ErrorMessage),
		"Would exceed session credit cap (90 already spent + estimated 24 > cap 100). Raise AssetGenSessionCreditCap or restart the editor.");
}

TEST_F(Meshy3DActions, MeshProcessingChecksTrianglesAndReportsItsSource)
{
	// The triangle limit is checked against the mesh itself: 50000 is over the 40000 that
	// uv_unwrap_mesh accepts, while the crate with 12 is small enough to be sent on.
	MakeMesh(TEXT("/Game/Demo/SM_Dense"), 50000);
	MakeMesh(TEXT("/Game/Demo/SM_Crate"), 12);
	const FTessaronActionResult Dense = Call(TEXT("uv_unwrap_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Dense\"}"));
	EXPECT_EQ(Dense.ErrorCode, -32602);
	EXPECT_EQ(Utf8(Dense.ErrorMessage), "/Game/Demo/SM_Dense has 50000 triangles; this operation accepts ≤40000. Run asset.remesh_mesh first.");

	const FTessaronActionResult Remesh = Call(TEXT("remesh_mesh"), TEXT("{\"asset_path\":\"/Game/Demo/SM_Crate\",\"target_polycount\":50,\"topology\":\"QUAD\",\"decimation_mode\":4}"));
	ASSERT_TRUE(Remesh.bSuccess) << Utf8(Remesh.ErrorMessage);
	EXPECT_EQ(Remesh.Result->GetNumberField(TEXT("estimated_credits")), 5);
	const FTessaronAsyncJob Done = Finish(Str(JobId(Remesh)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	// The result names the asset as its source, although the request carried the model's bytes and
	// no project path.
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("source"))), "/Game/Demo/SM_Crate");
	EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("operation"))), "remesh_mesh");
	const auto Bodies = Meshy.Submissions("remesh");
	ASSERT_EQ(Bodies.size(), 1u);
	// A target that is too small is raised and not refused: 50 goes out as 100.
	EXPECT_EQ(Bodies[0]["target_polycount"], 100);
	// The topology is accepted in capitals and sent as the caller spelled it. The texture
	// resolution further down is treated differently: 8K goes out as 8k.
	EXPECT_EQ(Bodies[0]["topology"], "QUAD");
	EXPECT_EQ(Bodies[0]["decimation_mode"], 4);
	// A project mesh has no web address, so its data travels inside the request as a base64 data
	// URI. Only the prefix is compared, because the rest depends on the exported bytes.
	EXPECT_EQ(Bodies[0]["model_url"].get<std::string>().rfind("data:application/octet-stream;base64,", 0), 0u);

	// Two inputs: refused, and the job created before the input check stays behind as failed.
	const FTessaronActionResult Two = Call(TEXT("retexture_mesh"), TEXT("{\"input_task_id\":\"t\",\"model_url\":\"https://x/m.glb\",\"text_style_prompt\":\"rust\",\"texture_resolution\":\"8K\"}"));
	EXPECT_EQ(Two.ErrorCode, -32602);
	EXPECT_NE(Utf8(Two.ErrorMessage).find("exactly one of asset_path"), std::string::npos);

	// When a text style and a style image are both given, the text wins. The test never creates
	// ignored.png, yet the call succeeds and no image_style_url is sent, so the image must not be
	// required to exist in this case.
	const FTessaronActionResult Retex = Call(TEXT("retexture_mesh"), TEXT("{\"input_task_id\":\"task-77\",\"text_style_prompt\":\"rust\",\"style_image\":\"ignored.png\",\"texture_resolution\":\"8K\"}"));
	ASSERT_TRUE(Retex.bSuccess) << Utf8(Retex.ErrorMessage);
	EXPECT_EQ(Retex.Result->GetNumberField(TEXT("estimated_credits")), 15);
	// A task input has neither an asset path nor a file, so the source is reported as "task:"
	// followed by the id.
	EXPECT_EQ(Utf8(Finish(Str(JobId(Retex))).Result->GetStringField(TEXT("source"))), "task:task-77");
	const auto Retexture = Meshy.Submissions("retexture");
	// A single recorded submission also shows that the refused call with two inputs sent nothing.
	ASSERT_EQ(Retexture.size(), 1u);
	EXPECT_EQ(Retexture[0]["input_task_id"], "task-77");
	EXPECT_EQ(Retexture[0]["texture_resolution"], "8k");
	EXPECT_FALSE(Retexture[0].contains("image_style_url"));
}

TEST_F(Meshy3DActions, FailedTasksFailTheJobAndKeepTheirCredits)
{
	Meshy.FailTasks("image-to-3d", "Image has no recognisable object");
	// The fake reports 7 credits consumed by the failed task. The session total has to follow that
	// figure, not the estimate given with the reply.
	Meshy.SetConsumedCredits("image-to-3d", 7);
	const FTessaronActionResult Reply = Call(TEXT("generate_3d"), TEXT("{\"images\":[\"https://img.example/a.png\"]}"));
	// The reply still reports success, because the failure happens while the job runs. A client
	// learns of it from the job and not from this call.
	ASSERT_TRUE(Reply.bSuccess);
	const FTessaronAsyncJob Done = Finish(Str(JobId(Reply)));
	EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Done.Error), "image-to-3d failed: Image has no recognisable object");
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 7);

	// A submit refused by the service (an unknown input task) fails the job with the service's text.
	Meshy.AddFault({.match = "POST /openapi/v1/remesh", .status = 400, .body = "{\"message\":\"Invalid input_task_id\"}", .body_contains = "input_task_id"});
	// The id is not checked when the action is called, so the call is accepted and the refusal
	// appears only once the job submits it.
	const FTessaronActionResult Remesh = Call(TEXT("remesh_mesh"), TEXT("{\"input_task_id\":\"gone\"}"));
	ASSERT_TRUE(Remesh.bSuccess);
	const FTessaronAsyncJob Refused = Finish(Str(JobId(Remesh)));
	EXPECT_EQ(Refused.Status, ETessaronAsyncJobStatus::Failed);
	// The error keeps the action, the HTTP status and the service's own body, so a client can see
	// which step was refused and why.
	EXPECT_NE(Utf8(Refused.Error).find("remesh_mesh submit failed: Meshy POST HTTP 400: {\"message\":\"Invalid input_task_id\"}"), std::string::npos) << Utf8(Refused.Error);
}

TEST_F(Meshy3DActions, MotionImportsOntoASkeletonOrAsANewCharacter)
{
	// The skeleton is created in memory and never saved here; skeleton_path finds it all the same.
	UPackage* Package = CreatePackage(TEXT("/Game/Chars/SK_Hero_Skeleton"));
	NewObject<USkeleton>(Package, TEXT("SK_Hero_Skeleton"), RF_Public | RF_Standalone);
	const FTessaronActionResult OnSkeleton = Call(TEXT("generate_motion"),
		TEXT("{\"rig_task_id\":\"rig-1\",\"animations\":[\"wave\",\"walk\",\" 14 \",3.9],\"skeleton_path\":\"/Game/Chars/SK_Hero_Skeleton\",\"asset_name\":\"Hero_Clip\"}"));
	ASSERT_TRUE(OnSkeleton.bSuccess) << Utf8(OnSkeleton.ErrorMessage);
	EXPECT_EQ(OnSkeleton.Result->GetNumberField(TEXT("estimated_credits")), 12);
	const FTessaronAsyncJob Clips = Finish(Str(JobId(OnSkeleton)));
	ASSERT_EQ(Clips.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Clips.Error);
	const auto Bodies = Meshy.Submissions("animations");
	ASSERT_EQ(Bodies.size(), 1u);
	// Names and numbers may be mixed, and the order of the request is kept. "wave" and "walk" are
	// looked up as 290 and 1, the text " 14 " is trimmed and read as 14, and 3.9 is cut to 3, not
	// rounded to 4.
	EXPECT_EQ(Bodies[0]["action_ids"], nlohmann::ordered_json({290, 1, 14, 3}));
	const TArray<TSharedPtr<FJsonValue>>& Paths = Clips.Result->GetArrayField(TEXT("animation_paths"));
	// Four ids were sent and two paths come back: the list follows the clips the import made, not
	// the ids requested.
	ASSERT_EQ(Paths.Num(), 2);
	UAnimSequence* Wave = LoadObject<UAnimSequence>(nullptr, *Paths[0]->AsString());
	ASSERT_NE(Wave, nullptr);
	EXPECT_EQ(Wave->GetSkeleton()->GetName(), TEXT("SK_Hero_Skeleton"));
	EXPECT_EQ(Utf8(Clips.Result->GetStringField(TEXT("skeleton_path"))), "/Game/Chars/SK_Hero_Skeleton");

	const FTessaronActionResult Prompted = Call(TEXT("generate_motion"),
		TEXT("{\"rig_task_id\":\"rig-1\",\"prompt\":\"a boxer throws a jab\",\"mode\":\"SWIFT\",\"duration\":3.3}"));
	ASSERT_TRUE(Prompted.bSuccess) << Utf8(Prompted.ErrorMessage);
	EXPECT_EQ(Prompted.Result->GetNumberField(TEXT("estimated_credits")), 6);
	const FTessaronAsyncJob Character = Finish(Str(JobId(Prompted)));
	ASSERT_EQ(Character.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Character.Error);
	const auto Motion = Meshy.Submissions("text-to-motion");
	ASSERT_EQ(Motion.size(), 1u);
	EXPECT_EQ(Motion[0]["mode"], "SWIFT");
	// The duration is adjusted before it is sent: 3.3 goes out as 3.5.
	EXPECT_EQ(Motion[0]["duration"], 3.5);
	// No skeleton_path was given, so the import has to bring its own character. The result then
	// names a skeletal mesh beside the clips.
	EXPECT_TRUE(Character.Result->HasField(TEXT("skeletal_mesh_path")));
	EXPECT_TRUE(Character.Result->HasField(TEXT("motion_task_id")));
	EXPECT_EQ(Character.Result->GetArrayField(TEXT("animation_paths")).Num(), 2);
	EXPECT_EQ(Character.Result->GetNumberField(TEXT("credits_spent")), 6);
}

TEST_F(Meshy3DActions, MotionOntoASkeletonListsWhatItRenamed)
{
	// Clips imported onto a skeleton are named after the asset name ("Hero_Clip_Wave"). Where the user's asset holds
	// one of those names, the clips take the next free asset name together and the result lists each rename, as a
	// model's import does: the held name itself, and the one that moved with it because of that asset. Nothing
	// held, nothing is listed.
	UPackage* Package = CreatePackage(TEXT("/Game/Chars/SK_Mover_Skeleton"));
	NewObject<USkeleton>(Package, TEXT("SK_Mover_Skeleton"), RF_Public | RF_Standalone);
	// The common ending of the rename messages, kept in one place because it must match the
	// reported text exactly.
	const std::string NotMade = "an asset this job did not make already had the name";
	struct FCase
	{
		const char* Name;
		bool bHeld;
		std::vector<std::string> Clips;
		// Messages as "old -> new: reason". The folder is chosen per row inside the loop, so
		// "{folder}" stands for it here and is filled in before the comparison.
		std::vector<std::string> Renames;
	};
	const FCase Cases[] = {
		{ "nothing held", false, { "Hero_Clip_Walk", "Hero_Clip_Wave" }, {} },
		{ "the user's asset at a clip's name", true, { "Hero_Clip_1_Walk", "Hero_Clip_1_Wave" },
			{ "Hero_Clip_Walk -> Hero_Clip_1_Walk: the model's names moved on together: an asset this job did not make already had {folder}/Hero_Clip_Wave",
				"Hero_Clip_Wave -> Hero_Clip_1_Wave: " + NotMade } },
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Each row gets a folder of its own, /Game/Moves0 and /Game/Moves1. In a shared folder the
		// clips of the first row would already hold the names the second row tests.
		const std::string Folder = "/Game/Moves" + std::to_string(Index++);
		if (Case.bHeld)
		{
			// A static mesh holds the name an animation clip wants, so the clash is about the name
			// alone and not about the class of asset.
			ASSERT_TRUE(UEditorAssetLibrary::SaveLoadedAsset(MakeMesh(*Str(Folder + "/Hero_Clip_Wave"), 2), false));
		}
		const FTessaronAsyncJob Done = Finish(Str(JobId(Call(TEXT("generate_motion"), Str("{\"rig_task_id\":\"rig-1\",\"animations\":[\"wave\"],"
			"\"skeleton_path\":\"/Game/Chars/SK_Mover_Skeleton\",\"asset_name\":\"Hero_Clip\",\"destination\":\"" + Folder + "\"}")))));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		std::vector<std::string> Clips;
		for (const TSharedPtr<FJsonValue>& Path : Done.Result->GetArrayField(TEXT("animation_paths")))
		{
			// A path such as /Game/Moves0/X.X is cut to its package name and then to X, the part
			// that the rename changes.
			Clips.push_back(Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Path->AsString()))));
		}
		// The expected names are listed alphabetically, so sorting here keeps the check
		// independent of the order of the clips in the result.
		std::sort(Clips.begin(), Clips.end());
		EXPECT_EQ(Clips, Case.Clips);
		std::vector<std::string> Renames = Case.Renames;
		for (std::string& Rename : Renames)
		{
			const size_t At = Rename.find("{folder}");
			if (At != std::string::npos)
			{
				// The 8 is the length of "{folder}". A message without the placeholder, such as
				// the one for Hero_Clip_Wave, is left as it is.
				Rename.replace(At, 8, Folder);
			}
		}
		EXPECT_EQ(ImportTest::RenamesSaid(Done.Result), Renames);
	}
}

TEST_F(Meshy3DActions, AnimationLibraryIsFilteredCutAndCached)
{
	// A limit of 0 is raised to 1; it means neither "no limit" nor "no entries". total_matches is
	// counted before the cut, so it is 2 while count is 1.
	const FTessaronActionResult Reply = Call(TEXT("list_meshy_animations"), TEXT("{\"search\":\"idle\",\"category\":\"FIGHTING\",\"limit\":0}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 0);
	const FTessaronAsyncJob Done = Finish(Str(JobId(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("total_matches")), 2);
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("count")), 1);

	// The fake would now answer in another shape, but the second call has to be served from the
	// cache. The single library request counted at the end shows that it was.
	Meshy.SetLibraryShape("items");
	const FTessaronAsyncJob Again = Finish(Str(JobId(Call(TEXT("list_meshy_animations"), TEXT("{}")))));
	EXPECT_EQ(Again.Status, ETessaronAsyncJobStatus::Completed);
	// Without a filter all five entries match. The cache therefore has to hold the whole library
	// and not the filtered, shortened list of the first call.
	EXPECT_EQ(Again.Result->GetNumberField(TEXT("total_matches")), 5);
	EXPECT_EQ(Meshy.RequestsMatching("GET /openapi/v1/animations/library").size(), 1u);
}

TEST_F(Meshy3DActions, FalImageTo3DUploadsLocalImagesAndImportsTheModel)
{
	// The fal fake answers with an address on the Meshy fake, which serves as the file host for
	// the model.
	Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
	WriteBytes(ProjectDir / "Images/side.png", fake_meshy::MakePng(4, 4));
	const FTessaronActionResult Reply = Call(TEXT("generate_3d"),
		TEXT("{\"vendor\":\"fal\",\"images\":[\"https://img.example/front.png\",\"Images/side.png\"],\"enable_pbr\":true,\"target_polycount\":1000}"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Reply.Result->GetNumberField(TEXT("estimated_credits")), 166);
	const FTessaronAsyncJob Done = Finish(Str(JobId(Reply)));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
	// The same cost appears in two units: 83 cents in the result and 166 credits in the estimate
	// and the session total, which is two credits per cent.
	EXPECT_EQ(Done.Result->GetNumberField(TEXT("cost_cents")), 83);
	EXPECT_TRUE(Done.Result->GetStringField(TEXT("static_mesh_path")).StartsWith(TEXT("/Game/Generated/Meshes/SM_Fal_")));
	const auto Bodies = Fake.Submissions("hunyuan-3d");
	ASSERT_EQ(Bodies.size(), 1u);
	// A web address is passed through unchanged. The second image is a project file that has to be
	// uploaded first, so only the presence of its field is checked and not the address it got.
	EXPECT_EQ(Bodies[0]["input_image_url"], "https://img.example/front.png");
	EXPECT_TRUE(Bodies[0].contains("back_image_url"));
	// The requested 1000 faces are raised to 40000 and not refused.
	EXPECT_EQ(Bodies[0]["face_count"], 40000);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 166);
}

TEST_F(Meshy3DActions, ImportedModelsListTheirMaterialsAndTexturesBesideTheMesh)
{
	// The service's models come textured: one material with an embedded base colour. Each job lists exactly
	// what its own import made besides the mesh, also when an earlier job filled the same folder.
	Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
	struct FCase
	{
		const TCHAR* Action;
		const TCHAR* Json;
		const TCHAR* Folder;
	};
	// The rows run in order, and all but the last share one folder, so each later import there
	// meets the assets of the earlier ones. The last row gives its own destination.
	const FCase Cases[] = {
		{TEXT("generate_3d"), TEXT("{\"prompt\":\"a wooden crate\"}"), TEXT("/Game/Generated/Meshes")},
		{TEXT("generate_3d"), TEXT("{\"images\":[\"https://img.example/a.png\"]}"), TEXT("/Game/Generated/Meshes")},
		{TEXT("generate_3d"), TEXT("{\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"]}"), TEXT("/Game/Generated/Meshes")},
		{TEXT("remesh_mesh"), TEXT("{\"input_task_id\":\"task-9\"}"), TEXT("/Game/Generated/Meshes")},
		{TEXT("uv_unwrap_mesh"), TEXT("{\"model_url\":\"https://x/m.glb\",\"asset_name\":\"SM_Unwrapped\"}"), TEXT("/Game/Generated/Meshes")},
		{TEXT("retexture_mesh"), TEXT("{\"input_task_id\":\"task-9\",\"text_style_prompt\":\"rust\",\"destination\":\"/Game/Retex\"}"), TEXT("/Game/Retex")},
	};
	for (const FCase& Case : Cases)
	{
		const FTessaronActionResult Reply = Call(Case.Action, Case.Json);
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Case.Json) << " → " << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Str(JobId(Reply)));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Case.Json) << " → " << Utf8(Done.Error);
		// Most rows ask for no asset name, so the name actually used is read from the result, and
		// the expected paths are built from it.
		const FString Name = Done.Result->GetStringField(TEXT("asset_name"));
		const FString Folder = Case.Folder;
		// An object path repeats the asset name after a dot, as in /Game/Retex/X.X.
		auto ObjectPath = [&Folder](const FString& Asset) { return Folder + TEXT("/") + Asset + TEXT(".") + Asset; };
		EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("static_mesh_path"))), Utf8(ObjectPath(Name))) << Utf8(Case.Json);
		std::vector<std::string> Created;
		for (const TSharedPtr<FJsonValue>& Value : Done.Result->GetArrayField(TEXT("created_assets")))
		{
			Created.push_back(Utf8(Value->AsString()));
		}
		// The lists are compared unsorted and whole: the material has to come before the texture,
		// and one extra asset would fail the row.
		const std::vector<std::string> Expected = {Utf8(ObjectPath(TEXT("M_") + Name + TEXT("_Material0"))), Utf8(ObjectPath(TEXT("T_") + Name + TEXT("_BaseColor")))};
		EXPECT_EQ(Created, Expected) << Utf8(Case.Json);
	}
}

TEST_F(Meshy3DActions, AFalModelThatIsNoModelIsNotCharged)
{
	// fal answers with a file address, and the file host with an error page or nothing: no model came, so
	// nothing is charged, imported or left in staging.
	struct FCase
	{
		const char* Name;
		std::string Body;
		const char* ErrorStart;
	};
	const FCase Cases[] = {
		{"an error page", "<!DOCTYPE html><html><body>Access denied</body></html>", "fal 3D: the result is not a model (GLB or FBX)"},
		{"an empty body", "", "fal 3D: the result is empty, not a model (GLB or FBX)"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Both rows expect totals of zero, so each starts from an empty session.
		FTessaronGenCreditPool::Get().ResetSession();
		// The file has to be replaced before the call, because the job downloads it while it runs.
		Meshy.SetFile("model.glb", Case.Body);
		Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
		const FTessaronActionResult Reply = Call(TEXT("generate_3d"), TEXT("{\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"],\"destination\":\"/Game/NotAModel\"}"));
		ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
		const FTessaronAsyncJob Done = Finish(Str(JobId(Reply)));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		EXPECT_EQ(Utf8(Done.Error).rfind(Case.ErrorStart, 0), 0u) << Utf8(Done.Error);
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
		// A hold is separate from what was spent, so both are checked. A job that failed must not
		// leave credits reserved behind it.
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
		TArray<FAssetData> Made;
		// The final argument makes the search cover subfolders, so an asset imported deeper under
		// the destination would be found too.
		FAssetRegistryModule::GetRegistry().GetAssetsByPath(TEXT("/Game/NotAModel"), Made, true);
		EXPECT_EQ(Made.Num(), 0);
	}
}

TEST_F(Meshy3DActions, AModelWhoseImportCannotBeSavedFailsLeavesNothingBehindAndIsNotCharged)
{
	// A folder name longer than a file name may be: the model imports in memory, but no package of it can be
	// written. The job fails with the reason, the assets that exist only in memory are taken away, and the
	// model is not charged: it was delivered, but the project cannot keep it.
	MakeMesh(TEXT("/Game/Demo/SM_Unsaved"), 12);
	Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
	struct FCase
	{
		const TCHAR* Action;
		// Members without the surrounding braces, so the loop can append the destination to them.
		const TCHAR* Params;
	};
	const FCase Cases[] = {
		{TEXT("generate_3d"), TEXT("\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"]")},
		{TEXT("generate_3d"), TEXT("\"images\":[\"https://img.example/a.png\"]")},
		{TEXT("remesh_mesh"), TEXT("\"asset_path\":\"/Game/Demo/SM_Unsaved\"")},
		// Two paid steps: the text-to-image (or text-to-motion) step is not charged either.
		{TEXT("generate_3d"), TEXT("\"prompt\":\"a wooden crate\"")},
		{TEXT("generate_motion"), TEXT("\"rig_task_id\":\"rig-1\",\"prompt\":\"a jab\"")},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Params));
		FTessaronGenCreditPool::Get().ResetSession();
		// The index makes the folders differ: /Game/M0 followed by 300 times m, then /Game/M1 and
		// so on. The length is what makes the save fail, as common file systems stop at 255 for
		// one name.
		const FString Folder = FString::Printf(TEXT("/Game/M%d"), Index++) + FString::ChrN(300, TEXT('m'));
		const FTessaronAsyncJob Done = Finish(Str(JobId(Call(Case.Action, FString::Printf(TEXT("{%s,\"destination\":\"%s\"}"), Case.Params, *Folder)))));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
		// The compared text stops after the folder's slash, because the asset that could not be
		// saved is named differently from row to row.
		EXPECT_EQ(Utf8(Done.Error).rfind("the import was not saved: could not save " + Utf8(Folder) + "/", 0), 0u) << Utf8(Done.Error);
		TArray<FAssetData> Left;
		FAssetRegistryModule::GetRegistry().GetAssetsByPath(FName(*Folder), Left, true);
		// The registry query covers assets in memory as well as those on disk, so an import that
		// was left unsaved but not taken away would be counted here.
		EXPECT_EQ(Left.Num(), 0);
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0);
		EXPECT_EQ(FTessaronGenCreditPool::Get().GetHeldCredits(), 0);
	}
}

TEST_F(Meshy3DActions, AModelWithoutAMeshLeavesNothingBehind)
{
	// A textured material and no mesh: the import makes M_ and T_ assets and then fails. The failed job
	// takes them away again, files included; what the folder held before stays.
	UStaticMesh* Earlier = MakeMesh(TEXT("/Game/Generated/Meshes/SM_Kept"), 2);
	// Saved, so that the folder holds both an asset and its file. The two lists at the end expect
	// exactly these to be left.
	ASSERT_TRUE(UEditorAssetLibrary::SaveLoadedAsset(Earlier, false));
	fake_meshy::GlbSpec NoMesh;
	// With no triangles the file is still a GLB. It passes the check that refuses error pages and
	// empty bodies, and fails only when the import finds no mesh.
	NoMesh.triangles = 0;
	NoMesh.materials = 1;
	NoMesh.images = {{"image/png", fake_meshy::MakePng(4, 4), "BaseColor"}};
	Meshy.SetFile("model.glb", fake_meshy::MakeGlb(NoMesh));
	Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
	const FTessaronAsyncJob Done = Finish(Str(JobId(Call(TEXT("generate_3d"), TEXT("{\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"]}")))));
	ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_NE(Utf8(Done.Error).find("import produced no mesh/animation (source: "), std::string::npos) << Utf8(Done.Error);

	TArray<FAssetData> Left;
	FAssetRegistryModule::GetRegistry().GetAssetsByPath(TEXT("/Game/Generated/Meshes"), Left, true);
	std::vector<std::string> Names;
	for (const FAssetData& Asset : Left)
	{
		Names.push_back(Utf8(Asset.AssetName.ToString()));
	}
	EXPECT_EQ(Names, std::vector<std::string> {"SM_Kept"});
	std::vector<std::string> Files;
	// The disk is walked as well as the registry, since an asset that is gone from the registry
	// could still have its .uasset file. /Game maps to the project's Content folder.
	for (const auto& Entry : std::filesystem::recursive_directory_iterator(ProjectDir / "Content" / "Generated" / "Meshes"))
	{
		Files.push_back(Entry.path().filename().string());
	}
	EXPECT_EQ(Files, std::vector<std::string> {"SM_Kept.uasset"});
}

TEST_F(Meshy3DActions, AGenerationSavesAndChecksOnlyWhatItMade)
{
	// FT_Grass was edited and not saved, its file read-only (not checked out); FT_Moss was edited and not
	// saved. A generation into their folder completes, leaves both unsaved and their files as they were; into
	// a folder of its own it completes the same way.
	Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
	CreatePackage(TEXT("/Game/Chars/SK_Hero_Skeleton"));
	// Only the third row names this skeleton. It lies outside the row folders, so it never counts
	// as something a job left unsaved there.
	NewObject<USkeleton>(FindPackage(nullptr, TEXT("/Game/Chars/SK_Hero_Skeleton")), TEXT("SK_Hero_Skeleton"), RF_Public | RF_Standalone);
	struct FCase
	{
		const TCHAR* Action;
		const TCHAR* Params;
	};
	const FCase Cases[] = {
		{TEXT("generate_3d"), TEXT("\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"]")},
		{TEXT("generate_3d"), TEXT("\"prompt\":\"a wooden crate\"")},
		{TEXT("generate_motion"), TEXT("\"rig_task_id\":\"rig-1\",\"animations\":[\"wave\"],\"skeleton_path\":\"/Game/Chars/SK_Hero_Skeleton\"")},
		{TEXT("generate_motion"), TEXT("\"rig_task_id\":\"rig-1\",\"prompt\":\"a jab\"")},
	};
	// Turns a package name such as /Game/Foliage1/FT_Grass into the absolute path of its .uasset
	// file, because std::filesystem knows nothing of Unreal's package names.
	auto FileOf = [](const FString& Package) { return std::filesystem::path(Utf8(FPaths::ConvertRelativePathToFull(
		FPackageName::LongPackageNameToFilename(Package, FPackageName::GetAssetPackageExtension())))); };
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		for (const bool bUserWork : {false, true})
		{
			SCOPED_TRACE(Utf8(Case.Params) + (bUserWork ? " beside the user's unsaved assets" : " into a folder of its own"));
			// The index advances on each inner pass, so four rows with two passes each use
			// Foliage0 to Foliage7 and no folder is used twice.
			const FString Folder = FString::Printf(TEXT("/Game/Foliage%d"), Index++);
			const FString Grass = Folder + TEXT("/FT_Grass");
			const FString Moss = Folder + TEXT("/FT_Moss");
			std::string GrassBytes;
			std::string MossBytes;
			if (bUserWork)
			{
				for (const FString& Package : {Grass, Moss})
				{
					UStaticMesh* Mesh = MakeMesh(*Package, 2);
					ASSERT_TRUE(UEditorAssetLibrary::SaveLoadedAsset(Mesh, false));
					// The order matters: a save clears the dirty flag, so the mesh is marked after
					// it. That leaves a file on disk and an unsaved edit in memory.
					Mesh->MarkPackageDirty();
				}
				// Taken away only after both saves, since writing the file needs the permission.
				// All three write bits go, so the file is read-only for owner, group and others.
				std::filesystem::permissions(FileOf(Grass), std::filesystem::perms::owner_write | std::filesystem::perms::group_write
					| std::filesystem::perms::others_write, std::filesystem::perm_options::remove);
				// Copies taken before the job, so that the comparison at the end also catches a
				// rewrite that left the package dirty.
				GrassBytes = ReadBytes(FileOf(Grass));
				MossBytes = ReadBytes(FileOf(Moss));
			}
			const FTessaronAsyncJob Done = Finish(Str(JobId(Call(Case.Action, FString::Printf(TEXT("{%s,\"destination\":\"%s\"}"), Case.Params, *Folder)))));
			if (bUserWork)
			{
				// Write access is given back before the ASSERT below, which leaves the test when
				// it fails and would otherwise leave a read-only file in the temporary project.
				std::filesystem::permissions(FileOf(Grass), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
			}
			ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
			TArray<UPackage*> Dirty;
			// The function says which packages to ignore. It returns false throughout, so no dirty
			// content package is left out of the list.
			FEditorFileUtils::GetDirtyContentPackages(Dirty, [](UPackage*) { return false; });
			std::vector<std::string> DirtyHere;
			for (const UPackage* Package : Dirty)
			{
				// FT_Grass and FT_Moss of earlier passes are still dirty in their own folders, so
				// only packages of this pass's folder are counted.
				if (Package->GetName().StartsWith(Folder + TEXT("/")))
				{
					DirtyHere.push_back(Utf8(Package->GetName()));
				}
			}
			std::sort(DirtyHere.begin(), DirtyHere.end());
			if (!bUserWork)
			{
				EXPECT_TRUE(DirtyHere.empty()) << "what the job made is on disk";
				// Without the user's assets there are no files to compare, so the pass ends here.
				continue;
			}
			// The extra parentheses keep the comma inside the braces from splitting the macro's
			// arguments.
			EXPECT_EQ(DirtyHere, (std::vector<std::string>{Utf8(Grass), Utf8(Moss)}));
			EXPECT_EQ(ReadBytes(FileOf(Grass)), GrassBytes);
			EXPECT_EQ(ReadBytes(FileOf(Moss)), MossBytes);
		}
	}
}

TEST_F(Meshy3DActions, TheResultNamesTheAssetItGot)
{
	// A hand-made SM_Crate keeps its name; the generation takes SM_Crate_1 and its result says so. Without one,
	// the generation takes the name asked for.
	Fake.SetResult("hunyuan-3d", nlohmann::json{{"model_glb", {{"url", Meshy.BaseUrl() + "/files/model.glb"}}}});
	struct FCase
	{
		const TCHAR* Params;
		bool bHandMade;
		const char* Given;
	};
	// The clash is tried with both vendors, since each row has to report the name given and not
	// the name asked for.
	const FCase Cases[] = {
		{TEXT("\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"]"), false, "SM_Crate"},
		{TEXT("\"vendor\":\"fal\",\"images\":[\"https://img.example/a.png\"]"), true, "SM_Crate_1"},
		{TEXT("\"images\":[\"https://img.example/a.png\"]"), true, "SM_Crate_1"},
	};
	int32 Index = 0;
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Utf8(Case.Params) + (Case.bHandMade ? " beside a hand-made SM_Crate" : ""));
		const FString Folder = FString::Printf(TEXT("/Game/Slot%d"), Index++);
		if (Case.bHandMade)
		{
			// Saved before the generation starts, so the name is taken by a real asset when the
			// import looks for a free one.
			ASSERT_TRUE(UEditorAssetLibrary::SaveLoadedAsset(MakeMesh(*(Folder + TEXT("/SM_Crate")), 2), false));
		}
		const FTessaronAsyncJob Done = Finish(Str(JobId(Call(TEXT("generate_3d"),
			FString::Printf(TEXT("{%s,\"destination\":\"%s\",\"asset_name\":\"SM_Crate\"}"), Case.Params, *Folder)))));
		ASSERT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
		EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("asset_name"))), Case.Given);
		// Both halves of the object path have to carry the name actually given, for example
		// /Game/Slot1/SM_Crate_1.SM_Crate_1.
		EXPECT_EQ(Utf8(Done.Result->GetStringField(TEXT("static_mesh_path"))), Utf8(Folder) + "/" + Case.Given + "." + Case.Given);
	}
}

namespace
{
	// The names of what a generation imported (its mesh and created_assets), sorted.
	std::vector<std::string> NamesGenerated(const TSharedPtr<FJsonObject>& Result)
	{
		// created_assets leaves out the mesh itself, so the mesh's name starts the list. Each path
		// is reduced to its short name, which is what the expected lists hold.
		std::vector<std::string> Names = { Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Result->GetStringField(TEXT("static_mesh_path"))))) };
		for (const TSharedPtr<FJsonValue>& Value : Result->GetArrayField(TEXT("created_assets")))
		{
			Names.push_back(Utf8(FPackageName::GetShortName(FPackageName::ObjectPathToPackageName(Value->AsString()))));
		}
		std::sort(Names.begin(), Names.end());
		return Names;
	}
}

TEST_F(Meshy3DActions, AGenerationIsImportedBesideAnEarlierOneWhoseModelNamesItsPartsAlike)
{
	// The engine names a model's material and picture after the names inside its file, and every model the service
	// delivers names them alike ("Wood", "BaseColor"). A generation into the folder of an earlier one is imported
	// and keeps the earlier model as it is: its shared names alone take the next free ones, said in renamed_assets,
	// and the same generation again (its asset name) lands in the slots it got. With the default naming (after the
	// asset name) nothing clashes.
	Meshy.SetFile("model.glb", ImportTest::ModelWithNamedParts({ "Wood" }, { { "BaseColor", fake_meshy::MakePng(8, 8) } }));
	const std::string NotMade = "an asset this job did not make already had the name";
	struct FCase
	{
		const char* Name;
		// True names materials and textures after the names inside the file, such as Wood. False
		// builds them around the asset name, such as M_{}_Wood.
		bool bFromFile;
		// Empty: the action's default folder.
		std::string Destination;
		// What the first generation and the other one make, "{}" standing for the asset name; the other one's renames.
		std::vector<std::string> First;
		// Checked for the second step and again for the third, because repeating a generation
		// under its asset name has to reach the same slots.
		std::vector<std::string> Other;
		// Also expected from both later steps: the repeated generation still reports that the
		// names in the file were not the names it got.
		std::vector<std::string> OtherRenames;
	};
	const FCase Cases[] = {
		{ "a generation after another into the default folder", true, "", { "{}", "Wood", "BaseColor" }, { "{}", "Wood_1", "BaseColor_1" },
			{ "BaseColor -> BaseColor_1: " + NotMade, "Wood -> Wood_1: " + NotMade } },
		{ "the same with the default naming", false, "/Game/Generated/Plain", { "{}", "M_{}_Wood", "T_{}_BaseColor" }, { "{}", "M_{}_Wood", "T_{}_BaseColor" },
			{} },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Nothing reads this object; it takes effect by being constructed, and it stays in scope
		// for all three steps of the row.
		const ImportTest::FAssetNamesFromFile Naming(Case.bFromFile);
		const std::string Folder = Case.Destination.empty() ? "/Game/Generated/Meshes" : Case.Destination;
		// Drops the six characters of "/Game/", so /Game/Generated/Plain becomes
		// Content/Generated/Plain on disk.
		const std::filesystem::path OnDisk = ProjectDir / "Content" / Folder.substr(std::strlen("/Game/"));
		// Starts with a comma so that it can follow the last member of each request. An empty
		// destination leaves the member out, and the action then chooses its default folder
		// itself.
		const std::string Where = Case.Destination.empty() ? "" : ",\"destination\":\"" + Folder + "\"";
		// The first generation, another one, and that one again under its asset name.
		std::string Given[2];
		for (int32 Step = 0; Step < 3; ++Step)
		{
			SCOPED_TRACE(Step == 0 ? "the first generation" : Step == 1 ? "another generation" : "the other generation again");
			// The third request repeats the second one and adds the asset name the second one
			// received, which is how a client asks for the same slot again.
			const std::string Json = Step == 0 ? "{\"prompt\":\"a crate\"" + Where + "}"
				: Step == 1					   ? "{\"prompt\":\"a table\"" + Where + "}"
											   : "{\"prompt\":\"a table\",\"asset_name\":\"" + Given[1] + "\"" + Where + "}";
			// Taken anew before each step, so the comparison below shows what this step alone
			// wrote.
			const std::map<std::string, std::string> Before = ImportTest::PackageFilesIn(OnDisk);
			const double SpentBefore = FTessaronAssetGenRegistry::Get().GetSpentCredits();
			const FTessaronAsyncJob Done = Finish(Str(JobId(Call(TEXT("generate_3d"), Str(Json)))));
			EXPECT_EQ(Done.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Done.Error);
			if (Done.Status != ETessaronAsyncJobStatus::Completed)
			{
				// Later steps need this one's asset name and files, so the row stops here. Unlike
				// an ASSERT, the break still lets the next row run.
				break;
			}
			// Spending is compared as a difference, because the session total grows over the steps
			// and is not reset between them.
			EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits() - SpentBefore, 24);
			const std::string AssetName = Utf8(Done.Result->GetStringField(TEXT("asset_name")));
			if (Step < 2)
			{
				Given[Step] = AssetName;
			}
			// In the first two steps this compares the name with the value just stored. It only
			// tests something in the third step, where the name has to equal Given[1].
			EXPECT_EQ(AssetName, Given[Step == 0 ? 0 : 1]) << "the same generation again keeps its asset name";
			std::vector<std::string> Names;
			for (const std::string& Name : Step == 0 ? Case.First : Case.Other)
			{
				// Fills the asset name into the pattern: for an asset called SM_X, "M_{}_Wood"
				// becomes M_SM_X_Wood and "{}" becomes SM_X. Names without the mark stay as they
				// are.
				Names.push_back(Utf8(Str(Name).Replace(TEXT("{}"), *Str(AssetName))));
			}
			std::sort(Names.begin(), Names.end());
			EXPECT_EQ(NamesGenerated(Done.Result), Names);
			// The first generation of a row expects no renames, since nothing in its folder holds
			// the names yet.
			EXPECT_EQ(ImportTest::RenamesSaid(Done.Result), Step == 0 ? std::vector<std::string>() : Case.OtherRenames);
			// Names lists what this step was allowed to write. Any other package file that changed
			// since the snapshot would make the list non-empty and fail the check.
			EXPECT_EQ(ImportTest::FilesChangedBesides(Before, ImportTest::PackageFilesIn(OnDisk), Names), std::vector<std::string>())
				<< "the earlier model is kept byte for byte, and nothing more is written";
		}
	}
}
