#include "TessaronHttpServer.h"

#include "TessaronJsonUtils.h"
#include "TessaronPromptRegistry.h"
#include "TessaronResourceRegistry.h"

namespace
{
	FString ReadStringParam(const TSharedPtr<FJsonObject>& Params, const TCHAR* Key)
	{
		FString Value;
		if (Params.IsValid())
		{
			Params->TryGetStringField(Key, Value);
		}
		return Value;
	}

	TSharedPtr<FJsonObject> InvalidParams(const TSharedPtr<FJsonValue>& Id, const FString& Message)
	{
		return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInvalidParams, Message);
	}
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandlePromptsList(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	TArray<TSharedPtr<FJsonValue>> Prompts;
	for (const FTessaronPromptInfo& Prompt : FTessaronPromptRegistry::Get().GetAll())
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("name"), Prompt.Name);
		Entry->SetStringField(TEXT("description"), Prompt.Description);
		if (Prompt.Arguments.Num() > 0)
		{
			TArray<TSharedPtr<FJsonValue>> Arguments;
			for (const FTessaronPromptArgument& Argument : Prompt.Arguments)
			{
				TSharedPtr<FJsonObject> ArgumentJson = MakeShared<FJsonObject>();
				ArgumentJson->SetStringField(TEXT("name"), Argument.Name);
				ArgumentJson->SetStringField(TEXT("description"), Argument.Description);
				ArgumentJson->SetBoolField(TEXT("required"), Argument.bRequired);
				Arguments.Add(MakeShared<FJsonValueObject>(ArgumentJson));
			}
			Entry->SetArrayField(TEXT("arguments"), Arguments);
		}
		Prompts.Add(MakeShared<FJsonValueObject>(Entry));
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("prompts"), Prompts);
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandlePromptsGet(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	const FString Name = ReadStringParam(Params, TEXT("name"));
	if (Name.IsEmpty())
	{
		return InvalidParams(Id, TEXT("Missing required parameter 'name'"));
	}

	FTessaronPromptHandler Handler;
	TArray<FTessaronPromptArgument> Declared;
	{
		// Copy what is needed at once: the pointer is only good until the name is registered again.
		const FTessaronPromptInfo* Prompt = FTessaronPromptRegistry::Get().Find(Name);
		if (!Prompt)
		{
			return InvalidParams(Id, FString::Printf(TEXT("Unknown prompt: %s"), *Name));
		}
		Handler = Prompt->Handler;
		Declared = Prompt->Arguments;
	}

	TSharedPtr<FJsonObject> Arguments;
	const TSharedPtr<FJsonObject>* Given = nullptr;
	if (Params.IsValid() && Params->TryGetObjectField(TEXT("arguments"), Given) && Given && Given->IsValid())
	{
		Arguments = *Given;
	}
	else
	{
		Arguments = MakeShared<FJsonObject>();
	}

	for (const FTessaronPromptArgument& Argument : Declared)
	{
		FString Value;
		if (Argument.bRequired && (!Arguments->TryGetStringField(Argument.Name, Value) || Value.IsEmpty()))
		{
			return InvalidParams(Id, FString::Printf(TEXT("Missing required argument: %s"), *Argument.Name));
		}
	}
	if (!Handler.IsBound())
	{
		return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInternalError, FString::Printf(TEXT("Prompt handler not bound: %s"), *Name));
	}

	const FTessaronPromptResult Rendered = Handler.Execute(Arguments);
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	if (!Rendered.Description.IsEmpty())
	{
		Result->SetStringField(TEXT("description"), Rendered.Description);
	}
	TArray<TSharedPtr<FJsonValue>> Messages;
	for (const FTessaronPromptMessage& Message : Rendered.Messages)
	{
		TSharedPtr<FJsonObject> Content = MakeShared<FJsonObject>();
		Content->SetStringField(TEXT("type"), TEXT("text"));
		Content->SetStringField(TEXT("text"), Message.Text);
		TSharedPtr<FJsonObject> MessageJson = MakeShared<FJsonObject>();
		MessageJson->SetStringField(TEXT("role"), Message.Role);
		MessageJson->SetObjectField(TEXT("content"), Content);
		Messages.Add(MakeShared<FJsonValueObject>(MessageJson));
	}
	Result->SetArrayField(TEXT("messages"), Messages);
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleResourcesList(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	TArray<TSharedPtr<FJsonValue>> Resources;
	for (const FTessaronResourceInfo& Resource : FTessaronResourceRegistry::Get().GetAll())
	{
		TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
		Entry->SetStringField(TEXT("uri"), Resource.Uri);
		Entry->SetStringField(TEXT("name"), Resource.Name);
		Entry->SetStringField(TEXT("description"), Resource.Description);
		Entry->SetStringField(TEXT("mimeType"), Resource.MimeType);
		Resources.Add(MakeShared<FJsonValueObject>(Entry));
	}
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("resources"), Resources);
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleResourcesRead(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	const FString Uri = ReadStringParam(Params, TEXT("uri"));
	if (Uri.IsEmpty())
	{
		return InvalidParams(Id, TEXT("Missing required parameter 'uri'"));
	}
	FTessaronResourceReader Reader;
	{
		const FTessaronResourceInfo* Resource = FTessaronResourceRegistry::Get().Find(Uri);
		if (!Resource)
		{
			return InvalidParams(Id, FString::Printf(TEXT("Unknown resource URI: %s"), *Uri));
		}
		Reader = Resource->Reader;
	}
	if (!Reader.IsBound())
	{
		return FTessaronJsonUtils::ErrorResponse(Id, FTessaronJsonUtils::ErrInternalError, FString::Printf(TEXT("Resource reader not bound: %s"), *Uri));
	}

	const FTessaronResourceContent Content = Reader.Execute();
	TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
	Entry->SetStringField(TEXT("uri"), Content.Uri.IsEmpty() ? Uri : Content.Uri);
	Entry->SetStringField(TEXT("mimeType"), Content.MimeType);
	Entry->SetStringField(TEXT("text"), Content.Text);
	TArray<TSharedPtr<FJsonValue>> Contents;
	Contents.Add(MakeShared<FJsonValueObject>(Entry));
	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetArrayField(TEXT("contents"), Contents);
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}
