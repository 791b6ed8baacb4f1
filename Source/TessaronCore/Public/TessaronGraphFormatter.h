#pragma once

#include "CoreMinimal.h"
#include "Features/IModularFeature.h"

class UEdGraph;

// A graph layout engine that code outside the plug-in registers with IModularFeatures under
// GetModularFeatureName() ("TessaronGraphFormatter"). The first registered implementation is used.
class ITessaronGraphFormatter : public IModularFeature
{
public:
	// Whether it can lay out this kind of graph.
	virtual bool CanFormat(UEdGraph* Graph) = 0;
	// Lays the graph out; OutValue is the implementation's own figure, passed through to the caller.
	virtual bool Format(UEdGraph* Graph, int32& OutValue, FString& OutError) = 0;

	TESSARONCORE_API static FName GetModularFeatureName();
};
