/*
 * Collects debugging facts about an action as JSON that can be attached to a response.
 * ReadDebugLevel turns the request's "debug" field into a level, and a builder made with that
 * level records what it is told or ignores it when the level is Off. The recording methods return
 * the builder so that calls can be chained, and they write into one shared Root object. Build or
 * AttachTo comes last and hands out that object.
 */
#include "TessaronDebugInfo.h"

#include "Engine/World.h"
#include "UObject/Package.h"

namespace Tessaron::Diagnostics
{
	namespace
	{
		const TCHAR* WorldTypeName(EWorldType::Type WorldType)
		{
			switch (WorldType)
			{
			case EWorldType::None: return TEXT("None");
			case EWorldType::Game: return TEXT("Game");
			case EWorldType::Editor: return TEXT("Editor");
			case EWorldType::PIE: return TEXT("PIE");
			case EWorldType::EditorPreview: return TEXT("EditorPreview");
			case EWorldType::GamePreview: return TEXT("GamePreview");
			case EWorldType::GameRPC: return TEXT("GameRPC");
			case EWorldType::Inactive: return TEXT("Inactive");
			default: return TEXT("Unknown");
			}
		}
	}

	// A missing field or null Params means Off. Verbose is reachable through the string "verbose"
	// alone: the number 2 or a boolean true gives On.
	EDebugLevel ReadDebugLevel(const TSharedPtr<FJsonObject>& Params)
	{
		const TSharedPtr<FJsonValue> Value = Params.IsValid() ? Params->TryGetField(TEXT("debug")) : nullptr;
		if (!Value.IsValid())
		{
			return EDebugLevel::Off;
		}
		switch (Value->Type)
		{
		case EJson::String:
		{
			const FString Text = Value->AsString().ToLower();
			if (Text == TEXT("verbose"))
			{
				return EDebugLevel::Verbose;
			}
			// The text is already lower case here, so "TRUE" and "On" match. Other words, "yes" or
			// "2" for instance, count as Off rather than as an error.
			return (Text == TEXT("true") || Text == TEXT("on") || Text == TEXT("1")) ? EDebugLevel::On : EDebugLevel::Off;
		}
		case EJson::Number:
			return Value->AsNumber() != 0.0 ? EDebugLevel::On : EDebugLevel::Off;
		case EJson::Boolean:
			return Value->AsBool() ? EDebugLevel::On : EDebugLevel::Off;
		default:
			return EDebugLevel::Off;
		}
	}

	// Root is allocated just when the level is not Off, so a builder that is switched off costs no
	// JSON object. The recording methods rely on this when they use Root after checking
	// IsRecording().
	FActionDebugBuilder::FActionDebugBuilder(EDebugLevel InLevel)
		: Level(InLevel)
		, Root(InLevel != EDebugLevel::Off ? TSharedPtr<FJsonObject>(MakeShared<FJsonObject>()) : TSharedPtr<FJsonObject>())
	{
	}

	// A copy shares Root and the sections created so far with its source, so a counter added
	// through one shows in both. The Notes and Warnings lists are separate after the copy, and
	// whichever builder writes last sets the shared field.
	FActionDebugBuilder::FActionDebugBuilder(const FActionDebugBuilder& Other) = default;
	FActionDebugBuilder& FActionDebugBuilder::operator=(const FActionDebugBuilder& Other) = default;
	FActionDebugBuilder::FActionDebugBuilder(FActionDebugBuilder&& Other) = default;
	FActionDebugBuilder& FActionDebugBuilder::operator=(FActionDebugBuilder&& Other) = default;
	FActionDebugBuilder::~FActionDebugBuilder() = default;

	// Creates a section on first use and links it into Root, so sections without entries stay out
	// of the output. Sub is the builder's own member, taken by reference so that later calls find
	// the same object. Root is dereferenced unchecked: call this only while recording.
	TSharedPtr<FJsonObject>& FActionDebugBuilder::EnsureSub(const TCHAR* Key, TSharedPtr<FJsonObject>& Sub)
	{
		if (!Sub.IsValid())
		{
			Sub = MakeShared<FJsonObject>();
			Root->SetObjectField(Key, Sub);
		}
		return Sub;
	}

	FActionDebugBuilder& FActionDebugBuilder::Action(const FString& Namespace, const FString& ActionName)
	{
		if (IsRecording())
		{
			Root->SetStringField(TEXT("namespace"), Namespace);
			Root->SetStringField(TEXT("action"), ActionName);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::Counter(const FString& Name, int64 Value)
	{
		if (IsRecording())
		{
			// JSON numbers are doubles, so counts above 2^53 may lose their last digits.
			EnsureSub(TEXT("counters"), Counters)->SetNumberField(Name, double(Value));
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::TimingsMs(const FString& Name, double Milliseconds)
	{
		if (IsRecording())
		{
			EnsureSub(TEXT("timings_ms"), Timings)->SetNumberField(Name, Milliseconds);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::ResolvedPath(const FString& Input, const FString& Resolved)
	{
		if (IsRecording())
		{
			// The input path is the key: recording the same input again replaces the earlier
			// result.
			EnsureSub(TEXT("resolved_paths"), ResolvedPaths)->SetStringField(Input, Resolved);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::WriteVerify(const FString& Path, bool bOk, const FString& Detail)
	{
		if (IsRecording())
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetBoolField(TEXT("ok"), bOk);
			if (!Detail.IsEmpty())
			{
				Entry->SetStringField(TEXT("detail"), Detail);
			}
			EnsureSub(TEXT("write_verify"), WriteVerifies)->SetObjectField(Path, Entry);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::Note(const FString& Text)
	{
		if (IsRecording())
		{
			Notes.Add(MakeShared<FJsonValueString>(Text));
			// The field holds a copy of the list, so it has to be set again after each addition or
			// the new note would not appear.
			Root->SetArrayField(TEXT("notes"), Notes);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::Warning(const FString& Text)
	{
		if (IsRecording())
		{
			Warnings.Add(MakeShared<FJsonValueString>(Text));
			Root->SetArrayField(TEXT("warnings"), Warnings);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::Field(const FString& Key, const TSharedPtr<FJsonObject>& Object)
	{
		// A null object is skipped without writing the key. A valid one is stored by pointer, so
		// later changes to it show in the output too.
		if (IsRecording() && Object.IsValid())
		{
			Root->SetObjectField(Key, Object);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::Field(const FString& Key, const TSharedPtr<FJsonValue>& Value)
	{
		if (IsRecording() && Value.IsValid())
		{
			Root->SetField(Key, Value);
		}
		return *this;
	}

	FActionDebugBuilder& FActionDebugBuilder::WorldContext(const UWorld* World)
	{
		if (!IsRecording())
		{
			return *this;
		}
		TSharedPtr<FJsonObject> Block = MakeShared<FJsonObject>();
		if (!World)
		{
			// A null world is still reported, as {"present": false}; a valid world has no
			// "present" key and is recognised by "world_type".
			Block->SetBoolField(TEXT("present"), false);
		}
		else
		{
			const EWorldType::Type WorldType = World->WorldType;
			// GamePreview counts as play-in-editor here, so "pie" can be true while "world_type"
			// says GamePreview.
			Block->SetBoolField(TEXT("pie"), WorldType == EWorldType::PIE || WorldType == EWorldType::GamePreview);
			if (const UPackage* Package = World->GetPackage())
			{
				Block->SetStringField(TEXT("package"), Package->GetName());
				Block->SetBoolField(TEXT("is_dirty"), Package->IsDirty());
			}
			Block->SetStringField(TEXT("world_type"), WorldTypeName(WorldType));
		}
		Root->SetObjectField(TEXT("world"), Block);
		return *this;
	}

	// The callback runs at once or not at all, so facts that are costly to gather belong inside
	// it.
	FActionDebugBuilder& FActionDebugBuilder::VerboseOnly(TFunctionRef<void(FActionDebugBuilder&)> Callback)
	{
		if (IsVerbose())
		{
			Callback(*this);
		}
		return *this;
	}

	TSharedPtr<FJsonObject> FActionDebugBuilder::Build() const
	{
		if (!IsRecording())
		{
			return nullptr;
		}
		// Returns Root itself, not a snapshot: anything recorded after Build still appears in the
		// object already handed out.
		Root->SetStringField(TEXT("level"), IsVerbose() ? TEXT("verbose") : TEXT("on"));
		return Root;
	}

	void FActionDebugBuilder::AttachTo(const TSharedPtr<FJsonObject>& Target, const TCHAR* Key) const
	{
		TSharedPtr<FJsonObject> Debug = Build();
		// With debugging off, Target is left without the key, so clients must treat the block as
		// optional.
		if (Debug.IsValid() && Target.IsValid())
		{
			Target->SetObjectField(Key ? FString(Key) : FString(), Debug);
		}
	}
}
