// Stand-in for the engine's MoviePipelineConsoleVariableSetting.h: console variables set for the length of a
// render and put back afterwards.
#pragma once

#include "CoreMinimal.h"
#include "MoviePipelineSetting.h"

UCLASS()
class MOVIERENDERPIPELINECORE_API UMoviePipelineConsoleVariableSetting : public UMoviePipelineSetting
{
	GENERATED_BODY()

public:
	UMoviePipelineConsoleVariableSetting() = default;

	// Adds the variable, or changes the value of the one of that name (letter case ignored); true when added.
	bool AddOrUpdateConsoleVariable(const FString& Name, const float Value);
	// Name and value, in the order added.
	TArray<TPair<FString, float>> GetConsoleVariables() const { return Variables; }

protected:
	void SetupForPipelineImpl(UMoviePipeline* InPipeline) override;
	void TeardownForPipelineImpl(UMoviePipeline* InPipeline) override;

private:
	TArray<TPair<FString, float>> Variables;
	// Values before set-up, put back at tear-down.
	TArray<TPair<FString, FString>> Previous;
};
