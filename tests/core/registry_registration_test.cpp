// Registering, replacing, removing and listing actions; disabled namespaces and annotations.
#include <gtest/gtest.h>

#include "StandIn/LogCapture.h"
#include "TessaronLog.h"
#include "TessaronParamSchema.h"
#include "TessaronTestUtils.h"
#include "TessaronToolRegistry.h"

using namespace TessaronTest;

namespace
{
	FTessaronActionHandler ReturnsTag(const char* Tag)
	{
		const FString TagText = Str(Tag);
		return FTessaronActionHandler::CreateLambda([TagText](const TSharedPtr<FJsonObject>&)
		{
			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetStringField(TEXT("tag"), TagText);
			return FTessaronActionResult::Success(Result);
		});
	}

	std::vector<std::string> ActionNames(const TArray<FTessaronActionInfo>& Infos)
	{
		std::vector<std::string> Names;
		for (const FTessaronActionInfo& Info : Infos)
		{
			Names.push_back(Utf8(Info.Action));
		}
		return Names;
	}

	std::string CalledTag(const FString& Namespace, const FString& Action)
	{
		const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(Namespace, Action, nullptr);
		FString Tag;
		return Result.bSuccess && Result.Result.IsValid() && Result.Result->TryGetStringField(TEXT("tag"), Tag) ? Utf8(Tag) : Utf8(Result.ErrorMessage);
	}

	// Raises LogTessaron to Verbose for one scope.
	struct FScopedVerboseLog
	{
		ELogVerbosity::Type Previous;
		FScopedVerboseLog() : Previous(LogTessaron.GetVerbosity()) { LogTessaron.SetVerbosity(ELogVerbosity::Verbose); }
		~FScopedVerboseLog() { LogTessaron.SetVerbosity(Previous); }
	};
}

TEST(RegistryRegistration, RegisteringAgainReplacesEverythingButKeepsThePosition)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("rereg");
	const TSharedPtr<FJsonObject> FirstSchema = Json(R"({"a":{"type":"string","description":"d","required":true}})");
	Registry.RegisterAction(Namespace, TEXT("first"), TEXT("old description"), ReturnsTag("old"), FirstSchema, TEXT("old category"),
		[]() { return false; }, TEXT("old gate"));
	Registry.RegisterAction(Namespace, TEXT("second"), TEXT("d"), ReturnsTag("second"), nullptr, FString());
	Registry.MarkActionRequiresPIE(Namespace, TEXT("first"));
	ASSERT_TRUE(Registry.GetActions(Namespace)[0].bRequiresPIE);

	StandIn::FLogCapture Capture;
	const TSharedPtr<FJsonObject> NewSchema = MakeShared<FJsonObject>();
	Registry.RegisterAction(Namespace, TEXT("FIRST"), TEXT("new description"), ReturnsTag("new"), NewSchema, TEXT("new category"));

	EXPECT_EQ(Capture.Count(Str("Overwriting existing action: " + Utf8(Namespace) + ".FIRST")), 1);
	const TArray<FTessaronActionInfo> Actions = Registry.GetActions(Namespace);
	EXPECT_EQ(ActionNames(Actions), (std::vector<std::string>{ "FIRST", "second" }));
	EXPECT_EQ(Utf8(Actions[0].Description), "new description");
	EXPECT_EQ(Utf8(Actions[0].Category), "new category");
	EXPECT_EQ(Actions[0].ParamSchema.Get(), NewSchema.Get());
	EXPECT_FALSE(Actions[0].bRequiresPIE);
	EXPECT_EQ(CalledTag(Namespace, TEXT("first")), "new") << "the old handler, predicate and schema are gone";
	EXPECT_EQ(Registry.GetAllActions().FilterByPredicate([&](const FTessaronActionInfo& Info) { return Info.Namespace.Equals(Namespace); }).Num(), 2);

	Registry.UnregisterNamespace(Namespace);
}

TEST(RegistryRegistration, KeysAndNamespacesIgnoreCase)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("CaseNs");
	const int32 CountBefore = Registry.GetActionCount();
	Registry.RegisterAction(Namespace, TEXT("foo"), TEXT("d"), ReturnsTag("foo"), nullptr, FString());
	Registry.RegisterAction(Namespace.ToUpper(), TEXT("Bar"), TEXT("d"), ReturnsTag("bar"), nullptr, FString());

	EXPECT_TRUE(Registry.HasAction(Namespace.ToUpper(), TEXT("FOO")));
	EXPECT_TRUE(Registry.HasAction(Namespace.ToLower(), TEXT("bar")));
	EXPECT_EQ(Registry.GetActionCount(), CountBefore + 2);
	EXPECT_EQ(ActionNames(Registry.GetActions(Namespace.ToLower())), (std::vector<std::string>{ "foo", "Bar" }));
	EXPECT_EQ(Registry.GetNamespaces().FilterByPredicate([&](const FString& Name) { return Name.Equals(Namespace, ESearchCase::IgnoreCase); }).Num(), 1);
	EXPECT_EQ(CalledTag(Namespace.ToUpper(), TEXT("FOO")), "foo");

	Registry.UnregisterAction(Namespace.ToUpper(), TEXT("FOO"));
	EXPECT_EQ(ActionNames(Registry.GetActions(Namespace)), (std::vector<std::string>{ "Bar" }));
	Registry.UnregisterNamespace(Namespace);
	EXPECT_EQ(Registry.GetActionCount(), CountBefore);
}

TEST(RegistryRegistration, RemovingTheLastActionKeepsTheNamespaceListed)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("emptied");
	const auto Listed = [&]() { return Registry.GetNamespaces().Contains(Namespace); };
	Registry.RegisterAction(Namespace, TEXT("a"), TEXT("d"), ReturnsTag("a"), nullptr, FString());
	Registry.RegisterAction(Namespace, TEXT("b"), TEXT("d"), ReturnsTag("b"), nullptr, FString());

	StandIn::FLogCapture Capture;
	Registry.UnregisterAction(Namespace, TEXT("a"));
	EXPECT_TRUE(Capture.Contains(Str("Unregistered action: " + Utf8(Namespace) + ".a")));
	Registry.UnregisterAction(Namespace, TEXT("b"));
	EXPECT_TRUE(Listed());
	EXPECT_EQ(Registry.GetActions(Namespace).Num(), 0);

	Registry.RegisterAction(Namespace, TEXT("c"), TEXT("d"), ReturnsTag("c"), nullptr, FString());
	Registry.UnregisterNamespace(Namespace);
	EXPECT_TRUE(Capture.Contains(Str("Unregistered namespace: " + Utf8(Namespace) + " (1 actions)")));
	EXPECT_FALSE(Listed());
	EXPECT_FALSE(Registry.HasAction(Namespace, TEXT("c")));

	const int32 LinesBefore = Capture.GetLines().Num();
	Registry.UnregisterNamespace(Namespace);
	EXPECT_EQ(Capture.GetLines().Num(), LinesBefore) << "an unknown namespace is ignored silently";
}

TEST(RegistryRegistration, VerboseAndWarningLines)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("logs");
	const std::string Ns = Utf8(Namespace);
	FScopedVerboseLog Verbose;
	StandIn::FLogCapture Capture;

	Registry.RegisterAction(Namespace, TEXT("act"), TEXT("Does the thing"), ReturnsTag("x"), nullptr, FString());
	Registry.UnregisterAction(Namespace, TEXT("missing"));
	Registry.MarkActionRequiresPIE(Namespace, TEXT("missing"));
	Registry.MarkNamespaceDisabled(Namespace, TEXT("switched off"));

	EXPECT_TRUE(Capture.Contains(Str("Registered action: " + Ns + ".act — Does the thing")));
	EXPECT_TRUE(Capture.Contains(Str("UnregisterAction: no registered action '" + Ns + ".missing' (already gone?)")));
	EXPECT_TRUE(Capture.Contains(Str("MarkActionRequiresPIE: no registered action '" + Ns + ".missing' — requires_pie flag not set (typo? registered after this call?)")));
	EXPECT_TRUE(Capture.Contains(Str("Namespace '" + Ns + "' marked disabled: switched off")));

	int32 Warnings = 0;
	for (const StandIn::FLogCapture::FLine& Line : Capture.GetLines())
	{
		EXPECT_EQ(Utf8(Line.Category), "LogTessaron");
		Warnings += Line.Verbosity == ELogVerbosity::Warning ? 1 : 0;
	}
	EXPECT_EQ(Warnings, 1);
	Registry.UnregisterNamespace(Namespace);
}

TEST(RegistryRegistration, DisabledNamespacesKeepTheirActionsAndTheLatestReason)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Registered = UniqueName("disabled_reg");
	const FString OnlyDisabled = UniqueName("disabled_only");
	Registry.RegisterAction(Registered, TEXT("act"), TEXT("d"), ReturnsTag("ran"), nullptr, FString());
	Registry.MarkNamespaceDisabled(Registered, TEXT("first reason"));
	Registry.MarkNamespaceDisabled(Registered, TEXT("second reason"));
	Registry.MarkNamespaceDisabled(OnlyDisabled, TEXT("module off"));

	EXPECT_EQ(CalledTag(Registered, TEXT("act")), "ran");
	EXPECT_EQ(CalledTag(Registered, TEXT("other")), "second reason");
	EXPECT_EQ(CalledTag(OnlyDisabled.ToUpper(), TEXT("anything")), "module off");
	EXPECT_FALSE(Registry.GetNamespaces().Contains(OnlyDisabled));

	Registry.UnregisterNamespace(Registered);
	EXPECT_EQ(CalledTag(Registered, TEXT("act")), "second reason") << "the reason outlives the namespace's actions";
}

TEST(RegistryRegistration, NamespacesComeSortedIgnoringCase)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Suffix = UniqueName("_sort");
	const TArray<FString> Names = { TEXT("zeta") + Suffix, TEXT("Alpha") + Suffix, TEXT("beta") + Suffix, TEXT("BETB") + Suffix };
	for (const FString& Name : Names)
	{
		Registry.RegisterAction(Name, TEXT("act"), TEXT("d"), ReturnsTag("x"), nullptr, FString());
	}

	std::vector<std::string> Ours;
	for (const FString& Name : Registry.GetNamespaces())
	{
		if (Name.EndsWith(Suffix))
		{
			Ours.push_back(Utf8(Name));
		}
	}
	const std::string S = Utf8(Suffix);
	EXPECT_EQ(Ours, (std::vector<std::string>{ "Alpha" + S, "beta" + S, "BETB" + S, "zeta" + S }));
	for (const FString& Name : Names)
	{
		Registry.UnregisterNamespace(Name);
	}
}

TEST(RegistryRegistration, InfoCopiesShareTheSchemaObject)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("shared_schema");
	TSharedPtr<FJsonObject> ParamSchema = MakeShared<FJsonObject>();
	Tessaron::AddSchemaParam(ParamSchema, TEXT("a"), TEXT("string"), TEXT("d"), false);
	Registry.RegisterAction(Namespace, TEXT("act"), TEXT("d"), ReturnsTag("x"), ParamSchema, FString());

	FTessaronActionInfo Copy = Registry.GetActions(Namespace)[0];
	const FTessaronActionInfo SecondCopy = Copy;
	Tessaron::AddSchemaParam(Copy.ParamSchema, TEXT("needed"), TEXT("string"), TEXT("d"), true);

	EXPECT_TRUE(SecondCopy.ParamSchema->HasField(TEXT("needed")));
	EXPECT_TRUE(Registry.GetActions(Namespace)[0].ParamSchema->HasField(TEXT("needed")));
	EXPECT_EQ(Registry.ExecuteAction(Namespace, TEXT("act"), nullptr).ErrorCode, -32602) << "the registry checks the changed schema";
	Registry.UnregisterNamespace(Namespace);
}

TEST(RegistryRegistration, AnnotationsDefaultAndReplace)
{
	FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
	const FString Namespace = UniqueName("annotated");

	const FTessaronDispatcherAnnotations None = Registry.GetDispatcherAnnotations(Namespace);
	EXPECT_FALSE(None.bReadOnlyHint || None.bDestructiveHint || None.bIdempotentHint);
	EXPECT_TRUE(None.Title.IsEmpty());

	FTessaronDispatcherAnnotations First;
	First.bReadOnlyHint = true;
	First.Title = TEXT("Reader");
	Registry.SetDispatcherAnnotations(Namespace, First);
	FTessaronDispatcherAnnotations Second;
	Second.bDestructiveHint = true;
	Second.bIdempotentHint = true;
	Second.Title = TEXT("Writer");
	Registry.SetDispatcherAnnotations(Namespace.ToUpper(), Second);

	const FTessaronDispatcherAnnotations Got = Registry.GetDispatcherAnnotations(Namespace);
	EXPECT_FALSE(Got.bReadOnlyHint);
	EXPECT_TRUE(Got.bDestructiveHint);
	EXPECT_TRUE(Got.bIdempotentHint);
	EXPECT_EQ(Utf8(Got.Title), "Writer");
	EXPECT_FALSE(Registry.GetNamespaces().Contains(Namespace)) << "annotations alone do not make a namespace";
}

TEST(RegistryRegistration, ActionResultFactories)
{
	const FTessaronActionResult NullSuccess = FTessaronActionResult::Success(nullptr);
	EXPECT_TRUE(NullSuccess.bSuccess);
	EXPECT_FALSE(NullSuccess.Result.IsValid());
	EXPECT_EQ(NullSuccess.ErrorCode, 0);
	EXPECT_TRUE(NullSuccess.ErrorMessage.IsEmpty());

	const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
	EXPECT_EQ(FTessaronActionResult::Success(Object).Result.Get(), Object.Get());

	const FTessaronActionResult Error = FTessaronActionResult::Error(TEXT("bad"), -32602);
	EXPECT_FALSE(Error.bSuccess);
	EXPECT_FALSE(Error.Result.IsValid());
	EXPECT_FALSE(Error.ErrorData.IsValid());
	EXPECT_EQ(Error.ErrorCode, -32602);
	EXPECT_EQ(Utf8(Error.ErrorMessage), "bad");
}
