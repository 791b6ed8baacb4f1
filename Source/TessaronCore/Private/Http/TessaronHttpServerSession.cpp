#include "TessaronHttpServer.h"

#include "Http/TessaronHttpServerInternal.h"
#include "TessaronJsonUtils.h"
#include "TessaronVersion.h"

using namespace TessaronHttpServerPrivate;

namespace
{
	const TCHAR* const AcceptedProtocolVersions[] = {
		TEXT("2024-11-05"),
		TEXT("2025-03-26"),
		TEXT("2025-06-18"),
		TEXT("2025-11-25"),
	};
	const TCHAR* const LatestProtocolVersion = TEXT("2025-11-25");
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleInitialize(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	FString Version = LatestProtocolVersion;
	if (Params.IsValid() && Params->HasTypedField<EJson::String>(TEXT("protocolVersion")))
	{
		const FString Requested = Params->GetStringField(TEXT("protocolVersion"));
		for (const TCHAR* Accepted : AcceptedProtocolVersions)
		{
			if (Requested.Equals(Accepted, ESearchCase::IgnoreCase))
			{
				Version = Requested;
				break;
			}
		}
	}

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetStringField(TEXT("protocolVersion"), Version);
	Result->SetObjectField(TEXT("serverInfo"), BuildServerInfo());
	Result->SetObjectField(TEXT("capabilities"), BuildServerCapabilities());
	Result->SetStringField(TEXT("instructions"), BuildServerInstructions());
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandleDiscover(const TSharedPtr<FJsonValue>& Id, const TSharedPtr<FJsonObject>& Params)
{
	TSharedPtr<FJsonObject> Capabilities = BuildServerCapabilities();
	TSharedPtr<FJsonObject> Extensions = MakeShared<FJsonObject>();
	Extensions->SetObjectField(TasksExtensionKey, MakeShared<FJsonObject>());
	Capabilities->SetObjectField(TEXT("extensions"), Extensions);

	TSharedPtr<FJsonObject> Result = MakeShared<FJsonObject>();
	Result->SetField(TEXT("supportedVersions"), FTessaronJsonUtils::StringArrayToJson({ StatelessProtocolVersion }));
	Result->SetObjectField(TEXT("capabilities"), Capabilities);
	Result->SetStringField(TEXT("instructions"), BuildServerInstructions());
	return FTessaronJsonUtils::SuccessObject(Id, Result);
}

TSharedPtr<FJsonObject> FTessaronHttpServer::HandlePing(const TSharedPtr<FJsonValue>& Id)
{
	return FTessaronJsonUtils::SuccessObject(Id, MakeShared<FJsonObject>());
}
