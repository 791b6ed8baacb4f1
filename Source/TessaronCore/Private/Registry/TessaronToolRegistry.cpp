/*
 * Holds the actions that tools can call and runs them by namespace and name. Registration fills
 * two structures that must stay in step: Actions, which maps "namespace.action" to its record, and
 * NamespaceIndex, which lists those keys per namespace for the listing methods. ExecuteAction
 * first lets PrepareCall find the action, check that it is available, and repair and check the
 * parameters against the schema. It then runs the returned handler with the lock released. The
 * registry's state is read and changed under Lock, and the getters return copies.
 */
#include "TessaronToolRegistry.h"

#include "HAL/PlatformTime.h"
#include "Misc/ScopeLock.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "TessaronDiagnostics.h"
#include "TessaronLog.h"
#include "TessaronParamSchema.h"
#include "Registry/TessaronActionRunNotes.h"
#include "Registry/TessaronSchemaEntries.h"
#include "TessaronScopedGuards.h"
#include "TessaronSettings.h"

namespace
{
	// Older callers name the "asset_path" of some actions after the asset kind; the required check
	// accepts that name for exactly these actions.
	struct FLegacyAssetPathAlias
	{
		// Namespace and action names are matched without regard to case.
		const TCHAR* Namespace;
		const TCHAR* LegacyName;
		TArray<const TCHAR*> Actions;
	};

	// Built once, on first use. The entries point to string literals, which live as long as the
	// program, so a schema plan can store the pointers without copying the text.
	const TArray<FLegacyAssetPathAlias>& LegacyAssetPathAliases()
	{
		static const TArray<FLegacyAssetPathAlias> Table = {
			{ TEXT("niagara"), TEXT("system_path"), {
				TEXT("add_dynamic_input"), TEXT("add_emitter"), TEXT("add_event_handler"), TEXT("add_module"),
				TEXT("add_npc_parameter"), TEXT("add_renderer"), TEXT("add_simulation_stage"), TEXT("add_user_parameter"),
				TEXT("auto_layout"), TEXT("batch_execute"), TEXT("clear_emitter_modules"), TEXT("clone_module_overrides"),
				TEXT("configure_curve_keys"), TEXT("configure_data_interface"), TEXT("configure_ribbon"), TEXT("configure_subuv"),
				TEXT("create_emitter"), TEXT("duplicate_emitter"), TEXT("duplicate_module"), TEXT("duplicate_system"),
				TEXT("export_system_spec"), TEXT("find_niagara_references"), TEXT("find_similar_systems"), TEXT("get_all_parameters"),
				TEXT("get_available_parameters"), TEXT("get_compiled_gpu_hlsl"), TEXT("get_dynamic_input_tree"), TEXT("get_dynamic_input_value"),
				TEXT("get_effect_type"), TEXT("get_emitter_parent"), TEXT("get_emitter_property"), TEXT("get_emitter_summary"),
				TEXT("get_emitter_timing_summary"), TEXT("get_event_handlers"), TEXT("get_module_input_value"), TEXT("get_module_inputs"),
				TEXT("get_module_output_parameters"), TEXT("get_npc"), TEXT("get_ordered_modules"), TEXT("get_parameter_value"),
				TEXT("get_renderer_bindings"), TEXT("get_scalability_settings"), TEXT("get_simulation_stages"), TEXT("get_static_switch_value"),
				TEXT("get_system_diagnostics"), TEXT("get_system_property"), TEXT("get_system_summary"), TEXT("get_system_timing"),
				TEXT("get_user_parameters"), TEXT("import_system_spec"), TEXT("list_dynamic_inputs"), TEXT("list_emitter_properties"),
				TEXT("list_emitters"), TEXT("list_renderer_properties"), TEXT("list_renderers"), TEXT("list_system_data_interfaces"),
				TEXT("move_module"), TEXT("preview_system"), TEXT("remove_dynamic_input"), TEXT("remove_emitter"),
				TEXT("remove_event_handler"), TEXT("remove_module"), TEXT("remove_npc_parameter"), TEXT("remove_renderer"),
				TEXT("remove_simulation_stage"), TEXT("remove_user_parameter"), TEXT("rename_emitter"), TEXT("rename_user_parameter"),
				TEXT("reorder_emitters"), TEXT("request_compile"), TEXT("save_emitter_as_template"), TEXT("save_system"),
				TEXT("set_curve_value"), TEXT("set_dynamic_input_value"), TEXT("set_effect_type"), TEXT("set_effect_type_property"),
				TEXT("set_emitter_enabled"), TEXT("set_emitter_loop_profile"), TEXT("set_emitter_property"), TEXT("set_event_handler_property"),
				TEXT("set_fixed_bounds"), TEXT("set_fixed_tick_delta"), TEXT("set_module_enabled"), TEXT("set_module_input_binding"),
				TEXT("set_module_input_di"), TEXT("set_module_input_value"), TEXT("set_npc_default"), TEXT("set_parameter_default"),
				TEXT("set_particle_lifetime"), TEXT("set_renderer_binding"), TEXT("set_renderer_material"), TEXT("set_renderer_mesh"),
				TEXT("set_renderer_property"), TEXT("set_require_current_frame_data"), TEXT("set_scalability_settings"), TEXT("set_sim_stage_execute_behavior"),
				TEXT("set_sim_stage_iteration_count"), TEXT("set_simulation_stage_property"), TEXT("set_spawn_shape"), TEXT("set_static_switch_value"),
				TEXT("set_system_property"), TEXT("set_warmup_profile"), TEXT("trace_parameter_binding"), TEXT("validate_system"),
			} },
			{ TEXT("project"), TEXT("package_path"), {
				TEXT("find_references"), TEXT("get_asset_details"), TEXT("get_saved_asset_state"),
			} },
			{ TEXT("gas"), TEXT("effect_path"), {
				TEXT("add_execution"), TEXT("add_ge_component"), TEXT("add_modifier"), TEXT("delete_gameplay_effect"),
				TEXT("get_gameplay_effect"), TEXT("list_modifiers"), TEXT("remove_ge_component"), TEXT("remove_modifier"),
				TEXT("set_duration"), TEXT("set_effect_stacking"), TEXT("set_ge_component"), TEXT("set_modifier"),
				TEXT("set_period"), TEXT("validate_effect"),
			} },
		};
		return Table;
	}

	// Appends to OutAliases without clearing it. For "gas" and "set_period" it adds "effect_path".
	// The order of the table is the order in which PrepareCall tries the names.
	void CollectLegacyAssetPathAliases(const FString& Namespace, const FString& Action, TArray<const TCHAR*>& OutAliases)
	{
		for (const FLegacyAssetPathAlias& Row : LegacyAssetPathAliases())
		{
			if (!Tessaron::SchemaEntries::NameIs(Namespace, Row.Namespace))
			{
				continue;
			}
			for (const TCHAR* RowAction : Row.Actions)
			{
				if (Tessaron::SchemaEntries::NameIs(Action, RowAction))
				{
					OutAliases.Add(Row.LegacyName);
					// One match is enough for this row; going on could add the same name twice.
					break;
				}
			}
		}
	}

	bool ContainsIgnoringCase(const TArray<FString>& List, const FString& Value)
	{
		for (const FString& Item : List)
		{
			if (Item.Equals(Value, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// Clients often send array and object parameters as JSON text; turn such text into the real value.
	void ParseStringifiedJsonParams(const Tessaron::SchemaEntries::FEntries& Entries, FJsonObject& Params)
	{
		for (const Tessaron::SchemaEntries::FEntry& Entry : Entries)
		{
			const bool bArray = Entry.Stringified == Tessaron::SchemaEntries::EStringified::Array;
			FString Text;
			// Text.IsEmpty() leaves an empty string as it is, since there is nothing to parse.
			if (Entry.Stringified == Tessaron::SchemaEntries::EStringified::None || !Params.TryGetStringField(*Entry.Name, Text) || Text.IsEmpty())
			{
				continue;
			}
			TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
			if (bArray)
			{
				TArray<TSharedPtr<FJsonValue>> Parsed;
				// If parsing fails, or the text holds another kind of JSON than the schema's type,
				// the parameter keeps its original text. For an array parameter "[1,2]" becomes a
				// real array, while "abc" stays a string.
				if (FJsonSerializer::Deserialize(Reader, Parsed))
				{
					Params.SetArrayField(*Entry.Name, Parsed);
				}
			}
			else
			{
				TSharedPtr<FJsonObject> Parsed;
				if (FJsonSerializer::Deserialize(Reader, Parsed) && Parsed.IsValid())
				{
					Params.SetObjectField(*Entry.Name, Parsed);
				}
			}
		}
	}

	FString JoinNames(const TArray<FString>& Names)
	{
		return FString::Join(Names, TEXT(", "));
	}

	// How a parameter value appears in the "Invalid value" message: strings as they are, numbers and
	// booleans as the JSON module converts them, anything else as empty text.
	FString ValueText(const FJsonValue& Value)
	{
		FString Text;
		if (Value.Type == EJson::String || Value.Type == EJson::Number || Value.Type == EJson::Boolean)
		{
			Value.TryGetString(Text);
		}
		return Text;
	}

	// Strings are quoted so that the text "1" and the number 1 can be told apart in the list of
	// allowed values.
	FString AllowedText(const FJsonValue& Value)
	{
		if (Value.Type == EJson::String)
		{
			FString Text;
			Value.TryGetString(Text);
			return FString::Printf(TEXT("\"%s\""), *Text);
		}
		return ValueText(Value);
	}
}

FTessaronToolRegistry& FTessaronToolRegistry::Get()
{
	static FTessaronToolRegistry Registry;
	return Registry;
}

// "gas" and "set_period" give "gas.set_period". Registration, removal and lookup must all build
// their keys here, or they would miss each other's entries.
FString FTessaronToolRegistry::MakeKey(const FString& Namespace, const FString& Action)
{
	// Built in place: every call looks its action up by this key.
	FString Key;
	Key.Reserve(Namespace.Len() + 1 + Action.Len());
	Key += Namespace;
	Key += TEXT('.');
	Key += Action;
	return Key;
}

void FTessaronToolRegistry::RegisterAction(
	const FString& Namespace,
	const FString& Action,
	const FString& Description,
	const FTessaronActionHandler& Handler,
	const TSharedPtr<FJsonObject>& ParamSchema,
	const FString& Category)
{
	// An unset predicate tests as false in PrepareCall, which then skips the availability check,
	// so the action counts as available.
	RegisterAction(Namespace, Action, Description, Handler, ParamSchema, Category, TFunction<bool()>(), FString());
}

void FTessaronToolRegistry::RegisterAction(
	const FString& Namespace,
	const FString& Action,
	const FString& Description,
	const FTessaronActionHandler& Handler,
	const TSharedPtr<FJsonObject>& ParamSchema,
	const FString& Category,
	TFunction<bool()> IsAvailable,
	const FString& UnavailableMessage)
{
	FScopeLock ScopeLock(&Lock);
	const FString Key = MakeKey(Namespace, Action);
	// Registering again is allowed and replaces the whole record. The cached schema plan goes with
	// it and bRequiresPIE is back to false, so MarkActionRequiresPIE has to be called again.
	if (Actions.Contains(Key))
	{
		UE_LOG(LogTessaron, Warning, TEXT("Overwriting existing action: %s"), *Key);
	}

	FRegisteredAction Registration;
	Registration.Info.Namespace = Namespace;
	Registration.Info.Action = Action;
	Registration.Info.Description = Description;
	Registration.Info.Category = Category;
	Registration.Info.ParamSchema = ParamSchema;
	Registration.Info.bRequiresPIE = false;
	Registration.Handler = Handler;
	Registration.IsAvailable = MoveTemp(IsAvailable);
	Registration.UnavailableMessage = UnavailableMessage;
	Actions.Add(Key, MoveTemp(Registration));

	TArray<FString>& Keys = NamespaceIndex.FindOrAdd(Namespace);
	// An overwritten action is already in the index. A second entry would make GetActions list it
	// twice and GetExposedActionCount count it twice.
	if (!ContainsIgnoringCase(Keys, Key))
	{
		Keys.Add(Key);
	}

	UE_LOG(LogTessaron, Verbose, TEXT("Registered action: %s \u2014 %s"), *Key, *Description);
}

void FTessaronToolRegistry::UnregisterAction(const FString& Namespace, const FString& Action)
{
	FScopeLock ScopeLock(&Lock);
	const FString Key = MakeKey(Namespace, Action);
	if (!Actions.Contains(Key))
	{
		UE_LOG(LogTessaron, Verbose, TEXT("UnregisterAction: no registered action '%s' (already gone?)"), *Key);
		return;
	}
	Actions.Remove(Key);
	// The key must leave the index as well as Actions. The namespace's own entry stays, even with
	// no keys left; UnregisterNamespace is what removes it.
	if (TArray<FString>* Keys = NamespaceIndex.Find(Namespace))
	{
		Keys->RemoveAll([&Key](const FString& Existing) { return Existing.Equals(Key, ESearchCase::IgnoreCase); });
	}
	UE_LOG(LogTessaron, Log, TEXT("Unregistered action: %s"), *Key);
}

void FTessaronToolRegistry::UnregisterNamespace(const FString& Namespace)
{
	FScopeLock ScopeLock(&Lock);
	const TArray<FString>* Keys = NamespaceIndex.Find(Namespace);
	if (!Keys)
	{
		return;
	}
	for (const FString& Key : *Keys)
	{
		Actions.Remove(Key);
	}
	// Keys points into NamespaceIndex, so the count has to be read before the entry is removed.
	UE_LOG(LogTessaron, Log, TEXT("Unregistered namespace: %s (%d actions)"), *Namespace, Keys->Num());
	NamespaceIndex.Remove(Namespace);
}

// Registered actions in the namespace are not affected. PrepareCall returns Reason as the error
// when an action is not found, in place of the general "Unknown action" text.
void FTessaronToolRegistry::MarkNamespaceDisabled(const FString& Namespace, const FString& Reason)
{
	FScopeLock ScopeLock(&Lock);
	DisabledNamespaces.Add(Namespace, Reason);
	UE_LOG(LogTessaron, Log, TEXT("Namespace '%s' marked disabled: %s"), *Namespace, *Reason);
}

// Has to follow RegisterAction, because the flag is stored in the action's record; for an unknown
// action it logs a warning and changes nothing.
void FTessaronToolRegistry::MarkActionRequiresPIE(const FString& Namespace, const FString& Action)
{
	FScopeLock ScopeLock(&Lock);
	const FString Key = MakeKey(Namespace, Action);
	if (FRegisteredAction* Registration = Actions.Find(Key))
	{
		Registration->Info.bRequiresPIE = true;
		return;
	}
	UE_LOG(LogTessaron, Warning,
		TEXT("MarkActionRequiresPIE: no registered action '%s' \u2014 requires_pie flag not set (typo? registered after this call?)"), *Key);
}

// Replaces annotations set earlier for the namespace. The namespace need not have any actions yet.
void FTessaronToolRegistry::SetDispatcherAnnotations(const FString& Namespace, const FTessaronDispatcherAnnotations& Annotations)
{
	FScopeLock ScopeLock(&Lock);
	NamespaceAnnotations.Add(Namespace, Annotations);
}

FTessaronDispatcherAnnotations FTessaronToolRegistry::GetDispatcherAnnotations(const FString& Namespace) const
{
	FScopeLock ScopeLock(&Lock);
	if (const FTessaronDispatcherAnnotations* Found = NamespaceAnnotations.Find(Namespace))
	{
		return *Found;
	}
	// A namespace without annotations gets the default values, so callers can't tell it from one
	// that was set to the defaults.
	return FTessaronDispatcherAnnotations();
}

// Returns an empty list both for an unknown namespace and for one the settings hide. Without a
// settings object no namespace is hidden.
TArray<FTessaronActionInfo> FTessaronToolRegistry::GetActions(const FString& Namespace) const
{
	FScopeLock ScopeLock(&Lock);
	TArray<FTessaronActionInfo> Out;
	if (const UTessaronSettings* Settings = UTessaronSettings::Get())
	{
		if (!Settings->IsNamespaceExposed(Namespace))
		{
			return Out;
		}
	}
	if (const TArray<FString>* Keys = NamespaceIndex.Find(Namespace))
	{
		for (const FString& Key : *Keys)
		{
			if (const FRegisteredAction* Registration = Actions.Find(Key))
			{
				Out.Add(Registration->Info);
			}
		}
	}
	return Out;
}

// Unlike GetActions, this applies no exposure filter, and the order is that of the map, not
// sorted.
TArray<FTessaronActionInfo> FTessaronToolRegistry::GetAllActions() const
{
	FScopeLock ScopeLock(&Lock);
	TArray<FTessaronActionInfo> Out;
	Out.Reserve(Actions.Num());
	for (const auto& Pair : Actions)
	{
		Out.Add(Pair.Value.Info);
	}
	return Out;
}

TArray<FString> FTessaronToolRegistry::GetNamespaces() const
{
	FScopeLock ScopeLock(&Lock);
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	TArray<FString> Out;
	for (const auto& Pair : NamespaceIndex)
	{
		if (Settings && !Settings->IsNamespaceExposed(Pair.Key))
		{
			continue;
		}
		Out.Add(Pair.Key);
	}
	// Sorted so that the result does not depend on the order in which namespaces were registered.
	Out.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::IgnoreCase) < 0; });
	return Out;
}

bool FTessaronToolRegistry::HasAction(const FString& Namespace, const FString& Action) const
{
	FScopeLock ScopeLock(&Lock);
	return Actions.Contains(MakeKey(Namespace, Action));
}

// Counts hidden namespaces too; GetExposedActionCount leaves them out.
int32 FTessaronToolRegistry::GetActionCount() const
{
	FScopeLock ScopeLock(&Lock);
	return Actions.Num();
}

int32 FTessaronToolRegistry::GetExposedActionCount() const
{
	FScopeLock ScopeLock(&Lock);
	const UTessaronSettings* Settings = UTessaronSettings::Get();
	int32 Count = 0;
	for (const auto& Pair : NamespaceIndex)
	{
		if (Settings && !Settings->IsNamespaceExposed(Pair.Key))
		{
			continue;
		}
		for (const FString& Key : Pair.Value)
		{
			// Goes through the index, since that groups keys by namespace, but counts a key only
			// if its action exists.
			Count += Actions.Contains(Key) ? 1 : 0;
		}
	}
	return Count;
}

// Params must not be null, which ExecuteAction ensures. It is changed in place, and changes made
// before a check fails are not undone. On false, OutError is set and OutHandler is left alone. The
// codes are -32601 when the action can't be found, -32602 for bad parameters, and -32603 when the
// handler is unbound or the action is unavailable.
bool FTessaronToolRegistry::PrepareCall(
	const FString& Namespace,
	const FString& Action,
	const TSharedPtr<FJsonObject>& Params,
	FTessaronActionHandler& OutHandler,
	TArray<FString>& OutUnknownParams,
	FTessaronActionResult& OutError)
{
	FScopeLock ScopeLock(&Lock);

	const FString Key = MakeKey(Namespace, Action);
	// These two errors are lambdas because each is needed twice: at the first lookup and again
	// after the availability predicate has run.
	const auto UnknownAction = [&Namespace, &Action]()
	{
		return FTessaronActionResult::Error(FString::Printf(
			TEXT("Unknown action: %s.%s \u2014 call dravik_discover(\"%s\") to enumerate valid actions in this namespace."),
			*Namespace, *Action, *Namespace), -32601);
	};
	const auto HandlerNotBound = [&Key]()
	{
		return FTessaronActionResult::Error(FString::Printf(
			TEXT("Action handler not bound: %s \u2014 this is a Dravik bug; the action is registered but its handler delegate is null."),
			*Key), -32603);
	};

	FRegisteredAction* Registration = Actions.Find(Key);
	if (!Registration)
	{
		// The disabled reason is looked at after the lookup failed, so a registered action still
		// runs in a namespace marked disabled.
		if (const FString* Reason = DisabledNamespaces.Find(Namespace))
		{
			OutError = FTessaronActionResult::Error(*Reason, -32601);
			return false;
		}
		OutError = UnknownAction();
		return false;
	}

	if (!Registration->Handler.IsBound())
	{
		OutError = HandlerNotBound();
		return false;
	}

	if (Registration->IsAvailable)
	{
		// The predicate runs under the lock but may call back into the registry (the lock is
		// re-entrant) and even replace this registration, so call a copy and look the action up again.
		const TFunction<bool()> IsAvailable = Registration->IsAvailable;
		// Copied as well, because it is read after the predicate has run, when Registration may no
		// longer be valid.
		const FString UnavailableMessage = Registration->UnavailableMessage;
		if (!IsAvailable())
		{
			const FString Message = !UnavailableMessage.IsEmpty()
				? UnavailableMessage
				: FString::Printf(
					TEXT("Action '%s.%s' is disabled by the user. Enable it in Project Settings \u2192 Plugins \u2192 Dravik \u2192 Action Gates."),
					*Namespace, *Action);
			OutError = FTessaronActionResult::Error(Message, -32603);
			return false;
		}
		Registration = Actions.Find(Key);
		if (!Registration)
		{
			OutError = UnknownAction();
			return false;
		}
		if (!Registration->Handler.IsBound())
		{
			OutError = HandlerNotBound();
			return false;
		}
	}

	// Without a schema the parameters go to the handler unchecked, and OutUnknownParams is left as
	// it was.
	if (Registration->Info.ParamSchema.IsValid())
	{
		TSharedPtr<Tessaron::SchemaEntries::FPlan>& Plan = Registration->SchemaPlan;
		// The first call builds the plan and later calls reuse it until the schema changes. Plan
		// refers to the pointer in the registration, so the new plan is kept. The plan reads the
		// schema but knows nothing of namespaces, hence the legacy names are filled in separately.
		if (!Plan.IsValid() || !Plan->IsCurrent())
		{
			Plan = MakeShared<Tessaron::SchemaEntries::FPlan>(Registration->Info.ParamSchema);
			CollectLegacyAssetPathAliases(Registration->Info.Namespace, Registration->Info.Action, Plan->LegacyAssetPathAliases);
		}
		const Tessaron::SchemaEntries::FEntries& Entries = Plan->Entries;

		FString AliasError;
		// Comes first because the steps below look parameters up by their schema names; a value
		// still under an alias would be reported as missing.
		if (!Tessaron::SchemaEntries::ApplyAliases(Entries, *Params, AliasError))
		{
			OutError = FTessaronActionResult::Error(AliasError, -32602);
			return false;
		}

		// Has to precede the enum check, which compares real JSON values and not their text.
		ParseStringifiedJsonParams(Entries, *Params);

		const TArray<const TCHAR*>& LegacyAliases = Plan->LegacyAssetPathAliases;

		// Gathered over all entries, so one error names every missing parameter.
		TArray<FString> Missing;
		for (const Tessaron::SchemaEntries::FEntry& Entry : Entries)
		{
			if (!Entry.IsRequired())
			{
				continue;
			}

			const FString& Name = *Entry.Name;
			const bool bIsAssetPath = Entry.bIsAssetPath;
			const TSharedPtr<FJsonValue>* Value = Params->Values.Find(Name);
			// This tests the pointer and not the JSON type, so an explicit null counts as present.
			bool bPresent = Value && Value->IsValid();
			if (bPresent && bIsAssetPath)
			{
				// An empty asset path is no asset path.
				FString Text;
				if ((*Value)->TryGetString(Text) && Text.IsEmpty())
				{
					bPresent = false;
				}
			}
			if (bPresent)
			{
				continue;
			}

			if (bIsAssetPath && LegacyAliases.Num() > 0)
			{
				bool bFilled = false;
				for (const TCHAR* Legacy : LegacyAliases)
				{
					FString Text;
					// The first legacy name with non-empty text wins. For gas.set_period,
					// effect_path "/Game/Fx" is copied to asset_path, where the handler can find
					// it; the legacy key stays in Params.
					if (Params->TryGetStringField(Legacy, Text) && !Text.IsEmpty())
					{
						Params->SetStringField(TEXT("asset_path"), Text);
						bFilled = true;
						break;
					}
				}
				if (!bFilled)
				{
					TArray<FString> LegacyNames;
					for (const TCHAR* Legacy : LegacyAliases)
					{
						LegacyNames.Add(Legacy);
					}
					// Names the accepted alternatives too, for example "asset_path (or alias:
					// system_path)".
					Missing.Add(FString::Printf(TEXT("asset_path (or alias: %s)"), *JoinNames(LegacyNames)));
				}
				// Skips the general case below, which would report a filled path as missing or
				// list a missing one twice.
				continue;
			}

			// A wbp_path requirement is met when asset_path was sent. Nothing is copied here, so
			// the handler finds the value under asset_path.
			if (Entry.bIsWbpPath && Params->HasField(TEXT("asset_path")))
			{
				continue;
			}
			Missing.Add(Name);
		}
		if (Missing.Num() > 0)
		{
			// Listed after renaming and filling, so the keys can differ from those the caller
			// sent.
			TArray<FString> Provided;
			for (const auto& Member : Params->Values)
			{
				Provided.Add(Member.Key);
			}
			OutError = FTessaronActionResult::Error(FString::Printf(
				TEXT("Missing required param(s): [%s]. Provided keys: [%s] \u2014 inspect the action's parameter schema via dravik_discover(\"<namespace>\") and supply all required fields."),
				*JoinNames(Missing), *JoinNames(Provided)), -32602);
			return false;
		}

		for (const Tessaron::SchemaEntries::FEntry& Entry : Entries)
		{
			// An empty enum list sets no limit; otherwise no value could pass.
			if (!Entry.Enum || Entry.Enum->Num() == 0)
			{
				continue;
			}
			const TSharedPtr<FJsonValue> Value = Params->TryGetField(*Entry.Name);
			// An absent or null value is not checked against the enum. Whether the parameter may
			// be absent was settled by the required check above.
			if (!Value.IsValid() || Value->Type == EJson::Null)
			{
				continue;
			}
			bool bMatched = false;
			for (const TSharedPtr<FJsonValue>& Candidate : *Entry.Enum)
			{
				// The JSON types must agree too: the string "1" does not match an allowed number
				// 1.
				if (Candidate.IsValid() && FJsonValue::CompareEqual(*Candidate, *Value))
				{
					bMatched = true;
					break;
				}
			}
			if (!bMatched)
			{
				TArray<FString> AllowedTexts;
				for (const TSharedPtr<FJsonValue>& Candidate : *Entry.Enum)
				{
					if (Candidate.IsValid())
					{
						AllowedTexts.Add(AllowedText(*Candidate));
					}
				}
				OutError = FTessaronActionResult::Error(FString::Printf(
					TEXT("Invalid value '%s' for param '%s' of '%s:%s' \u2014 must be one of [%s]."),
					*ValueText(*Value), **Entry.Name, *Namespace, *Action, *JoinNames(AllowedTexts)), -32602);
				return false;
			}
		}

		TArray<FString> Unknown = Tessaron::SchemaEntries::FindUnknownKeys(Plan->KnownNames, *Params);
		// These two keys may come with a call to any action, so they are neither logged, nor
		// reported as warnings, nor rejected in strict mode.
		Unknown.RemoveAll([](const FString& Name)
		{
			return Tessaron::SchemaEntries::NameIs(Name, TEXT("_tessaron_session_id"))
				|| Tessaron::SchemaEntries::NameIs(Name, TEXT("_mcp_nonce"));
		});
		for (const FString& Name : Unknown)
		{
			UE_LOG(LogTessaron, Warning, TEXT("Unknown param '%s' for action '%s:%s' (typo? not in schema)"), *Name, *Namespace, *Action);
		}
		// Strict mode turns unknown names into an error. Otherwise they are handed to
		// ExecuteAction, which reports them in the response.
		if (Unknown.Num() > 0 && FTessaronParamSchema::IsStrictParamsEnabled())
		{
			OutError = FTessaronActionResult::Error(FString::Printf(
				TEXT("STRICT_PARAMS=1: rejected action '%s:%s' due to unknown params: [%s] \u2014 unset STRICT_PARAMS or remove the unknown params from the call."),
				*Namespace, *Action, *JoinNames(Unknown)), -32602);
			return false;
		}
		OutUnknownParams = MoveTemp(Unknown);
	}

	// A copy, because the lock is released on return and the action could then be replaced or
	// unregistered before the handler runs.
	OutHandler = Registration->Handler;
	return true;
}

FTessaronActionResult FTessaronToolRegistry::ExecuteAction(const FString& Namespace, const FString& Action, const TSharedPtr<FJsonObject>& Params)
{
	// The caller's own object: alias renames and parsed values stay visible to it afterwards.
	const TSharedPtr<FJsonObject> WorkingParams = Params.IsValid() ? Params : MakeShared<FJsonObject>();

	FTessaronActionHandler Handler;
	TArray<FString> UnknownParams;
	FTessaronActionResult Error;
	// A rejected call returns here, before the run is noted and before the guards below are set
	// up.
	if (!PrepareCall(Namespace, Action, WorkingParams, Handler, UnknownParams, Error))
	{
		return Error;
	}

	TessaronActionRunNotes::NoteRun(Namespace, Action);
	const double StartSeconds = FPlatformTime::Seconds();
	// The three guards need names: a temporary would end with its own statement, while these last
	// until the function returns and so cover the handler and the diagnostics hook.
	Tessaron::Diagnostics::FScopedUnattendedScript UnattendedScript;
	Tessaron::Diagnostics::FScopedNoMessageLogPopup NoMessageLogPopup;
	Tessaron::Diagnostics::FScopedMCPNoReimportPrompt NoReimportPrompt;

	// Runs without the registry's lock, so a slow handler doesn't block other threads that use the
	// registry.
	FTessaronActionResult Result = Handler.Execute(WorkingParams);

	// A failed result is returned as it is, without diagnostics or warnings about unknown
	// parameters.
	if (Result.bSuccess && Result.Result.IsValid())
	{
		// Executing an unbound delegate asserts, so the hook has to be checked first.
		if (Tessaron::Diagnostics::GAttachDispatchDiagnostics.IsBound())
		{
			Tessaron::Diagnostics::GAttachDispatchDiagnostics.Execute(Namespace, Action, StartSeconds, Result.Result);
		}
		if (UnknownParams.Num() > 0)
		{
			TArray<TSharedPtr<FJsonValue>> Warnings;
			const TArray<TSharedPtr<FJsonValue>>* Existing = nullptr;
			if (Result.Result->TryGetArrayField(TEXT("warnings"), Existing) && Existing)
			{
				// SetArrayField below replaces the whole field. Copying first keeps warnings put
				// there by the handler or the diagnostics hook, and the new ones follow them.
				Warnings = *Existing;
			}
			for (const FString& Name : UnknownParams)
			{
				Warnings.Add(MakeShared<FJsonValueString>(FString::Printf(TEXT("Unknown param '%s' for action '%s:%s'"), *Name, *Namespace, *Action)));
			}
			Result.Result->SetArrayField(TEXT("warnings"), Warnings);
		}
	}
	return Result;
}
