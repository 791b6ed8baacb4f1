// Optional render parameters: every accepted form and its echo, every refused form and its message.
#include "RenderTestFixture.h"

#include "HAL/IConsoleManager.h"

using namespace RenderTest;
using SequencerTest::Json;
using SequencerTest::Text;
using SequencerTest::Utf8;

namespace
{
	// Adds one helper to the shared fixture. Scene() comes from that fixture, and the tests below
	// count on its playback range being the display frames [0, 120) unless they set another one
	// first.
	class RenderOptions : public FRenderTest
	{
	protected:
		// Runs the parser against the fixture's scene and hands the message back as UTF-8, so it
		// can be compared with plain literals. Error is overwritten on each call, also on success,
		// so one string can serve several calls without an old message surviving in it.
		bool Parse(const char* ParamsJson, FTessaronRenderOptions& Options, std::string& Error) const
		{
			FString Message;
			const bool bOk = FTessaronSequencerActions::ParseRenderOptions(Json(ParamsJson), Scene(), Options, Message);
			Error = Utf8(Message);
			return bOk;
		}
	};

	// The defaults every echo starts with.
	const std::string Plain = R"("spatial_samples":1,"temporal_samples":1,"include_ui":false)";
}

// Each row goes through Parse and then RenderOptionsToJson, and the resulting text is compared as
// a whole. Key order, number formatting and left-out keys are therefore part of what is checked: a
// range, a frame rate or an exposure appears only when the caller gave one, while depth_of_field
// is present in each row.
TEST_F(RenderOptions, AcceptedFormsAndTheirEcho)
{
	// The registered values 4 and 2 differ from the 0 that the rows below expect, so an echo that
	// read the console instead of the request would fail. The console manager is one object for
	// the whole process, so these names can still be known when a later test runs.
	IConsoleManager::Get().RegisterConsoleVariable(TEXT("r.MotionBlurQuality"), 4, TEXT("test"));
	IConsoleManager::Get().RegisterConsoleVariable(TEXT("r.DepthOfFieldQuality"), 2, TEXT("test"));
	const struct
	{
		const char* Params;
		// This has to be an owning string: the rows are joined from literals and Plain, and a
		// pointer into that temporary would dangle as soon as the initializer ended.
		std::string Echo;
	} Cases[] = {
		{"{}", R"({"format":"png",)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"format":""})", R"({"format":"png",)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"format":"  JPEG "})", R"({"format":"jpg",)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"format":"BMP"})", R"({"format":"bmp",)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"format":"exr"})", R"({"format":"exr",)" + Plain + R"(,"depth_of_field":true})"},
		// A bound alone takes the other from the playback range [0, 120).
		{R"({"start_frame":10})", R"({"format":"png","start_frame":10,"end_frame":120,"frame_count":110,)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"end_frame":12.00005})", R"({"format":"png","start_frame":0,"end_frame":12,"frame_count":12,)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"spatial_samples":4})", R"({"format":"png","spatial_samples":4,"temporal_samples":1,"include_ui":false,"depth_of_field":true})"},
		{R"({"temporal_samples":8,"include_ui":true})", R"({"format":"png","spatial_samples":1,"temporal_samples":8,"include_ui":true,"depth_of_field":true})"},
		{R"({"file_name_format":"shots/{sequence_name}_{frame_number}"})", R"({"format":"png",)" + Plain + R"(,"depth_of_field":true})"},
		{R"({"frame_rate":24})", R"({"format":"png",)" + Plain + R"(,"frame_rate":"24/1","frame_rate_decimal":24,"depth_of_field":true})"},
		{R"({"frame_rate":"60/1"})", R"({"format":"png",)" + Plain + R"(,"frame_rate":"60/1","frame_rate_decimal":60,"depth_of_field":true})"},
		{R"({"frame_rate":" 30000 / +1001 "})", R"({"format":"png",)" + Plain + R"(,"frame_rate":"30000/1001","frame_rate_decimal":29.970029970029969,"depth_of_field":true})"},
		{R"({"motion_blur":true})", R"({"format":"png",)" + Plain + R"(,"motion_blur":true,"shutter_angle":180,"depth_of_field":true})"},
		{R"({"motion_blur":false})", R"({"format":"png",)" + Plain + R"(,"motion_blur":false,"shutter_angle":0,"depth_of_field":true})"},
		{R"({"motion_blur":90})", R"({"format":"png",)" + Plain + R"(,"motion_blur":true,"shutter_angle":90,"depth_of_field":true})"},
		{R"({"exposure":-15})", R"({"format":"png",)" + Plain + R"(,"exposure_method":"manual","exposure":-15,"depth_of_field":true})"},
		{R"({"exposure":15})", R"({"format":"png",)" + Plain + R"(,"exposure_method":"manual","exposure":15,"depth_of_field":true})"},
		{R"({"depth_of_field":false})", R"({"format":"png",)" + Plain + R"(,"depth_of_field":false,"console_variables":{"r.DepthOfFieldQuality":0}})"},
		{R"({"console_variables":{"r.MotionBlurQuality":0,"r.Flag":true}})",
			R"({"format":"png",)" + Plain + R"(,"depth_of_field":true,"console_variables":{"r.MotionBlurQuality":0,"r.Flag":1}})"},
		// The caller's spelling is kept; the value becomes 0.
		{R"({"console_variables":{"R.DEPTHOFFIELDQUALITY":2},"depth_of_field":false})",
			R"({"format":"png",)" + Plain + R"(,"depth_of_field":false,"console_variables":{"R.DEPTHOFFIELDQUALITY":0}})"},
	};
	for (const auto& Case : Cases)
	{
		// New options for each row, so a value set by one request cannot show up in the echo of
		// the next.
		FTessaronRenderOptions Options;
		std::string Error;
		// Stops the test on a refusal, because the echo of options that were only partly filled
		// would say nothing useful.
		ASSERT_TRUE(Parse(Case.Params, Options, Error)) << Case.Params << ": " << Error;
		EXPECT_EQ(Text(FTessaronSequencerActions::RenderOptionsToJson(Options)), Case.Echo) << Case.Params;
		// The output class is resolved even when format is missing or empty, as the first two rows
		// show by falling back to png.
		EXPECT_NE(Options.OutputClass, nullptr) << Case.Params;
	}
	// The count of the widest range does not fit an int32 (too long to render, but its echo stays exact).
	FTessaronRenderOptions Widest;
	// Set on the struct directly, since Parse refuses a range this long. The count is 2147483647 -
	// (-2147483648) = 4294967295, about twice what an int32 can hold, so the subtraction has to be
	// done in a wider type.
	Widest.StartFrame = MIN_int32;
	Widest.EndFrame = MAX_int32;
	EXPECT_EQ(Text(FTessaronSequencerActions::RenderOptionsToJson(Widest)),
		R"({"format":"png","start_frame":-2147483648,"end_frame":2147483647,"frame_count":4294967295,)" + Plain + R"(,"depth_of_field":true})");
}

// The rows with several wrong values fix the order of the checks: format before the frame range,
// the range before the sample counts, and motion_blur before exposure and depth_of_field. Moving a
// check in the parser changes which message such a request gets.
TEST_F(RenderOptions, RefusedFormsAndTheFirstErrorWins)
{
	const struct
	{
		const char* Params;
		const char* Message;
	} Cases[] = {
		{R"({"format":" tiff "})", "Unknown format ' tiff ' \u2014 expected png | exr | jpg | bmp"},
		{R"({"format":"tiff","start_frame":"x"})", "Unknown format 'tiff' \u2014 expected png | exr | jpg | bmp"},
		{R"({"start_frame":"ten"})", "start_frame must be an integer"},
		{R"({"end_frame":11.9999})", "end_frame must be an integer"},
		{R"({"start_frame":5,"end_frame":5})", "end_frame (5) must be > start_frame (5) \u2014 end_frame is exclusive"},
		{R"({"start_frame":50,"end_frame":20,"spatial_samples":0})", "end_frame (20) must be > start_frame (50) \u2014 end_frame is exclusive"},
		{R"({"spatial_samples":2.5})", "spatial_samples must be an integer"},
		{R"({"spatial_samples":0})", "spatial_samples must be >= 1"},
		{R"({"temporal_samples":-1})", "temporal_samples must be >= 1"},
		{R"({"include_ui":[true]})", "include_ui must be a boolean"},
		{R"({"file_name_format":"   "})", "file_name_format must be a non-empty string"},
		{R"({"console_variables":[1]})", "console_variables must be an object {cvar_name: number}"},
		{R"({"console_variables":{" ":1}})", "console_variables: empty cvar name"},
		{R"({"console_variables":{"r.X":"fast"}})", "console_variables['r.X'] must be a number"},
		{R"({"console_variables":{"r.X":null}})", "console_variables['r.X'] must be a number"},
		// Would turn into infinity as the float the render applies.
		{R"({"console_variables":{"r.X":1e39}})", "console_variables['r.X'] is out of range for a 32-bit float"},
		{R"({"console_variables":{"r.Ok":3.4e38,"r.Y":-1e300}})", "console_variables['r.Y'] is out of range for a 32-bit float"},
		{R"({"frame_rate":"30/0"})", "frame_rate '30/0' invalid \u2014 expected positive N/D"},
		{R"({"frame_rate":"-24/1"})", "frame_rate '-24/1' invalid \u2014 expected positive N/D"},
		// Each side is read whole: a side read only in part would be a rate nobody asked for.
		{R"({"frame_rate":"30/1.001"})", "frame_rate '30/1.001' invalid \u2014 expected positive N/D"},
		{R"({"frame_rate":"1e3/1"})", "frame_rate '1e3/1' invalid \u2014 expected positive N/D"},
		{R"({"frame_rate":"24abc/1"})", "frame_rate '24abc/1' invalid \u2014 expected positive N/D"},
		{R"({"frame_rate":"24/1/5"})", "frame_rate '24/1/5' invalid \u2014 expected positive N/D"},
		{R"({"frame_rate":"/1"})", "frame_rate '/1' invalid \u2014 expected positive N/D"},
		{R"({"frame_rate":0})", "frame_rate must be a number in (0, 1000] or an \"N/D\" string"},
		{R"({"frame_rate":1001})", "frame_rate must be a number in (0, 1000] or an \"N/D\" string"},
		// Positive numbers that round to a rate of 0 (0/1001, 0/1) would render nothing and report success.
		{R"({"frame_rate":0.0004})", "frame_rate is too small: it rounds to 0 frames per second (the smallest rate is 0.001)"},
		{R"({"frame_rate":0.00005})", "frame_rate is too small: it rounds to 0 frames per second (the smallest rate is 0.001)"},
		{R"({"frame_rate":0.0009,"start_frame":0,"end_frame":12})", "frame_rate is too small: it rounds to 0 frames per second (the smallest rate is 0.001)"},
		{R"({"motion_blur":"90"})", "motion_blur must be a boolean or a shutter angle in degrees [0, 360]"},
		{R"({"motion_blur":361})", "motion_blur must be a boolean or a shutter angle in degrees [0, 360]"},
		{R"({"motion_blur":null})", "motion_blur must be a boolean or a shutter angle in degrees [0, 360]"},
		{R"({"exposure":15.5})", "exposure must be a number (manual exposure compensation, EV stops) in [-15, 15]"},
		{R"({"exposure":"1"})", "exposure must be a number (manual exposure compensation, EV stops) in [-15, 15]"},
		{R"({"depth_of_field":0})", "depth_of_field must be a boolean"},
		{R"({"motion_blur":"x","exposure":99,"depth_of_field":1})", "motion_blur must be a boolean or a shutter angle in degrees [0, 360]"},
	};
	for (const auto& Case : Cases)
	{
		FTessaronRenderOptions Options;
		std::string Error;
		// EXPECT is enough here, because the rows do not depend on each other and one wrong row
		// should not hide the rest.
		EXPECT_FALSE(Parse(Case.Params, Options, Error)) << Case.Params;
		EXPECT_EQ(Error, Case.Message) << Case.Params;
	}
}

// Format support depends on whether the output class can be found at run time, so the same request
// is tried with the class hidden and again with it present.
TEST_F(RenderOptions, ExrUnavailableWhenItsClassIsNotFound)
{
	// This switch outlives the options objects. Only EXPECT checks stand between here and the line
	// that turns it back on, so a failed check does not return early and leave EXR missing for the
	// tests that follow.
	StandIn::MoviePipeline::SetExrOutputAvailable(false);
	FTessaronRenderOptions Options;
	std::string Error;
	EXPECT_FALSE(Parse(R"({"format":"EXR"})", Options, Error));
	// The request said EXR but the message says 'exr': the name has already been normalized when
	// the class is looked up.
	EXPECT_EQ(Error, "format 'exr' unavailable: MoviePipelineImageSequenceOutput_EXR class not found (MovieRenderPipelineRenderPasses built without EXR?)");
	StandIn::MoviePipeline::SetExrOutputAvailable(true);
	FTessaronRenderOptions Again;
	EXPECT_TRUE(Parse(R"({"format":"exr"})", Again, Error)) << Error;
}

TEST_F(RenderOptions, FrameRates)
{
	const struct
	{
		// Raw JSON text that is pasted in after the key, so the rows that stand for strings carry
		// their own escaped quotes: 24 makes {"frame_rate":24}, and "60/1" with its quotes makes
		// {"frame_rate":"60/1"}.
		const char* Value;
		int32 Numerator;
		int32 Denominator;
	} Cases[] = {
		{"24", 24, 1},
		{"29.97", 30000, 1001},
		{"23.976", 24000, 1001},
		{"12.345", 12345, 1000},
		{"\"60/1\"", 60, 1},
		{"\" 30000 / 1001 \"", 30000, 1001},
		{"1000", 1000, 1},
	};
	for (const auto& Case : Cases)
	{
		const std::string Params = std::string("{\"frame_rate\":") + Case.Value + "}";
		FTessaronRenderOptions Options;
		std::string Error;
		ASSERT_TRUE(Parse(Params.c_str(), Options, Error)) << Case.Value << ": " << Error;
		// Has to be fatal, because the lines below reach into the optional, which is not allowed
		// while it is unset.
		ASSERT_TRUE(Options.FrameRate.IsSet()) << Case.Value;
		EXPECT_EQ(Options.FrameRate->Numerator, Case.Numerator) << Case.Value;
		EXPECT_EQ(Options.FrameRate->Denominator, Case.Denominator) << Case.Value;
	}
	FTessaronRenderOptions Ntsc;
	std::string Error;
	ASSERT_TRUE(Parse(R"({"frame_rate":29.97})", Ntsc, Error));
	double Decimal = 0;
	ASSERT_TRUE(FTessaronSequencerActions::RenderOptionsToJson(Ntsc)->TryGetNumberField(TEXT("frame_rate_decimal"), Decimal));
	// The decimal in the echo is computed from the stored fraction, 30000/1001 = 29.97002997...,
	// and is not the 29.97 that was sent. Exact comparison works because both sides are the same
	// division of doubles.
	EXPECT_EQ(Decimal, 30000.0 / 1001.0);

	// Fractions beyond int32 are refused, not wrapped.
	FTessaronRenderOptions Huge;
	// 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, and the request would pass as a
	// rate of 1/1.
	EXPECT_FALSE(Parse(R"({"frame_rate":"4294967297/1"})", Huge, Error));
	EXPECT_EQ(Error, "frame_rate '4294967297/1' invalid \u2014 expected positive N/D");
}

// Three outcomes are told apart: a missing key succeeds and leaves the value unset, a usable
// number succeeds and sets it, and a bad one fails with a message and leaves it unset. A number
// 0.00005 away from a whole one is rounded to it; one 0.0001 away, like 11.9999, is refused.
TEST_F(RenderOptions, ReadOptionalInt)
{
	const struct
	{
		const char* Params;
		bool bOk;
		bool bSet;
		// Read only for rows with bSet, so the 0 in the other rows is a filler and not an expected
		// default.
		int32 Value;
		const char* Error;
	} Cases[] = {
		{"{}", true, false, 0, ""},
		{R"({"n":12})", true, true, 12, ""},
		{R"({"n":12.00005})", true, true, 12, ""},
		{R"({"n":-7.00001})", true, true, -7, ""},
		{R"({"n":11.9999})", false, false, 0, "n must be an integer"},
		{R"({"n":2.5})", false, false, 0, "n must be an integer"},
		{R"({"n":"abc"})", false, false, 0, "n must be an integer"},
		{R"({"n":[1]})", false, false, 0, "n must be an integer"},
		{R"({"n":2147483647})", true, true, MAX_int32, ""},
		{R"({"n":-2147483648})", true, true, MIN_int32, ""},
		// Out of int32: refused, never wrapped.
		{R"({"n":2147483648})", false, false, 0, "n is out of range (-2147483648 to 2147483647)"},
		{R"({"n":-1e12})", false, false, 0, "n is out of range (-2147483648 to 2147483647)"},
	};
	for (const auto& Case : Cases)
	{
		TOptional<int32> Value;
		FString Error;
		EXPECT_EQ(FTessaronSequencerActions::ReadOptionalInt(Json(Case.Params), TEXT("n"), Value, Error), Case.bOk) << Case.Params;
		EXPECT_EQ(Value.IsSet(), Case.bSet) << Case.Params;
		// GetValue must not be called on an unset optional, hence the guard.
		if (Case.bSet)
		{
			EXPECT_EQ(Value.GetValue(), Case.Value) << Case.Params;
		}
		// Compared for accepted rows too, where it has to be empty: success writes no message.
		EXPECT_EQ(Utf8(Error), Case.Error) << Case.Params;
	}
}

// The playback range is stored in ticks while the options are in display frames. This test relies
// on 1000 ticks per display frame, so 99 * 1000 + 400 is display frame 99.4.
TEST_F(RenderOptions, PlaybackRangeBoundsAndTheRangeWarning)
{
	// An upper bound at display frame 99 and a bit counts as 100.
	Scene()->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(99 * 1000 + 400)), false);
	FTessaronRenderOptions Partial;
	std::string Error;
	ASSERT_TRUE(Parse(R"({"start_frame":0})", Partial, Error)) << Error;
	EXPECT_EQ(Partial.EndFrame.GetValue(), 100);
	// The range [0, 100) ends after tick 99400, yet it draws no warning, because the comparison
	// uses the playback end already rounded up to 100.
	EXPECT_TRUE(Partial.Warnings.IsEmpty());

	// Replaces the partial range from above with exactly [0, 120), the numbers that the warning
	// below quotes.
	Scene()->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(0), FFrameNumber(120 * 1000)), false);
	FTessaronRenderOptions Early;
	ASSERT_TRUE(Parse(R"({"start_frame":-5})", Early, Error)) << Error;
	// Fatal, because the next line indexes the first warning.
	ASSERT_EQ(Early.Warnings.Num(), 1);
	EXPECT_EQ(Utf8(Early.Warnings[0]), "Range [-5, 120) extends past the sequence playback range [0, 120); frames outside it render with nothing evaluated");

	// Open bounds: the missing side is required, and an open side never warns.
	Scene()->SetPlaybackRange(TRange<FFrameNumber>(TRangeBound<FFrameNumber>::Open(), TRangeBound<FFrameNumber>::Open()), false);
	FTessaronRenderOptions Open;
	EXPECT_FALSE(Parse(R"({"end_frame":10})", Open, Error));
	EXPECT_EQ(Error, "start_frame required: sequence playback range has no lower bound");
	FTessaronRenderOptions OpenEnd;
	EXPECT_FALSE(Parse(R"({"start_frame":10})", OpenEnd, Error));
	EXPECT_EQ(Error, "end_frame required: sequence playback range has no upper bound");
	FTessaronRenderOptions Both;
	// With both bounds given nothing is taken from the playback range, so a range that is open on
	// both sides is no obstacle.
	ASSERT_TRUE(Parse(R"({"start_frame":-1000,"end_frame":1000})", Both, Error)) << Error;
	EXPECT_TRUE(Both.Warnings.IsEmpty());
}

// The order is fixed: the frame range first, then unknown console variables in the order the
// caller wrote them, then the depth_of_field override. The whole list is compared, so an extra or
// missing warning fails as well.
TEST_F(RenderOptions, WarningsKeepTheirOrder)
{
	// Known to the console, so this variable must stay out of the warnings although it stands
	// between two unknown ones.
	IConsoleManager::Get().RegisterConsoleVariable(TEXT("r.KnownForWarningTest"), 1, TEXT("test"));
	FTessaronRenderOptions Options;
	std::string Error;
	ASSERT_TRUE(Parse(R"({"start_frame":-1,"console_variables":{"r.NoSuchA":1,"r.KnownForWarningTest":2,"r.DepthOfFieldQuality":3,"r.NoSuchB":4},"depth_of_field":false})",
		Options, Error))
		<< Error;
	std::vector<std::string> Warnings;
	for (const FString& Warning : Options.Warnings)
	{
		Warnings.push_back(Utf8(Warning));
	}
	// Another test in this file registers this variable, and the tests may run in any order or
	// alone. The expected list is therefore adapted to what the console knows right now.
	const bool bDepthKnown = IConsoleManager::Get().FindConsoleVariable(TEXT("r.DepthOfFieldQuality")) != nullptr;
	std::vector<std::string> Expected = {
		"Range [-1, 120) extends past the sequence playback range [0, 120); frames outside it render with nothing evaluated",
		"console variable 'r.NoSuchA' not found in this editor \u2014 applied anyway (may be a render-only/plugin cvar)",
	};
	if (!bDepthKnown)
	{
		Expected.push_back("console variable 'r.DepthOfFieldQuality' not found in this editor \u2014 applied anyway (may be a render-only/plugin cvar)");
	}
	Expected.push_back("console variable 'r.NoSuchB' not found in this editor \u2014 applied anyway (may be a render-only/plugin cvar)");
	// The 3 is the caller's value, quoted before it is replaced by 0, so the caller learns what
	// was dropped.
	Expected.push_back("depth_of_field:false overrides console_variables['r.DepthOfFieldQuality']=3 with 0");
	EXPECT_EQ(Warnings, Expected);
}

// Only start_frame is given, so the end has to be converted from ticks to display frames using the
// rates stored in the scene. That is the step where a zero, negative or huge rate matters.
TEST_F(RenderOptions, StoredFrameRatesThatCannotConvertARange)
{
	const struct
	{
		FFrameRate Tick;
		FFrameRate Display;
		int32 UpperTickFrame;
		bool bOk;
		const char* Error;
		// 0 means that the end is not checked. The row with the extreme rates is refused and still
		// has an end to check, because EndFrame is filled in before the length is judged:
		// 2147483647 - (-5) = 2147483652 frames.
		int32 PlaybackEnd;
	} Cases[] = {
		// A loaded asset can hold a zero rate: refused, not a division by zero.
		{FFrameRate(0, 1), FFrameRate(24, 1), 1000, false, "Sequence has an invalid frame rate (tick resolution 0/1, display rate 24/1)", 0},
		{FFrameRate(24000, 1), FFrameRate(24, 0), 1000, false, "Sequence has an invalid frame rate (tick resolution 24000/1, display rate 24/0)", 0},
		{FFrameRate(uint32(-24000), 1), FFrameRate(24, 1), 1000, false, "Sequence has an invalid frame rate (tick resolution -24000/1, display rate 24/1)", 0},
		// Rates whose product leaves 64 bits: the range end lands at the int32 limit, without overflow (and
		// such a range is then too long to render).
		{FFrameRate(1, MAX_int32), FFrameRate(MAX_int32, 1), 1 << 30, false,
			"The render would write 2147483652 frames; at most 1000000 per render \u2014 narrow start_frame/end_frame or lower frame_rate", MAX_int32},
		{FFrameRate(24000, 1), FFrameRate(24, 1), 1000, true, "", 1},
	};
	for (const auto& Case : Cases)
	{
		// Sets the rate without converting what the scene already holds, which is how a rate of
		// 0/1 can be put there at all.
		Scene()->SetTickResolutionDirectly(Case.Tick);
		Scene()->SetDisplayRate(Case.Display);
		Scene()->SetPlaybackRange(TRange<FFrameNumber>(FFrameNumber(-1), FFrameNumber(Case.UpperTickFrame)), false);
		FTessaronRenderOptions Options;
		std::string Error;
		// In the last row 1000 ticks at 24000 ticks and 24 frames per second are one display
		// frame, so the range becomes [-5, 1) and is accepted.
		EXPECT_EQ(Parse(R"({"start_frame":-5})", Options, Error), Case.bOk) << Case.Error;
		EXPECT_EQ(Error, Case.Error);
		if (Case.PlaybackEnd != 0)
		{
			EXPECT_EQ(Options.EndFrame.GetValue(), Case.PlaybackEnd) << Case.UpperTickFrame;
		}
	}
}

// The limit applies to the frames written: display frames / display rate * output rate, rounded
// up. At 24 fps, 24000 display frames last 1000 seconds and give exactly 1000000 frames at a rate
// of 1000, which passes; 24001 give 1000041.67, counted as 1000042. The 120 frames of the playback
// range last 5 seconds, so 200000 per second just passes.
TEST_F(RenderOptions, RenderLengthIsBounded)
{
	const std::string TooLong = "The render would write %s frames; at most 1000000 per render \u2014 narrow start_frame/end_frame or lower frame_rate";
	// Puts the count in place of the two characters %s. It works on a copy, so the template can be
	// used again for the next row.
	const auto Refusal = [&TooLong](const char* Frames) {
		std::string Text = TooLong;
		Text.replace(Text.find("%s"), 2, Frames);
		return Text;
	};
	const struct
	{
		const char* Params;
		// Empty means the request is accepted; the loop derives the expected return value from
		// that, so there is no separate flag to keep in step.
		std::string Error;
	} Cases[] = {
		// The whole int32 range: accepted before with only a warning, and it held the render queue for good.
		{R"({"start_frame":-2147483648,"end_frame":2147483647})", Refusal("4294967295")},
		{R"({"start_frame":0,"end_frame":1000001})", Refusal("1000001")},
		{R"({"start_frame":0,"end_frame":1000000})", ""},
		// Output frames count, not display frames: the same range at 1000 output frames per second of a
		// 24 fps sequence, and a rate given as a fraction.
		{R"({"start_frame":0,"end_frame":24000,"frame_rate":1000})", ""},
		{R"({"start_frame":0,"end_frame":24001,"frame_rate":1000})", Refusal("1000042")},
		{R"({"start_frame":0,"end_frame":2,"frame_rate":"2000000000/1"})", Refusal("166666667")},
		// Without a custom range the playback range counts.
		{R"({"frame_rate":"240000000/1"})", Refusal("1200000000")},
		{R"({"frame_rate":"200000/1"})", ""},
	};
	for (const auto& Case : Cases)
	{
		FTessaronRenderOptions Options;
		std::string Error;
		EXPECT_EQ(Parse(Case.Params, Options, Error), Case.Error.empty()) << Case.Params;
		EXPECT_EQ(Error, Case.Error) << Case.Params;
	}
}
