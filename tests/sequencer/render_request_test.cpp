// render_sequence: what each request puts in the job's configuration, the checks before launch, and whole
// renders in a temporary project that write real files.
#include "RenderTestFixture.h"

#include "Engine/PostProcessVolume.h"
#include "EngineUtils.h"
#include "HAL/IConsoleManager.h"
#include "MoviePipelineAntiAliasingSetting.h"
#include "MoviePipelineConsoleVariableSetting.h"
#include "MoviePipelineDeferredPasses.h"
#include "MoviePipelineEXROutput.h"
#include "MoviePipelineImageSequenceOutput.h"
#include "MoviePipelineOutputSetting.h"
#include "MoviePipelinePIEExecutor.h"
#include "MoviePipelineQueue.h"
#include "MoviePipelineWidgetRenderer.h"
#include "StandIn/LogCapture.h"
#include "TessaronMoviePipelineRenderOverrides.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>

using namespace RenderTest;
using SequencerTest::Text;
using SequencerTest::Utf8;

namespace
{
	// A file that cannot be opened gives an empty string, which DecodePng then rejects as too
	// short. Binary mode keeps the bytes unchanged on each platform.
	std::string ReadFile(const std::string& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	// Each byte goes through uint8 first: char may be signed, and 0xFF would otherwise widen to
	// 0xFFFFFFFF and spoil the other bytes. For example 00 00 00 28 gives 40. The caller has to
	// make sure that four bytes are there.
	uint32 BigEndian(const std::string& Bytes, size_t At)
	{
		return (uint32(uint8(Bytes[At])) << 24) | (uint32(uint8(Bytes[At + 1])) << 16) | (uint32(uint8(Bytes[At + 2])) << 8) | uint32(uint8(Bytes[At + 3]));
	}

	// Decodes an 8-bit RGBA PNG (every chunk's CRC checked, IDAT inflated); false when it is not one.
	bool DecodePng(const std::string& Bytes, uint32& OutWidth, uint32& OutHeight, std::string& OutPixels)
	{
		if (Bytes.size() < 8 || Bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
		{
			return false;
		}
		std::string Idat;
		// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes is the
		// smallest possible one. The walk starts after the 8-byte signature.
		for (size_t At = 8; At + 12 <= Bytes.size();)
		{
			const uint32 Length = BigEndian(Bytes, At);
			const std::string Type = Bytes.substr(At + 4, 4);
			// Checked before the data or the CRC is touched, since the length comes from the file.
			if (At + 12 + Length > Bytes.size())
			{
				return false;
			}
			// The CRC covers the type and the data but not the length field, so it starts 4 bytes
			// into the chunk and spans Length + 4 bytes.
			const uLong Crc = crc32(0L, reinterpret_cast<const Bytef*>(Bytes.data() + At + 4), uInt(Length + 4));
			if (Crc != BigEndian(Bytes, At + 8 + Length))
			{
				return false;
			}
			if (Type == "IHDR")
			{
				OutWidth = BigEndian(Bytes, At + 8);
				OutHeight = BigEndian(Bytes, At + 12);
				// Bit depth and colour type follow the two sizes in the header data; 8 and 6 mean
				// 8 bits per channel RGBA. Other kinds are rejected, because the size computed at
				// IEND assumes 4 bytes per pixel.
				if (Bytes[At + 16] != 8 || Bytes[At + 17] != 6)
				{
					return false;
				}
			}
			else if (Type == "IDAT")
			{
				// The compressed data is one zlib stream that may be split over several chunks, so
				// the pieces are joined and inflated together at the end.
				Idat += Bytes.substr(At + 8, Length);
			}
			else if (Type == "IEND")
			{
				// Each row is one filter byte followed by 4 bytes per pixel. A 40 x 24 image
				// therefore inflates to 24 * 161 = 3864 bytes, and any other length is rejected
				// below.
				std::string Raw(size_t(OutHeight) * (size_t(OutWidth) * 4 + 1), '\0');
				uLongf RawSize = Raw.size();
				if (uncompress(reinterpret_cast<Bytef*>(Raw.data()), &RawSize, reinterpret_cast<const Bytef*>(Idat.data()), Idat.size()) != Z_OK || RawSize != Raw.size())
				{
					return false;
				}
				// The rows are handed over as inflated, filter bytes included, which is enough to
				// tell whether two frames differ.
				OutPixels = Raw;
				return true;
			}
			At += 12 + Length;
		}
		// The data ran out before an IEND chunk, so a file that was cut short does not count as an
		// image.
		return false;
	}

	// Looks into the tracker's map of queues to see the configuration a request produced. An entry
	// exists only while the job is being rendered, so these helpers are of use between the launch
	// and the end of a job.
	class RenderRequest : public FRenderTest
	{
	protected:
		static UMoviePipelineQueue* QueueOf(const FString& JobId)
		{
			const TStrongObjectPtr<UMoviePipelineQueue>* Queue = FTessaronRenderJobTracker::QueuesByJob.Find(JobId);
			return Queue ? Queue->Get() : nullptr;
		}

		// The classes of the configuration's settings, in order.
		static std::vector<std::string> SettingClasses(const FString& JobId)
		{
			// Stays empty when the job has no queue or does not hold exactly one render job, so a
			// comparison with the expected names fails readably instead of crashing.
			std::vector<std::string> Names;
			UMoviePipelineQueue* Queue = QueueOf(JobId);
			if (!Queue || Queue->GetJobs().Num() != 1)
			{
				return Names;
			}
			for (UMoviePipelineSetting* Setting : Queue->GetJobs()[0]->GetConfiguration()->GetUserSettings())
			{
				Names.push_back(Utf8(Setting->GetClass()->GetName()));
			}
			return Names;
		}

		static UMoviePipelinePrimaryConfig* ConfigOf(const FString& JobId)
		{
			UMoviePipelineQueue* Queue = QueueOf(JobId);
			// Null when the tracker no longer knows the job. Otherwise the queue is expected to
			// hold a render job, which is what the launch puts there.
			return Queue ? Queue->GetJobs()[0]->GetConfiguration() : nullptr;
		}
	};
}

// Checked without pumping a single editor frame, so this is the state as the request leaves it:
// the job is running, its queue and ticker are registered and the executor is active, but no frame
// has been rendered.
TEST_F(RenderRequest, RequiredParametersOnlyGiveTheDefaultConfiguration)
{
	const FTessaronActionResult Result = Render();
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FString JobId = JobIdOf(Result);
	EXPECT_TRUE(JobId.StartsWith(TEXT("job_")));
	EXPECT_EQ(Utf8(Result.Result->GetStringField(TEXT("poll_with"))), "dravik_get_async_job");
	EXPECT_EQ(Result.Result->GetStringField(TEXT("output_directory")), SavedPath("MovieRenders/Out"));
	// The echo of the parsed options comes first, and the resolution and file name format are
	// appended by the request. No frame range or rate is listed, which matches the two unset
	// custom flags on the output setting below.
	EXPECT_EQ(Text(Result.Result->GetObjectField(TEXT("settings"))),
		R"({"format":"png","spatial_samples":1,"temporal_samples":1,"include_ui":false,"depth_of_field":true,"resolution_x":32,"resolution_y":18,"file_name_format":"{sequence_name}.{frame_number}"})");
	// The field is left out altogether when there is nothing to warn about, rather than sent as an
	// empty list.
	EXPECT_FALSE(Result.Result->HasField(TEXT("warnings")));
	// The deferred pass, the output setting, the folder guard and one image output are there even
	// for a bare request. The order is compared too.
	EXPECT_EQ(SettingClasses(JobId), (std::vector<std::string>{"MoviePipelineDeferredPassBase", "MoviePipelineOutputSetting", "TessaronMoviePipelineFrameFolderGuard", "MoviePipelineImageSequenceOutput_PNG"}));

	UMoviePipelineQueue* Queue = QueueOf(JobId);
	ASSERT_NE(Queue, nullptr);
	UMoviePipelineExecutorJob* Job = Queue->GetJobs()[0];
	EXPECT_EQ(Utf8(Job->JobName), "LS_Shot");
	EXPECT_EQ(Utf8(Job->Sequence.ToString()), "/Game/Cinematics/LS_Shot.LS_Shot");
	EXPECT_EQ(Job->Map.ToString(), World()->GetPathName());
	const UMoviePipelineOutputSetting* Output = Job->GetConfiguration()->FindSetting<UMoviePipelineOutputSetting>();
	EXPECT_EQ(Output->OutputResolution, FIntPoint(32, 18));
	EXPECT_FALSE(Output->bUseCustomFrameRate);
	EXPECT_FALSE(Output->bUseCustomPlaybackRange);
	EXPECT_EQ(Utf8(JobOf(JobId).Message), "Launching PIE...");
	EXPECT_EQ(JobOf(JobId).Status, ETessaronAsyncJobStatus::Running);
	EXPECT_TRUE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId));
	UMoviePipelineQueueSubsystem* Queues = GEditor->GetEditorSubsystem<UMoviePipelineQueueSubsystem>();
	const UMoviePipelinePIEExecutor* Executor = Cast<UMoviePipelinePIEExecutor>(Queues->GetActiveExecutor());
	ASSERT_NE(Executor, nullptr);
	EXPECT_TRUE(Executor->IsAllowingUnsavedLevels());
	EXPECT_EQ(Executor->GetOuter(), Queues);
}

// The counterpart of the test above: each further option adds its own setting after the four basic
// ones, and the values have to arrive there unchanged.
TEST_F(RenderRequest, EveryOptionAddsItsSetting)
{
	IConsoleManager::Get().RegisterConsoleVariable(TEXT("r.MotionBlurQuality"), 4, TEXT("test"));
	const FTessaronActionResult Result = Render(R"("format":"jpg","start_frame":2,"end_frame":6,"file_name_format":"f/{frame_number}","frame_rate":"48/1",)"
												R"("spatial_samples":3,"include_ui":true,"exposure":2,"console_variables":{"r.MotionBlurQuality":1},"depth_of_field":false)");
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FString JobId = JobIdOf(Result);
	EXPECT_EQ(SettingClasses(JobId), (std::vector<std::string>{"MoviePipelineDeferredPassBase", "MoviePipelineOutputSetting", "TessaronMoviePipelineFrameFolderGuard", "MoviePipelineImageSequenceOutput_JPG",
										 "MoviePipelineAntiAliasingSetting", "MoviePipelineWidgetRenderer", "TessaronMoviePipelineRenderOverrides",
										 "MoviePipelineConsoleVariableSetting"}));
	UMoviePipelinePrimaryConfig* Config = ConfigOf(JobId);
	const UMoviePipelineOutputSetting* Output = Config->FindSetting<UMoviePipelineOutputSetting>();
	EXPECT_TRUE(Output->bUseCustomPlaybackRange);
	EXPECT_EQ(Output->CustomStartFrame, 2);
	// The end stays exclusive on its way into the output setting, so 2 to 6 renders the four
	// frames 2, 3, 4 and 5.
	EXPECT_EQ(Output->CustomEndFrame, 6);
	EXPECT_EQ(Utf8(Output->FileNameFormat), "f/{frame_number}");
	EXPECT_TRUE(Output->bUseCustomFrameRate);
	EXPECT_EQ(Output->OutputFrameRate, FFrameRate(48, 1));
	const UMoviePipelineAntiAliasingSetting* AntiAliasing = Config->FindSetting<UMoviePipelineAntiAliasingSetting>();
	EXPECT_EQ(AntiAliasing->SpatialSampleCount, 3);
	EXPECT_EQ(AntiAliasing->TemporalSampleCount, 1) << "an unset count keeps the setting's default";
	const UTessaronMoviePipelineRenderOverrides* Overrides = Config->FindSetting<UTessaronMoviePipelineRenderOverrides>();
	// No motion_blur was sent, so only the exposure half of the overrides is on and the angle
	// keeps its default of 180.
	EXPECT_FALSE(Overrides->bOverrideShutterAngle);
	EXPECT_EQ(Overrides->ShutterAngle, 180.f);
	EXPECT_TRUE(Overrides->bOverrideExposure);
	EXPECT_EQ(Overrides->ExposureBias, 2.f);
	const TArray<TPair<FString, float>> Variables = Config->FindSetting<UMoviePipelineConsoleVariableSetting>()->GetConsoleVariables();
	// The request named one variable and depth_of_field:false adds the second, after the caller's
	// own. Fatal, because both entries are indexed below.
	ASSERT_EQ(Variables.Num(), 2);
	EXPECT_EQ(Utf8(Variables[0].Key), "r.MotionBlurQuality");
	EXPECT_EQ(Variables[0].Value, 1.f);
	EXPECT_EQ(Utf8(Variables[1].Key), "r.DepthOfFieldQuality");
	EXPECT_EQ(Variables[1].Value, 0.f);
	EXPECT_EQ(Utf8(Result.Result->GetObjectField(TEXT("settings"))->GetStringField(TEXT("file_name_format"))), "f/{frame_number}");
}

TEST_F(RenderRequest, RefusedBeforeAnythingIsLaunched)
{
	const std::string Folder = SequencerTest::Utf8(SavedPath("MovieRenders/Out"));
	const std::string Saved = SequencerTest::Utf8(WorldTest::F(Temp.Path("Proj/Saved")));
	const struct
	{
		std::string Params;
		// JSON-RPC codes: -32602 marks parameters that are wrong in themselves, -32603 is used
		// here for a sequence path that is blank or leads to no sequence.
		int32 Code;
		std::string Message;
	} Cases[] = {
		{"{}", -32602, "sequence_path, output_directory, resolution_x (>0), resolution_y (>0) are all required"},
		{R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":0.4,"resolution_y":10})", -32602,
			"sequence_path, output_directory, resolution_x (>0), resolution_y (>0) are all required"},
		{R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":16385,"resolution_y":10})", -32602,
			"resolution_x and resolution_y must be at most 16384"},
		// Would wrap to a small positive width in 32 bits.
		{R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":4294967396,"resolution_y":10})", -32602,
			"resolution_x and resolution_y must be at most 16384"},
		{R"({"sequence_path":"   ","output_directory":")" + Folder + R"(","resolution_x":10,"resolution_y":10})", -32603, "Empty sequence_path"},
		{R"({"sequence_path":"/Game/Nope/LS_X","output_directory":")" + Folder + R"(","resolution_x":10,"resolution_y":10})", -32603,
			"Level sequence not found: /Game/Nope/LS_X"},
		{R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":10,"resolution_y":10,"format":"gif"})", -32602,
			"Unknown format 'gif' \u2014 expected png | exr | jpg | bmp"},
		{R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":10,"resolution_y":10,"start_frame":3000000000})", -32602,
			"start_frame is out of range (-2147483648 to 2147483647)"},
		{R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":10,"resolution_y":10,"file_name_format":"../{frame_number}"})", -32602,
			"file_name_format must stay inside output_directory: sub-folders are allowed, '..', absolute, drive and backslash-rooted paths are not"},
	};
	for (const auto& Case : Cases)
	{
		// Calls the handler directly, because Render() fills in the required parameters that
		// several of these rows leave out or spoil. The oversized width 4294967396 is 2^32 + 100
		// and would come out as 100 if it were cut to 32 bits before the check.
		const FTessaronActionResult Result = FTessaronSequencerActions::HandleRenderSequence(SequencerTest::Json(Case.Params.c_str()));
		EXPECT_FALSE(Result.bSuccess) << Case.Params;
		EXPECT_EQ(Result.ErrorCode, Case.Code) << Case.Params;
		EXPECT_EQ(Message(Result), Case.Message) << Case.Params;
	}
	// A refusal must leave no trace: neither a queue in the tracker nor an active render.
	EXPECT_TRUE(FTessaronRenderJobTracker::QueuesByJob.IsEmpty());
	EXPECT_FALSE(IsRendering());
	EXPECT_FALSE(FTessaronSequencerActions::HandleRenderSequence(nullptr).bSuccess);
	EXPECT_EQ(Message(FTessaronSequencerActions::HandleRenderSequence(nullptr)), "Missing params");
}

// The refused forms cover a parent step at the start and in the middle, an absolute path, drive
// letters with and without a slash, and backslash spellings, so Windows forms are refused on any
// platform the test runs on.
TEST_F(RenderRequest, FileNameFormatsThatLeaveTheFolderAreRefused)
{
	const char* Refused[] = {"../x", "a/../../x", "/etc/{frame_number}", "C:/x", "\\\\server\\share", "a\\..\\x", "c:x"};
	for (const char* Format : Refused)
	{
		std::string Escaped;
		for (const char* C = Format; *C; ++C)
		{
			// The format is pasted into JSON text, where a single backslash would start an escape
			// sequence; doubling it lets the parser see the original string.
			Escaped += *C == '\\' ? std::string("\\\\") : std::string(1, *C);
		}
		const FTessaronActionResult Result = Render("\"file_name_format\":\"" + Escaped + "\"");
		EXPECT_FALSE(Result.bSuccess) << Format;
		EXPECT_EQ(Result.ErrorCode, -32602) << Format;
	}
	// The allowed case: sub-folders, one of them named by a token. It renders frames 0 and 1 for
	// real, since only the files on disk show where the name led.
	const FTessaronActionResult Nested = Render(R"("file_name_format":"shots/{sequence_name}/{frame_number}","end_frame":2)");
	ASSERT_TRUE(Nested.bSuccess) << Message(Nested);
	EXPECT_EQ(PumpUntilDone(JobIdOf(Nested)).Status, ETessaronAsyncJobStatus::Completed);
	EXPECT_TRUE(std::filesystem::exists(OutFile("shots/LS_Shot/0000.png")));
	EXPECT_TRUE(std::filesystem::exists(OutFile("shots/LS_Shot/0001.png")));
}

TEST_F(RenderRequest, AFormatWithoutAFrameNumberIsRefused)
{
	// Every frame would have the one name, each overwriting the one before, and the render would report them all.
	const char* Refused[] = {"{sequence_name}", "still", "shots/{sequence_name}_{frame}", "{frame_numbers}"};
	// The last two forms come close to the token without being it: {frame} is shorter and
	// {frame_numbers} longer, so a search for part of the name would let the second one through.
	for (const char* Format : Refused)
	{
		const FTessaronActionResult Result = Render(std::string("\"end_frame\":20,\"file_name_format\":\"") + Format + "\"");
		EXPECT_FALSE(Result.bSuccess) << Format;
		EXPECT_EQ(Result.ErrorCode, -32602) << Format;
		EXPECT_EQ(Message(Result), "file_name_format must contain {frame_number} (or {frame_number_shot}, {frame_number_rel}, {frame_number_shot_rel}): "
								   "without it every frame is written to the same file") << Format;
	}
	// The check comes before the output folder is created, so a refused request leaves nothing on
	// disk.
	EXPECT_FALSE(std::filesystem::exists(Temp.Path("Proj/Saved/MovieRenders/Out")));
}

TEST_F(RenderRequest, OutputDirectoryMustResolveInsideSaved)
{
	const std::string Project = Temp.Path("Proj");
	std::filesystem::create_directories(Project + "/Saved");
	std::filesystem::create_directories(Temp.Path("Elsewhere"));
	// The folders made above have to exist first: a link needs its parent folder, and its target
	// is inspected at the end to show that nothing was written through it.
	std::filesystem::create_directory_symlink(Temp.Path("Elsewhere"), Project + "/Saved/Link");
	const std::string Refused[] = {
		Project + "/Content/Renders",
		Project + "/Saved/../Content",
		Project + "/Saved",
		Temp.Path("Elsewhere"),
		// The link itself as the output folder; below it the user's link is followed (render_links_test.cpp).
		Project + "/Saved/Link",
		"../../Elsewhere",
		"/tmp/renders",
	};
	// Saved itself is refused along with paths outside it, so the output has to be a real
	// sub-folder. The relative "../../Elsewhere" climbs from Saved/MovieRenders to the project
	// folder and ends up outside Saved.
	for (const std::string& Folder : Refused)
	{
		const std::string Params = R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":")" + Folder + R"(","resolution_x":8,"resolution_y":8})";
		const FTessaronActionResult Result = FTessaronSequencerActions::HandleRenderSequence(SequencerTest::Json(Params.c_str()));
		EXPECT_FALSE(Result.bSuccess) << Folder;
		EXPECT_EQ(Result.ErrorCode, -32602) << Folder;
		// Searches for the allowed root instead of comparing the whole text, since the messages
		// can differ while each has to tell the caller where output may go.
		EXPECT_NE(Message(Result).find(Project + "/Saved"), std::string::npos) << Folder << ": " << Message(Result);
	}
	EXPECT_TRUE(std::filesystem::is_empty(Temp.Path("Elsewhere")));

	// A relative folder goes under Saved/MovieRenders/.
	const FTessaronActionResult Relative = FTessaronSequencerActions::HandleRenderSequence(SequencerTest::Json(
		R"({"sequence_path":"/Game/Cinematics/LS_Shot","output_directory":"Shot_001","resolution_x":8,"resolution_y":8,"end_frame":1})"));
	ASSERT_TRUE(Relative.bSuccess) << Message(Relative);
	// The result repeats the folder as the caller wrote it; the file check below shows where it
	// was resolved to.
	EXPECT_EQ(Utf8(Relative.Result->GetStringField(TEXT("output_directory"))), "Shot_001");
	EXPECT_EQ(PumpUntilDone(JobIdOf(Relative)).Status, ETessaronAsyncJobStatus::Completed);
	EXPECT_TRUE(std::filesystem::exists(Project + "/Saved/MovieRenders/Shot_001/LS_Shot.0000.png"));
}

// Follows one render from request to files: launch, refusal of a rival, progress, final state of
// the job, clean-up, and at last the images themselves.
TEST_F(RenderRequest, FullRenderWritesDecodablePngFramesAndCompletes)
{
	const FTessaronActionResult Result = Render(R"("start_frame":0,"end_frame":12)", "MovieRenders/Out", 40, 24);
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FString JobId = JobIdOf(Result);
	EXPECT_EQ(Result.Result->GetObjectField(TEXT("settings"))->GetNumberField(TEXT("frame_count")), 12);

	// While it renders: a play world, and a second request is refused without touching the first.
	Pump();
	// Two editor frames are enough for the play world to come up while the twelve frames are still
	// far from done.
	Pump();
	ASSERT_TRUE(IsRendering());
	EXPECT_NE(GEditor->PlayWorld, nullptr);
	const FTessaronActionResult Second = Render();
	EXPECT_FALSE(Second.bSuccess);
	EXPECT_EQ(Second.ErrorCode, -32603);
	EXPECT_EQ(Message(Second), "Another render is already in progress (async_job_id " + Utf8(JobId) +
		"). Poll it with dravik_get_async_job, or stop it with tasks/cancel on that id.");
	EXPECT_EQ(FTessaronRenderJobTracker::QueuesByJob.Num(), 1);

	bool bSawProgress = false;
	// The limit of 200 keeps a render that never ends from hanging the test; the status check
	// after the loop then reports it.
	for (int32 Frame = 0; Frame < 200 && !FTessaronAsyncJobRegistry::IsTerminal(JobOf(JobId).Status); ++Frame)
	{
		Pump();
		// Sampled after each editor frame, because the final message replaces the progress text.
		bSawProgress |= JobOf(JobId).Message.StartsWith(TEXT("Rendering "));
	}
	EXPECT_TRUE(bSawProgress);
	const FTessaronAsyncJob Job = JobOf(JobId);
	ASSERT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Utf8(Job.Error);
	EXPECT_TRUE(Job.Result->GetBoolField(TEXT("success")));
	EXPECT_EQ(Job.Result->GetNumberField(TEXT("frames_total")), 12);
	EXPECT_EQ(Utf8(Job.Message), "Rendered 12 frames (100%)");
	// The finished job repeats the settings of the launch reply word for word, so a client that
	// only polls still learns what was rendered.
	EXPECT_EQ(Text(Job.Result->GetObjectField(TEXT("settings"))), Text(Result.Result->GetObjectField(TEXT("settings"))));
	EXPECT_EQ(GEditor->PlayWorld, nullptr) << "the play session ended";
	EXPECT_FALSE(IsRendering());
	EXPECT_TRUE(FTessaronRenderJobTracker::QueuesByJob.IsEmpty());
	EXPECT_TRUE(FTessaronRenderJobTracker::TickersByJob.IsEmpty());

	int32 Files = 0;
	for (const auto& Entry : std::filesystem::directory_iterator(Temp.Path("Proj/Saved/MovieRenders/Out")))
	{
		Files += Entry.is_regular_file() ? 1 : 0;
	}
	// Counts all files, so a leftover or extra frame fails here, while a missing one is also named
	// by the loop below.
	EXPECT_EQ(Files, 12);
	std::string FirstPixels;
	for (int32 Frame = 0; Frame < 12; ++Frame)
	{
		char Name[32];
		std::snprintf(Name, sizeof(Name), "LS_Shot.%04d.png", Frame);
		uint32 Width = 0;
		uint32 Height = 0;
		std::string Pixels;
		ASSERT_TRUE(DecodePng(ReadFile(OutFile(Name)), Width, Height, Pixels)) << Name;
		EXPECT_EQ(Width, 40u) << Name;
		EXPECT_EQ(Height, 24u) << Name;
		if (Frame == 0)
		{
			FirstPixels = Pixels;
		}
		else
		{
			// Each later frame is compared with frame 0, so the same image written twelve times
			// would not pass.
			EXPECT_NE(Pixels, FirstPixels) << "frames differ";
		}
	}
}

TEST_F(RenderRequest, SecondRequestRightAfterTheFirstIsRefusedBeforeThePlayWorldExists)
{
	const FTessaronActionResult First = Render(R"("start_frame":0,"end_frame":6)");
	ASSERT_TRUE(First.bSuccess) << Message(First);
	const FString FirstId = JobIdOf(First);
	// No editor frame has run: the play session is only requested and the executor has not started its
	// render yet, though the queue has taken it.
	ASSERT_EQ(GEditor->PlayWorld, nullptr);
	// The refusal therefore has to come from the queue that was already handed over, not from the
	// presence of a play world or from the executor's own state.
	const FTessaronActionResult Second = Render(R"("end_frame":1)", "MovieRenders/Second");
	EXPECT_FALSE(Second.bSuccess);
	EXPECT_EQ(Second.ErrorCode, -32603);
	EXPECT_EQ(Message(Second), "Another render is already in progress (async_job_id " + Utf8(FirstId) +
		"). Poll it with dravik_get_async_job, or stop it with tasks/cancel on that id.");
	EXPECT_EQ(FTessaronRenderJobTracker::QueuesByJob.Num(), 1);
	EXPECT_EQ(FTessaronAsyncJobRegistry::Get().ListJobs().Num(), 1) << "the refused request made no job";

	EXPECT_EQ(PumpUntilDone(FirstId).Status, ETessaronAsyncJobStatus::Completed);
	// The same request as the refused one, now accepted: what stood in its way was only the first
	// render.
	const FTessaronActionResult Next = Render(R"("end_frame":1)", "MovieRenders/Second");
	ASSERT_TRUE(Next.bSuccess) << Message(Next);
	EXPECT_EQ(PumpUntilDone(JobIdOf(Next)).Status, ETessaronAsyncJobStatus::Completed);
}

TEST_F(RenderRequest, RenderStartedElsewhereIsNamedAsSuch)
{
	// Starts a render through the engine's own subsystem, as another tool would. The tracker has
	// no entry for it, so the refusal below cannot name a job id and tells the caller to wait
	// instead.
	UMoviePipelineQueueSubsystem* Queues = GEditor->GetEditorSubsystem<UMoviePipelineQueueSubsystem>();
	UMoviePipelineQueue* Queue = NewObject<UMoviePipelineQueue>(Queues);
	UMoviePipelineExecutorJob* Job = Queue->AllocateNewJob(UMoviePipelineExecutorJob::StaticClass());
	Job->Sequence = FSoftObjectPath(Sequence);
	UMoviePipelineOutputSetting* Output = Cast<UMoviePipelineOutputSetting>(Job->GetConfiguration()->FindOrAddSettingByClass(UMoviePipelineOutputSetting::StaticClass()));
	Output->OutputDirectory.Path = SavedPath("MovieRenders/Elsewhere");
	Output->OutputResolution = FIntPoint(4, 4);
	Queues->RenderQueueInstanceWithExecutorInstance(Queue, NewObject<UMoviePipelinePIEExecutor>(Queues));
	// Fatal, because without an active render the request below would be accepted for a reason
	// that has nothing to do with this test.
	ASSERT_TRUE(Queues->IsRendering());
	const FTessaronActionResult Refused = Render();
	EXPECT_FALSE(Refused.bSuccess);
	EXPECT_EQ(Message(Refused), "Another render is already in progress (not started by render_sequence). Wait for it to finish, then try again.");
}

TEST_F(RenderRequest, CancelledJobStopsItsRender)
{
	const struct
	{
		const char* Name;
		// 0 cancels while the play session is only requested; 5 cancels when frames are already
		// being written. The two take different ways out of the render.
		int32 FramesBeforeCancel;
	} Cases[] = {
		{"cancelled before the play world exists", 0},
		{"cancelled mid-render", 5},
	};
	for (const auto& Case : Cases)
	{
		// Both rows use the same folder, and the file count further down has to start from
		// nothing.
		std::filesystem::remove_all(Temp.Path("Proj/Saved/MovieRenders/Out"));
		// Long enough that only a cancel ends it within the test.
		const FTessaronActionResult Result = Render(R"("start_frame":0,"end_frame":100000)", "MovieRenders/Out", 4, 4);
		ASSERT_TRUE(Result.bSuccess) << Case.Name << ": " << Message(Result);
		const FString JobId = JobIdOf(Result);
		for (int32 Frame = 0; Frame < Case.FramesBeforeCancel; ++Frame)
		{
			Pump();
		}
		// What tasks/cancel does.
		FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("Cancelled by client (tasks/cancel)"));
		// The tracker's next tick asks the executor to stop; the executor stops on its own next tick.
		Pump(0.6);
		Pump();
		EXPECT_FALSE(IsRendering()) << Case.Name;
		EXPECT_EQ(GEditor->PlayWorld, nullptr) << Case.Name << ": the play session ended";
		const FTessaronAsyncJob Job = JobOf(JobId);
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Canceled) << Case.Name;
		// The reason given with the cancel has to survive the shutdown; a late report from the
		// executor must not replace it.
		EXPECT_EQ(Utf8(Job.Message), "Cancelled by client (tasks/cancel)") << Case.Name;
		EXPECT_FALSE(FTessaronRenderJobTracker::QueuesByJob.Contains(JobId)) << Case.Name;
		EXPECT_FALSE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId)) << Case.Name;
		int32 Files = 0;
		if (std::filesystem::exists(Temp.Path("Proj/Saved/MovieRenders/Out")))
		{
			for (const auto& Entry : std::filesystem::directory_iterator(Temp.Path("Proj/Saved/MovieRenders/Out")))
			{
				Files += Entry.is_regular_file() ? 1 : 0;
			}
		}
		// The allowance of two is for the two Pump calls between the cancel and the stop.
		// NoFrameIsWrittenOnceTheCancelIsAnswered makes the stricter check.
		EXPECT_LE(Files, Case.FramesBeforeCancel + 2) << Case.Name;

		// The queue takes the next render.
		const FTessaronActionResult Next = Render(R"("end_frame":1)", "MovieRenders/Next");
		ASSERT_TRUE(Next.bSuccess) << Case.Name << ": " << Message(Next);
		EXPECT_EQ(PumpUntilDone(JobIdOf(Next)).Status, ETessaronAsyncJobStatus::Completed) << Case.Name;
	}
}

TEST_F(RenderRequest, RenderLengthBoundIsCheckedBeforeLaunch)
{
	const FTessaronActionResult Result = Render(R"("start_frame":-2147483648,"end_frame":2147483647)");
	EXPECT_FALSE(Result.bSuccess);
	EXPECT_EQ(Result.ErrorCode, -32602);
	// The parser's message is passed on unchanged, and the empty job list below shows that no job
	// was created for it.
	EXPECT_EQ(Message(Result), "The render would write 4294967295 frames; at most 1000000 per render \u2014 narrow start_frame/end_frame or lower frame_rate");
	EXPECT_FALSE(IsRendering());
	EXPECT_TRUE(FTessaronAsyncJobRegistry::Get().ListJobs().IsEmpty());
}

TEST_F(RenderRequest, OtherFormatsWriteTheirFiles)
{
	const struct
	{
		const char* Format;
		// The file name does not follow the format name in each case: jpg is written with the
		// extension .jpeg.
		const char* File;
		// The first bytes of each file type, so a file with the right extension but the wrong
		// encoder is noticed.
		std::string Signature;
	} Cases[] = {
		{"bmp", "LS_Shot.0000.bmp", "BM"},
		{"jpg", "LS_Shot.0000.jpeg", std::string("\xFF\xD8\xFF", 3)},
		{"exr", "LS_Shot.0000.exr", std::string("\x76\x2F\x31\x01", 4)},
	};
	for (const auto& Case : Cases)
	{
		const FTessaronActionResult Result = Render(std::string("\"end_frame\":1,\"format\":\"") + Case.Format + "\"", "MovieRenders/Out", 10, 6);
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		ASSERT_EQ(PumpUntilDone(JobIdOf(Result)).Status, ETessaronAsyncJobStatus::Completed) << Case.Format;
		const std::string Bytes = ReadFile(OutFile(Case.File));
		// The size is checked first, so a missing file, which reads as empty, is reported as such.
		ASSERT_GE(Bytes.size(), Case.Signature.size()) << Case.File;
		EXPECT_EQ(Bytes.substr(0, Case.Signature.size()), Case.Signature) << Case.File;
		if (std::string(Case.Format) == "bmp")
		{
			// 24-bit, 10 x 6, rows padded to 32 bytes.
			EXPECT_EQ(Bytes.size(), 54u + 32u * 6u);
			// Sizes in a BMP header are little-endian, so the low byte comes first and is enough
			// for 10, 6 and 24. The total is the 54-byte header plus 6 rows of 32 bytes, a row
			// being 10 * 3 = 30 bytes padded to a multiple of 4.
			EXPECT_EQ(uint8(Bytes[18]), 10);
			EXPECT_EQ(uint8(Bytes[22]), 6);
			EXPECT_EQ(uint8(Bytes[28]), 24);
		}
	}
}

TEST_F(RenderRequest, OverridesLiveInThePlayWorldOnlyForTheRender)
{
	const FTessaronActionResult Result = Render(R"("end_frame":3,"motion_blur":90)");
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	// Created after the request and before the first Pump: the override setting logs only once the
	// play world runs.
	StandIn::FLogCapture Log;
	int32 Seen = 0;
	for (int32 Frame = 0; Frame < 100 && !FTessaronAsyncJobRegistry::IsTerminal(JobOf(JobIdOf(Result)).Status); ++Frame)
	{
		Pump();
		// The play world exists for only part of the loop, so it is looked up again after each
		// frame instead of being kept.
		if (GEditor->PlayWorld)
		{
			for (APostProcessVolume* Volume : TActorRange<APostProcessVolume>(GEditor->PlayWorld))
			{
				// 90 / 360 = 0.25.
				EXPECT_FLOAT_EQ(Volume->Settings.MotionBlurAmount, 0.25f);
				++Seen;
			}
		}
	}
	// Without this the loop would also pass if no volume had ever been spawned.
	EXPECT_GT(Seen, 0);
	EXPECT_TRUE(Log.Contains(TEXT("Dravik Render Overrides: shutter_angle=90.0 exposure_bias=-")));
	// Any volume found here would be part of the user's own level, so the body of the loop is
	// itself the failure.
	for (APostProcessVolume* Volume : TActorRange<APostProcessVolume>(World()))
	{
		ADD_FAILURE() << "a volume reached the editor world: " << Utf8(Volume->GetName());
	}
}

TEST_F(RenderRequest, ExecutorOutcomes)
{
	using StandIn::MoviePipeline::EEndInsideStart;
	const struct
	{
		const char* Name;
		StandIn::MoviePipeline::FScript Script;
		ETessaronAsyncJobStatus Status;
		const char* Error;
	} Cases[] = {
		{"error mid-render", {EEndInsideStart::No, 2, TEXT("Render pass failed"), -1}, ETessaronAsyncJobStatus::Failed, "Render pass failed"},
		{"error inside the start", {EEndInsideStart::Error, -1, TEXT("Could not start"), -1}, ETessaronAsyncJobStatus::Failed, "Could not start"},
		{"finished inside the start", {EEndInsideStart::Finish, -1, TEXT(""), -1}, ETessaronAsyncJobStatus::Completed, ""},
	};
	for (const auto& Case : Cases)
	{
		// Set before the request, because two of the scripts end the render while it is still
		// being started, inside the call to Render.
		StandIn::MoviePipeline::SetScript(Case.Script);
		const FTessaronActionResult Result = Render(R"("end_frame":5)");
		// The request succeeds even when the executor fails during its start. The failure reaches
		// the client only through the job, so the status and error are read from there.
		ASSERT_TRUE(Result.bSuccess) << Case.Name << ": " << Message(Result);
		const FString JobId = JobIdOf(Result);
		const FTessaronAsyncJob Job = PumpUntilDone(JobId);
		EXPECT_EQ(Job.Status, Case.Status) << Case.Name;
		EXPECT_EQ(Utf8(Job.Error), Case.Error) << Case.Name;
		// Longer than the tracker's half-second tick, so its clean-up has had a chance to run
		// before the maps are checked.
		Pump(0.6);
		EXPECT_FALSE(FTessaronRenderJobTracker::QueuesByJob.Contains(JobId)) << Case.Name;
		EXPECT_FALSE(FTessaronRenderJobTracker::TickersByJob.Contains(JobId)) << Case.Name;
		EXPECT_FALSE(IsRendering()) << Case.Name;
		EXPECT_EQ(GEditor->PlayWorld, nullptr) << Case.Name;
	}
}

TEST_F(RenderRequest, UnwritableOutputFolderErrorsThenFinishesFalse)
{
	// A file where a folder on the way should be is seen before the render starts, and named.
	std::filesystem::create_directories(Temp.Path("Proj/Saved/MovieRenders"));
	OsTest::WriteBytes(Temp.Path("Proj/Saved/MovieRenders/Blocked"), "file");
	const FTessaronActionResult Refused = Render(R"("end_frame":2)", "MovieRenders/Blocked/Out");
	EXPECT_FALSE(Refused.bSuccess);
	// The message names the part of the path that is in the way, Blocked, and not the full folder
	// that was asked for.
	EXPECT_NE(Message(Refused).find("cannot be used: '" + Utf8(SavedPath("MovieRenders/Blocked")) + "' is not a folder"), std::string::npos)
		<< Message(Refused);

	// One put there once the render was accepted: the render cannot make its folder.
	std::filesystem::remove(Temp.Path("Proj/Saved/MovieRenders/Blocked"));
	const FTessaronActionResult Result = Render(R"("end_frame":2)", "MovieRenders/Blocked/Out");
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	// Written between the acceptance and the first editor frame, which is when the render tries to
	// make its folder. The failure is then the job's and not the request's.
	OsTest::WriteBytes(Temp.Path("Proj/Saved/MovieRenders/Blocked"), "file");
	const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Job.Error), "Failed to create output directory '" + Utf8(SavedPath("MovieRenders/Blocked/Out")) + "'.");
	EXPECT_FALSE(IsRendering());
}

TEST_F(RenderRequest, StalledRenderKeepsRunningAndALostExecutorFailsIt)
{
	// The last number makes the render stop advancing after 3 frames, as the progress text below
	// shows.
	StandIn::MoviePipeline::SetScript({StandIn::MoviePipeline::EEndInsideStart::No, -1, TEXT(""), 3});
	const FTessaronActionResult Result = Render(R"("end_frame":10)");
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FString JobId = JobIdOf(Result);
	for (int32 Frame = 0; Frame < 50; ++Frame)
	{
		Pump();
	}
	// Fifty editor frames without progress do not fail the job: a slow frame and a stuck render
	// look the same from here.
	EXPECT_EQ(JobOf(JobId).Status, ETessaronAsyncJobStatus::Running);
	// 3 of 10 frames is 30 percent.
	EXPECT_EQ(Utf8(JobOf(JobId).Message), "Rendering 3/10 frames (30%)");

	StandIn::MoviePipeline::LoseActiveExecutor();
	// Gives the tracker's half-second ticker time to notice that its executor is gone. No report
	// will ever come from it, so the ticker is what ends the job.
	Pump(0.6);
	ExpectFailedAndReleased(JobId, "Movie Pipeline executor went away without reporting");
	// A new render can start.
	StandIn::MoviePipeline::Reset();
	Pump();
	const FTessaronActionResult Next = Render(R"("end_frame":1)");
	ASSERT_TRUE(Next.bSuccess) << Message(Next);
	EXPECT_EQ(PumpUntilDone(JobIdOf(Next)).Status, ETessaronAsyncJobStatus::Completed);
}

// Frame numbers at both limits of int32 have to come out right in the file names. The third row
// covers one display frame, 1/24 second, which is two output frames at 48 per second; the second
// is named 2147483648, one more than an int32 can hold.
TEST_F(RenderRequest, FramesAtTheEndsOfTheFrameRangeAreNamed)
{
	const struct
	{
		const char* Params;
		std::vector<std::string> Files;
	} Cases[] = {
		{R"("start_frame":-2147483648,"end_frame":-2147483647)", {"LS_Shot.-2147483648.png"}},
		{R"("start_frame":2147483646,"end_frame":2147483647)", {"LS_Shot.2147483646.png"}},
		// Output frames at twice the display rate run past the last int32 frame number.
		{R"("start_frame":2147483646,"end_frame":2147483647,"frame_rate":48)", {"LS_Shot.2147483647.png", "LS_Shot.2147483648.png"}},
	};
	for (const auto& Case : Cases)
	{
		// The rows share the folder and its whole content is compared, so files from the row
		// before must go first.
		std::filesystem::remove_all(Temp.Path("Proj/Saved/MovieRenders/Out"));
		const FTessaronActionResult Result = Render(Case.Params, "MovieRenders/Out", 4, 4);
		ASSERT_TRUE(Result.bSuccess) << Message(Result);
		const FTessaronAsyncJob Job = PumpUntilDone(JobIdOf(Result));
		EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Completed) << Case.Params << ": " << Utf8(Job.Error);
		std::vector<std::string> Files;
		for (const auto& Entry : std::filesystem::directory_iterator(Temp.Path("Proj/Saved/MovieRenders/Out")))
		{
			Files.push_back(Entry.path().filename().string());
		}
		// A directory is listed in no particular order, while the expected names are in ascending
		// order.
		std::sort(Files.begin(), Files.end());
		EXPECT_EQ(Files, Case.Files) << Case.Params;
	}
}

// Once tasks/cancel has answered, no further frame lands in the folder, although the render itself only stops
// on a later tick.
TEST_F(RenderRequest, NoFrameIsWrittenOnceTheCancelIsAnswered)
{
	const std::filesystem::path Out = Temp.Path("Proj/Saved/MovieRenders/Out");
	// Counts the files on disk, and gives 0 as long as the render has not created the folder.
	const auto Frames = [&Out] {
		int32 Files = 0;
		if (std::filesystem::exists(Out))
		{
			for (const auto& Entry : std::filesystem::directory_iterator(Out))
			{
				Files += Entry.is_regular_file() ? 1 : 0;
			}
		}
		return Files;
	};
	const FTessaronActionResult Result = Render(R"("start_frame":0,"end_frame":100000)", "MovieRenders/Out", 4, 4);
	ASSERT_TRUE(Result.bSuccess) << Message(Result);
	const FString JobId = JobIdOf(Result);
	// Steps of 0.01 seconds until three frames are on disk, so the cancel falls in the middle of
	// writing. The limit keeps a render that writes nothing from looping for good.
	for (int32 Tick = 0; Tick < 200 && Frames() < 3; ++Tick)
	{
		Pump(0.01);
	}
	ASSERT_GE(Frames(), 3);
	FTessaronAsyncJobRegistry::Get().CancelJob(JobId, TEXT("Cancelled by client (tasks/cancel)"));
	// Taken straight after the cancel with no editor frame in between, so this is the folder as
	// the client knows it when its cancel is answered.
	const int32 AtCancel = Frames();
	// Small steps: the tracker only asks the executor to stop after its half-second tick, the frames go on meanwhile.
	for (int32 Tick = 0; Tick < 200 && IsRendering(); ++Tick)
	{
		Pump(0.01);
	}
	// Makes sure the render has really stopped, so that the count below is final.
	EXPECT_FALSE(IsRendering());
	// Equal, with no allowance: frames the executor still produces before it stops must not reach
	// the folder.
	EXPECT_EQ(Frames(), AtCancel);
	EXPECT_EQ(JobOf(JobId).Status, ETessaronAsyncJobStatus::Canceled);
}
