#include "Async/Async.h"
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "AssetImport/TessaronAssetImportActionSupport.h"
#include "AssetImport/TessaronAssetImportHandlers.h"
#include "TessaronAsyncJobRegistry.h"

namespace TessaronAssetImportFabAccountLocal
{
	const TCHAR* const LoginInstructions = TEXT("Open login_url in a browser and sign in. You'll land on a JSON page — copy the 'authorizationCode' value and call import.fab_login again with authorization_code set to it. The code is single-use and expires fast.");
	const TCHAR* const LoginPollHint = TEXT("Call dravik_get_async_job(job_id) until status=completed (a couple seconds).");

	// Runs on a background worker: the exchange blocks until the account service answers.
	void ExchangeCodeForJob(const FString& JobId, const FString& Code)
	{
		FFabAccount Account;
		FString Error;
		if (!TessaronFabAuth::ExchangeAuthCode(Code, Account, Error))
		{
			FTessaronAsyncJobRegistry::Get().FailJob(JobId, Error);
			return;
		}
		TSharedPtr<FJsonObject> Json = MakeShared<FJsonObject>();
		Json->SetBoolField(TEXT("logged_in"), true);
		Json->SetStringField(TEXT("account_id"), Account.AccountId);
		Json->SetStringField(TEXT("display_name"), Account.DisplayName);
		FTessaronAsyncJobRegistry::Get().CompleteJob(JobId, Json);
	}
}

namespace TessaronAssetImport::Handlers
{
	using namespace TessaronAssetImport::ActionSupport;
	using namespace TessaronAssetImportFabAccountLocal;

	FTessaronActionResult HandleFabLogin(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckPreamble(Params))
		{
			return *Refusal;
		}
		// Without an Epic client there is no login page to show and no code to redeem.
		FString ClientId;
		FString ClientSecret;
		FString NotConfigured;
		if (!TessaronFabAuth::GetClientCredentials(ClientId, ClientSecret, NotConfigured))
		{
			return FTessaronActionResult::Error(NotConfigured, Refused);
		}
		const FString Code = StringParam(Params, TEXT("authorization_code"), FString());
		if (Code.IsEmpty())
		{
			TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
			Reply->SetBoolField(TEXT("logged_in"), TessaronFabAuth::IsLoggedIn());
			Reply->SetStringField(TEXT("login_url"), TessaronFabAuth::GetLoginUrl());
			Reply->SetStringField(TEXT("instructions"), LoginInstructions);
			return FTessaronActionResult::Success(Reply);
		}
		const FString JobId = FTessaronAsyncJobRegistry::Get().CreateJob(Namespace, TEXT("fab_login"));
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [JobId, Code]() { ExchangeCodeForJob(JobId, Code); });
		return Queued(JobId, LoginPollHint);
	}

	FTessaronActionResult HandleFabAuthStatus(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckSettings())
		{
			return *Refusal;
		}
		FFabAccount Account;
		const bool bLoaded = TessaronFabAuth::LoadAccount(Account);
		// Identity and expiry only: the tokens never leave the account file.
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetBoolField(TEXT("logged_in"), bLoaded);
		Reply->SetStringField(TEXT("account_file"), TessaronFabAuth::AccountFilePath());
		if (bLoaded)
		{
			Reply->SetStringField(TEXT("account_id"), Account.AccountId);
			Reply->SetStringField(TEXT("display_name"), Account.DisplayName);
			Reply->SetStringField(TEXT("access_token_expires_utc"), Account.AccessExpiresUtc.ToIso8601());
		}
		return FTessaronActionResult::Success(Reply);
	}

	FTessaronActionResult HandleFabLogout(const TSharedPtr<FJsonObject>& Params)
	{
		if (TOptional<FTessaronActionResult> Refusal = CheckSettings())
		{
			return *Refusal;
		}
		TessaronFabAuth::ClearAccount();
		TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
		Reply->SetBoolField(TEXT("logged_out"), true);
		return FTessaronActionResult::Success(Reply);
	}
}
