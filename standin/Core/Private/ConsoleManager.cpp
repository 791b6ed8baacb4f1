#include "HAL/IConsoleManager.h"

#include "Misc/CString.h"
#include "Misc/OutputDevice.h"
#include "Misc/StringOutputDevice.h"
#include "OsText.h"
#include "StandIn/Console.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace StandIn::Os;

namespace
{
	std::u16string LowerKey(std::u16string_view Name)
	{
		std::u16string Key(Name);
		for (char16_t& C : Key)
		{
			C = ToLowerAscii(C);
		}
		return Key;
	}

	// Orders names by their lower-case ASCII form. Keys are stored lower-cased; a look-up compares the
	// name as given, so finding a name allocates nothing.
	struct FLowerKeyLess
	{
		using is_transparent = void;

		bool operator()(std::u16string_view A, std::u16string_view B) const
		{
			const size_t Common = std::min(A.size(), B.size());
			for (size_t Index = 0; Index < Common; ++Index)
			{
				const char16_t CA = ToLowerAscii(A[Index]);
				const char16_t CB = ToLowerAscii(B[Index]);
				if (CA != CB)
				{
					return CA < CB;
				}
			}
			return A.size() < B.size();
		}
	};

	uint32 Priority(uint32 Flags)
	{
		return Flags & ECVF_SetByMask;
	}

	// Help text and flags shared by variables and commands.
	template <typename BaseType>
	class TConsoleObjectBase : public BaseType
	{
	public:
		TConsoleObjectBase(const TCHAR* InHelp, uint32 InFlags)
			: Help(InHelp ? InHelp : TEXT(""))
			, Flags(InFlags)
		{
		}

		const TCHAR* GetHelp() const override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			return Intern(Help);
		}

		void SetHelp(const TCHAR* Value) override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			Help = Value ? Value : TEXT("");
		}

		EConsoleVariableFlags GetFlags() const override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			return static_cast<EConsoleVariableFlags>(Flags);
		}

		void SetFlags(const EConsoleVariableFlags Value) override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			Flags = Value;
		}

	protected:
		mutable std::mutex ObjectMutex;
		std::u16string Help;
		uint32 Flags;
	};

	enum class EValueType
	{
		Bool,
		Int,
		Float,
		String,
	};

	// One variable; its value is held here or, for a Ref variable, in the caller's storage.
	class FConsoleVariable final : public TConsoleObjectBase<IConsoleVariable>
	{
	public:
		FConsoleVariable(EValueType InType, void* InExternal, const TCHAR* InHelp, uint32 InFlags)
			: TConsoleObjectBase(InHelp, InFlags & ~ECVF_SetByMask)
			, Type(InType)
			, External(InExternal)
		{
		}

		bool IsVariableBool() const override { return Type == EValueType::Bool; }
		bool IsVariableInt() const override { return Type == EValueType::Int; }
		bool IsVariableFloat() const override { return Type == EValueType::Float; }
		bool IsVariableString() const override { return Type == EValueType::String; }

		void InitBool(bool Value) { StoreBool(Value); }
		void InitInt(int32 Value) { StoreInt(Value); }
		void InitFloat(float Value) { StoreFloat(Value); }
		void InitString(const FString& Value) { StoreString(Value); }

		void Set(const TCHAR* InValue, EConsoleVariableFlags SetBy) override
		{
			const FString Text(InValue ? InValue : TEXT(""));
			Apply(SetBy, [&]() {
				switch (Type)
				{
				case EValueType::Bool: StoreBool(FCString::ToBool(*Text)); break;
				case EValueType::Int: StoreInt(FCString::Atoi(*Text)); break;
				case EValueType::Float: StoreFloat(FCString::Atof(*Text)); break;
				case EValueType::String: StoreString(Text); break;
				}
			});
		}

		bool GetBool() const override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			switch (Type)
			{
			case EValueType::Bool: return LoadBool();
			case EValueType::Int: return LoadInt() != 0;
			case EValueType::Float: return LoadFloat() != 0.0f;
			case EValueType::String: return FCString::ToBool(*LoadString());
			}
			return false;
		}

		int32 GetInt() const override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			switch (Type)
			{
			case EValueType::Bool: return LoadBool() ? 1 : 0;
			case EValueType::Int: return LoadInt();
			case EValueType::Float: return static_cast<int32>(LoadFloat());
			case EValueType::String: return FCString::Atoi(*LoadString());
			}
			return 0;
		}

		float GetFloat() const override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			switch (Type)
			{
			case EValueType::Bool: return LoadBool() ? 1.0f : 0.0f;
			case EValueType::Int: return static_cast<float>(LoadInt());
			case EValueType::Float: return LoadFloat();
			case EValueType::String: return FCString::Atof(*LoadString());
			}
			return 0.0f;
		}

		FString GetString() const override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			switch (Type)
			{
			case EValueType::Bool: return FString(LoadBool() ? TEXT("true") : TEXT("false"));
			case EValueType::Int: return FString::Printf(TEXT("%d"), LoadInt());
			case EValueType::Float: return FString::SanitizeFloat(LoadFloat());
			case EValueType::String: return LoadString();
			}
			return FString();
		}

		void SetOnChangedCallback(const FConsoleVariableDelegate& Callback) override
		{
			std::lock_guard<std::mutex> Lock(ObjectMutex);
			ChangedCallback = Callback;
		}

		FConsoleVariableMulticastDelegate& OnChangedDelegate() override { return ChangedDelegate; }

	protected:
		void SetBool(bool InValue, EConsoleVariableFlags SetBy) override
		{
			Apply(SetBy, [&]() {
				switch (Type)
				{
				case EValueType::Bool: StoreBool(InValue); break;
				case EValueType::Int: StoreInt(InValue ? 1 : 0); break;
				case EValueType::Float: StoreFloat(InValue ? 1.0f : 0.0f); break;
				case EValueType::String: StoreString(FString(InValue ? TEXT("true") : TEXT("false"))); break;
				}
			});
		}

		void SetInt(int32 InValue, EConsoleVariableFlags SetBy) override
		{
			Apply(SetBy, [&]() {
				switch (Type)
				{
				case EValueType::Bool: StoreBool(InValue != 0); break;
				case EValueType::Int: StoreInt(InValue); break;
				case EValueType::Float: StoreFloat(static_cast<float>(InValue)); break;
				case EValueType::String: StoreString(FString::Printf(TEXT("%d"), InValue)); break;
				}
			});
		}

		void SetFloat(float InValue, EConsoleVariableFlags SetBy) override
		{
			Apply(SetBy, [&]() {
				switch (Type)
				{
				case EValueType::Bool: StoreBool(InValue != 0.0f); break;
				case EValueType::Int: StoreInt(static_cast<int32>(InValue)); break;
				case EValueType::Float: StoreFloat(InValue); break;
				case EValueType::String: StoreString(FString::SanitizeFloat(InValue)); break;
				}
			});
		}

	private:
		// Stores under the lock when SetBy may set the value, then tells the listeners outside it.
		template <typename StoreFunc>
		void Apply(EConsoleVariableFlags SetBy, StoreFunc&& Store)
		{
			FConsoleVariableDelegate Callback;
			{
				std::lock_guard<std::mutex> Lock(ObjectMutex);
				if ((Flags & ECVF_Unregistered) != 0)
				{
					return;
				}
				if ((Flags & ECVF_ReadOnly) != 0 && Priority(SetBy) == ECVF_SetByConsole)
				{
					return;
				}
				if (Priority(SetBy) < Priority(Flags))
				{
					return;
				}
				Store();
				Flags = (Flags & ~ECVF_SetByMask) | Priority(SetBy);
				Callback = ChangedCallback;
			}
			if ((SetBy & ECVF_Set_NoSinkCall_Unsafe) == 0)
			{
				Callback.ExecuteIfBound(this);
				ChangedDelegate.Broadcast(this);
			}
		}

		// Callers hold ObjectMutex.
		bool LoadBool() const { return External ? *static_cast<bool*>(External) : BoolValue; }
		int32 LoadInt() const { return External ? *static_cast<int32*>(External) : IntValue; }
		float LoadFloat() const { return External ? *static_cast<float*>(External) : FloatValue; }
		FString LoadString() const { return External ? *static_cast<FString*>(External) : StringValue; }
		void StoreBool(bool Value) { (External ? *static_cast<bool*>(External) : BoolValue) = Value; }
		void StoreInt(int32 Value) { (External ? *static_cast<int32*>(External) : IntValue) = Value; }
		void StoreFloat(float Value) { (External ? *static_cast<float*>(External) : FloatValue) = Value; }
		void StoreString(const FString& Value) { (External ? *static_cast<FString*>(External) : StringValue) = Value; }

		EValueType Type;
		void* External;
		bool BoolValue = false;
		int32 IntValue = 0;
		float FloatValue = 0.0f;
		FString StringValue;
		FConsoleVariableDelegate ChangedCallback;
		FConsoleVariableMulticastDelegate ChangedDelegate;
	};

	using FCommandFunction = std::function<bool(const TArray<FString>&, UWorld*, FOutputDevice&)>;

	class FConsoleCommand final : public TConsoleObjectBase<IConsoleCommand>
	{
	public:
		FConsoleCommand(FCommandFunction InFunction, const TCHAR* InHelp, uint32 InFlags)
			: TConsoleObjectBase(InHelp, InFlags)
			, Function(std::move(InFunction))
		{
		}

		bool Execute(const TArray<FString>& Args, UWorld* InWorld, FOutputDevice& OutputDevice) override
		{
			if (TestFlags(ECVF_Unregistered))
			{
				return false;
			}
			return Function(Args, InWorld, OutputDevice);
		}

	private:
		FCommandFunction Function;
	};

	class FConsoleManager final : public IConsoleManager
	{
	public:
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, bool DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::Bool, nullptr, Help, Flags, [&](FConsoleVariable& V) { V.InitBool(DefaultValue); });
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::Int, nullptr, Help, Flags, [&](FConsoleVariable& V) { V.InitInt(DefaultValue); });
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::Float, nullptr, Help, Flags, [&](FConsoleVariable& V) { V.InitFloat(DefaultValue); });
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const TCHAR* DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return RegisterConsoleVariable(Name, FString(DefaultValue ? DefaultValue : TEXT("")), Help, Flags);
		}
		IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::String, nullptr, Help, Flags, [&](FConsoleVariable& V) { V.InitString(DefaultValue); });
		}

		IConsoleVariable* RegisterConsoleVariableRef(const TCHAR* Name, bool& RefValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::Bool, &RefValue, Help, Flags, [](FConsoleVariable&) {});
		}
		IConsoleVariable* RegisterConsoleVariableRef(const TCHAR* Name, int32& RefValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::Int, &RefValue, Help, Flags, [](FConsoleVariable&) {});
		}
		IConsoleVariable* RegisterConsoleVariableRef(const TCHAR* Name, float& RefValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::Float, &RefValue, Help, Flags, [](FConsoleVariable&) {});
		}
		IConsoleVariable* RegisterConsoleVariableRef(const TCHAR* Name, FString& RefValue, const TCHAR* Help, uint32 Flags) override
		{
			return AddVariable(Name, EValueType::String, &RefValue, Help, Flags, [](FConsoleVariable&) {});
		}

		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>&, UWorld*, FOutputDevice&) { return Command.ExecuteIfBound(); });
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithArgsDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>& Args, UWorld*, FOutputDevice&) { return Command.ExecuteIfBound(Args); });
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithWorldDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>&, UWorld* World, FOutputDevice&) { return Command.ExecuteIfBound(World); });
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithWorldAndArgsDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>& Args, UWorld* World, FOutputDevice&) { return Command.ExecuteIfBound(Args, World); });
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithArgsAndOutputDeviceDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>& Args, UWorld*, FOutputDevice& Ar) { return Command.ExecuteIfBound(Args, Ar); });
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithOutputDeviceDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>&, UWorld*, FOutputDevice& Ar) { return Command.ExecuteIfBound(Ar); });
		}
		IConsoleCommand* RegisterConsoleCommand(const TCHAR* Name, const TCHAR* Help, const FConsoleCommandWithWorldArgsAndOutputDeviceDelegate& Command, uint32 Flags) override
		{
			return AddCommand(Name, Help, Flags, [Command](const TArray<FString>& Args, UWorld* World, FOutputDevice& Ar) { return Command.ExecuteIfBound(Args, World, Ar); });
		}

		void UnregisterConsoleObject(IConsoleObject* ConsoleObject, bool bKeepState) override
		{
			if (!ConsoleObject)
			{
				return;
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			for (auto It = Objects.begin(); It != Objects.end(); ++It)
			{
				if (It->second.Object == ConsoleObject)
				{
					RetireLocked(It);
					return;
				}
			}
		}

		void UnregisterConsoleObject(const TCHAR* Name, bool bKeepState) override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			auto It = Objects.find(LowerKey(View(Name)));
			if (It != Objects.end())
			{
				RetireLocked(It);
			}
		}

		IConsoleVariable* FindConsoleVariable(const TCHAR* Name, bool bTrackFrequentCalls) const override
		{
			IConsoleObject* Object = FindConsoleObject(Name, bTrackFrequentCalls);
			return Object ? Object->AsVariable() : nullptr;
		}

		IConsoleObject* FindConsoleObject(const TCHAR* Name, bool bTrackFrequentCalls) const override
		{
			std::lock_guard<std::mutex> Lock(Mutex);
			auto It = Objects.find(View(Name));
			return It == Objects.end() ? nullptr : It->second.Object;
		}

		bool IsNameRegistered(const TCHAR* Name) const override
		{
			return FindConsoleObject(Name, false) != nullptr;
		}

		void ForEachConsoleObjectThatStartsWith(const FConsoleObjectVisitor& Visitor, const TCHAR* ThatStartsWith) const override
		{
			const std::u16string Prefix = LowerKey(View(ThatStartsWith));
			std::vector<std::pair<std::u16string, IConsoleObject*>> Matches;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				for (const auto& [Key, Entry] : Objects)
				{
					if (Key.compare(0, Prefix.size(), Prefix) == 0)
					{
						Matches.emplace_back(Entry.Name, Entry.Object);
					}
				}
			}
			for (const auto& [Name, Object] : Matches)
			{
				Visitor.ExecuteIfBound(Name.c_str(), Object);
			}
		}

		bool ProcessUserConsoleInput(const TCHAR* InInput, FOutputDevice& Ar, UWorld* InWorld) override
		{
			std::u16string_view Line = View(InInput);
			while (!Line.empty() && IsSpace(Line.front()))
			{
				Line.remove_prefix(1);
			}
			while (!Line.empty() && IsSpace(Line.back()))
			{
				Line.remove_suffix(1);
			}
			if (Line.empty())
			{
				return false;
			}
			size_t NameEnd = 0;
			while (NameEnd < Line.size() && !IsSpace(Line[NameEnd]))
			{
				++NameEnd;
			}
			const std::u16string Name(Line.substr(0, NameEnd));
			std::u16string_view Rest = Line.substr(NameEnd);
			while (!Rest.empty() && IsSpace(Rest.front()))
			{
				Rest.remove_prefix(1);
			}

			std::u16string DisplayName;
			IConsoleObject* Object = nullptr;
			{
				std::lock_guard<std::mutex> Lock(Mutex);
				auto It = Objects.find(LowerKey(Name));
				if (It != Objects.end())
				{
					Object = It->second.Object;
					DisplayName = It->second.Name;
				}
			}
			if (!Object)
			{
				return false;
			}

			if (IConsoleCommand* Command = Object->AsCommand())
			{
				TArray<FString> Args;
				ToFString(Rest).ParseIntoArrayWS(Args);
				return Command->Execute(Args, InWorld, Ar);
			}

			IConsoleVariable* Variable = Object->AsVariable();
			if (!Variable)
			{
				return false;
			}
			if (Rest == u"?")
			{
				Ar.Logf(TEXT("HELP for '%s':\n%s"), DisplayName.c_str(), Variable->GetHelp());
				return true;
			}
			if (!Rest.empty())
			{
				if (Variable->TestFlags(ECVF_ReadOnly))
				{
					Ar.Logf(TEXT("Error: %s is read only!"), DisplayName.c_str());
					return true;
				}
				if (Rest.size() >= 2 && Rest.front() == u'"' && Rest.back() == u'"')
				{
					Rest = Rest.substr(1, Rest.size() - 2);
				}
				const std::u16string Value(Rest);
				Variable->Set(Value.c_str(), ECVF_SetByConsole);
			}
			Ar.Logf(TEXT("%s = \"%s\""), DisplayName.c_str(), *Variable->GetString());
			return true;
		}

	private:
		struct FEntry
		{
			std::u16string Name;
			IConsoleObject* Object = nullptr;
		};

		template <typename InitFunc>
		IConsoleVariable* AddVariable(const TCHAR* Name, EValueType Type, void* External, const TCHAR* Help, uint32 Flags, InitFunc&& Init)
		{
			if (!Name || !*Name)
			{
				return nullptr;
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			const std::u16string Key = LowerKey(View(Name));
			auto Existing = Objects.find(Key);
			if (Existing != Objects.end())
			{
				return Existing->second.Object->AsVariable();
			}
			auto Variable = std::make_unique<FConsoleVariable>(Type, External, Help, Flags);
			Init(*Variable);
			IConsoleVariable* Result = Variable.get();
			Objects[Key] = FEntry{ std::u16string(View(Name)), Variable.get() };
			Owned.push_back(std::move(Variable));
			return Result;
		}

		IConsoleCommand* AddCommand(const TCHAR* Name, const TCHAR* Help, uint32 Flags, FCommandFunction Function)
		{
			if (!Name || !*Name)
			{
				return nullptr;
			}
			std::lock_guard<std::mutex> Lock(Mutex);
			const std::u16string Key = LowerKey(View(Name));
			auto Existing = Objects.find(Key);
			if (Existing != Objects.end())
			{
				return Existing->second.Object->AsCommand();
			}
			auto Command = std::make_unique<FConsoleCommand>(std::move(Function), Help, Flags);
			IConsoleCommand* Result = Command.get();
			Objects[Key] = FEntry{ std::u16string(View(Name)), Command.get() };
			Owned.push_back(std::move(Command));
			return Result;
		}

		// The object stays allocated (callers may still hold it) but is marked and no longer found.
		void RetireLocked(std::map<std::u16string, FEntry, FLowerKeyLess>::iterator It)
		{
			IConsoleObject* Object = It->second.Object;
			Objects.erase(It);
			Object->SetFlags(static_cast<EConsoleVariableFlags>(Object->GetFlags() | ECVF_Unregistered));
		}

		mutable std::mutex Mutex;
		std::map<std::u16string, FEntry, FLowerKeyLess> Objects;
		std::vector<std::unique_ptr<IConsoleObject>> Owned;
	};
}

IConsoleManager& IConsoleManager::Get()
{
	// Never destroyed: auto console objects unregister from static destructors in any order.
	static FConsoleManager* Instance = new FConsoleManager();
	return *Instance;
}

FAutoConsoleObject::~FAutoConsoleObject()
{
	if (Target)
	{
		IConsoleManager::Get().UnregisterConsoleObject(Target);
	}
}

namespace StandIn
{
	bool ExecuteConsoleCommand(const TCHAR* Line, FString* OutOutput)
	{
		FStringOutputDevice Output;
		Output.SetAutoEmitLineTerminator(true);
		const bool bHandled = IConsoleManager::Get().ProcessUserConsoleInput(Line, Output, nullptr);
		if (OutOutput)
		{
			*OutOutput = static_cast<const FString&>(Output);
		}
		return bHandled;
	}
}
