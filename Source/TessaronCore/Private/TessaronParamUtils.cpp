#include "TessaronParamUtils.h"

#include "Editor.h"
#include "TessaronParamValidators.h"

namespace TessaronParamUtils
{
	namespace
	{
		// A value that is not a number reads as 0, as the JSON number getter gives for a missing member.
		double NumberOrZero(const TSharedPtr<FJsonValue>& Value)
		{
			double Number = 0.0;
			return Value.IsValid() && Value->TryGetNumber(Number) ? Number : 0.0;
		}

		double MemberOrZero(const FJsonObject& Object, const TCHAR* Name)
		{
			double Number = 0.0;
			return Object.TryGetNumberField(Name, Number) ? Number : 0.0;
		}

		// The array under Key when it holds at least MinNum elements.
		const TArray<TSharedPtr<FJsonValue>>* ArrayOfAtLeast(const FJsonObject& Params, const FString& Key, int32 MinNum)
		{
			const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
			return Params.TryGetArrayField(Key, Array) && Array->Num() >= MinNum ? Array : nullptr;
		}

		// Three numbers from an array value (at least 3 elements) or from an object holding all three members.
		bool ThreeFromValue(const TSharedPtr<FJsonValue>& Value, const TCHAR* const (&Names)[3], double (&Out)[3])
		{
			if (!Value.IsValid())
			{
				return false;
			}
			const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
			if (Value->TryGetArray(Array))
			{
				if (Array->Num() < 3)
				{
					return false;
				}
				for (int32 Index = 0; Index < 3; ++Index)
				{
					Out[Index] = NumberOrZero((*Array)[Index]);
				}
				return true;
			}
			const TSharedPtr<FJsonObject>* Object = nullptr;
			if (Value->TryGetObject(Object) && Object->IsValid())
			{
				for (const TCHAR* Name : Names)
				{
					if (!(*Object)->HasField(Name))
					{
						return false;
					}
				}
				for (int32 Index = 0; Index < 3; ++Index)
				{
					Out[Index] = MemberOrZero(**Object, Names[Index]);
				}
				return true;
			}
			return false;
		}

		// Three numbers under Key: an array of at least 3 elements, or an object whose missing members read as 0.
		bool ThreeFromKey(const FJsonObject& Params, const FString& Key, const TCHAR* const (&Names)[3], double (&Out)[3])
		{
			if (const TArray<TSharedPtr<FJsonValue>>* Array = ArrayOfAtLeast(Params, Key, 3))
			{
				for (int32 Index = 0; Index < 3; ++Index)
				{
					Out[Index] = NumberOrZero((*Array)[Index]);
				}
				return true;
			}
			const TSharedPtr<FJsonObject>* Object = nullptr;
			if (Params.TryGetObjectField(Key, Object) && Object->IsValid())
			{
				for (int32 Index = 0; Index < 3; ++Index)
				{
					Out[Index] = MemberOrZero(**Object, Names[Index]);
				}
				return true;
			}
			return false;
		}

		const TCHAR* const VectorNames[3] = { TEXT("x"), TEXT("y"), TEXT("z") };
		const TCHAR* const RotatorNames[3] = { TEXT("pitch"), TEXT("yaw"), TEXT("roll") };

		// TValue built from three numbers when the reader found them; Out is untouched otherwise.
		template <typename TValue, typename FReadThree>
		bool MakeFromThree(FReadThree&& ReadThree, TValue& Out)
		{
			double Values[3];
			if (!ReadThree(Values))
			{
				return false;
			}
			Out = TValue(Values[0], Values[1], Values[2]);
			return true;
		}
	}

	bool ParseVector(const TSharedPtr<FJsonObject>& Params, const FString& Key, FVector& OutVector)
	{
		return MakeFromThree([&](double (&Values)[3]) { return ThreeFromKey(*Params, Key, VectorNames, Values); }, OutVector);
	}

	bool ParseRotator(const TSharedPtr<FJsonObject>& Params, const FString& Key, FRotator& OutRotator)
	{
		return MakeFromThree([&](double (&Values)[3]) { return ThreeFromKey(*Params, Key, RotatorNames, Values); }, OutRotator);
	}

	bool VectorFromJsonValue(const TSharedPtr<FJsonValue>& Value, FVector& OutVector)
	{
		return MakeFromThree([&](double (&Values)[3]) { return ThreeFromValue(Value, VectorNames, Values); }, OutVector);
	}

	bool RotatorFromJsonValue(const TSharedPtr<FJsonValue>& Value, FRotator& OutRotator)
	{
		return MakeFromThree([&](double (&Values)[3]) { return ThreeFromValue(Value, RotatorNames, Values); }, OutRotator);
	}

	bool ParseTransform(const TSharedPtr<FJsonObject>& Params, const FString& Key, FTransform& OutTransform)
	{
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (!Params->TryGetObjectField(Key, Object) || !Object->IsValid())
		{
			return false;
		}
		const FJsonObject& Fields = **Object;

		// Each part keeps the identity's value when it is absent or malformed (the converters leave their
		// output alone then); a malformed translation does not fall back to location.
		FVector Translation = FVector::ZeroVector;
		VectorFromJsonValue(Fields.TryGetField(Fields.HasField(TEXT("translation")) ? TEXT("translation") : TEXT("location")), Translation);
		FRotator Rotation = FRotator::ZeroRotator;
		RotatorFromJsonValue(Fields.TryGetField(TEXT("rotation")), Rotation);
		FVector Scale = FVector::OneVector;
		VectorFromJsonValue(Fields.TryGetField(Fields.HasField(TEXT("scale")) ? TEXT("scale") : TEXT("scale3d")), Scale);

		OutTransform = FTransform(Rotation.Quaternion(), Translation, Scale);
		return true;
	}

	bool ParseLinearColor(const TSharedPtr<FJsonObject>& Params, const FString& Key, FLinearColor& OutColor)
	{
		if (const TArray<TSharedPtr<FJsonValue>>* Array = ArrayOfAtLeast(*Params, Key, 3))
		{
			const float Alpha = Array->Num() >= 4 ? float(NumberOrZero((*Array)[3])) : 1.0f;
			OutColor = FLinearColor(float(NumberOrZero((*Array)[0])), float(NumberOrZero((*Array)[1])), float(NumberOrZero((*Array)[2])), Alpha);
			return true;
		}
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (Params->TryGetObjectField(Key, Object) && Object->IsValid())
		{
			const FJsonObject& Fields = **Object;
			if (!Fields.HasField(TEXT("r")) || !Fields.HasField(TEXT("g")) || !Fields.HasField(TEXT("b")))
			{
				return false;
			}
			const float Alpha = Fields.HasField(TEXT("a")) ? float(MemberOrZero(Fields, TEXT("a"))) : 1.0f;
			OutColor = FLinearColor(float(MemberOrZero(Fields, TEXT("r"))), float(MemberOrZero(Fields, TEXT("g"))), float(MemberOrZero(Fields, TEXT("b"))), Alpha);
			return true;
		}
		return false;
	}

	bool ParseMobility(const FString& Text, EComponentMobility::Type& OutMobility)
	{
		struct FMobilityName
		{
			const TCHAR* Name;
			EComponentMobility::Type Mobility;
		};
		static const FMobilityName Names[] = {
			{ TEXT("static"), EComponentMobility::Static },
			{ TEXT("stationary"), EComponentMobility::Stationary },
			{ TEXT("movable"), EComponentMobility::Movable },
		};
		for (const FMobilityName& Entry : Names)
		{
			if (Text.Equals(Entry.Name, ESearchCase::IgnoreCase))
			{
				OutMobility = Entry.Mobility;
				return true;
			}
		}
		return false;
	}

	TArray<TSharedPtr<FJsonValue>> VectorToJsonArray(const FVector& Vector)
	{
		return { MakeShared<FJsonValueNumber>(Vector.X), MakeShared<FJsonValueNumber>(Vector.Y), MakeShared<FJsonValueNumber>(Vector.Z) };
	}

	bool NormalizeContentPath(FString& Path, FString& OutError)
	{
		return Tessaron::Diagnostics::NormalizeContentPath(Path, OutError);
	}

	FString NormalizeBlueprintClassPath(const FString& Path)
	{
		if (!Path.Contains(TEXT(".")))
		{
			int32 LastSlash = INDEX_NONE;
			const FString AssetName = Path.FindLastChar(TEXT('/'), LastSlash) ? Path.RightChop(LastSlash + 1) : Path;
			return Path + TEXT(".") + AssetName + TEXT("_C");
		}
		if (!Path.EndsWith(TEXT("_C"), ESearchCase::IgnoreCase))
		{
			return Path + TEXT("_C");
		}
		return Path;
	}

	UWorld* GetEditorWorld()
	{
		return GEditor ? GEditor->GetEditorWorldContext().World() : nullptr;
	}
}
