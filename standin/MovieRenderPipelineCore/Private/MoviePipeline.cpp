// The stand-in's render of one job: a test picture per output frame, written by the job's output setting.
#include "MoviePipeline.h"

#include "Engine/World.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "MovieScene.h"
#include "MovieSceneSequence.h"
#include "MoviePipelineOutputBase.h"
#include "MoviePipelineOutputSetting.h"
#include "MoviePipelineQueue.h"
#include "StandIn/Reflection.h"

#include <cmath>
#include "UObject/UObjectGlobals.h"

STANDIN_BEGIN_CLASS(UMoviePipeline, UObject, "/Script/MovieRenderPipelineCore")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

#define LOCTEXT_NAMESPACE "MoviePipeline"

namespace MoviePipelineRender
{
	int32 ClampToInt32(double Value)
	{
		if (!(Value == Value))
		{
			return 0;
		}
		return static_cast<int32>(FMath::Clamp(Value, double(MIN_int32), double(MAX_int32)));
	}

	// In 64 bits: the lowest int32 frame has no int32 magnitude, and frames past the range end run beyond int32.
	FString ZeroPad(int64 Number, int32 Digits)
	{
		FString Text = FString::Printf(TEXT("%lld"), static_cast<long long>(Number < 0 ? -Number : Number));
		while (Text.Len() < Digits)
		{
			Text = TEXT("0") + Text;
		}
		return Number < 0 ? TEXT("-") + Text : Text;
	}
}

TArray<UMoviePipelineSetting*> UMoviePipeline::AllSettings() const
{
	return Job && Job->GetConfiguration() ? Job->GetConfiguration()->GetUserSettings() : TArray<UMoviePipelineSetting*>();
}

bool UMoviePipeline::StandInInitialize(UMoviePipelineExecutorJob* InJob, UWorld* InWorld, FText& OutError)
{
	Job = InJob;
	World = InWorld;
	const UMoviePipelineOutputSetting* Output = Job ? Job->GetConfiguration()->FindSetting<UMoviePipelineOutputSetting>() : nullptr;
	const UMovieSceneSequence* Sequence = Job ? Cast<UMovieSceneSequence>(Job->Sequence.TryLoad()) : nullptr;
	const UMovieScene* Scene = Sequence ? Sequence->GetMovieScene() : nullptr;
	if (!Output || !Scene)
	{
		OutError = LOCTEXT("InvalidJob", "The job has no output setting or no sequence to render.");
		return false;
	}
	SequenceName = Sequence->GetName();

	const FFrameRate DisplayRate = Scene->GetDisplayRate();
	const FFrameRate Tick = Scene->GetTickResolution();
	double StartFrame = 0;
	double EndFrame = 0;
	if (Output->bUseCustomPlaybackRange)
	{
		StartFrame = Output->CustomStartFrame;
		EndFrame = Output->CustomEndFrame;
	}
	else
	{
		const TRange<FFrameNumber> Range = Scene->GetPlaybackRange();
		const double Scale = DisplayRate.AsDecimal() / Tick.AsDecimal();
		StartFrame = Range.HasLowerBound() ? std::floor(double(Range.GetLowerBoundValue().Value) * Scale) : 0;
		EndFrame = Range.HasUpperBound() ? std::ceil(double(Range.GetUpperBoundValue().Value) * Scale) : StartFrame;
	}
	// Output frames at the output rate over the same span of time.
	const FFrameRate OutputRate = Output->bUseCustomFrameRate ? Output->OutputFrameRate : DisplayRate;
	const double RateScale = OutputRate.AsDecimal() / DisplayRate.AsDecimal();
	FirstFrame = MoviePipelineRender::ClampToInt32(std::floor(StartFrame * RateScale));
	TotalOutputFrames = FMath::Max(0, MoviePipelineRender::ClampToInt32(std::ceil((EndFrame - StartFrame) * RateScale)));
	CurrentOutputFrame = 0;

	const FString Directory = Output->OutputDirectory.Path;
	if (!IFileManager::Get().MakeDirectory(*Directory, true))
	{
		OutError = FText::Format(LOCTEXT("OutputDirFailed", "Failed to create output directory '{0}'."), FText::FromString(Directory));
		return false;
	}
	for (UMoviePipelineSetting* Setting : AllSettings())
	{
		Setting->SetupForPipeline(this);
	}
	bSetUp = true;
	return true;
}

bool UMoviePipeline::StandInRenderNextFrame(FText& OutError)
{
	if (StandInIsFinished())
	{
		return true;
	}
	const UMoviePipelineOutputSetting* Output = Job->GetConfiguration()->FindSetting<UMoviePipelineOutputSetting>();
	const int32 Width = FMath::Max(1, Output->OutputResolution.X);
	const int32 Height = FMath::Max(1, Output->OutputResolution.Y);
	// A gradient that changes with the frame, so frames differ.
	TArray<uint8> Rgba;
	Rgba.SetNumUninitialized(int64(Width) * Height * 4);
	for (int32 Y = 0; Y < Height; ++Y)
	{
		for (int32 X = 0; X < Width; ++X)
		{
			uint8* Pixel = Rgba.GetData() + (int64(Y) * Width + X) * 4;
			Pixel[0] = uint8(X * 255 / FMath::Max(1, Width - 1));
			Pixel[1] = uint8(Y * 255 / FMath::Max(1, Height - 1));
			Pixel[2] = uint8((CurrentOutputFrame * 16) & 0xFF);
			Pixel[3] = 255;
		}
	}

	// Every output setting receives the frame in the configuration's order; one may take its pictures away.
	FMoviePipelineMergerOutputFrame Frame;
	Frame.FrameOutputState.OutputFrameNumber = CurrentOutputFrame;
	Frame.Width = Width;
	Frame.Height = Height;
	Frame.ImageOutputData.Add(FMoviePipelinePassIdentifier(TEXT("FinalImage")), MoveTemp(Rgba));
	FString Name;
	FMoviePipelineFormatArgs Args;
	ResolveFilenameFormatArguments(Output->FileNameFormat, TMap<FString, FString>(), Name, Args, &Frame.FrameOutputState);
	for (UMoviePipelineSetting* Setting : AllSettings())
	{
		UMoviePipelineOutputBase* Writer = Cast<UMoviePipelineOutputBase>(Setting);
		if (!Writer)
		{
			continue;
		}
		Writer->OnReceiveImageData(&Frame);
		if (Writer->GetStandInExtension().IsEmpty())
		{
			continue;
		}
		for (const TPair<FMoviePipelinePassIdentifier, TArray<uint8>>& Pass : Frame.ImageOutputData)
		{
			const FString Filename = FPaths::Combine(Output->OutputDirectory.Path, Name + TEXT(".") + Writer->GetStandInExtension());
			IFileManager::Get().MakeDirectory(*FPaths::GetPath(Filename), true);
			if (!Writer->WriteStandInFrame(Filename, Width, Height, Pass.Value))
			{
				OutError = FText::Format(LOCTEXT("WriteFailed", "Failed to write image to '{0}'."), FText::FromString(Filename));
				return false;
			}
			WrittenFiles.Add(Filename);
		}
	}
	++CurrentOutputFrame;
	return true;
}

void UMoviePipeline::ResolveFilenameFormatArguments(const FString& InFormatString, const TMap<FString, FString>& InFormatOverrides, FString& OutFinalPath,
	FMoviePipelineFormatArgs& OutFinalFormatArgs, const FMoviePipelineFrameOutputState* InOutputState, const int32 InFrameNumberOffset) const
{
	TMap<FString, FString>& Arguments = OutFinalFormatArgs.FilenameArguments;
	Arguments.Add(TEXT("sequence_name"), SequenceName);
	Arguments.Add(TEXT("job_name"), Job ? Job->JobName : FString());
	Arguments.Add(TEXT("level_name"), World ? World->GetMapName() : FString());
	const UMoviePipelineOutputSetting* Output = Job ? Job->GetConfiguration()->FindSetting<UMoviePipelineOutputSetting>() : nullptr;
	if (InOutputState && Output)
	{
		const int64 FrameNumber = int64(FirstFrame) + InOutputState->OutputFrameNumber + Output->FrameNumberOffset + InFrameNumberOffset;
		Arguments.Add(TEXT("frame_number"), MoviePipelineRender::ZeroPad(FrameNumber, Output->ZeroPadFrameNumbers));
	}
	for (const TPair<FString, FString>& Override : InFormatOverrides)
	{
		Arguments.Add(Override.Key, Override.Value);
	}
	OutFinalPath = InFormatString;
	for (const TPair<FString, FString>& Argument : Arguments)
	{
		OutFinalPath.ReplaceInline(*(TEXT("{") + Argument.Key + TEXT("}")), *Argument.Value);
	}
}

void UMoviePipeline::StandInShutdown()
{
	if (!bSetUp)
	{
		return;
	}
	bSetUp = false;
	for (UMoviePipelineSetting* Setting : AllSettings())
	{
		Setting->TeardownForPipeline(this);
	}
}

#undef LOCTEXT_NAMESPACE

void UMoviePipeline::AddReferencedObjects(UObject* InThis, FReferenceCollector& Collector)
{
	UMoviePipeline* This = static_cast<UMoviePipeline*>(InThis);
	Collector.AddReferencedObject(This->Job, This);
	Collector.AddReferencedObject(This->World, This);
	UObject::AddReferencedObjects(InThis, Collector);
}
