#include "NiagaraSystem.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_CLASS(UNiagaraSystem, UObject, "/Script/Niagara")
	STANDIN_PROPERTY(EmitterNames, CPF_None);
	STANDIN_PROPERTY(RendererEmitters, CPF_None);
	STANDIN_PROPERTY(RendererMaterials, CPF_None);
STANDIN_END_CLASS()

void UNiagaraSystem::AddStandInEmitter(const FString& Name, int32 RendererCount)
{
	EmitterNames.Add(Name);
	for (int32 Index = 0; Index < RendererCount; ++Index)
	{
		RendererEmitters.Add(Name);
		RendererMaterials.Add(FString());
	}
}

bool UNiagaraSystem::HasStandInEmitter(const FString& Name) const
{
	return EmitterNames.Contains(Name);
}

int32 UNiagaraSystem::GetStandInRendererCount(const FString& Emitter) const
{
	if (!HasStandInEmitter(Emitter))
	{
		return -1;
	}
	int32 Count = 0;
	for (const FString& Owner : RendererEmitters)
	{
		Count += Owner == Emitter ? 1 : 0;
	}
	return Count;
}

int32 UNiagaraSystem::FindRendererSlot(const FString& Emitter, int32 RendererIndex) const
{
	int32 Seen = 0;
	for (int32 Slot = 0; Slot < RendererEmitters.Num(); ++Slot)
	{
		if (RendererEmitters[Slot] == Emitter && Seen++ == RendererIndex)
		{
			return Slot;
		}
	}
	return INDEX_NONE;
}

FString UNiagaraSystem::GetStandInRendererMaterial(const FString& Emitter, int32 RendererIndex) const
{
	const int32 Slot = FindRendererSlot(Emitter, RendererIndex);
	return Slot == INDEX_NONE || !RendererMaterials.IsValidIndex(Slot) ? FString() : RendererMaterials[Slot];
}

bool UNiagaraSystem::SetStandInRendererMaterial(const FString& Emitter, int32 RendererIndex, const FString& MaterialPath)
{
	const int32 Slot = FindRendererSlot(Emitter, RendererIndex);
	if (Slot == INDEX_NONE)
	{
		return false;
	}
	RendererMaterials.SetNum(FMath::Max(RendererMaterials.Num(), RendererEmitters.Num()));
	RendererMaterials[Slot] = MaterialPath;
	Modify();
	return true;
}
