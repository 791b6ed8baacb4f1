/*
 * Reads the optional settings of a render request into an options struct, applies the struct to a
 * movie pipeline config, and writes it out as JSON for the reply. Parsing stops at the first error
 * and leaves its text for the client, while things that are merely odd are added to the warnings.
 * The order of the parsing steps matters: the range is completed before the length is checked, and
 * console variables are read before depth of field, which may change them. An option left unset
 * stays out of the config, so the pipeline's own setting holds.
 */
#include "Algo/AnyOf.h"
#include "MovieScene.h"
#include "MoviePipelineAntiAliasingSetting.h"
#include "MoviePipelineConsoleVariableSetting.h"
#include "MoviePipelineImageSequenceOutput.h"
#include "MoviePipelineOutputSetting.h"
#include "MoviePipelinePrimaryConfig.h"
#include "MoviePipelineWidgetRenderer.h"
#include "HAL/IConsoleManager.h"
#include "TessaronMoviePipelineRenderOverrides.h"
#include "TessaronRenderOptions.h"
#include "TessaronSequencerActions.h"

#include <cmath>

namespace TessaronRenderOptionParsing
{
	// Looked up by path at run time, so nothing here refers to the class directly and a build
	// without it loses only the exr format.
	const TCHAR* const ExrClassPath = TEXT("/Script/MovieRenderPipelineRenderPasses.MoviePipelineImageSequenceOutput_EXR");

	// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
	// -3.
	double NearestHalfUp(double Value)
	{
		return std::floor(Value + 0.5);
	}

	// Tested on the double, before any cast. NaN fails both comparisons and so counts as outside.
	bool IsInt32(double Value)
	{
		return Value >= double(MIN_int32) && Value <= double(MAX_int32);
	}

	// Optional sign and the leading digits; 0 without digits. Saturates far beyond int32, so callers can refuse.
	int64 LeadingInteger(const FString& Text)
	{
		int32 Index = 0;
		bool bNegative = false;
		if (Index < Text.Len() && (Text[Index] == TEXT('+') || Text[Index] == TEXT('-')))
		{
			bNegative = Text[Index] == TEXT('-');
			++Index;
		}
		int64 Value = 0;
		for (; Index < Text.Len() && Text[Index] >= TEXT('0') && Text[Index] <= TEXT('9'); ++Index)
		{
			// Capped after each digit at 2147483648, one above the int32 maximum, so the product
			// never comes near the int64 limit however long the text is. "99999999999" ends at the
			// cap, which a caller can tell from every valid int32.
			Value = FMath::Min<int64>(Value * 10 + (Text[Index] - TEXT('0')), int64(MAX_int32) + 1);
		}
		return bNegative ? -Value : Value;
	}

	// An optional sign and digits, nothing else: "1.001" or "1e3" would otherwise count as their leading digits.
	bool IsWholeInteger(const FString& Text)
	{
		int32 Index = Text.Len() > 0 && (Text[0] == TEXT('+') || Text[0] == TEXT('-')) ? 1 : 0;
		// Covers both the empty text and a sign with no digits after it.
		if (Index == Text.Len())
		{
			return false;
		}
		for (; Index < Text.Len(); ++Index)
		{
			if (Text[Index] < TEXT('0') || Text[Index] > TEXT('9'))
			{
				return false;
			}
		}
		return true;
	}

	// Checks both parts, since a positive quotient could also come from two negative ones, and the
	// frame conversion relies on positive factors.
	bool IsPositiveRate(const FFrameRate& Rate)
	{
		return Rate.Numerator > 0 && Rate.Denominator > 0;
	}

	// Display-rate frame of a tick-resolution frame: the whole frame and whether a sub-frame is left.
	// Both rates must be positive (a stored asset can hold any).
	int64 TickToDisplayFloor(int32 TickFrame, const FFrameRate& Tick, const FFrameRate& Display, bool& bOutHasSubFrame)
	{
		// tick * (display rate / tick rate), kept as one integer fraction to avoid rounding. With
		// 24000/1 ticks and a 30/1 display rate, tick 2000 gives 60000 / 24000: frame 2 with a
		// remainder of 12000, so a sub-frame is left.
		const int64 Scale = int64(Display.Numerator) * Tick.Denominator;
		const int64 Denominator = int64(Display.Denominator) * Tick.Numerator;
		// Dividing the limit tests for overflow without causing it. The frame is widened before
		// Abs because the magnitude of the lowest int32 does not fit int32.
		if (TickFrame != 0 && FMath::Abs(int64(TickFrame)) > MAX_int64 / Scale)
		{
			// Only rates far beyond any real one get here; the frame is then far outside int32 either way.
			const long double Exact = (long double)TickFrame * Scale / Denominator;
			bOutHasSubFrame = Exact != std::floor(Exact);
			// Half the int64 range leaves room for the caller to add 1 for a partial last frame
			// before it clamps to int32.
			return int64(FMath::Clamp<long double>(std::floor(Exact), MIN_int64 / 2, MAX_int64 / 2));
		}
		const int64 Numerator = int64(TickFrame) * Scale;
		int64 Quotient = Numerator / Denominator;
		int64 Remainder = Numerator % Denominator;
		// Integer division truncates toward zero, but a floor is needed. At the rates above, tick
		// -1000 gives -30000 / 24000 = -1 with remainder -6000, corrected here to -2 with
		// remainder 18000.
		if (Remainder != 0 && ((Remainder < 0) != (Denominator < 0)))
		{
			--Quotient;
			Remainder += Denominator;
		}
		bOutHasSubFrame = Remainder != 0;
		return Quotient;
	}

	// Saturates instead of wrapping, so a huge playback bound stays on its own side of zero.
	int32 ClampInt32(int64 Value)
	{
		return int32(FMath::Clamp<int64>(Value, MIN_int32, MAX_int32));
	}

	// True when the name can only lead to the output folder or below it. A colon is refused
	// anywhere, which rules out drive letters.
	bool IsContainedRelativeName(const FString& Format)
	{
		if (Format.StartsWith(TEXT("/")) || Format.StartsWith(TEXT("\\")) || Format.Contains(TEXT(":")))
		{
			return false;
		}
		TArray<FString> Parts;
		// Backslashes count as separators too, so "a\..\b" is split and caught like "a/../b".
		Format.Replace(TEXT("\\"), TEXT("/")).ParseIntoArray(Parts, TEXT("/"), false);
		for (const FString& Part : Parts)
		{
			// Whole parts are compared, so "take..2" is allowed. Trimming also catches ".." with
			// spaces around it.
			if (Part.TrimStartAndEnd() == TEXT(".."))
			{
				return false;
			}
		}
		return true;
	}

	// Without a format field, or with an empty one, the struct's default format stays and is still
	// mapped to its writer class below.
	bool ParseFormat(const TSharedPtr<FJsonObject>& Params, FTessaronRenderOptions& Options, FString& OutError)
	{
		FString Raw;
		if (Params->TryGetStringField(TEXT("format"), Raw) && Raw.Len() > 0)
		{
			// Spaces and case are dropped here, so " JPEG " ends up as "jpg", the single spelling
			// that later code has to know.
			Options.Format = Raw.TrimStartAndEnd().ToLower();
			if (Options.Format == TEXT("jpeg"))
			{
				Options.Format = TEXT("jpg");
			}
		}
		if (Options.Format.Equals(TEXT("png"), ESearchCase::IgnoreCase))
		{
			Options.OutputClass = UMoviePipelineImageSequenceOutput_PNG::StaticClass();
		}
		else if (Options.Format.Equals(TEXT("jpg"), ESearchCase::IgnoreCase))
		{
			Options.OutputClass = UMoviePipelineImageSequenceOutput_JPG::StaticClass();
		}
		else if (Options.Format.Equals(TEXT("bmp"), ESearchCase::IgnoreCase))
		{
			Options.OutputClass = UMoviePipelineImageSequenceOutput_BMP::StaticClass();
		}
		else if (Options.Format.Equals(TEXT("exr"), ESearchCase::IgnoreCase))
		{
			// FindObject only finds a class that is already loaded and does not load one, so null
			// here means its module is not present in this editor.
			Options.OutputClass = FindObject<UClass>(nullptr, ExrClassPath);
			if (!Options.OutputClass)
			{
				OutError = TEXT("format 'exr' unavailable: MoviePipelineImageSequenceOutput_EXR class not found (MovieRenderPipelineRenderPasses built without EXR?)");
				return false;
			}
		}
		else
		{
			OutError = FString::Printf(TEXT("Unknown format '%s' \u2014 expected png | exr | jpg | bmp"), *Raw);
			return false;
		}
		return true;
	}

	// Has to hold before DisplayPlaybackRange is called, because the conversion divides by values
	// taken from both rates.
	bool HasValidRates(const UMovieScene* MovieScene)
	{
		return IsPositiveRate(MovieScene->GetTickResolution()) && IsPositiveRate(MovieScene->GetDisplayRate());
	}

	// The playback range in display frames: the lower bound's whole frame, and the upper bound's frame
	// counting a partial last frame as whole. Open bounds stay 0 with their flag false. Rates must be valid.
	struct FDisplayPlaybackRange
	{
		// Start and End mean something only while their flag is true, since 0 is also a valid
		// frame.
		bool bHasLower = false;
		bool bHasUpper = false;
		int32 Start = 0;
		int32 End = 0;
	};

	FDisplayPlaybackRange DisplayPlaybackRange(const UMovieScene* MovieScene)
	{
		FDisplayPlaybackRange Result;
		const TRange<FFrameNumber> Range = MovieScene->GetPlaybackRange();
		Result.bHasLower = Range.HasLowerBound();
		Result.bHasUpper = Range.HasUpperBound();
		bool bSubFrame = false;
		if (Result.bHasLower)
		{
			// The lower bound rounds down, so the frame in which playback begins is included
			// whole; its sub-frame flag is not used.
			Result.Start = ClampInt32(TickToDisplayFloor(Range.GetLowerBoundValue().Value, MovieScene->GetTickResolution(), MovieScene->GetDisplayRate(), bSubFrame));
		}
		if (Result.bHasUpper)
		{
			const int64 End = TickToDisplayFloor(Range.GetUpperBoundValue().Value, MovieScene->GetTickResolution(), MovieScene->GetDisplayRate(), bSubFrame);
			// The end is exclusive, so a partly covered last frame moves it up by one. An upper
			// bound at tick 2000, with 24000 ticks and 30 frames per second, is frame 2 plus a
			// sub-frame and gives 3.
			Result.End = ClampInt32(End + (bSubFrame ? 1 : 0));
		}
		return Result;
	}

	bool ParseRange(const UMovieScene* MovieScene, FTessaronRenderOptions& Options, FString& OutError)
	{
		// With neither end given both stay unset, and the pipeline uses the sequence's own range.
		// On success below both ends are set, which is why later code can test for the pair.
		if (!Options.StartFrame.IsSet() && !Options.EndFrame.IsSet())
		{
			return true;
		}
		if (!HasValidRates(MovieScene))
		{
			OutError = FString::Printf(TEXT("Sequence has an invalid frame rate (tick resolution %d/%d, display rate %d/%d)"),
				MovieScene->GetTickResolution().Numerator, MovieScene->GetTickResolution().Denominator, MovieScene->GetDisplayRate().Numerator,
				MovieScene->GetDisplayRate().Denominator);
			return false;
		}
		const FDisplayPlaybackRange Playback = DisplayPlaybackRange(MovieScene);
		const bool bHasLower = Playback.bHasLower;
		const bool bHasUpper = Playback.bHasUpper;
		const int32 PlaybackStart = Playback.Start;
		const int32 PlaybackEnd = Playback.End;
		// An end the client left out comes from the playback range, which works only if the range
		// is bounded on that side.
		if (!Options.StartFrame.IsSet())
		{
			if (!bHasLower)
			{
				OutError = TEXT("start_frame required: sequence playback range has no lower bound");
				return false;
			}
			Options.StartFrame = PlaybackStart;
		}
		if (!Options.EndFrame.IsSet())
		{
			if (!bHasUpper)
			{
				OutError = TEXT("end_frame required: sequence playback range has no upper bound");
				return false;
			}
			Options.EndFrame = PlaybackEnd;
		}
		const int32 Start = Options.StartFrame.GetValue();
		const int32 End = Options.EndFrame.GetValue();
		// Equal ends are refused as well: [10, 10) holds no frame.
		if (Start >= End)
		{
			OutError = FString::Printf(TEXT("end_frame (%d) must be > start_frame (%d) \u2014 end_frame is exclusive"), End, Start);
			return false;
		}
		// Only a warning, as rendering past the range is allowed. [10, 130) against a playback
		// range of [0, 120) gets one. A side on which playback is open is not compared.
		if ((bHasLower && Start < PlaybackStart) || (bHasUpper && End > PlaybackEnd))
		{
			Options.Warnings.Add(FString::Printf(
				TEXT("Range [%d, %d) extends past the sequence playback range [%d, %d); frames outside it render with nothing evaluated"), Start, End,
				bHasLower ? PlaybackStart : 0, bHasUpper ? PlaybackEnd : 0));
		}
		return true;
	}

	// An absent field is fine, but a field that is present and not an object is an error. One bad
	// entry refuses the whole request.
	bool ParseConsoleVariables(const TSharedPtr<FJsonObject>& Params, FTessaronRenderOptions& Options, FString& OutError)
	{
		if (!Params->HasField(TEXT("console_variables")))
		{
			return true;
		}
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (!Params->TryGetObjectField(TEXT("console_variables"), Object) || !Object || !Object->IsValid())
		{
			OutError = TEXT("console_variables must be an object {cvar_name: number}");
			return false;
		}
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : (*Object)->Values)
		{
			if (Member.Key.TrimStartAndEnd().IsEmpty())
			{
				OutError = TEXT("console_variables: empty cvar name");
				return false;
			}
			double Value = 0;
			// true and false are taken as 1 and 0, for variables that act as switches.
			if (Member.Value.IsValid() && Member.Value->Type == EJson::Boolean)
			{
				Value = Member.Value->AsBool() ? 1.0 : 0.0;
			}
			else if (!Member.Value.IsValid() || !Member.Value->TryGetNumber(Value))
			{
				OutError = FString::Printf(TEXT("console_variables['%s'] must be a number"), *Member.Key);
				return false;
			}
			// Narrowed to a float below: beyond its range it would become infinity in the render and in the echo.
			if (std::fabs(Value) > double(MAX_flt))
			{
				OutError = FString::Printf(TEXT("console_variables['%s'] is out of range for a 32-bit float"), *Member.Key);
				return false;
			}
			// An unknown name does not stop the render, it is reported back as a warning and still
			// added to the list.
			if (!IConsoleManager::Get().FindConsoleVariable(*Member.Key))
			{
				Options.Warnings.Add(FString::Printf(
					TEXT("console variable '%s' not found in this editor \u2014 applied anyway (may be a render-only/plugin cvar)"), *Member.Key));
			}
			Options.ConsoleVariables.Add({Member.Key, float(Value)});
		}
		return true;
	}

	bool ParseFrameRate(const TSharedPtr<FJsonObject>& Params, FTessaronRenderOptions& Options, FString& OutError)
	{
		if (!Params->HasField(TEXT("frame_rate")))
		{
			return true;
		}
		FString Text;
		// Only text with a slash is read as a fraction. Everything else goes on to the number path
		// below.
		if (Params->TryGetStringField(TEXT("frame_rate"), Text) && Text.Contains(TEXT("/")))
		{
			FString Left;
			FString Right;
			// Splits at the first slash, so "30/1/2" leaves "1/2" on the right, which the
			// whole-integer test refuses.
			Text.Split(TEXT("/"), &Left, &Right);
			Left.TrimStartAndEndInline();
			Right.TrimStartAndEndInline();
			const int64 Numerator = LeadingInteger(Left);
			const int64 Denominator = LeadingInteger(Right);
			// Beyond int32 would wrap in the rate; refused like any other bad fraction. A side read only in part
			// ("30/1.001" as 30/1) would render at a rate nobody asked for.
			if (!IsWholeInteger(Left) || !IsWholeInteger(Right) || Numerator <= 0 || Denominator <= 0 || Numerator > MAX_int32
				|| Denominator > MAX_int32)
			{
				OutError = FString::Printf(TEXT("frame_rate '%s' invalid \u2014 expected positive N/D"), *Text);
				return false;
			}
			Options.FrameRate = FFrameRate(uint32(Numerator), uint32(Denominator));
			return true;
		}
		double Value = 0;
		// TryGetNumberField can deliver a value that is not finite, so that is tested before the
		// limits.
		if (!Params->TryGetNumberField(TEXT("frame_rate"), Value) || !std::isfinite(Value) || Value <= 0 || Value > 1000)
		{
			OutError = TEXT("frame_rate must be a number in (0, 1000] or an \"N/D\" string");
			return false;
		}
		// Three guesses in order: a whole rate, an NTSC rate (N * 1000 / 1001), then thousandths.
		// 24 gives 24/1. 29.97 is 0.03 away from 30, but 1.001 * 29.97 = 29.99997 is close to 30,
		// so it gives 30000/1001. 12.5 matches neither and gives 12500/1000.
		const double Whole = NearestHalfUp(Value);
		const double NtscBase = NearestHalfUp(1.001 * Value);
		if (std::fabs(Value - Whole) <= 0.0001)
		{
			Options.FrameRate = FFrameRate(uint32(Whole), 1);
		}
		else if (std::fabs(1.001 * Value - NtscBase) <= 0.001)
		{
			Options.FrameRate = FFrameRate(uint32(NtscBase * 1000), 1001);
		}
		else
		{
			Options.FrameRate = FFrameRate(uint32(NearestHalfUp(1000 * Value)), 1000);
		}
		// A rate of 0 renders nothing and would still report success; refused as the text "0/1" is.
		if (Options.FrameRate.GetValue().Numerator == 0)
		{
			Options.FrameRate.Reset();
			OutError = TEXT("frame_rate is too small: it rounds to 0 frames per second (the smallest rate is 0.001)");
			return false;
		}
		return true;
	}

	// The output frames the render would write, from its display-frame range (the custom one, else the
	// playback range) and the output rate; unset when the range is open or the sequence's rates are invalid.
	TOptional<double> OutputFrameCount(const UMovieScene* MovieScene, const FTessaronRenderOptions& Options)
	{
		if (!HasValidRates(MovieScene))
		{
			return {};
		}
		double Span = 0;
		// Widened to 64 bits before subtracting, as two int32 ends can lie further apart than
		// int32 can hold.
		if (Options.StartFrame.IsSet() && Options.EndFrame.IsSet())
		{
			Span = double(int64(Options.EndFrame.GetValue()) - int64(Options.StartFrame.GetValue()));
		}
		else
		{
			const FDisplayPlaybackRange Playback = DisplayPlaybackRange(MovieScene);
			if (!Playback.bHasLower || !Playback.bHasUpper)
			{
				return {};
			}
			Span = double(int64(Playback.End) - int64(Playback.Start));
		}
		if (Options.FrameRate.IsSet())
		{
			// The span is in display frames, so it is scaled by output rate over display rate and
			// a partial frame counts as one. 100 frames at 30 become 80 at 24, or 200 at 60.
			Span = std::ceil(Span * Options.FrameRate.GetValue().AsDecimal() / MovieScene->GetDisplayRate().AsDecimal());
		}
		return Span;
	}

	// A render holds the movie render queue for as long as it writes frames; a range no sequence needs is refused.
	bool CheckRenderLength(const UMovieScene* MovieScene, const FTessaronRenderOptions& Options, FString& OutError)
	{
		const TOptional<double> Frames = OutputFrameCount(MovieScene, Options);
		// An unset count is not refused, because there is no number to compare with the limit.
		if (Frames.IsSet() && Frames.GetValue() > double(FTessaronRenderOptions::MaxOutputFrames))
		{
			// Printed from the double, since the count can be larger than %d can show.
			OutError = FString::Printf(TEXT("The render would write %s frames; at most %d per render \u2014 narrow start_frame/end_frame or lower frame_rate"),
				*FString::SanitizeFloat(Frames.GetValue(), 0), FTessaronRenderOptions::MaxOutputFrames);
			return false;
		}
		return true;
	}

	bool ParseOverrides(const TSharedPtr<FJsonObject>& Params, FTessaronRenderOptions& Options, FString& OutError)
	{
		if (Params->HasField(TEXT("motion_blur")))
		{
			const TSharedPtr<FJsonValue> Value = Params->TryGetField(TEXT("motion_blur"));
			// The JSON type is checked directly, so a string such as "180" is refused. true stands
			// for 180 degrees and false for 0, and a number is taken as the angle itself. An angle
			// of 0 is still an override, unlike a missing field.
			if (Value.IsValid() && Value->Type == EJson::Boolean)
			{
				Options.ShutterAngleOverride = Value->AsBool() ? 180.f : 0.f;
			}
			else if (Value.IsValid() && Value->Type == EJson::Number && std::isfinite(Value->AsNumber()) && Value->AsNumber() >= 0 && Value->AsNumber() <= 360)
			{
				Options.ShutterAngleOverride = float(Value->AsNumber());
			}
			else
			{
				OutError = TEXT("motion_blur must be a boolean or a shutter angle in degrees [0, 360]");
				return false;
			}
		}
		if (Params->HasField(TEXT("exposure")))
		{
			const TSharedPtr<FJsonValue> Value = Params->TryGetField(TEXT("exposure"));
			// Unlike motion_blur this takes no boolean, so true is an error here and not an
			// exposure of 1.
			if (Value.IsValid() && Value->Type == EJson::Number && std::isfinite(Value->AsNumber()) && Value->AsNumber() >= -15 && Value->AsNumber() <= 15)
			{
				Options.ExposureBiasOverride = float(Value->AsNumber());
			}
			else
			{
				OutError = TEXT("exposure must be a number (manual exposure compensation, EV stops) in [-15, 15]");
				return false;
			}
		}
		return true;
	}

	// Turning depth of field off works through a console variable, so this must run after
	// ParseConsoleVariables has filled the list it searches.
	bool ParseDepthOfField(const TSharedPtr<FJsonObject>& Params, FTessaronRenderOptions& Options, FString& OutError)
	{
		if (!Params->HasField(TEXT("depth_of_field")))
		{
			return true;
		}
		const TSharedPtr<FJsonValue> Value = Params->TryGetField(TEXT("depth_of_field"));
		if (!Value.IsValid() || Value->Type != EJson::Boolean)
		{
			OutError = TEXT("depth_of_field must be a boolean");
			return false;
		}
		Options.bDepthOfField = Value->AsBool();
		// true adds no console variable and leaves any value the client gave for it alone.
		if (Options.bDepthOfField)
		{
			return true;
		}
		for (TPair<FString, float>& Entry : Options.ConsoleVariables)
		{
			// Console variable names ignore case, so the client's own spelling is found and reused
			// instead of adding a second entry for the same variable.
			if (Entry.Key.Equals(TEXT("r.DepthOfFieldQuality"), ESearchCase::IgnoreCase))
			{
				if (Entry.Value != 0.f)
				{
					// The message is built before the value is overwritten, so that it can quote
					// what the client asked for.
					Options.Warnings.Add(FString::Printf(TEXT("depth_of_field:false overrides console_variables['%s']=%g with 0"), *Entry.Key, double(Entry.Value)));
					Entry.Value = 0.f;
				}
				return true;
			}
		}
		Options.ConsoleVariables.Add({TEXT("r.DepthOfFieldQuality"), 0.f});
		return true;
	}
}

// An absent field counts as success and leaves OutValue as it was, so callers can tell "not given"
// from every number.
bool FTessaronSequencerActions::ReadOptionalInt(const TSharedPtr<FJsonObject>& Params, const TCHAR* Name, TOptional<int32>& OutValue, FString& OutError)
{
	if (!Params.IsValid() || !Params->HasField(Name))
	{
		return true;
	}
	double Value = 0;
	// A value that is no finite number gets the fraction 1.0 and so fails the same test as 5.5.
	// The absolute value makes both signs behave alike: -2.00005 leaves 0.00005 and is accepted as
	// -2, while its plain floor is -3.
	const double Fraction = Params->TryGetNumberField(Name, Value) && std::isfinite(Value) ? std::fabs(Value) - std::floor(std::fabs(Value)) : 1.0;
	if (Fraction > double(0.0001f))
	{
		OutError = FString::Printf(TEXT("%s must be an integer"), Name);
		return false;
	}
	const double Rounded = TessaronRenderOptionParsing::NearestHalfUp(Value);
	// Never wrapped into the int32 range.
	if (!TessaronRenderOptionParsing::IsInt32(Rounded))
	{
		OutError = FString::Printf(TEXT("%s is out of range (%d to %d)"), Name, MIN_int32, MAX_int32);
		return false;
	}
	OutValue = int32(Rounded);
	return true;
}

// Fills Options step by step, so after a false return it may be half filled and should be dropped
// in favour of OutError.
bool FTessaronSequencerActions::ParseRenderOptions(const TSharedPtr<FJsonObject>& Params, const UMovieScene* MovieScene, FTessaronRenderOptions& Options, FString& OutError)
{
	using namespace TessaronRenderOptionParsing;
	if (!Params.IsValid() || !MovieScene)
	{
		OutError = TEXT("Missing params");
		return false;
	}
	// The chain stops at the first failure, so OutError belongs to that step. Both frame fields
	// are read before ParseRange, which completes and compares them.
	if (!ParseFormat(Params, Options, OutError) || !ReadOptionalInt(Params, TEXT("start_frame"), Options.StartFrame, OutError)
		|| !ReadOptionalInt(Params, TEXT("end_frame"), Options.EndFrame, OutError) || !ParseRange(MovieScene, Options, OutError)
		|| !ReadOptionalInt(Params, TEXT("spatial_samples"), Options.SpatialSamples, OutError)
		|| !ReadOptionalInt(Params, TEXT("temporal_samples"), Options.TemporalSamples, OutError))
	{
		return false;
	}
	// ReadOptionalInt accepts any int32, including zero and negative numbers, so the lower limit
	// for samples is set here.
	if (Options.SpatialSamples.IsSet() && Options.SpatialSamples.GetValue() < 1)
	{
		OutError = TEXT("spatial_samples must be >= 1");
		return false;
	}
	if (Options.TemporalSamples.IsSet() && Options.TemporalSamples.GetValue() < 1)
	{
		OutError = TEXT("temporal_samples must be >= 1");
		return false;
	}
	// Without the field the struct's default stays; a value of another type is refused rather than
	// ignored.
	if (Params->HasField(TEXT("include_ui")) && !Params->TryGetBoolField(TEXT("include_ui"), Options.bIncludeUI))
	{
		OutError = TEXT("include_ui must be a boolean");
		return false;
	}
	if (Params->HasField(TEXT("file_name_format")))
	{
		if (!Params->TryGetStringField(TEXT("file_name_format"), Options.FileNameFormat) || Options.FileNameFormat.TrimStartAndEnd().IsEmpty())
		{
			OutError = TEXT("file_name_format must be a non-empty string");
			return false;
		}
		if (!IsContainedRelativeName(Options.FileNameFormat))
		{
			OutError = TEXT("file_name_format must stay inside output_directory: sub-folders are allowed, '..', absolute, drive and backslash-rooted paths are not");
			return false;
		}
		// Without a frame number every frame has the same name, and each one overwrites the one before.
		const TCHAR* const FrameTokens[] = {TEXT("{frame_number}"), TEXT("{frame_number_shot}"), TEXT("{frame_number_rel}"), TEXT("{frame_number_shot_rel}")};
		// One token is enough, anywhere in the name: "shots/{frame_number}" passes, "shots/final"
		// does not.
		if (!Algo::AnyOf(FrameTokens, [&Options](const TCHAR* FrameToken) { return Options.FileNameFormat.Contains(FrameToken); }))
		{
			OutError = TEXT("file_name_format must contain {frame_number} (or {frame_number_shot}, {frame_number_rel}, {frame_number_shot_rel}): without it every frame is written to the same file");
			return false;
		}
	}
	// The length check comes last because it needs the completed range and the parsed output rate
	// together.
	return ParseConsoleVariables(Params, Options, OutError) && ParseFrameRate(Params, Options, OutError) && ParseOverrides(Params, Options, OutError)
		&& ParseDepthOfField(Params, Options, OutError) && CheckRenderLength(MovieScene, Options, OutError);
}

// Expects options that ParseRenderOptions accepted. It repeats none of those checks and copies
// only what is set.
void FTessaronSequencerActions::ApplyRenderOptions(const FTessaronRenderOptions& Options, UMoviePipelinePrimaryConfig* Config, UMoviePipelineOutputSetting* OutputSetting)
{
	if (!Config)
	{
		return;
	}
	// OutputClass was chosen by ParseFormat. This adds the image writer, so any setting that must
	// come ahead of it has to be in the config before this call.
	Config->FindOrAddSettingByClass(Options.OutputClass);
	if (OutputSetting)
	{
		// ParseRange sets both ends or neither, so testing for the pair loses no half-given range.
		// The end frame is passed on unchanged as exclusive.
		if (Options.StartFrame.IsSet() && Options.EndFrame.IsSet())
		{
			OutputSetting->bUseCustomPlaybackRange = true;
			OutputSetting->CustomStartFrame = Options.StartFrame.GetValue();
			OutputSetting->CustomEndFrame = Options.EndFrame.GetValue();
		}
		if (!Options.FileNameFormat.IsEmpty())
		{
			OutputSetting->FileNameFormat = Options.FileNameFormat;
		}
		// Without a rate the flag is left alone, so the caller decides its starting value.
		if (Options.FrameRate.IsSet())
		{
			OutputSetting->bUseCustomFrameRate = true;
			OutputSetting->OutputFrameRate = Options.FrameRate.GetValue();
		}
	}
	// The anti-aliasing setting is added only when a sample count was given, and a count that was
	// not given keeps the setting's own value.
	if (Options.SpatialSamples.IsSet() || Options.TemporalSamples.IsSet())
	{
		if (UMoviePipelineAntiAliasingSetting* AntiAliasing = Cast<UMoviePipelineAntiAliasingSetting>(Config->FindOrAddSettingByClass(UMoviePipelineAntiAliasingSetting::StaticClass())))
		{
			if (Options.SpatialSamples.IsSet())
			{
				AntiAliasing->SpatialSampleCount = Options.SpatialSamples.GetValue();
			}
			if (Options.TemporalSamples.IsSet())
			{
				AntiAliasing->TemporalSampleCount = Options.TemporalSamples.GetValue();
			}
		}
	}
	if (Options.bIncludeUI)
	{
		Config->FindOrAddSettingByClass(UMoviePipelineWidgetRenderer::StaticClass());
	}
	if (Options.ShutterAngleOverride.IsSet() || Options.ExposureBiasOverride.IsSet())
	{
		if (UTessaronMoviePipelineRenderOverrides* Overrides = Cast<UTessaronMoviePipelineRenderOverrides>(Config->FindOrAddSettingByClass(UTessaronMoviePipelineRenderOverrides::StaticClass())))
		{
			// One setting carries both overrides, each with its own flag. The fallbacks 180 and 0
			// are only stored when the flag beside them is false.
			Overrides->bOverrideShutterAngle = Options.ShutterAngleOverride.IsSet();
			Overrides->ShutterAngle = Options.ShutterAngleOverride.Get(180.f);
			Overrides->bOverrideExposure = Options.ExposureBiasOverride.IsSet();
			Overrides->ExposureBias = Options.ExposureBiasOverride.Get(0.f);
		}
	}
	if (Options.ConsoleVariables.Num() > 0)
	{
		if (UMoviePipelineConsoleVariableSetting* Variables = Cast<UMoviePipelineConsoleVariableSetting>(Config->FindOrAddSettingByClass(UMoviePipelineConsoleVariableSetting::StaticClass())))
		{
			for (const TPair<FString, float>& Entry : Options.ConsoleVariables)
			{
				// Includes the depth of field entry that ParseDepthOfField may have added or set
				// to 0.
				Variables->AddOrUpdateConsoleVariable(Entry.Key, Entry.Value);
			}
		}
	}
}

// Reports the options as parsed, not as the client typed them, so completed frame ranges and
// converted rates show up. Fields for a range, rate or override that is unset are left out.
TSharedPtr<FJsonObject> FTessaronSequencerActions::RenderOptionsToJson(const FTessaronRenderOptions& Options)
{
	TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
	Json->SetStringField(TEXT("format"), Options.Format);
	if (Options.StartFrame.IsSet() && Options.EndFrame.IsSet())
	{
		Json->SetNumberField(TEXT("start_frame"), Options.StartFrame.GetValue());
		Json->SetNumberField(TEXT("end_frame"), Options.EndFrame.GetValue());
		// In 64 bits: the difference of two int32 can exceed int32.
		Json->SetNumberField(TEXT("frame_count"), double(int64(Options.EndFrame.GetValue()) - int64(Options.StartFrame.GetValue())));
	}
	// Sample counts are reported even when unset, then as 1.
	Json->SetNumberField(TEXT("spatial_samples"), Options.SpatialSamples.Get(1));
	Json->SetNumberField(TEXT("temporal_samples"), Options.TemporalSamples.Get(1));
	Json->SetBoolField(TEXT("include_ui"), Options.bIncludeUI);
	if (Options.FrameRate.IsSet())
	{
		const FFrameRate Rate = Options.FrameRate.GetValue();
		// The fraction is the exact rate and the decimal is for reading: 30000/1001 comes with
		// about 29.97003.
		Json->SetStringField(TEXT("frame_rate"), FString::Printf(TEXT("%d/%d"), Rate.Numerator, Rate.Denominator));
		Json->SetNumberField(TEXT("frame_rate_decimal"), double(Rate.Numerator) / double(Rate.Denominator));
	}
	if (Options.ShutterAngleOverride.IsSet())
	{
		// Derived from the angle, so motion_blur given as 0 is reported as false and given as 90
		// as true, next to the angle itself.
		Json->SetBoolField(TEXT("motion_blur"), Options.ShutterAngleOverride.GetValue() > 0.f);
		Json->SetNumberField(TEXT("shutter_angle"), double(Options.ShutterAngleOverride.GetValue()));
	}
	if (Options.ExposureBiasOverride.IsSet())
	{
		Json->SetStringField(TEXT("exposure_method"), TEXT("manual"));
		Json->SetNumberField(TEXT("exposure"), double(Options.ExposureBiasOverride.GetValue()));
	}
	Json->SetBoolField(TEXT("depth_of_field"), Options.bDepthOfField);
	if (Options.ConsoleVariables.Num() > 0)
	{
		TSharedPtr<FJsonObject> Variables = MakeShared<FJsonObject>();
		for (const TPair<FString, float>& Entry : Options.ConsoleVariables)
		{
			// Keyed by name, so if a name is in the list twice the later value is the one shown.
			Variables->SetNumberField(Entry.Key, double(Entry.Value));
		}
		Json->SetObjectField(TEXT("console_variables"), Variables);
	}
	return Json;
}
