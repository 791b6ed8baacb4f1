// Bulk writes: a JSON object of members onto an object or an actor's components, with counters, per-member
// results and the reply block; and the change notifications of single writes.
#include "PropertyWriterTestSupport.h"
#include "WriterTestTypes.h"

#include "Editor.h"
#include "Engine/World.h"
#include "ScopedTransaction.h"
#include "StandIn/EditorEngine.h"
#include "StandIn/Objects.h"
#include "StandIn/PackageFiles.h"
#include "UObject/Package.h"

using namespace PropertyWriterTest;
using TessaronTest::Json;
using TessaronTest::Text;

namespace
{
	// One spawned actor in a world of its own, for the keys that reach into components. The world
	// lives in a named package so that TearDown can drop both together.
	class BulkWrites : public FPropertyWriterTest
	{
	protected:
		void SetUp() override
		{
			FPropertyWriterTest::SetUp();
			World = UWorld::CreateWorld(EWorldType::Editor, false, NAME_None, CreatePackage(TEXT("/Game/WriterTests/BulkArena")));
			// A fatal failure here ends SetUp before SpawnActor is called through a null pointer,
			// and gtest then skips the test body.
			ASSERT_NE(World, nullptr);
			FActorSpawnParameters Parameters;
			Parameters.Name = TEXT("Lighthouse");
			Actor = World->SpawnActor<AWriterProbeActor>(FVector::ZeroVector, FRotator::ZeroRotator, Parameters);
			ASSERT_NE(Actor, nullptr);
		}

		void TearDown() override
		{
			// The world goes first, while what the base SetUp prepared is still in place.
			StandIn::DiscardPackage(World->GetPackage());
			FPropertyWriterTest::TearDown();
		}

		static std::string Entry(const FBulkWriteResult& Result, const TCHAR* Member)
		{
			const FWriteResult* Found = Result.WriteVerify.Find(Member);
			if (!Found)
			{
				return "<none>";
			}
			return Found->bSuccess ? "ok " + Utf8(Found->Path) : "error " + Utf8(Found->Error);
		}

		UWorld* World = nullptr;
		AWriterProbeActor* Actor = nullptr;
	};
}

TEST_F(BulkWrites, OntoAnActorAndItsComponents)
{
	// Fourteen members: six that can be written, three option words that are no properties, and
	// five that must fail. The failures stand last, so the order of the unknown names can be
	// checked as well.
	const FBulkWriteResult Result = WritePropertiesObject(Actor, Json(R"({
		"Health": 5,
		"Lamp.Intensity": 2.5,
		"WriterProbeLamp.Tint": [1, 0, 0],
		"Body.RelativeLocation": {"x": 1, "y": 2, "z": 3},
		"StaticMeshComponent.bVisible": false,
		"Tags": ["beacon"],
		"debug": true, "STRICT": 1, "Save": false,
		"Nope": 1,
		"Lamp.Nope": 1,
		"Ghost.Intensity": 1,
		"Lamp.Tint.R": 1,
		"Health2": 1
	})"));

	EXPECT_EQ(Actor->Health, 5);
	EXPECT_EQ(Actor->Lamp->Intensity, 2.5f);
	// Three numbers are enough for a colour; alpha ends up as 1.
	EXPECT_EQ(Actor->Lamp->Tint, FLinearColor(1, 0, 0, 1));
	EXPECT_EQ(Actor->Body->GetRelativeLocation(), FVector(1, 2, 3));
	EXPECT_FALSE(Actor->Body->IsVisible());
	EXPECT_EQ(Actor->Tags, (TArray<FName>{TEXT("beacon")}));

	EXPECT_EQ(Entry(Result, TEXT("Health")), "ok fast_path:Numeric(int)");
	EXPECT_EQ(Entry(Result, TEXT("Lamp.Intensity")), "ok fast_path:Numeric(float)");
	EXPECT_EQ(Entry(Result, TEXT("WriterProbeLamp.Tint")), "ok struct:LinearColor");
	EXPECT_EQ(Entry(Result, TEXT("Body.RelativeLocation")), "ok struct:Vector");
	EXPECT_EQ(Entry(Result, TEXT("StaticMeshComponent.bVisible")), "ok fast_path:Bool");
	EXPECT_EQ(Entry(Result, TEXT("Tags")), "ok array");
	// The option words are passed over in whatever case they are written, and count neither as
	// written nor as failed.
	EXPECT_EQ(Entry(Result, TEXT("debug")), "<none>");
	EXPECT_EQ(Entry(Result, TEXT("Nope")), "error property 'Nope' not found on WriterProbeActor");
	// The message names the component's class, although the key used its name, Lamp.
	EXPECT_EQ(Entry(Result, TEXT("Lamp.Nope")), "error property 'Nope' not found on component WriterProbeLamp");
	EXPECT_EQ(Entry(Result, TEXT("Ghost.Intensity")), "error component 'Ghost' not found on actor");
	// Only the first dot separates component from property, so the rest, 'Tint.R', is looked up as
	// one name and a struct's field cannot be reached this way.
	EXPECT_EQ(Entry(Result, TEXT("Lamp.Tint.R")), "error property 'Tint.R' not found on component WriterProbeLamp");
	// 14 members less the 3 option words leaves 11 records, which is also 6 written plus 5 failed.
	EXPECT_EQ(Result.WriteVerify.Num(), 11);

	EXPECT_EQ(Result.Written, 6);
	EXPECT_EQ(Result.Failed, 5);
	// Health, Lamp.Intensity and bVisible. With the two structs and the one array this accounts
	// for all six writes.
	EXPECT_EQ(Result.FastPath, 3);
	EXPECT_EQ(Result.StructTyped, 2);
	EXPECT_EQ(Result.Arrays, 1);
	// Keys are listed whole and in the order of the request. Ghost.Intensity is absent: a missing
	// component is a failure, but not an unknown property.
	EXPECT_EQ(Result.UnknownProperties, (TArray<FString>{TEXT("Nope"), TEXT("Lamp.Nope"), TEXT("Lamp.Tint.R"), TEXT("Health2")}));
}

TEST_F(BulkWrites, DottedMembersNeedAnActor)
{
	// The dotted key is refused because the owner is no actor, and the member after it is still
	// written: one failure does not stop the rest.
	const FBulkWriteResult Result = WritePropertiesObject(Fixture, Json(R"({"Nested.Offset": [1, 2, 3], "IntValue": 3})"));
	EXPECT_EQ(Entry(Result, TEXT("Nested.Offset")), "error dotted key 'Nested.Offset' requires an actor owner");
	EXPECT_EQ(Result.UnknownProperties.Num(), 0);
	EXPECT_EQ(Result.Written, 1);
	EXPECT_EQ(Result.Failed, 1);
	// Without the details asked for, the reply holds the counters alone, even though a member
	// failed.
	EXPECT_EQ(Text(Result.ToJson(false)),
		R"({"written":1,"failed":1,"fast_path":1,"import_text":0,"set_editor_prop":0,"object_load":0,"struct_typed":0,"arrays":0,"maps":0})");
}

TEST_F(BulkWrites, RouteCounters)
{
	// The raw string needs its own delimiter, because the value "(1)" contains the two characters
	// that would end a plain one.
	const FBulkWriteResult Result = WritePropertiesObject(Fixture, Json(R"json({
		"IntValue": 1, "Name": "n", "bEnabled": true,
		"Location": [1, 2, 3], "Guid": "0123456789ABCDEF0123456789ABCDEF",
		"MeshRef": "/Game/Fixture/Meshes/Cube.Cube", "ObjectRef": null,
		"Numbers": [1], "StringToInt": {"a": 1},
		"IntSet": "(1)",
		"Mode": "Run", "LegacyEnum": 1, "SoftMesh": "/Game/Fixture/Meshes/Cube.Cube",
		"ByteValue": 300
	})json"));
	// The route counters below add up to 10; Mode, LegacyEnum and SoftMesh make it 13. The one
	// failure is ByteValue, as 300 is beyond a byte's 255.
	EXPECT_EQ(Result.Written, 13);
	EXPECT_EQ(Result.Failed, 1);
	EXPECT_EQ(Result.FastPath, 3);
	EXPECT_EQ(Result.StructTyped, 2) << "a struct:import_text counts as struct";
	// MeshRef and ObjectRef: clearing a reference with null counts on the same route as loading
	// one.
	EXPECT_EQ(Result.ObjectLoad, 2);
	EXPECT_EQ(Result.Arrays, 1);
	EXPECT_EQ(Result.Maps, 1);
	EXPECT_EQ(Result.ImportText, 1);
	EXPECT_EQ(Result.SetEditorProp, 0);
	// Enums and soft references count only as written.
	EXPECT_EQ(Entry(Result, TEXT("SoftMesh")), "ok soft_object_loaded");
	EXPECT_EQ(Entry(Result, TEXT("LegacyEnum")), "ok byte_enum_by_name");
}

TEST_F(BulkWrites, ReplyBlock)
{
	const FBulkWriteResult Result = WritePropertiesObject(Fixture, Json(R"({"IntValue": 4, "Caption": "", "Missing": 1, "Mode": "Fly"})"));
	// Records keep the order of the request. Caption was written as empty text and has no
	// value_repr, while "Mode" failed on its value and so is not among the unknown properties.
	EXPECT_EQ(Text(Result.ToJson(true)),
		R"j({"written":2,"failed":2,"fast_path":2,"import_text":0,"set_editor_prop":0,"object_load":0,"struct_typed":0,"arrays":0,"maps":0,)j"
		R"j("unknown_properties":["Missing"],"write_verify":{"IntValue":{"ok":true,"path":"fast_path:Numeric(int)","value_repr":"4"},)j"
		R"j("Caption":{"ok":true,"path":"fast_path:Text"},"Missing":{"ok":false,"error":"property 'Missing' not found on TessaronReflectionFixture"},)j"
		R"j("Mode":{"ok":false,"error":"enum value not found in ETessaronFixtureMode"}}})j");

	const FBulkWriteResult Empty;
	// Empty lists are left out even when details are asked for.
	EXPECT_EQ(Text(Empty.ToJson(true)),
		R"({"written":0,"failed":0,"fast_path":0,"import_text":0,"set_editor_prop":0,"object_load":0,"struct_typed":0,"arrays":0,"maps":0})");
	// A null owner or null JSON gives the untouched result: no failure is counted, so a caller
	// sees only zeros.
	EXPECT_EQ(Text(WritePropertiesObject(nullptr, Json(R"({"IntValue": 4})")).ToJson(true)), Text(Empty.ToJson(true)));
	EXPECT_EQ(Text(WritePropertiesObject(Fixture, nullptr).ToJson(true)), Text(Empty.ToJson(true)));
}

// Secrets written in bulk: the reply names their route but never their value, written or refused.
TEST_F(BulkWrites, ReplyBlockHidesSecrets)
{
	// The array cannot go into SessionToken, which makes it the refused case; Name is there to
	// show that ordinary values are still repeated.
	const FBulkWriteResult Result = WritePropertiesObject(Fixture, Json(R"({"ApiKey": "sk-live-123", "SessionToken": ["sk-live-456"], "Name": "n"})"));
	EXPECT_EQ(Text(Result.ToJson(true)),
		R"j({"written":2,"failed":1,"fast_path":2,"import_text":0,"set_editor_prop":0,"object_load":0,"struct_typed":0,"arrays":0,"maps":0,)j"
		R"j("write_verify":{"ApiKey":{"ok":true,"path":"fast_path:Str","value_repr":"<hidden>"},)j"
		R"j("SessionToken":{"ok":false,"error":"could not write secret property 'SessionToken' (details hidden)"},)j"
		R"j("Name":{"ok":true,"path":"fast_path:Str","value_repr":"n"}}})j");
	// Hiding concerns the reply only; the property holds the real value.
	EXPECT_EQ(Utf8(Fixture->ApiKey), "sk-live-123");

	UWriterProbe* Probe = NewObject<UWriterProbe>(GetTransientPackage());
	const FBulkWriteResult Refused = WritePropertiesObject(Probe, Json(R"({"SecretPin": 4711})"));
	EXPECT_EQ(Entry(Refused, TEXT("SecretPin")), "error could not write secret property 'SecretPin' (details hidden)");
	// The whole reply is searched, so the number may not slip out through any field.
	EXPECT_EQ(Text(Refused.ToJson(true)).find("4711"), std::string::npos);
	StandIn::DestroyObject(Probe);
}

TEST_F(BulkWrites, MergeCountersAddsCountersOnly)
{
	FBulkWriteResult First = WritePropertiesObject(Fixture, Json(R"({"IntValue": 4, "Numbers": [1]})"));
	FBulkWriteResult Second = WritePropertiesObject(Fixture, Json(R"({"Location": [1, 2, 3], "Missing": 1})"));
	// Set by hand, since neither write above takes this route.
	Second.SetEditorProp = 2;
	First.MergeCounters(Second);
	EXPECT_EQ(First.Written, 3);
	EXPECT_EQ(First.Failed, 1);
	EXPECT_EQ(First.FastPath, 1);
	EXPECT_EQ(First.Arrays, 1);
	EXPECT_EQ(First.StructTyped, 1);
	EXPECT_EQ(First.SetEditorProp, 2);
	// First's own two records; merging in Second's would make four. In the same way "Missing"
	// raises Failed but stays out of First's unknown names.
	EXPECT_EQ(First.WriteVerify.Num(), 2);
	EXPECT_EQ(First.UnknownProperties.Num(), 0);
}

TEST_F(BulkWrites, FindComponentByName)
{
	// Either the component's name or its class name will do, and case does not matter.
	EXPECT_EQ(FindComponentByName(Actor, TEXT("lamp")), Actor->Lamp);
	EXPECT_EQ(FindComponentByName(Actor, TEXT("Body")), Actor->Body);
	EXPECT_EQ(FindComponentByName(Actor, TEXT("StaticMeshComponent")), Actor->Body);
	EXPECT_EQ(FindComponentByName(Actor, TEXT("writerprobelamp")), Actor->Lamp);
	EXPECT_EQ(FindComponentByName(Actor, TEXT("Ghost")), nullptr);
	EXPECT_EQ(FindComponentByName(nullptr, TEXT("Lamp")), nullptr);
}

TEST(PropertyWriterNotifications, PostEditChangePropertyFollowsSuccessfulWritesOnly)
{
	UWriterProbe* Probe = NewObject<UWriterProbe>(GetTransientPackage());
	FProperty* Count = Probe->GetClass()->FindPropertyByName(TEXT("Count"));
	FProperty* Small = Probe->GetClass()->FindPropertyByName(TEXT("Small"));
	FProperty* Items = Probe->GetClass()->FindPropertyByName(TEXT("Items"));

	// With default options a write notifies but does not call Modify.
	EXPECT_TRUE(WriteProperty(Probe, Count, JsonValueOf("5")).bSuccess);
	EXPECT_EQ(Probe->Calls, (TArray<FString>{TEXT("post:Count/Count/ValueSet")}));

	Probe->Calls.Reset();
	FWriteOptions Modify;
	Modify.bCallModify = true;
	EXPECT_TRUE(WriteProperty(Probe, Items, JsonValueOf("[1,2]"), Modify).bSuccess);
	// Modify comes before the change, and the array is announced once, not once per element.
	EXPECT_EQ(Probe->Calls, (TArray<FString>{TEXT("modify"), TEXT("post:Items/Items/ValueSet")}));

	// A failed write (here its read-back) sends no notification; Modify has already run.
	Probe->Calls.Reset();
	EXPECT_FALSE(WriteProperty(Probe, Small, JsonValueOf("300"), Modify).bSuccess);
	EXPECT_EQ(Probe->Calls, (TArray<FString>{TEXT("modify")}));
	// The refused value does not stay behind.
	EXPECT_EQ(Probe->Small, 0);

	Probe->Calls.Reset();
	FWriteOptions Quiet;
	Quiet.bPostEditChange = false;
	EXPECT_TRUE(WriteProperty(Probe, Count, JsonValueOf("6"), Quiet).bSuccess);
	EXPECT_TRUE(Probe->Calls.IsEmpty());
	EXPECT_EQ(Probe->Count, 6);

	EXPECT_EQ(Utf8(WriteProperty(nullptr, Count, JsonValueOf("1")).Error), "Owner or Prop was null");
	EXPECT_EQ(Utf8(WriteProperty(Probe, nullptr, JsonValueOf("1")).Error), "Owner or Prop was null");
	EXPECT_EQ(Utf8(WriteProperty(Probe, Count, nullptr).Error), "JSON value was null");
	// Calls was last cleared before the quiet write, so this covers the three null refusals too:
	// they return before anything is notified.
	EXPECT_TRUE(Probe->Calls.IsEmpty());
	StandIn::DestroyObject(Probe);
}

// With Modify asked for, a write inside a transaction is undone with it; the writer opens none of its own.
TEST(PropertyWriterNotifications, ModifyRecordsTheOldValueForUndo)
{
	StandIn::StartEditorEngine();
	// Modify saves an object into the undo buffer only if it carries RF_Transactional; without the
	// flag the undo below would not bring back 3.
	UWriterProbe* Probe = NewObject<UWriterProbe>(GetTransientPackage(), NAME_None, RF_Transactional);
	Probe->Count = 3;
	FWriteOptions Modify;
	Modify.bCallModify = true;
	{
		// The inner scope closes the transaction before the undo is asked for.
		const FScopedTransaction Transaction(FText::FromString(TEXT("Write")));
		EXPECT_TRUE(WriteProperty(Probe, Probe->GetClass()->FindPropertyByName(TEXT("Count")), JsonValueOf("9"), Modify).bSuccess);
	}
	EXPECT_EQ(Probe->Count, 9);
	EXPECT_TRUE(GEditor->UndoTransaction());
	EXPECT_EQ(Probe->Count, 3);

	// Without a transaction of the caller's, nothing is recorded.
	EXPECT_TRUE(WriteProperty(Probe, Probe->GetClass()->FindPropertyByName(TEXT("Count")), JsonValueOf("11"), Modify).bSuccess);
	// The first transaction has already been undone and this write added none, so there is nothing
	// to undo and 11 stays.
	EXPECT_FALSE(GEditor->UndoTransaction());
	EXPECT_EQ(Probe->Count, 11);
	StandIn::DestroyObject(Probe);
	StandIn::StopEditorEngine();
}
