#pragma once

#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "TessaronActionTypes.h"

namespace Tessaron::SchemaEntries
{
	class FPlan;
}

// The one process-wide registry of actions, keyed "namespace.action" without regard to case.
// Every member may be called from any thread; ExecuteAction releases the lock before the handler
// runs, so handlers may register, query and execute actions themselves.
class TESSARONCORE_API FTessaronToolRegistry
{
public:
	static constexpr int32 kNamespaceDescriptionMaxChars = 500;

	static FTessaronToolRegistry& Get();

	void RegisterAction(
		const FString& Namespace,
		const FString& Action,
		const FString& Description,
		const FTessaronActionHandler& Handler,
		const TSharedPtr<FJsonObject>& ParamSchema,
		const FString& Category);

	void RegisterAction(
		const FString& Namespace,
		const FString& Action,
		const FString& Description,
		const FTessaronActionHandler& Handler,
		const TSharedPtr<FJsonObject>& ParamSchema,
		const FString& Category,
		TFunction<bool()> IsAvailable,
		const FString& UnavailableMessage);

	void UnregisterAction(const FString& Namespace, const FString& Action);
	void UnregisterNamespace(const FString& Namespace);
	void MarkNamespaceDisabled(const FString& Namespace, const FString& Reason);
	void MarkActionRequiresPIE(const FString& Namespace, const FString& Action);

	void SetDispatcherAnnotations(const FString& Namespace, const FTessaronDispatcherAnnotations& Annotations);
	FTessaronDispatcherAnnotations GetDispatcherAnnotations(const FString& Namespace) const;

	TArray<FTessaronActionInfo> GetActions(const FString& Namespace) const;
	TArray<FTessaronActionInfo> GetAllActions() const;
	TArray<FString> GetNamespaces() const;
	bool HasAction(const FString& Namespace, const FString& Action) const;
	int32 GetActionCount() const;
	// The actions the tool list offers: those of the namespaces the preset exposes. Every count an agent
	// reads (the instructions, status, discover, the guide) is this one, so they agree with each other.
	int32 GetExposedActionCount() const;

	// The curated description of a namespace's tool, at most kNamespaceDescriptionMaxChars characters;
	// empty when the namespace has none.
	FString GetNamespaceDescription(const FString& Namespace) const;

	// Checks the parameters against the action's schema, then runs its handler inside the editor guards.
	FTessaronActionResult ExecuteAction(const FString& Namespace, const FString& Action, const TSharedPtr<FJsonObject>& Params);

private:
	struct FRegisteredAction
	{
		FTessaronActionInfo Info;
		FTessaronActionHandler Handler;
		TFunction<bool()> IsAvailable;
		FString UnavailableMessage;
		// The parameter schema as the checks read it, kept while the schema is unchanged.
		TSharedPtr<Tessaron::SchemaEntries::FPlan> SchemaPlan;
	};

	FTessaronToolRegistry() = default;
	FTessaronToolRegistry(const FTessaronToolRegistry&) = delete;
	FTessaronToolRegistry& operator=(const FTessaronToolRegistry&) = delete;

	static FString MakeKey(const FString& Namespace, const FString& Action);

	// Everything ExecuteAction does under the lock: look-up, availability and the parameter checks.
	// Returns false with OutError set when the call must not reach the handler.
	bool PrepareCall(
		const FString& Namespace,
		const FString& Action,
		const TSharedPtr<FJsonObject>& WorkingParams,
		FTessaronActionHandler& OutHandler,
		TArray<FString>& OutUnknownParams,
		FTessaronActionResult& OutError);

	TMap<FString, FRegisteredAction> Actions;
	TMap<FString, TArray<FString>> NamespaceIndex;
	TMap<FString, FString> DisabledNamespaces;
	TMap<FString, FTessaronDispatcherAnnotations> NamespaceAnnotations;
	mutable FCriticalSection Lock;
};
