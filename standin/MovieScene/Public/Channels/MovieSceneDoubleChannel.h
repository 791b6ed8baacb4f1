// Stand-in for the engine's Channels/MovieSceneDoubleChannel.h: a curve of double keys on frame numbers.
#pragma once

#include "CoreMinimal.h"
#include "Curves/RichCurve.h"
#include "Misc/FrameNumber.h"

#ifndef MOVIESCENE_API
#define MOVIESCENE_API
#endif

struct FMovieSceneTangentData
{
	float ArriveTangent = 0.f;
	float LeaveTangent = 0.f;
	float ArriveTangentWeight = 0.f;
	float LeaveTangentWeight = 0.f;
	ERichCurveTangentWeightMode TangentWeightMode = RCTWM_WeightedNone;
};

struct FMovieSceneDoubleValue
{
	double Value = 0.0;
	FMovieSceneTangentData Tangent;
	ERichCurveInterpMode InterpMode = RCIM_Cubic;
	ERichCurveTangentMode TangentMode = RCTM_Auto;
};

// The base of every channel type.
struct FMovieSceneChannel
{
	virtual ~FMovieSceneChannel() = default;
	virtual int32 GetNumKeys() const { return 0; }
};

struct MOVIESCENE_API FMovieSceneDoubleChannel : public FMovieSceneChannel
{
	// The keys in time order; a key at a time that already has keys goes after them.
	struct FData
	{
		const TArray<FFrameNumber>& GetTimes() const { return Times; }
		const TArray<FMovieSceneDoubleValue>& GetValues() const { return Values; }
		TArray<FFrameNumber> Times;
		TArray<FMovieSceneDoubleValue> Values;
	};

	// Adds a cubic key; the index of the new key.
	int32 AddCubicKey(FFrameNumber InTime, double InValue, ERichCurveTangentMode TangentMode = RCTM_Auto,
		const FMovieSceneTangentData& Tangent = FMovieSceneTangentData());
	int32 AddLinearKey(FFrameNumber InTime, double InValue);

	const FData& GetData() const { return Data; }
	int32 GetNumKeys() const override { return Data.Times.Num(); }
	void Reset() { Data = FData(); }

private:
	FData Data;
};
