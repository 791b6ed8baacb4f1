// Stand-in for the Niagara plug-in's NiagaraSystem.h: UNiagaraSystem, a particle system asset. The stand-in
// keeps its emitters by name, how many renderers each has, and the material each renderer uses.
#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#ifndef NIAGARA_API
#define NIAGARA_API
#endif

UCLASS(BlueprintType)
class NIAGARA_API UNiagaraSystem : public UObject
{
	GENERATED_BODY()

public:
	UNiagaraSystem() = default;

	// Stand-in only: the model of emitters and renderers.
	void AddStandInEmitter(const FString& Name, int32 RendererCount);
	bool HasStandInEmitter(const FString& Name) const;
	// -1 when the emitter does not exist.
	int32 GetStandInRendererCount(const FString& Emitter) const;
	// Empty when the renderer has none or does not exist.
	FString GetStandInRendererMaterial(const FString& Emitter, int32 RendererIndex) const;
	bool SetStandInRendererMaterial(const FString& Emitter, int32 RendererIndex, const FString& MaterialPath);

	UPROPERTY()
	TArray<FString> EmitterNames;
	// One entry per renderer: the emitter it belongs to, in renderer order.
	UPROPERTY()
	TArray<FString> RendererEmitters;
	// One entry per renderer: its material's object path, or empty.
	UPROPERTY()
	TArray<FString> RendererMaterials;

private:
	int32 FindRendererSlot(const FString& Emitter, int32 RendererIndex) const;
};
