/*
 * Writes a JSON value into a struct property and turns the JSON shapes of vectors, rotators,
 * colors and transforms into engine values. WriteStructValue looks the struct up in a table of
 * engine types; a match goes to WriteTyped, whose Store function reads the shape through the Parse
 * and ReadNumber helpers and assigns the engine type directly. A shape that route does not read,
 * or a struct outside the table, is turned into import text, checked, imported on a scratch copy
 * and copied back only once every check has passed. Either way, a refused write leaves the stored
 * value as it was.
 */
#include "TessaronPropertyWriter.h"
#include "TessaronStructTextCheck.h"
#include "TessaronScratchValue.h"
#include "TessaronVerifiedNumber.h"

#include "Containers/ArrayView.h"
#include "CoreGlobals.h"
#include "GameplayTagContainer.h"
#include "InputCoreTypes.h"
#include "Misc/FeedbackContext.h"
#include "UObject/Package.h"
#include "UObject/UnrealType.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace StructValueWriteImpl
{
	using namespace Tessaron::PropertyWriter;

	// The routes WriteTyped can take. Float and double variants share one kind, because the
	// precision is decided separately from the struct's name. A new kind needs a table row and a
	// case in WriteTyped, and also a case in MostComponents or ShapeKeysOf if it takes numbers or
	// an object.
	enum class ETypedStruct : uint8
	{
		Vector,
		Rotator,
		Transform,
		LinearColor,
		Color,
		Vector2D,
		Quat,
		Box,
		GameplayTag,
		GameplayTagContainer,
		Key,
	};

	// Ties one reflected struct name to its route; several rows may lead to the same kind.
	struct FTypedStructRow
	{
		// The reflected name, without the C++ prefix: FVector is "Vector" here.
		const TCHAR* Name;
		ETypedStruct Kind;
		// The engine package that declares it: a struct of the same name elsewhere has its own layout.
		const TCHAR* Package;
	};

	// Searched from the top by FindTypedRow, which stops at the first row whose name matches. The
	// rows do not say which precision applies: "Vector3f" and "Vector" both give the Vector kind,
	// and IsSinglePrecision tells them apart later.
	const FTypedStructRow TypedStructRows[] = {
		{TEXT("Vector"), ETypedStruct::Vector, TEXT("/Script/CoreUObject")},
		{TEXT("Vector3d"), ETypedStruct::Vector, TEXT("/Script/CoreUObject")},
		{TEXT("Vector3f"), ETypedStruct::Vector, TEXT("/Script/CoreUObject")},
		{TEXT("Rotator"), ETypedStruct::Rotator, TEXT("/Script/CoreUObject")},
		{TEXT("Rotator3d"), ETypedStruct::Rotator, TEXT("/Script/CoreUObject")},
		{TEXT("Rotator3f"), ETypedStruct::Rotator, TEXT("/Script/CoreUObject")},
		{TEXT("Transform"), ETypedStruct::Transform, TEXT("/Script/CoreUObject")},
		{TEXT("Transform3d"), ETypedStruct::Transform, TEXT("/Script/CoreUObject")},
		{TEXT("Transform3f"), ETypedStruct::Transform, TEXT("/Script/CoreUObject")},
		{TEXT("LinearColor"), ETypedStruct::LinearColor, TEXT("/Script/CoreUObject")},
		{TEXT("Color"), ETypedStruct::Color, TEXT("/Script/CoreUObject")},
		{TEXT("Vector2D"), ETypedStruct::Vector2D, TEXT("/Script/CoreUObject")},
		{TEXT("Vector2d"), ETypedStruct::Vector2D, TEXT("/Script/CoreUObject")},
		{TEXT("Vector2f"), ETypedStruct::Vector2D, TEXT("/Script/CoreUObject")},
		{TEXT("Quat"), ETypedStruct::Quat, TEXT("/Script/CoreUObject")},
		{TEXT("Quat4d"), ETypedStruct::Quat, TEXT("/Script/CoreUObject")},
		{TEXT("Quat4f"), ETypedStruct::Quat, TEXT("/Script/CoreUObject")},
		{TEXT("Box"), ETypedStruct::Box, TEXT("/Script/CoreUObject")},
		{TEXT("Box3d"), ETypedStruct::Box, TEXT("/Script/CoreUObject")},
		{TEXT("Box3f"), ETypedStruct::Box, TEXT("/Script/CoreUObject")},
		{TEXT("GameplayTag"), ETypedStruct::GameplayTag, TEXT("/Script/GameplayTags")},
		{TEXT("GameplayTagContainer"), ETypedStruct::GameplayTagContainer, TEXT("/Script/GameplayTags")},
		{TEXT("Key"), ETypedStruct::Key, TEXT("/Script/InputCore")},
	};

	// Struct must not be null. No row means the value goes through import text instead, so a
	// struct missing from the table can still be written.
	const FTypedStructRow* FindTypedRow(const UScriptStruct* Struct)
	{
		const FString Name = Struct->GetName();
		for (const FTypedStructRow& Row : TypedStructRows)
		{
			if (Name.Equals(Row.Name, ESearchCase::IgnoreCase))
			{
				// The first name match decides: a project's own struct called "Box" gets null here
				// because its package differs, and no later row is tried.
				const UPackage* Package = Struct->GetOutermost();
				return Package && Package->GetName().Equals(Row.Package, ESearchCase::IgnoreCase) ? &Row : nullptr;
			}
		}
		return nullptr;
	}

	// "Vector3f", "Quat4f": single precision; everything else of the table is double (LinearColor is float by type).
	bool IsSinglePrecision(const UScriptStruct* Struct)
	{
		const FString Name = Struct->GetName();
		return Name.EndsWith(TEXT("f"), ESearchCase::CaseSensitive);
	}

	// The stored value must be exactly the engine type the route writes; anything else goes through text.
	template <typename T>
	T* TypedValue(const UScriptStruct* Struct, void* ValuePtr)
	{
		// Compares sizes before any cast: an FVector of three doubles takes 24 bytes, an FVector3f
		// 12. On a mismatch the null makes WriteTyped return false, so the Store function never
		// writes through a pointer of the wrong type.
		return Struct->GetStructureSize() == (int32)sizeof(T) ? static_cast<T*>(ValuePtr) : nullptr;
	}

	// One component: a JSON number, a boolean or a numeric string, finite. Anything else ("a", null, a list)
	// is no component, so the shape does not match; read as 0 it would be stored as if it were one.
	bool ReadComponent(const TSharedPtr<FJsonValue>& Value, double& Out)
	{
		double Number = 0.0;
		if (!Value.IsValid() || !Value->TryGetNumber(Number) || !std::isfinite(Number))
		{
			return false;
		}
		Out = Number;
		return true;
	}

	// Reads a JSON array of MinCount to Count numbers into Out, which needs room for Count. On a
	// bad element the ones before it are already in Out, so callers must not use Out after false.
	bool ReadNumberElements(const TSharedPtr<FJsonValue>& Value, int32 MinCount, double* Out, int32 Count)
	{
		// More numbers than the struct has components are no value of it: the extra ones would be dropped.
		if (!Value.IsValid() || Value->Type != EJson::Array || Value->AsArray().Num() < MinCount || Value->AsArray().Num() > Count)
		{
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>& Elements = Value->AsArray();
		// Stops at the shorter of the two lengths, so slots the array does not reach keep what the
		// caller put there. A color [0.2, 0.4, 0.6] read with MinCount 3 and Count 4 leaves the
		// fourth slot at its preset alpha of 1.
		for (int32 Index = 0; Index < Count && Index < Elements.Num(); ++Index)
		{
			if (!ReadComponent(Elements[Index], Out[Index]))
			{
				return false;
			}
		}
		return true;
	}

	// Reads the named fields of a JSON object into Out in the order of Names, so Out needs one
	// slot for each name. Other keys in the object are ignored here; WriteStructValue has looked
	// for unknown ones before it calls the typed route.
	bool ReadNumberFields(const TSharedPtr<FJsonValue>& Value, std::initializer_list<const TCHAR*> Names, double* Out)
	{
		if (!Value.IsValid() || Value->Type != EJson::Object || !Value->AsObject().IsValid())
		{
			return false;
		}
		const TSharedPtr<FJsonObject>& Object = Value->AsObject();
		for (const TCHAR* Name : Names)
		{
			// Presence is tested for all names before any is read, so an object that lacks one
			// leaves Out untouched.
			if (!Object->HasField(Name))
			{
				return false;
			}
		}
		int32 Index = 0;
		for (const TCHAR* Name : Names)
		{
			if (!ReadComponent(Object->TryGetField(Name), Out[Index++]))
			{
				return false;
			}
		}
		return true;
	}

	// A number a single-precision component cannot hold would be stored as infinity: the write is refused,
	// naming the component. Doubles hold every finite JSON number.
	template <typename T>
	bool FitsComponents(std::initializer_list<std::pair<const TCHAR*, double>> Components, FWriteResult& Out)
	{
		for (const std::pair<const TCHAR*, double>& Component : Components)
		{
			// Casting to T and back shows the overflow: 1e39 as a float is infinity and is
			// refused, while with T = double the number comes back unchanged. Rounding to the
			// nearest float is accepted.
			if (!std::isfinite(static_cast<double>(static_cast<T>(Component.second))))
			{
				Out = FWriteResult::Fail(FString::Printf(TEXT("%s = %g is outside the range of a float component"), Component.first, Component.second));
				return false;
			}
		}
		return true;
	}

	// All Store functions share this contract. False means the JSON shape is not one they read:
	// nothing is stored, Out is untouched and the caller goes on to import text. True means the
	// value was dealt with, and Out says whether it was stored or refused.
	template <typename T>
	bool StoreVector(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		FVector Parsed;
		if (!ParseVectorJson(Value, Parsed))
		{
			return false;
		}
		if (!FitsComponents<T>({{TEXT("X"), Parsed.X}, {TEXT("Y"), Parsed.Y}, {TEXT("Z"), Parsed.Z}}, Out))
		{
			// True although nothing was stored: the shape was understood and the refusal is final.
			// Returning false would send the same number on to the text import and lose this
			// message.
			return true;
		}
		UE::Math::TVector<T>& Dest = *static_cast<UE::Math::TVector<T>*>(Ptr);
		Dest = UE::Math::TVector<T>((T)Parsed.X, (T)Parsed.Y, (T)Parsed.Z);
		// The reported text is made from the stored value, after the cast to T, so it shows what
		// the property now holds.
		Out = FWriteResult::Ok(TEXT("struct:Vector"), Dest.ToString());
		return true;
	}

	// Follows StoreVector, with the components in the order pitch, yaw, roll: [10, 90, 0] is a
	// pitch of 10 and a yaw of 90.
	template <typename T>
	bool StoreRotator(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		FRotator Parsed;
		if (!ParseRotatorJson(Value, Parsed))
		{
			return false;
		}
		if (!FitsComponents<T>({{TEXT("Pitch"), Parsed.Pitch}, {TEXT("Yaw"), Parsed.Yaw}, {TEXT("Roll"), Parsed.Roll}}, Out))
		{
			return true;
		}
		UE::Math::TRotator<T>& Dest = *static_cast<UE::Math::TRotator<T>*>(Ptr);
		Dest = UE::Math::TRotator<T>((T)Parsed.Pitch, (T)Parsed.Yaw, (T)Parsed.Roll);
		Out = FWriteResult::Ok(TEXT("struct:Rotator"), Dest.ToString());
		return true;
	}

	// Parses in double precision and converts at the end. The rotation needs no range check,
	// because it has become a quaternion made from a rotator, whose components lie between -1 and
	// 1.
	template <typename T>
	bool StoreTransform(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		FTransform Parsed;
		if (!ParseTransformJson(Value, Parsed))
		{
			return false;
		}
		const FVector Translation = Parsed.GetTranslation();
		const FVector Scale = Parsed.GetScale3D();
		if (!FitsComponents<T>({{TEXT("Translation.X"), Translation.X}, {TEXT("Translation.Y"), Translation.Y}, {TEXT("Translation.Z"), Translation.Z},
				{TEXT("Scale3D.X"), Scale.X}, {TEXT("Scale3D.Y"), Scale.Y}, {TEXT("Scale3D.Z"), Scale.Z}}, Out))
		{
			return true;
		}
		UE::Math::TTransform<T>& Dest = *static_cast<UE::Math::TTransform<T>*>(Ptr);
		Dest = UE::Math::TTransform<T>(Parsed);
		Out = FWriteResult::Ok(TEXT("struct:Transform"), Dest.ToString());
		return true;
	}

	// Takes exactly two numbers, as an array or as an object with x and y. MinCount and Count are
	// both 2, so [1] does not match.
	template <typename T>
	bool StoreVector2D(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		double Parts[2] = {};
		if (!ReadNumberElements(Value, 2, Parts, 2) && !ReadNumberFields(Value, {TEXT("x"), TEXT("y")}, Parts))
		{
			return false;
		}
		if (!FitsComponents<T>({{TEXT("X"), Parts[0]}, {TEXT("Y"), Parts[1]}}, Out))
		{
			return true;
		}
		UE::Math::TVector2<T>& Dest = *static_cast<UE::Math::TVector2<T>*>(Ptr);
		Dest = UE::Math::TVector2<T>((T)Parts[0], (T)Parts[1]);
		Out = FWriteResult::Ok(TEXT("struct:Vector2D"), Dest.ToString());
		return true;
	}

	// Reads only an array of exactly four numbers in the order x, y, z, w. An object with those
	// members returns false here and reaches the struct through import text.
	template <typename T>
	bool StoreQuat(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		double Parts[4] = {};
		if (!ReadNumberElements(Value, 4, Parts, 4))
		{
			return false;
		}
		if (!FitsComponents<T>({{TEXT("X"), Parts[0]}, {TEXT("Y"), Parts[1]}, {TEXT("Z"), Parts[2]}, {TEXT("W"), Parts[3]}}, Out))
		{
			return true;
		}
		UE::Math::TQuat<T>& Dest = *static_cast<UE::Math::TQuat<T>*>(Ptr);
		Dest = UE::Math::TQuat<T>((T)Parts[0], (T)Parts[1], (T)Parts[2], (T)Parts[3]);
		Out = FWriteResult::Ok(TEXT("struct:Quat"), Dest.ToString());
		return true;
	}

	// Needs an object with both corners, each in a form ParseVectorJson reads; with only one of
	// them the shape does not match.
	template <typename T>
	bool StoreBox(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		if (!Value.IsValid() || Value->Type != EJson::Object || !Value->AsObject().IsValid())
		{
			return false;
		}
		const TSharedPtr<FJsonObject>& Object = Value->AsObject();
		FVector Min;
		FVector Max;
		// A missing corner arrives as an invalid pointer, which ParseVectorJson answers with
		// false, so no separate presence test is needed.
		if (!ParseVectorJson(Object->TryGetField(TEXT("min")), Min) || !ParseVectorJson(Object->TryGetField(TEXT("max")), Max))
		{
			return false;
		}
		if (!FitsComponents<T>({{TEXT("Min.X"), Min.X}, {TEXT("Min.Y"), Min.Y}, {TEXT("Min.Z"), Min.Z}, {TEXT("Max.X"), Max.X},
				{TEXT("Max.Y"), Max.Y}, {TEXT("Max.Z"), Max.Z}}, Out))
		{
			return true;
		}
		UE::Math::TBox<T>& Dest = *static_cast<UE::Math::TBox<T>*>(Ptr);
		Dest.Min = UE::Math::TVector<T>(Min);
		Dest.Max = UE::Math::TVector<T>(Max);
		// The engine treats a box whose flag is 0 as empty whatever its corners are, so the flag
		// has to be set along with them.
		Dest.IsValid = 1;
		Out = FWriteResult::Ok(TEXT("struct:Box"), FString::Printf(TEXT("Min=%s Max=%s"), *Dest.Min.ToString(), *Dest.Max.ToString()));
		return true;
	}

	// Has no template parameter because the type holds floats only.
	bool StoreLinearColor(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		FLinearColor Parsed;
		if (!ParseColorJson(Value, Parsed))
		{
			return false;
		}
		FLinearColor& Dest = *static_cast<FLinearColor*>(Ptr);
		// ParseColorJson has already narrowed the parts to float, so a number such as 1e39 shows
		// up here as infinity. The test comes before the assignment to keep the old color on a
		// refusal.
		if (!std::isfinite(Parsed.R) || !std::isfinite(Parsed.G) || !std::isfinite(Parsed.B) || !std::isfinite(Parsed.A))
		{
			Out = FWriteResult::Fail(TEXT("a component is outside the range of a float component"));
			return true;
		}
		Dest = Parsed;
		Out = FWriteResult::Ok(TEXT("struct:LinearColor"), Dest.ToString());
		return true;
	}

	// Reads the components as a linear color and encodes them as 8-bit sRGB, so a component of 1.0
	// is stored as 255.
	bool StoreColor(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		FLinearColor Parsed;
		if (!ParseColorJson(Value, Parsed))
		{
			return false;
		}
		FColor& Dest = *static_cast<FColor*>(Ptr);
		Dest = Parsed.ToFColorSRGB();
		Out = FWriteResult::Ok(TEXT("struct:Color"), Dest.ToString());
		return true;
	}

	// A tag name that is not registered is refused, not stored as the empty tag: the caller meant a tag.
	bool StoreGameplayTag(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		FGameplayTag& Dest = *static_cast<FGameplayTag*>(Ptr);
		// JSON null is how a caller clears the tag. Value is used without a validity test because
		// WriteStructValue has already refused an invalid pointer.
		if (Value->Type == EJson::Null)
		{
			Dest = FGameplayTag();
			Out = FWriteResult::Ok(TEXT("struct:GameplayTag(empty)"), TEXT("None"));
			return true;
		}
		if (Value->Type != EJson::String)
		{
			return false;
		}
		const FString Name = Value->AsString();
		// The false argument makes a lookup of an unknown name return an empty tag without raising
		// an error, and the test below turns that into a refusal.
		const FGameplayTag Tag = FGameplayTag::RequestGameplayTag(FName(*Name), false);
		if (!Tag.IsValid())
		{
			Out = FWriteResult::Fail(FString::Printf(TEXT("gameplay tag '%s' is not registered"), *Name));
			return true;
		}
		Dest = Tag;
		Out = FWriteResult::Ok(TEXT("struct:GameplayTag"), Name);
		return true;
	}

	// An array of tag names replaces the container's tags; all of them must be registered.
	bool StoreGameplayTagContainer(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		if (Value->Type != EJson::Array)
		{
			return false;
		}
		// Tags are gathered here and assigned only after the loop, so one unregistered name leaves
		// the container's old tags in place. An empty array gets through with nothing gathered and
		// clears the container.
		FGameplayTagContainer Tags;
		TArray<FString> Names;
		for (const TSharedPtr<FJsonValue>& Element : Value->AsArray())
		{
			if (!Element.IsValid() || Element->Type != EJson::String)
			{
				// An element that is not a string makes this a different shape, left to the text
				// route, whereas an unknown name is a final refusal.
				return false;
			}
			const FString Name = Element->AsString();
			const FGameplayTag Tag = FGameplayTag::RequestGameplayTag(FName(*Name), false);
			if (!Tag.IsValid())
			{
				Out = FWriteResult::Fail(FString::Printf(TEXT("gameplay tag '%s' is not registered"), *Name));
				return true;
			}
			Tags.AddTag(Tag);
			Names.Add(Name);
		}
		*static_cast<FGameplayTagContainer*>(Ptr) = Tags;
		Out = FWriteResult::Ok(TEXT("struct:GameplayTagContainer"), FString::Join(Names, TEXT(", ")));
		return true;
	}

	// Takes a string holding the key's name; any other JSON type is left to the text route.
	bool StoreKey(void* Ptr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		if (Value->Type != EJson::String)
		{
			return false;
		}
		const FString Name = Value->AsString();
		FKey& Dest = *static_cast<FKey*>(Ptr);
		Dest = FKey(FName(*Name));
		Dest.ResetKey();
		Out = FWriteResult::Ok(TEXT("struct:Key"), Name);
		return true;
	}

	// How many numbers a JSON array for the struct may hold; 0 where an array is not a list of components.
	int32 MostComponents(ETypedStruct Kind)
	{
		// The limits have to agree with the counts the Store and Parse functions pass to
		// ReadNumberElements.
		switch (Kind)
		{
		case ETypedStruct::Vector:
		case ETypedStruct::Rotator:
			return 3;
		case ETypedStruct::Vector2D:
			return 2;
		case ETypedStruct::Quat:
		case ETypedStruct::LinearColor:
		case ETypedStruct::Color:
			return 4;
		// Includes the tag container: it does take an array, but one of names and of any length,
		// so no limit may apply.
		default:
			return 0;
		}
	}

	// A name an object of the typed route may carry (letter case aside), and the struct its own object value is
	// read as; a component's value has none.
	struct FShapeKey
	{
		const TCHAR* Name;
		// Null for a plain component. When set, FindKeyOfNoMember goes on into the object stored
		// under this name.
		const TCHAR* NestedStruct = nullptr;
	};

	// These lists must stay in step with the names the Parse functions and StoreBox read. A name
	// that is read but not listed would be refused before parsing unless the struct has such a
	// member; one listed but not read would pass the check and then be dropped.
	const FShapeKey VectorKeys[] = {{TEXT("x")}, {TEXT("y")}, {TEXT("z")}};
	const FShapeKey Vector2DKeys[] = {{TEXT("x")}, {TEXT("y")}};
	const FShapeKey RotatorKeys[] = {{TEXT("pitch")}, {TEXT("yaw")}, {TEXT("roll")}};
	const FShapeKey ColorKeys[] = {{TEXT("r")}, {TEXT("g")}, {TEXT("b")}, {TEXT("a")}};
	const FShapeKey BoxKeys[] = {{TEXT("min"), TEXT("Vector")}, {TEXT("max"), TEXT("Vector")}};
	// Both spellings that ParseTransformJson accepts are listed, for the translation as well as
	// for the scale.
	const FShapeKey TransformKeys[] = {{TEXT("translation"), TEXT("Vector")}, {TEXT("location"), TEXT("Vector")}, {TEXT("rotation"), TEXT("Rotator")},
		{TEXT("scale"), TEXT("Vector")}, {TEXT("scale3d"), TEXT("Vector")}};

	// Deduces the length from the array. The view owns nothing, which works because the key lists
	// live at namespace scope.
	template <int32 Count>
	TConstArrayView<FShapeKey> KeysOf(const FShapeKey (&Keys)[Count])
	{
		return TConstArrayView<FShapeKey>(Keys, Count);
	}

	// The names an object of the kind is read by; none where the typed route takes no object.
	TConstArrayView<FShapeKey> ShapeKeysOf(ETypedStruct Kind)
	{
		switch (Kind)
		{
		case ETypedStruct::Vector:
			return KeysOf(VectorKeys);
		case ETypedStruct::Vector2D:
			return KeysOf(Vector2DKeys);
		case ETypedStruct::Rotator:
			return KeysOf(RotatorKeys);
		case ETypedStruct::LinearColor:
		case ETypedStruct::Color:
			return KeysOf(ColorKeys);
		case ETypedStruct::Box:
			return KeysOf(BoxKeys);
		case ETypedStruct::Transform:
			return KeysOf(TransformKeys);
		// With no list, the keys of an object are judged only by the struct's own members, so a
		// quaternion given as an object with X, Y, Z and W passes on to the text route.
		default:
			return TConstArrayView<FShapeKey>();
		}
	}

	// Only "Vector" and "Rotator" occur as nested names in the lists above, and whatever is not
	// "Rotator" gets the vector keys. Another nested struct would need its own branch here.
	TConstArrayView<FShapeKey> ShapeKeysOfNested(const TCHAR* StructName)
	{
		return FCString::Stricmp(StructName, TEXT("Rotator")) == 0 ? KeysOf(RotatorKeys) : KeysOf(VectorKeys);
	}

	// "'pitch', 'yaw', 'roll'".
	FString QuotedKeys(TConstArrayView<FShapeKey> Keys)
	{
		FString Text;
		for (const FShapeKey& Key : Keys)
		{
			Text += FString::Printf(TEXT("%s'%s'"), Text.IsEmpty() ? TEXT("") : TEXT(", "), Key.Name);
		}
		return Text;
	}

	// Ignores letter case, and the field iterator also visits members inherited from a parent
	// struct.
	bool HasMemberNamed(const UScriptStruct* Struct, const FString& Name)
	{
		for (TFieldIterator<FProperty> It(Struct); It; ++It)
		{
			if (It->GetName().Equals(Name, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// The first key of an object value, at any depth the typed route reads, that is none of its names and (at the
	// top) no member of Struct either, with the name of the struct it was given to. The typed route would drop it
	// and report the write done, where the text form refuses a member the struct does not have.
	bool FindKeyOfNoMember(TConstArrayView<FShapeKey> Keys, const UScriptStruct* Struct, const FString& StructName, const TSharedPtr<FJsonValue>& Value,
		const FString& Prefix, FString& OutPath, FString& OutStruct)
	{
		// Arrays, strings and the like have no keys to judge, so there is nothing to report.
		if (!Value.IsValid() || Value->Type != EJson::Object || !Value->AsObject().IsValid())
		{
			return false;
		}
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Member : Value->AsObject()->Values)
		{
			// The route's own names are tried before the struct's members. That is why "rotation"
			// in a transform leads to the rotator keys although the engine's member of that name
			// is a quaternion.
			const FShapeKey* Known = Keys.FindByPredicate([&Member](const FShapeKey& Key) { return Member.Key.Equals(Key.Name, ESearchCase::IgnoreCase); });
			if (Known == nullptr)
			{
				// A member the typed route does not read (a box's IsValid) is still one the struct has.
				if (Struct && HasMemberNamed(Struct, Member.Key))
				{
					continue;
				}
				OutPath = Prefix + Member.Key;
				OutStruct = StructName;
				return true;
			}
			// Nested objects are checked with a null Struct, so only the key list counts there.
			// For {"rotation": {"x": 0}} the inner call gets the prefix "rotation.", finds no "x"
			// among pitch, yaw and roll, and reports the path "rotation.x" with the struct
			// "Rotator".
			if (Known->NestedStruct
				&& FindKeyOfNoMember(ShapeKeysOfNested(Known->NestedStruct), nullptr, Known->NestedStruct, Member.Value, Prefix + Member.Key + TEXT("."), OutPath,
					OutStruct))
			{
				return true;
			}
		}
		return false;
	}

	// True when the typed route took the value (Out then holds its result).
	bool WriteTyped(const FTypedStructRow& Row, const UScriptStruct* Struct, void* ValuePtr, const TSharedPtr<FJsonValue>& Value, FWriteResult& Out)
	{
		// Matters only for the kinds that exist in both precisions; the color, tag and key cases
		// ignore it.
		const bool bSingle = IsSinglePrecision(Struct);
		switch (Row.Kind)
		{
		case ETypedStruct::Vector:
			// The order around && is needed: the size test runs first and keeps the Store function
			// from casting a value of another layout. If either side is false, the caller falls
			// back to import text.
			return bSingle ? TypedValue<FVector3f>(Struct, ValuePtr) && StoreVector<float>(ValuePtr, Value, Out)
						   : TypedValue<FVector>(Struct, ValuePtr) && StoreVector<double>(ValuePtr, Value, Out);
		case ETypedStruct::Rotator:
			return bSingle ? TypedValue<FRotator3f>(Struct, ValuePtr) && StoreRotator<float>(ValuePtr, Value, Out)
						   : TypedValue<FRotator>(Struct, ValuePtr) && StoreRotator<double>(ValuePtr, Value, Out);
		case ETypedStruct::Transform:
			return bSingle ? TypedValue<FTransform3f>(Struct, ValuePtr) && StoreTransform<float>(ValuePtr, Value, Out)
						   : TypedValue<FTransform>(Struct, ValuePtr) && StoreTransform<double>(ValuePtr, Value, Out);
		case ETypedStruct::Vector2D:
			return bSingle ? TypedValue<FVector2f>(Struct, ValuePtr) && StoreVector2D<float>(ValuePtr, Value, Out)
						   : TypedValue<FVector2D>(Struct, ValuePtr) && StoreVector2D<double>(ValuePtr, Value, Out);
		case ETypedStruct::Quat:
			return bSingle ? TypedValue<FQuat4f>(Struct, ValuePtr) && StoreQuat<float>(ValuePtr, Value, Out)
						   : TypedValue<FQuat>(Struct, ValuePtr) && StoreQuat<double>(ValuePtr, Value, Out);
		case ETypedStruct::Box:
			return bSingle ? TypedValue<FBox3f>(Struct, ValuePtr) && StoreBox<float>(ValuePtr, Value, Out)
						   : TypedValue<FBox>(Struct, ValuePtr) && StoreBox<double>(ValuePtr, Value, Out);
		case ETypedStruct::LinearColor:
			return TypedValue<FLinearColor>(Struct, ValuePtr) && StoreLinearColor(ValuePtr, Value, Out);
		case ETypedStruct::Color:
			return TypedValue<FColor>(Struct, ValuePtr) && StoreColor(ValuePtr, Value, Out);
		case ETypedStruct::GameplayTag:
			return TypedValue<FGameplayTag>(Struct, ValuePtr) && StoreGameplayTag(ValuePtr, Value, Out);
		case ETypedStruct::GameplayTagContainer:
			return TypedValue<FGameplayTagContainer>(Struct, ValuePtr) && StoreGameplayTagContainer(ValuePtr, Value, Out);
		case ETypedStruct::Key:
			return TypedValue<FKey>(Struct, ValuePtr) && StoreKey(ValuePtr, Value, Out);
		}
		// Each kind above returns from its own case, so this is reached only by a kind that has
		// none, which then goes through import text.
		return false;
	}
}

namespace Tessaron::PropertyWriter
{
	using namespace StructValueWriteImpl;

	// Accepts [1, 2, 3] or an object with x, y and z, all of them required. Out is assigned only
	// on success, so a caller's default survives a failed parse.
	bool ParseVectorJson(const TSharedPtr<FJsonValue>& Value, FVector& Out)
	{
		double Parts[3] = {};
		if (!ReadNumberElements(Value, 3, Parts, 3) && !ReadNumberFields(Value, {TEXT("x"), TEXT("y"), TEXT("z")}, Parts))
		{
			return false;
		}
		Out = FVector(Parts[0], Parts[1], Parts[2]);
		return true;
	}

	// The array form is in the order pitch, yaw, roll, the same as the FRotator constructor, and
	// the object form needs all three names.
	bool ParseRotatorJson(const TSharedPtr<FJsonValue>& Value, FRotator& Out)
	{
		double Parts[3] = {};
		if (!ReadNumberElements(Value, 3, Parts, 3) && !ReadNumberFields(Value, {TEXT("pitch"), TEXT("yaw"), TEXT("roll")}, Parts))
		{
			return false;
		}
		Out = FRotator(Parts[0], Parts[1], Parts[2]);
		return true;
	}

	// Accepts three or four numbers, or an object with r, g, b and an optional a. The parts are
	// narrowed to float without a range check; StoreLinearColor looks for infinity afterwards.
	bool ParseColorJson(const TSharedPtr<FJsonValue>& Value, FLinearColor& Out)
	{
		// Alpha starts at 1, so [1, 0, 0] and an object without "a" both give an opaque color.
		double Parts[4] = {0.0, 0.0, 0.0, 1.0};
		if (ReadNumberElements(Value, 3, Parts, 4))
		{
			Out = FLinearColor((float)Parts[0], (float)Parts[1], (float)Parts[2], (float)Parts[3]);
			return true;
		}
		if (!ReadNumberFields(Value, {TEXT("r"), TEXT("g"), TEXT("b")}, Parts))
		{
			return false;
		}
		const TSharedPtr<FJsonObject>& Object = Value->AsObject();
		// Alpha is read apart from the others because ReadNumberFields requires each name it is
		// given. An "a" that is present but not a number fails the whole shape instead of falling
		// back to 1.
		if (Object->HasField(TEXT("a")) && !ReadComponent(Object->TryGetField(TEXT("a")), Parts[3]))
		{
			return false;
		}
		Out = FLinearColor((float)Parts[0], (float)Parts[1], (float)Parts[2], (float)Parts[3]);
		return true;
	}

	// Builds a complete transform, not a change to the stored one: an object holding only
	// "location" also gives a zero rotation and a scale of 1. An empty object gives the identity
	// transform.
	bool ParseTransformJson(const TSharedPtr<FJsonValue>& Value, FTransform& Out)
	{
		if (!Value.IsValid() || Value->Type != EJson::Object || !Value->AsObject().IsValid())
		{
			return false;
		}
		const TSharedPtr<FJsonObject>& Object = Value->AsObject();
		// The first name wins when both are present; the fallback is looked up only when the first
		// is absent.
		const auto MemberOr = [&Object](const TCHAR* Name, const TCHAR* Fallback) {
			return Object->HasField(Name) ? Object->TryGetField(Name) : Object->TryGetField(Fallback);
		};
		// A missing (or null) member keeps its default; a member given in a form that does not parse fails the shape,
		// rather than leaving a default where the caller sent a value.
		FVector Translation(0.0, 0.0, 0.0);
		FRotator Rotation(0.0, 0.0, 0.0);
		FVector Scale(1.0, 1.0, 1.0);
		const TSharedPtr<FJsonValue> TranslationJson = MemberOr(TEXT("translation"), TEXT("location"));
		const TSharedPtr<FJsonValue> RotationJson = Object->TryGetField(TEXT("rotation"));
		const TSharedPtr<FJsonValue> ScaleJson = MemberOr(TEXT("scale"), TEXT("scale3d"));
		const auto Given = [](const TSharedPtr<FJsonValue>& Member) { return Member.IsValid() && Member->Type != EJson::Null; };
		if ((Given(TranslationJson) && !ParseVectorJson(TranslationJson, Translation))
			|| (Given(RotationJson) && !ParseRotatorJson(RotationJson, Rotation))
			|| (Given(ScaleJson) && !ParseVectorJson(ScaleJson, Scale)))
		{
			return false;
		}
		Out = FTransform(Rotation.Quaternion(), Translation, Scale);
		return true;
	}

	// The order matters: checks that would otherwise end in silent loss come first, then the typed
	// route, then the text route with its own checks. ValuePtr must point to a live value of
	// Prop's struct.
	FWriteResult WriteStructValue(FStructProperty* Prop, void* ValuePtr, const TSharedPtr<FJsonValue>& Value)
	{
		const UScriptStruct* Struct = Prop ? Prop->Struct : nullptr;
		if (!Struct)
		{
			return FWriteResult::Fail(TEXT("FStructProperty has no UScriptStruct"));
		}
		if (!Value.IsValid())
		{
			return FWriteResult::Fail(TEXT("JSON value was null"));
		}
		const FTypedStructRow* Row = FindTypedRow(Struct);
		if (Row)
		{
			// Caught here because the typed readers would only report a shape that does not match,
			// and the value would then go on as text. Four numbers for a vector are refused with
			// "takes at most 3 numbers; got 4".
			if (const int32 Most = MostComponents(Row->Kind); Most > 0 && Value->Type == EJson::Array && Value->AsArray().Num() > Most)
			{
				return FWriteResult::Fail(FString::Printf(TEXT("%s (struct %s) takes at most %d numbers; got %d"), *Prop->GetName(), *Struct->GetName(),
					Most, Value->AsArray().Num()));
			}
			// Has to run before WriteTyped, whose readers pick out the names they know and ignore
			// the rest.
			if (FString Path, Of; FindKeyOfNoMember(ShapeKeysOf(Row->Kind), Struct, Struct->GetName(), Value, FString(), Path, Of))
			{
				// Quoted, so that an empty key shows.
				FString Error = FString::Printf(TEXT("%s (struct %s): names '%s', which struct %s has no member of"), *Prop->GetName(), *Struct->GetName(),
					*Path, *Of);
				// The engine keeps a transform's rotation as a quaternion, whose x, y, z and w the rotator read here does not have.
				if (Row->Kind == ETypedStruct::Transform && Of == TEXT("Rotator"))
				{
					Error += FString::Printf(TEXT(" (a transform's rotation is read as a rotator: %s)"), *QuotedKeys(KeysOf(RotatorKeys)));
				}
				return FWriteResult::Fail(Error);
			}
			FWriteResult Typed;
			// A true return ends the write even when Typed holds a failure; only an unread shape
			// continues to the text route below.
			if (WriteTyped(*Row, Struct, ValuePtr, Value, Typed))
			{
				// Errors from the typed route name at most a component, so the property and struct
				// are put in front. Tag errors already name the tag and are passed on as they are.
				if (!Typed.bSuccess && !Typed.Error.StartsWith(TEXT("gameplay tag")))
				{
					Typed.Error = FString::Printf(TEXT("%s (struct %s): %s"), *Prop->GetName(), *Struct->GetName(), *Typed.Error);
				}
				return Typed;
			}
		}
		const FString StructName = Struct->GetName();
		FString Text;
		if (!JsonValueToImportText(Value, Text))
		{
			return FWriteResult::Fail(FString::Printf(TEXT("could not interpret JSON value as struct %s"), *StructName));
		}
		// Done before the import, which would skip an unknown member name or clamp a number that
		// is too large without saying so.
		if (FString Reason; !Tessaron::Reflection::CheckStructText(Prop, Text, Reason))
		{
			return FWriteResult::Fail(FString::Printf(TEXT("%s (struct %s): text '%s' %s"), *Prop->GetName(), *StructName, *Text, *Reason));
		}
		// Imported on a copy: a text the import reads only in part ("(X=1,Y=2,Z=3)junk"), or one whose value does
		// not read back as asked, must leave the value as it was.
		const Tessaron::Reflection::FScratchValue Copy(Prop);
		// The copy starts from the current value because a text may name only some members: after
		// "(X=1)" the others must still hold what they held before.
		Prop->CopySingleValue(Copy.Get(), ValuePtr);
		// Handed to the import as its error output, so that its messages can be added to the
		// refusals below.
		Tessaron::Reflection::FImportComplaints Complaints(GWarn);
		const TCHAR* End = Prop->ImportText_Direct(*Text, Copy.Get(), nullptr, PPF_None, &Complaints);
		if (End == nullptr)
		{
			return FWriteResult::Fail(FString::Printf(TEXT("ImportText failed for struct %s (text='%s')"), *StructName, *Text));
		}
		// End points at the first character the import did not read: for "(X=1,Y=2,Z=3)junk" that
		// leaves "junk", and the write is refused.
		if (const FString Unread = Tessaron::Reflection::UnreadAfterImport(End); !Unread.IsEmpty())
		{
			return FWriteResult::Fail(FString::Printf(TEXT("%s (struct %s): text '%s' is not read whole ('%s' left unread)"), *Prop->GetName(),
				*StructName, *Text, *Unread));
		}
		// Compares the copy with ValuePtr, which still holds the old value at this point, so a
		// member that was already infinite before the write is not blamed on the text.
		if (FString Member; Tessaron::Reflection::BecameNonFinite(Prop, Copy.Get(), ValuePtr, Member))
		{
			return FWriteResult::Fail(FString::Printf(TEXT("%s (struct %s): text '%s' makes %s a number outside the range of its field"),
				*Prop->GetName(), *StructName, *Text, *Member));
		}
		// What the import left must be what the text asked for: a tag it does not know is dropped from a
		// container, a member it cannot match is skipped.
		if (FString Reason; !Tessaron::Reflection::CheckReadBack(Prop, Copy.Get(), Text, nullptr, Reason))
		{
			return FWriteResult::Fail(
				Complaints.Explain(FString::Printf(TEXT("%s (struct %s): text '%s' %s"), *Prop->GetName(), *StructName, *Text, *Reason)));
		}
		// Refuses even when the value read back as asked, if the import had something to say about
		// the text.
		if (!Complaints.IsEmpty())
		{
			return FWriteResult::Fail(
				Complaints.Explain(FString::Printf(TEXT("%s (struct %s): text '%s' was not taken as it is"), *Prop->GetName(), *StructName, *Text)));
		}
		// The only place where the text route changes the real value; each refusal above returns
		// before it.
		Prop->CopySingleValue(ValuePtr, Copy.Get());
		return FWriteResult::Ok(TEXT("struct:import_text"), Text);
	}
}
