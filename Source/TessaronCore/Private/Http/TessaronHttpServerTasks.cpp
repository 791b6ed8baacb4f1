#include "TessaronHttpServer.h"

#include "Dom/JsonObject.h"
#include "TessaronAsyncJobRegistry.h"
#include "Http/TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"

using namespace TessaronHttpServerPrivate;

namespace
{
	enum class ETaskMethod
	{
		Get,
		Update,
		Cancel,
	};

	// The checks the three task methods share; fills OutJob or returns the error reply.
	TSharedPtr<FJsonObject> FindTask(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params, FTessaronAsyncJob& OutJob)
	{
		// The extension is declared per request in the stateless protocol only. A client of the session protocols
		// (2025-03-26, 2025-11-25) has no way to declare it, yet must be able to follow and stop the render it
		// started: the task id the server gave it is what it may see.
		if (HasStatelessMeta(Params) && !ClientDeclaresTasks(Params))
		{
			return MakeTasksCapabilityError(Id);
		}
		FString TaskId;
		if (!Params->TryGetStringField(TEXT("taskId"), TaskId) || TaskId.IsEmpty())
		{
			return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams, TEXT("Missing required parameter: taskId"));
		}
		if (!FTessaronAsyncJobRegistry::Get().GetJob(TaskId, OutJob))
		{
			return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams,
				FString::Printf(TEXT("Failed to retrieve task: no task with id '%s' (unknown, or expired and purged)"), *TaskId));
		}
		return nullptr;
	}

	TSharedPtr<FJsonObject> HandleTaskMethod(ETaskMethod Method, const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
	{
		FTessaronAsyncJob Job;
		if (TSharedPtr<FJsonObject> Error = FindTask(Id, Params, Job))
		{
			return Error;
		}
		switch (Method)
		{
		case ETaskMethod::Get:
			return FTessaronJsonUtils::SuccessObject(Id, TaskForRequest(Job, true, Params));
		case ETaskMethod::Cancel:
			FTessaronAsyncJobRegistry::Get().CancelJob(Job.JobId, TEXT("Cancelled by client (tasks/cancel)"));
			// A session client (2025-11-25) reads the cancel result as the task itself, and its SDK rejects
			// anything else; the stateless revision keeps its empty result.
			if (!HasStatelessMeta(Params))
			{
				FTessaronAsyncJobRegistry::Get().GetJob(Job.JobId, Job);
				return FTessaronJsonUtils::SuccessObject(Id, TaskForRequest(Job, false, Params));
			}
			break;
		case ETaskMethod::Update:
			break;
		}
		return FTessaronJsonUtils::SuccessObject(Id, MakeShared<FJsonObject>());
	}
}

namespace TessaronHttpServerPrivate
{
	TSharedPtr<FJsonObject> TaskForRequest(const FTessaronAsyncJob& Job, bool bIncludeResult, const TSharedPtr<FJsonObject>& Params)
	{
		TSharedPtr<FJsonObject> Stateless = FTessaronAsyncJobRegistry::TaskToJson(Job, bIncludeResult);
		if (HasStatelessMeta(Params))
		{
			return Stateless;
		}
		// The keys are renamed in place of their own, so the task keeps its order of members.
		TSharedPtr<FJsonObject> Task = MakeShared<FJsonObject>();
		for (const TPair<FString, TSharedPtr<FJsonValue>>& Field : Stateless->Values)
		{
			const FString Key = Field.Key == TEXT("ttlMs") ? FString(TEXT("ttl")) : Field.Key == TEXT("pollIntervalMs") ? FString(TEXT("pollInterval")) : Field.Key;
			Task->SetField(Key, Field.Value);
		}
		return Task;
	}
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleTasksGet(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	return HandleTaskMethod(ETaskMethod::Get, Id, Params);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleTasksUpdate(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	return HandleTaskMethod(ETaskMethod::Update, Id, Params);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleTasksCancel(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	return HandleTaskMethod(ETaskMethod::Cancel, Id, Params);
}
