#pragma once

#include "CoreMinimal.h"
#include "Delegates/IDelegateInstance.h"
#include "Modules/ModuleInterface.h"

// Registers the "level_sequence" namespace and, after engine start, hands the level-sequence indexer to
// the index module; each behind its own switch.
class TESSARONLEVELSEQUENCE_API FTessaronLevelSequenceModule : public IModuleInterface
{
public:
	void StartupModule() override;
	void ShutdownModule() override;

	void RegisterIndexerWithIndex();

private:
	FDelegateHandle PostEngineInitHandle;
};
