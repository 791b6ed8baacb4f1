// The prompt and resource registries and the four methods that read them.
#include "support/EndpointFixture.h"

#include "StandIn/LogCapture.h"
#include "StandIn/StringInterop.h"
#include "TessaronLog.h"
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"

using namespace EndpointTest;

namespace
{
	// Fills the prompt and resource registries with small records and compares the server's
	// replies to the list, get and read methods as whole texts. Both registries are shared by the
	// process, so they are emptied before each test, which makes exact counts and lists possible,
	// and again afterwards. AddPrompt's handler leaves the arguments it received in LastArguments,
	// where a test can see whether it ran and with what.
	class EndpointPrompts : public FEndpointFixture
	{
	protected:
		void SetUp() override
		{
			FEndpointFixture::SetUp();
			FTessaronPromptRegistry::Get().UnregisterAll();
			FTessaronResourceRegistry::Get().UnregisterAll();
		}

		void TearDown() override
		{
			FTessaronPromptRegistry::Get().UnregisterAll();
			FTessaronResourceRegistry::Get().UnregisterAll();
			FEndpointFixture::TearDown();
		}

		// A prompt whose handler records the arguments it got and answers with one message per role given.
		void AddPrompt(const FString& Name, TArray<FTessaronPromptArgument> Arguments, const FString& Description = TEXT("d"),
			const FString& RenderedDescription = TEXT("rendered"))
		{
			FTessaronPromptInfo Info;
			Info.Name = Name;
			Info.Description = Description;
			Info.Arguments = MoveTemp(Arguments);
			// The handler runs long after AddPrompt has returned, so the rendered description is
			// captured by value. It also holds this to write LastArguments, so the prompt must not
			// outlive the fixture; TearDown's UnregisterAll sees to that.
			Info.Handler = FTessaronPromptHandler::CreateLambda([this, RenderedDescription](const TSharedPtr<FJsonObject>& Args)
			{
				LastArguments = ToText(Args);
				FTessaronPromptResult Result;
				Result.Description = RenderedDescription;
				Result.Messages.Add({TEXT("user"), TEXT("Build a level")});
				Result.Messages.Add({TEXT("assistant"), TEXT("On it")});
				return Result;
			});
			FTessaronPromptRegistry::Get().Register(Info);
		}

		// An empty ReaderUri gives a reader that names no URI of its own, and bBound false leaves
		// the record without a reader. The record says application/json while the reader says
		// text/plain, so a reply shows which of the two was used.
		void AddResource(const FString& Uri, const FString& ReaderUri = FString(), bool bBound = true)
		{
			FTessaronResourceInfo Info;
			Info.Uri = Uri;
			Info.Name = TEXT("Name of ") + Uri;
			Info.Description = TEXT("");
			Info.MimeType = TEXT("application/json");
			if (bBound)
			{
				Info.Reader = FTessaronResourceReader::CreateLambda([ReaderUri]
				{
					return FTessaronResourceContent{ReaderUri, TEXT("text/plain"), TEXT("{\"actors\":3}")};
				});
			}
			FTessaronResourceRegistry::Get().Register(Info);
		}

		std::string LastArguments;
	};
}

TEST_F(EndpointPrompts, RegistriesReplaceByNameWithoutCaseAndListSorted)
{
	{
		StandIn::FLogCapture Capture;
		AddPrompt(TEXT("world_builder"), {}, TEXT("first"));
		AddPrompt(TEXT("World_Builder"), {}, TEXT("second"));
		// The warning carries the new spelling, not the stored one, and a count of 1 shows that
		// the first registration did not warn.
		EXPECT_EQ(Capture.Count(TEXT("Overwriting existing prompt: World_Builder")), 1);
	}
	AddPrompt(TEXT("Blueprint_architect"), {});
	AddPrompt(TEXT("debug_scene"), {});
	EXPECT_EQ(FTessaronPromptRegistry::Get().Num(), 3);
	const TArray<FTessaronPromptInfo> All = FTessaronPromptRegistry::Get().GetAll();
	ASSERT_EQ(All.Num(), 3);
	// The order ignores case. By character code the capital W would come before the small d and
	// World_Builder would be second, not last.
	EXPECT_EQ(All[0].Name, TEXT("Blueprint_architect"));
	EXPECT_EQ(All[1].Name, TEXT("debug_scene"));
	EXPECT_EQ(All[2].Name, TEXT("World_Builder"));
	EXPECT_EQ(All[2].Description, TEXT("second"));
	// Lookup and removal ignore case as well. Removing a name that is not registered does nothing,
	// so the count goes from 3 to 2 and not further.
	ASSERT_NE(FTessaronPromptRegistry::Get().Find(TEXT("WORLD_BUILDER")), nullptr);
	FTessaronPromptRegistry::Get().Unregister(TEXT("DEBUG_SCENE"));
	FTessaronPromptRegistry::Get().Unregister(TEXT("never-there"));
	EXPECT_EQ(FTessaronPromptRegistry::Get().Num(), 2);

	{
		StandIn::FLogCapture Capture;
		AddResource(TEXT("unreal://level/current"));
		AddResource(TEXT("UNREAL://LEVEL/CURRENT"));
		EXPECT_EQ(Capture.Count(TEXT("Overwriting existing resource: UNREAL://LEVEL/CURRENT")), 1);
	}
	AddResource(TEXT("unreal://assets/summary"));
	const TArray<FTessaronResourceInfo> Resources = FTessaronResourceRegistry::Get().GetAll();
	ASSERT_EQ(Resources.Num(), 2);
	// Again sorted without case: by character code UNREAL would come before unreal. The replaced
	// entry is listed in its newer spelling.
	EXPECT_EQ(Resources[0].Uri, TEXT("unreal://assets/summary"));
	EXPECT_EQ(Resources[1].Uri, TEXT("UNREAL://LEVEL/CURRENT"));
}

TEST_F(EndpointPrompts, ListsPromptsAndResources)
{
	// An empty registry gives an empty array, not an error or a missing field. Both lists may be
	// cached for 300000 ms, which is five minutes.
	EXPECT_EQ(ToText(Call("prompts/list")), SuccessReply(R"({"prompts":[]})", R"(,"ttlMs":300000,"cacheScope":"private")"));
	EXPECT_EQ(ToText(Call("resources/list")), SuccessReply(R"({"resources":[]})", R"(,"ttlMs":300000,"cacheScope":"private")"));

	AddPrompt(TEXT("setup_character"), {{TEXT("class"), TEXT("Base class"), true, TEXT("ACharacter")}, {TEXT("mesh"), TEXT("Mesh"), false, TEXT("")}});
	AddPrompt(TEXT("debug_scene"), {});
	AddResource(TEXT("unreal://level/current"));
	// The prompts come back sorted although they were added the other way round. A prompt without
	// arguments has no arguments field at all, and the default value ACharacter is not published.
	EXPECT_EQ(ToText(Call("prompts/list")),
		SuccessReply(R"({"prompts":[{"name":"debug_scene","description":"d"},{"name":"setup_character","description":"d","arguments":[{"name":"class","description":"Base class","required":true},{"name":"mesh","description":"Mesh","required":false}]}]})",
			R"(,"ttlMs":300000,"cacheScope":"private")"));
	EXPECT_EQ(ToText(Call("resources/list")),
		SuccessReply(R"({"resources":[{"uri":"unreal://level/current","name":"Name of unreal://level/current","description":"","mimeType":"application/json"}]})",
			R"(,"ttlMs":300000,"cacheScope":"private")"));
}

TEST_F(EndpointPrompts, GetsPrompts)
{
	AddPrompt(TEXT("setup_character"), {{TEXT("class"), TEXT("Base class"), true, TEXT("ACharacter")}, {TEXT("mesh"), TEXT("Mesh"), false, TEXT("SK_Default")}});
	AddPrompt(TEXT("quiet"), {}, TEXT("d"), TEXT(""));
	// Registered without a handler, so the lookup succeeds and the call fails only when the prompt
	// is to be rendered.
	FTessaronPromptInfo Unbound;
	Unbound.Name = TEXT("unbound");
	FTessaronPromptRegistry::Get().Register(Unbound);

	const std::string Messages = R"("messages":[{"role":"user","content":{"type":"text","text":"Build a level"}},{"role":"assistant","content":{"type":"text","text":"On it"}}])";
	struct FCase
	{
		const char* Name;
		std::string Params;
		std::string Expected;
		// Null means that the handler must not run, and LastArguments is then expected to stay
		// empty.
		const char* Arguments;
	};
	// A required argument counts as missing when it is absent or an empty string. Arguments the
	// prompt does not declare, such as extra, are passed on, and the default SK_Default is not
	// filled in for an absent mesh. Mistakes of the caller give -32602, while an unbound handler
	// gives the internal error -32603.
	const std::vector<FCase> Cases = {
		{"required given, optional absent and not defaulted", R"({"name":"setup_character","arguments":{"class":"AHero"}})",
			SuccessReply(R"({"description":"rendered",)" + Messages + "}"), R"({"class":"AHero"})"},
		{"name without case", R"({"name":"SETUP_CHARACTER","arguments":{"class":"AHero","extra":1}})",
			SuccessReply(R"({"description":"rendered",)" + Messages + "}"), R"({"class":"AHero","extra":1})"},
		{"empty rendered description is left out", R"({"name":"quiet"})", SuccessReply("{" + Messages + "}"), "{}"},
		{"arguments not an object count as none", R"({"name":"quiet","arguments":[1]})", SuccessReply("{" + Messages + "}"), "{}"},
		{"missing name", "{}", ErrorReply(-32602, "Missing required parameter 'name'"), nullptr},
		{"empty name", R"({"name":""})", ErrorReply(-32602, "Missing required parameter 'name'"), nullptr},
		{"unknown prompt", R"({"name":"nope"})", ErrorReply(-32602, "Unknown prompt: nope"), nullptr},
		{"required argument missing", R"({"name":"setup_character","arguments":{"mesh":"SK"}})", ErrorReply(-32602, "Missing required argument: class"), nullptr},
		{"required argument empty", R"({"name":"setup_character","arguments":{"class":""}})", ErrorReply(-32602, "Missing required argument: class"), nullptr},
		{"handler not bound", R"({"name":"unbound"})", ErrorReply(-32603, "Prompt handler not bound: unbound"), nullptr},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Without this, a refused case would still see the arguments of an earlier one, such as
		// the {} left by the quiet prompt.
		LastArguments.clear();
		EXPECT_EQ(ToText(Call("prompts/get", Case.Params)), Case.Expected);
		EXPECT_EQ(LastArguments, Case.Arguments ? Case.Arguments : "");
	}
}

TEST_F(EndpointPrompts, ReadsResources)
{
	AddResource(TEXT("unreal://level/current"));
	// This reader answers with a URI that differs from the one it is registered under.
	AddResource(TEXT("unreal://editor/selection"), TEXT("unreal://editor/selection?v=2"));
	AddResource(TEXT("unreal://broken"), FString(), false);
	struct FCase
	{
		const char* Name;
		std::string Params;
		std::string Expected;
	};
	// The first case asks in capitals for a resource registered in small letters, and the reply
	// repeats the asked spelling, not the registered one. Contents carry a ttlMs of 0, unlike the
	// lists, so a client should not reuse them.
	const std::vector<FCase> Cases = {
		{"reader without a URI answers with the asked one", R"({"uri":"UNREAL://level/current"})",
			SuccessReply(R"({"contents":[{"uri":"UNREAL://level/current","mimeType":"text/plain","text":"{\"actors\":3}"}]})", R"(,"ttlMs":0,"cacheScope":"private")")},
		{"reader's own URI and MIME type win", R"({"uri":"unreal://editor/selection"})",
			SuccessReply(R"({"contents":[{"uri":"unreal://editor/selection?v=2","mimeType":"text/plain","text":"{\"actors\":3}"}]})", R"(,"ttlMs":0,"cacheScope":"private")")},
		{"missing uri", "{}", ErrorReply(-32602, "Missing required parameter 'uri'")},
		{"unknown uri", R"({"uri":"unreal://nope"})", ErrorReply(-32602, "Unknown resource URI: unreal://nope")},
		{"reader not bound", R"({"uri":"unreal://broken"})", ErrorReply(-32603, "Resource reader not bound: unreal://broken")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(ToText(Call("resources/read", Case.Params)), Case.Expected);
	}
}

TEST_F(EndpointPrompts, AHandlerMayUseTheRegistryItIsCalledFrom)
{
	FTessaronPromptInfo Info;
	Info.Name = TEXT("self_replacing");
	Info.Handler = FTessaronPromptHandler::CreateLambda([](const TSharedPtr<FJsonObject>&)
	{
		// Re-registering its own name frees the record the handler came from.
		FTessaronPromptInfo Replacement;
		Replacement.Name = TEXT("self_replacing");
		Replacement.Description = TEXT("replaced");
		// The replacement has no handler, and the record that was found for this call is gone from
		// here on. The reply can only be finished if the caller does not depend on that record any
		// more.
		FTessaronPromptRegistry::Get().Register(Replacement);
		FTessaronPromptResult Result;
		// Reads the registry from inside the handler. The count is 1, not 2, because the new
		// record took the place of the old one.
		Result.Messages.Add({TEXT("user"), FString::Printf(TEXT("%d prompts"), FTessaronPromptRegistry::Get().Num())});
		return Result;
	});
	FTessaronPromptRegistry::Get().Register(Info);
	EXPECT_EQ(ToText(Call("prompts/get", R"({"name":"self_replacing"})")),
		SuccessReply(R"({"messages":[{"role":"user","content":{"type":"text","text":"1 prompts"}}]})"));
	// The reply came from the old handler, yet the registry now holds the replacement.
	EXPECT_EQ(FTessaronPromptRegistry::Get().Find(TEXT("self_replacing"))->Description, TEXT("replaced"));
}

TEST_F(EndpointPrompts, LogsEachRegistrationAtVerbose)
{
	// Registration lines are written at Verbose, so the category has to be opened up before
	// anything is registered.
	LogTessaron.SetVerbosity(ELogVerbosity::Verbose);
	StandIn::FLogCapture Capture;
	AddPrompt(TEXT("world_builder"), {}, TEXT("Builds a world"));
	AddPrompt(TEXT("world_builder"), {}, TEXT("Builds it again"));
	FTessaronResourceInfo Resource;
	Resource.Uri = TEXT("unreal://level/current");
	Resource.Description = TEXT("The open level");
	FTessaronResourceRegistry::Get().Register(Resource);
	// The verbosity belongs to the whole process. It is put back before the checks, and the quiet
	// part at the end depends on it.
	LogTessaron.SetVerbosity(ELogVerbosity::Log);

	std::vector<std::string> Lines;
	for (const StandIn::FLogCapture::FLine& Line : Capture.GetLines())
	{
		// The capture can hold lines of other categories, which would upset the exact comparison
		// below.
		if (Line.Category == TEXT("LogTessaron"))
		{
			Lines.push_back(StandIn::ToUtf8(Line.Message));
		}
	}
	// The order counts too: on a replacement the warning comes first and the registration line
	// after it.
	const std::vector<std::string> Expected = {
		"Registered prompt: world_builder — Builds a world",
		"Overwriting existing prompt: world_builder",
		"Registered prompt: world_builder — Builds it again",
		"Registered resource: unreal://level/current — The open level",
	};
	EXPECT_EQ(Lines, Expected);

	// At the default verbosity only the warning is written.
	StandIn::FLogCapture Quiet;
	AddPrompt(TEXT("world_builder"), {}, TEXT("third"));
	EXPECT_EQ(Quiet.Count(TEXT("Registered prompt")), 0);
	EXPECT_EQ(Quiet.Count(TEXT("Overwriting existing prompt: world_builder")), 1);
}
