// The render overrides setting: a transient, unbound, top-priority post-process volume in the render world.
#include "RenderTestFixture.h"

#include "Engine/Level.h"
#include "Engine/PostProcessVolume.h"
#include "EngineUtils.h"
#include "MoviePipeline.h"
#include "StandIn/LogCapture.h"
#include "StandIn/PlaySession.h"
#include "TessaronMoviePipelineRenderOverrides.h"
#include "UObject/UnrealType.h"

using namespace RenderTest;
using SequencerTest::Utf8;

namespace
{
	// Drives the setting by hand, with a play world and a pipeline but no running render, so what
	// SetupForPipeline and TeardownForPipeline do to the world can be checked one call at a time.
	class RenderOverrides : public FRenderTest
	{
	protected:
		void SetUp() override
		{
			FRenderTest::SetUp();
			PlayWorld = StandIn::StartPlaySession();
			// A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
			// world. TearDown is still called.
			ASSERT_NE(PlayWorld, nullptr);
			Pipeline = NewObject<UMoviePipeline>();
			Pipeline->StandInSetWorld(PlayWorld);
			Setting = NewObject<UTessaronMoviePipelineRenderOverrides>();
		}

		void TearDown() override
		{
			// Ends the play session before the base fixture is taken down, the reverse of the
			// order in SetUp.
			StandIn::EndPlaySession();
			FRenderTest::TearDown();
		}

		// Walks the play world anew on each call, so a test can call it before and after a step
		// and see volumes come and go.
		TArray<APostProcessVolume*> Volumes() const
		{
			TArray<APostProcessVolume*> Found;
			for (APostProcessVolume* Volume : TActorRange<APostProcessVolume>(PlayWorld))
			{
				Found.Add(Volume);
			}
			return Found;
		}

		UWorld* PlayWorld = nullptr;
		// Plain pointers in a class without reflection: they do not keep these objects alive if
		// garbage is collected.
		UMoviePipeline* Pipeline = nullptr;
		UTessaronMoviePipelineRenderOverrides* Setting = nullptr;
	};
}

// The blur amount is the angle divided by 360 and limited to 1: 90 gives 0.25, and 400 gives 1.0.
// The bias is limited to at least -15, so -20 is written as -15. The log shows the values as they
// were set, and a dash for an override that is off.
TEST_F(RenderOverrides, SetUpWritesTheVolumeAndLogsTheValues)
{
	const struct
	{
		bool bShutter;
		float Angle;
		bool bExposure;
		float Bias;
		// Expected in the volume afterwards. With the override off this is the untouched default
		// of the post-process settings, 0.5 here and 1.0 for the exposure bias, even if the row
		// sets an angle or bias.
		float MotionBlurAmount;
		float ExposureBias;
		const char* Log;
	} Cases[] = {
		{true, 90.f, false, 3.f, 0.25f, 1.0f, "Dravik Render Overrides: shutter_angle=90.0 exposure_bias=-"},
		{true, 400.f, false, 0.f, 1.0f, 1.0f, "Dravik Render Overrides: shutter_angle=400.0 exposure_bias=-"},
		{true, 0.f, false, 0.f, 0.0f, 1.0f, "Dravik Render Overrides: shutter_angle=0.0 exposure_bias=-"},
		{false, 180.f, true, -20.f, 0.5f, -15.f, "Dravik Render Overrides: shutter_angle=- exposure_bias=-20.0"},
		{false, 180.f, true, 1.5f, 0.5f, 1.5f, "Dravik Render Overrides: shutter_angle=- exposure_bias=1.5"},
	};
	for (const auto& Case : Cases)
	{
		// All four values are written for each row because the rows share one setting object.
		Setting->bOverrideShutterAngle = Case.bShutter;
		Setting->ShutterAngle = Case.Angle;
		Setting->bOverrideExposure = Case.bExposure;
		Setting->ExposureBias = Case.Bias;
		// Created before the setup and once per row, so the count of 1 below covers this setup
		// alone.
		StandIn::FLogCapture Log;
		Setting->SetupForPipeline(Pipeline);
		// Fatal, because the next line takes the first element.
		ASSERT_EQ(Volumes().Num(), 1) << Case.Log;
		APostProcessVolume* Volume = Volumes()[0];
		EXPECT_EQ(Setting->SpawnedVolume.Get(), Volume);
		EXPECT_TRUE(Volume->HasAnyFlags(RF_Transient)) << "never saved";
		EXPECT_TRUE(Volume->IsActorInitialized()) << "the deferred spawn was finished";
		EXPECT_TRUE(Volume->bUnbound);
		EXPECT_TRUE(Volume->bEnabled);
		EXPECT_EQ(Volume->Priority, 1e9f);
		EXPECT_EQ(Volume->BlendWeight, 1.0f);
		// The override flags are bit fields, so they are turned into bool to match the row's flag.
		EXPECT_EQ(bool(Volume->Settings.bOverride_MotionBlurAmount), Case.bShutter) << Case.Log;
		EXPECT_FLOAT_EQ(Volume->Settings.MotionBlurAmount, Case.MotionBlurAmount) << Case.Log;
		EXPECT_EQ(bool(Volume->Settings.bOverride_AutoExposureMethod), Case.bExposure) << Case.Log;
		EXPECT_EQ(bool(Volume->Settings.bOverride_AutoExposureBias), Case.bExposure) << Case.Log;
		EXPECT_EQ(Volume->Settings.AutoExposureMethod == AEM_Manual, Case.bExposure) << Case.Log;
		EXPECT_FLOAT_EQ(Volume->Settings.AutoExposureBias, Case.ExposureBias) << Case.Log;
		EXPECT_EQ(Log.Count(TessaronTest::Str(Case.Log)), 1) << Case.Log;

		Setting->TeardownForPipeline(Pipeline);
		EXPECT_EQ(Volumes().Num(), 0) << Case.Log;
		EXPECT_FALSE(Setting->SpawnedVolume.IsValid());
		// A second tear-down does nothing.
		Setting->TeardownForPipeline(Pipeline);
	}
	// Spawning and destroying the volume five times must not mark the map as changed.
	EXPECT_FALSE(PlayWorld->GetPackage()->IsDirty());
}

TEST_F(RenderOverrides, BothOffSpawnsAndLogsNothing)
{
	// A value without its flag: the bias alone must not cause a volume.
	Setting->ExposureBias = 4.f;
	StandIn::FLogCapture Log;
	Setting->SetupForPipeline(Pipeline);
	EXPECT_EQ(Volumes().Num(), 0);
	EXPECT_FALSE(Setting->SpawnedVolume.IsValid());
	EXPECT_FALSE(Log.Contains(TEXT("Dravik Render Overrides")));
	Setting->TeardownForPipeline(Pipeline);
}

TEST_F(RenderOverrides, NoRenderWorldWarnsAndSkips)
{
	// One override has to be on, since with both off the setup stays silent, as the test above
	// shows.
	Setting->bOverrideExposure = true;
	UMoviePipeline* Worldless = NewObject<UMoviePipeline>();
	StandIn::FLogCapture Log;
	Setting->SetupForPipeline(Worldless);
	EXPECT_TRUE(Log.Contains(TEXT("Dravik Render Overrides: no render world \u2014 shutter/exposure overrides skipped")));
	EXPECT_FALSE(Setting->SpawnedVolume.IsValid());
	Setting->SetupForPipeline(nullptr);
	// The capture spans both calls: a pipeline without a world and a null pipeline each give one
	// warning.
	EXPECT_EQ(Log.Count(TEXT("no render world")), 2);
}

TEST_F(RenderOverrides, ClassIsReflectedAsTheDetailsPanelShowsIt)
{
	UClass* Class = FindObject<UClass>(nullptr, TEXT("/Script/TessaronSequencer.TessaronMoviePipelineRenderOverrides"));
	ASSERT_EQ(Class, UTessaronMoviePipelineRenderOverrides::StaticClass());
	EXPECT_TRUE(Class->HasAnyClassFlags(CLASS_HideDropDown));
	EXPECT_EQ(Utf8(Class->GetMetaData(TEXT("DisplayName"))), "Dravik Render Overrides");
	EXPECT_EQ(Utf8(Setting->GetDisplayText().ToString()), "Dravik Render Overrides");
	const FProperty* Angle = Class->FindPropertyByName(TEXT("ShutterAngle"));
	ASSERT_NE(Angle, nullptr);
	EXPECT_TRUE(Angle->HasAnyPropertyFlags(CPF_Edit));
	// This limit is metadata for the details panel. Code can still assign more, as the 400 degree
	// row above does, which is why the setup limits the value itself.
	EXPECT_EQ(Utf8(Angle->GetMetaData(TEXT("ClampMax"))), "360");
	EXPECT_EQ(Utf8(Angle->GetMetaData(TEXT("EditCondition"))), "bOverrideShutterAngle");
	const FProperty* Bias = Class->FindPropertyByName(TEXT("ExposureBias"));
	ASSERT_NE(Bias, nullptr);
	EXPECT_EQ(Utf8(Bias->GetMetaData(TEXT("ClampMin"))), "-15");
	EXPECT_EQ(Class->FindPropertyByName(TEXT("SpawnedVolume")), nullptr) << "not reflected";
}
