// Values through properties: scratch values, copy, compare and clear, and the array, map and set helpers.
#include "os_test_helpers.h"
#include "ReflectionFixtureTest.h"

#include <string>
#include <vector>

using OsTest::U8;

namespace
{
	using FValueTest = FTessaronReflectionTest;

	// A scratch value built as the engine's writers build them: raw memory, then zero-fill or the initialiser.
	class FRawValue
	{
	public:
		explicit FRawValue(const FProperty* InProperty)
			: Property(InProperty)
			, Memory(FMemory::Malloc(InProperty->GetSize(), InProperty->GetMinAlignment()))
		{
			if (Property->HasAnyPropertyFlags(CPF_ZeroConstructor))
			{
				FMemory::Memzero(Memory, Property->GetSize());
			}
			else
			{
				Property->InitializeValue(Memory);
			}
		}
		~FRawValue()
		{
			Property->DestroyValue(Memory);
			FMemory::Free(Memory);
		}
		void* Get() const { return Memory; }

	private:
		const FProperty* Property;
		void* Memory;
	};
}

TEST_F(FValueTest, ScratchValuesStartAtTheTypeDefault)
{
	struct FCase
	{
		const char* Property;
		const char* DefaultText;
	};
	for (const FCase& Case : std::vector<FCase>{
			 {"IntValue", "0"},
			 {"Name", ""},
			 {"Caption", ""},
			 {"Mode", "Idle"},
			 {"Transform", "(Rotation=(X=0.000000,Y=0.000000,Z=0.000000,W=1.000000),Translation=(X=0.000000,Y=0.000000,Z=0.000000),"
						   "Scale3D=(X=1.000000,Y=1.000000,Z=1.000000))"},
			 {"Nested", "(Inner=(Score=0,Label=\"\",Weight=1.000000,Tags=()),Items=(),Counts=(),Offset=(X=0.000000,Y=0.000000,Z=0.000000),"
						"Mode=Walk,TransientCache=0)"},
			 {"StringToInt", "()"},
			 {"NameSet", "()"},
			 {"SoftMesh", ""},
			 {"ObjectRef", "None"},
			 {"GameplayTags", "(GameplayTags=(),ParentTags=())"},
		 })
	{
		SCOPED_TRACE(Case.Property);
		const FProperty* Property = Prop(Case.Property);
		const FRawValue Value(Property);
		FString Text;
		Property->ExportTextItem_Direct(Text, Value.Get(), Value.Get(), nullptr, PPF_None);
		EXPECT_EQ(U8(Text), Case.DefaultText);
		EXPECT_TRUE(Property->Identical(Value.Get(), nullptr) || Property->IsA<FStructProperty>()) << "a fresh value equals the default";
	}
}

TEST_F(FValueTest, CopyCompareAndClearWorkOnEveryKind)
{
	UTessaronReflectionFixture* Source = NewFixture();
	Source->Name = TEXT("copied");
	Source->Numbers = {1, 2};
	Source->StringToInt.Add(TEXT("k"), 3);
	Source->NameSet.Add(TEXT("n"));
	Source->Nested.Items.AddDefaulted(2);
	Source->SoftMesh = Cube;
	Source->WeakRef = Cube;
	Source->GameplayTags.AddTag(FGameplayTag::RequestGameplayTag(TEXT("Fixture.Ability.Attack")));
	Source->Instanced.InitializeAs(FTessaronFixtureInner{5, TEXT("x"), 2.0f, {}});
	for (const char* Name : {"Name", "Numbers", "StringToInt", "NameSet", "Nested", "SoftMesh", "WeakRef", "GameplayTags", "Instanced"})
	{
		SCOPED_TRACE(Name);
		const FProperty* Property = Prop(Name);
		EXPECT_FALSE(Property->Identical_InContainer(Fixture, Source));
		Property->CopyCompleteValue_InContainer(Fixture, Source);
		EXPECT_TRUE(Property->Identical_InContainer(Fixture, Source));
		EXPECT_EQ(Export(Property, Fixture), Export(Property, Source));
		Property->ClearValue_InContainer(Fixture);
		EXPECT_FALSE(Property->Identical_InContainer(Fixture, Source));
	}
	EXPECT_TRUE(Fixture->Numbers.IsEmpty());
	EXPECT_FALSE(Fixture->Instanced.IsValid());

	Fixture->Name = TEXT("CASE");
	Source->Name = TEXT("case");
	EXPECT_FALSE(Prop("Name")->Identical_InContainer(Fixture, Source)) << "strings compare with case";
	Fixture->NameSet = {TEXT("b"), TEXT("a")};
	Source->NameSet = {TEXT("a"), TEXT("b")};
	EXPECT_TRUE(Prop("NameSet")->Identical_InContainer(Fixture, Source)) << "sets compare without order";
	EXPECT_FALSE(Prop("Location")->Identical(&Fixture->Location, nullptr)) << "a struct never matches a missing value";
}

TEST_F(FValueTest, ArrayHelperAddsInitialisedOrRawElements)
{
	FArrayProperty* Array = Prop<FArrayProperty>("InnerArray");
	FScriptArrayHelper Helper(Array, Array->ContainerPtrToValuePtr<void>(Fixture));
	EXPECT_EQ(Helper.AddValues(2), 0);
	EXPECT_EQ(Fixture->InnerArray.Num(), 2);
	EXPECT_EQ(Fixture->InnerArray[1].Weight, 1.0f) << "added elements are built by the inner property";

	// Writers empty the array, add raw elements for the new count, then initialise each.
	Helper.EmptyAndAddUninitializedValues(3);
	for (int32 Index = 0; Index < Helper.Num(); ++Index)
	{
		Array->Inner->InitializeValue(Helper.GetRawPtr(Index));
	}
	ASSERT_EQ(Fixture->InnerArray.Num(), 3);
	Fixture->InnerArray[2].Label = TEXT("third");
	EXPECT_EQ(Helper.GetRawPtr(2), reinterpret_cast<uint8*>(&Fixture->InnerArray[2]));
	Helper.RemoveValues(0, 2);
	EXPECT_EQ(U8(Fixture->InnerArray[0].Label), "third");
	EXPECT_TRUE(Helper.ExpandForIndex(4));
	EXPECT_EQ(Helper.Num(), 5);
	Helper.Resize(1);
	EXPECT_EQ(Fixture->InnerArray.Num(), 1);

	FArrayProperty* StringsProperty = Prop<FArrayProperty>("Strings");
	EXPECT_FALSE(StringsProperty->Inner->HasAnyPropertyFlags(CPF_ZeroConstructor)) << "the stand-in's strings need their constructor";
	FScriptArrayHelper_InContainer Strings(StringsProperty, Fixture);
	StringsProperty->Inner->InitializeValue(Strings.GetRawPtr(Strings.AddUninitializedValue()));
	Fixture->Strings[0] = TEXT("a string longer than the small-string buffer");
	EXPECT_EQ(Fixture->Strings.Num(), 1);
}

TEST_F(FValueTest, MapHelperIndexesStayValidAcrossRemovals)
{
	FMapProperty* Map = Prop<FMapProperty>("StringToInt");
	FScriptMapHelper Helper(Map, Map->ContainerPtrToValuePtr<void>(Fixture));
	const FString KeyA = TEXT("a");
	const FString KeyB = TEXT("b");
	const FString KeyC = TEXT("c");
	const int32 One = 1;
	const int32 Two = 2;
	Helper.AddPair(&KeyA, &One);
	Helper.AddPair(&KeyB, &Two);
	Helper.AddPair(&KeyC, &Two);
	const int32 IndexC = Helper.FindMapIndexWithKey(&KeyC);
	ASSERT_TRUE(Helper.RemovePair(&KeyB));
	EXPECT_EQ(Helper.Num(), 2);
	EXPECT_EQ(Helper.GetMaxIndex(), 3) << "a removed pair leaves a hole";
	EXPECT_FALSE(Helper.IsValidIndex(1));
	EXPECT_EQ(Helper.FindMapIndexWithKey(&KeyC), IndexC);
	EXPECT_EQ(U8(*reinterpret_cast<FString*>(Helper.GetKeyPtr(IndexC))), "c");

	TArray<FString> Walked;
	for (FScriptMapHelper::FIterator It(Helper); It; ++It)
	{
		Walked.Add(*reinterpret_cast<FString*>(Helper.GetKeyPtr(*It)));
	}
	EXPECT_EQ(U8(FString::Join(Walked, TEXT(","))), "a,c");

	const FString Upper = TEXT("A");
	EXPECT_EQ(*reinterpret_cast<int32*>(Helper.FindValueFromHash(&Upper)), 1) << "string keys compare without case";
	*reinterpret_cast<int32*>(Helper.FindOrAdd(&KeyB)) = 7;
	EXPECT_EQ(Fixture->StringToInt.FindRef(TEXT("b")), 7);
	EXPECT_EQ(Helper.FindValueFromHash(&Walked[0]) != nullptr, true);
	Helper.EmptyValues();
	EXPECT_EQ(Fixture->StringToInt.Num(), 0);
}

TEST_F(FValueTest, SetHelperCollapsesEqualElements)
{
	FSetProperty* Set = Prop<FSetProperty>("IntSet");
	FScriptSetHelper_InContainer Helper(Set, Fixture);
	for (int32 Value : {4, 2, 4})
	{
		Helper.AddElement(&Value);
	}
	EXPECT_EQ(Helper.Num(), 2);
	const int32 Two = 2;
	const int32 Missing = 9;
	EXPECT_NE(Helper.FindElementIndex(&Two), INDEX_NONE);
	EXPECT_EQ(Helper.FindElementIndex(&Missing), INDEX_NONE);
	EXPECT_TRUE(Helper.RemoveElement(&Two));
	EXPECT_FALSE(Helper.RemoveElement(&Two));
	TArray<int32> Left;
	for (FScriptSetHelper::FIterator It(Helper); It; ++It)
	{
		Left.Add(*reinterpret_cast<int32*>(Helper.GetElementPtr(*It)));
	}
	ASSERT_EQ(Left.Num(), 1);
	EXPECT_EQ(Left[0], 4);
	EXPECT_TRUE(Fixture->IntSet.Contains(4));
}
