#include "DemoContent.h"
#include "DemoLibraryProvider.h"

#include "Containers/Ticker.h"
#include "Misc/App.h"
#include "Misc/Paths.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronJsonUtils.h"
#include "TessaronParamSchema.h"
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"
#include "TessaronToolRegistry.h"

namespace StandInEditor
{
	namespace
	{
		const TCHAR* const DemoNamespace = TEXT("demo");
		const TCHAR* const PromptName = TEXT("demo_walkthrough");
		const TCHAR* const ResourceUri = TEXT("demo://project/summary");

		// Starts a job that counts to "steps", one step per "interval_ms", on the core ticker.
		FTessaronActionResult RunCountdown(const TSharedPtr<FJsonObject>& Params)
		{
			int32 Steps = 5;
			int32 IntervalMs = 200;
			Params->TryGetNumberField(TEXT("steps"), Steps);
			Params->TryGetNumberField(TEXT("interval_ms"), IntervalMs);
			if (Steps < 1 || Steps > 1000)
			{
				return FTessaronActionResult::Error(TEXT("steps must be between 1 and 1000"), FTessaronJsonUtils::ErrInvalidParams);
			}
			if (IntervalMs < 1 || IntervalMs > 60000)
			{
				return FTessaronActionResult::Error(TEXT("interval_ms must be between 1 and 60000"), FTessaronJsonUtils::ErrInvalidParams);
			}

			const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(DemoNamespace, TEXT("countdown"));
			FTSTicker::GetCoreTicker().AddTicker(TEXT("DemoCountdown"), static_cast<float>(IntervalMs) / 1000.0f,
				[JobId, Steps, Done = 0](float) mutable -> bool
				{
					FTessaronAsyncJobRegistry& Jobs = FTessaronAsyncJobRegistry::Get();
					FTessaronAsyncJob Job;
					if (!Jobs.GetJob(JobId, Job) || FTessaronAsyncJobRegistry::IsTerminal(Job.Status))
					{
						return false;
					}
					++Done;
					if (Done < Steps)
					{
						Jobs.UpdateProgress(JobId, static_cast<float>(Done) / static_cast<float>(Steps), FString::Printf(TEXT("step %d of %d"), Done, Steps));
						return true;
					}
					Jobs.UpdateProgress(JobId, 1.0f, FString::Printf(TEXT("step %d of %d"), Steps, Steps));
					TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
					Result->SetNumberField(TEXT("counted"), Steps);
					Result->SetStringField(TEXT("project"), FApp::GetProjectName());
					Jobs.CompleteJob(JobId, Result);
					return false;
				});

			TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
			Result->SetStringField(TEXT("job_id"), JobId);
			Result->SetStringField(TEXT("message"), FString::Printf(TEXT("Counting to %d; poll dravik_get_async_job with this job_id."), Steps));
			return FTessaronActionResult::Success(Result);
		}

		FTessaronPromptResult RenderWalkthrough(const TSharedPtr<FJsonObject>& Arguments)
		{
			FString Topic;
			Arguments->TryGetStringField(TEXT("topic"), Topic);
			FTessaronPromptResult Result;
			Result.Description = TEXT("A short guided tour of this editor's MCP tools");
			FTessaronPromptMessage Message;
			Message.Role = TEXT("user");
			Message.Text = FString::Printf(TEXT("Show me how to work on %s in the project %s: list the tools first, then call the right one."),
				*Topic, FApp::GetProjectName());
			Result.Messages.Add(Message);
			return Result;
		}

		FTessaronResourceContent ReadProjectSummary()
		{
			TSharedPtr<FJsonObject> Summary = MakeShared<FJsonObject>();
			Summary->SetStringField(TEXT("project_name"), FApp::GetProjectName());
			Summary->SetStringField(TEXT("uproject_path"), FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath()));
			Summary->SetNumberField(TEXT("registered_actions"), FTessaronToolRegistry::Get().GetActionCount());
			FTessaronResourceContent Content;
			Content.MimeType = TEXT("application/json");
			Content.Text = FTessaronJsonUtils::Serialize(Summary);
			return Content;
		}
	}

	void RegisterDemoContent()
	{
		TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
		Tessaron::AddSchemaParam(Schema, TEXT("steps"), TEXT("integer"), TEXT("How many steps to count (1 to 1000)"), false, TEXT("5"), true);
		Tessaron::AddSchemaParam(Schema, TEXT("interval_ms"), TEXT("integer"), TEXT("Milliseconds per step (1 to 60000)"), false, TEXT("200"), true);
		FTessaronToolRegistry::Get().RegisterAction(DemoNamespace, TEXT("countdown"),
			TEXT("Stand-in demo: starts an asynchronous job that counts to 'steps' and completes with the count."),
			FTessaronActionHandler::CreateStatic(&RunCountdown), Schema, TEXT("demo"));

		FTessaronPromptInfo Prompt;
		Prompt.Name = PromptName;
		Prompt.Description = TEXT("Stand-in demo prompt: a guided tour of the editor's MCP tools for one topic");
		Prompt.Arguments.Add({ TEXT("topic"), TEXT("What to work on"), true, FString() });
		Prompt.Handler = FTessaronPromptHandler::CreateStatic(&RenderWalkthrough);
		FTessaronPromptRegistry::Get().Register(Prompt);

		FTessaronResourceInfo Resource;
		Resource.Uri = ResourceUri;
		Resource.Name = TEXT("Project summary");
		Resource.Description = TEXT("Stand-in demo resource: the open project and how many actions are registered");
		Resource.MimeType = TEXT("application/json");
		Resource.Reader = FTessaronResourceReader::CreateStatic(&ReadProjectSummary);
		FTessaronResourceRegistry::Get().Register(Resource);

		RegisterDemoLibraryProvider();
	}

	void UnregisterDemoContent()
	{
		FTessaronToolRegistry::Get().UnregisterNamespace(DemoNamespace);
		FTessaronPromptRegistry::Get().Unregister(PromptName);
		FTessaronResourceRegistry::Get().Unregister(ResourceUri);
		UnregisterDemoLibraryProvider();
	}
}
