// The Epic account file behind the Fab library and the three account actions: the file round trip,
// files that sign nobody in, and what the status shows (never a token).
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "AssetImport/TessaronAssetImportHandlers.h"
#include "ProviderActionsFixture.h"
#include "ProviderTestSupport.h"

#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace ImportTest;
namespace fs = std::filesystem;

class FabAccountTest : public ProviderActionsTest
{
protected:
	void SetUp() override
	{
		ProviderActionsTest::SetUp();
		// An Epic client as the plug-in's config or the settings would give it; nothing listens on port 1.
		GetMutableDefault<UTessaronSettings>()->FabEpicClientIdOverride = TEXT("0123456789abcdef0123456789abcdef");
		GetMutableDefault<UTessaronSettings>()->FabEpicClientSecretOverride = TEXT("secret");
		AccountEnv = std::make_unique<FScopedEnv>("DRAVIK_EPIC_ACCOUNT_URL", "http://127.0.0.1:1");
		AccountFile = fs::path(Utf8(TessaronFabAuth::AccountFilePath()));
		Saved = AccountFile.parent_path().parent_path();
		std::error_code Ignored;
		fs::remove_all(AccountFile.parent_path(), Ignored);
	}

	void TearDown() override
	{
		std::error_code Ignored;
		fs::remove_all(AccountFile.parent_path(), Ignored);
		GetMutableDefault<UTessaronSettings>()->FabEpicClientIdOverride.Empty();
		GetMutableDefault<UTessaronSettings>()->FabEpicClientSecretOverride.Empty();
		AccountEnv.reset();
		ProviderActionsTest::TearDown();
	}

	static FFabAccount Signed()
	{
		FFabAccount Account;
		Account.AccessToken = TEXT("access-SECRET-1");
		Account.RefreshToken = TEXT("refresh-SECRET-2");
		Account.AccountId = TEXT("acc-42");
		Account.DisplayName = TEXT("Ann Smith");
		Account.AccessExpiresUtc = FDateTime(2027, 3, 4, 5, 6, 7, 890);
		return Account;
	}

	fs::path AccountFile;
	fs::path Saved;
	std::unique_ptr<FScopedEnv> AccountEnv;
};

TEST_F(FabAccountTest, AccountFileRoundTrip)
{
	EXPECT_EQ(AccountFile.string().substr(AccountFile.string().size() - std::string("Saved/Tessaron/Fab/account.json").size()), "Saved/Tessaron/Fab/account.json");
	EXPECT_TRUE(AccountFile.is_absolute());
	ASSERT_TRUE(TessaronFabAuth::SaveAccount(Signed()));
	EXPECT_EQ(ReadText(AccountFile),
		"{\n\t\"access_token\": \"access-SECRET-1\",\n\t\"refresh_token\": \"refresh-SECRET-2\",\n\t\"account_id\": \"acc-42\",\n"
		"\t\"display_name\": \"Ann Smith\",\n\t\"access_expires_utc\": \"2027-03-04T05:06:07.890Z\"\n}");
	struct stat Info {};
	ASSERT_EQ(::stat(AccountFile.c_str(), &Info), 0);
	EXPECT_EQ(Info.st_mode & 0777, 0600u) << "the tokens are readable by their owner only";
	for (const fs::directory_entry& Entry : fs::directory_iterator(AccountFile.parent_path()))
	{
		EXPECT_EQ(Entry.path().filename(), "account.json") << "no temporary file is left behind";
	}

	FFabAccount Loaded;
	ASSERT_TRUE(TessaronFabAuth::LoadAccount(Loaded));
	EXPECT_EQ(Loaded.AccessToken, Signed().AccessToken);
	EXPECT_EQ(Loaded.RefreshToken, Signed().RefreshToken);
	EXPECT_EQ(Loaded.AccountId, Signed().AccountId);
	EXPECT_EQ(Loaded.DisplayName, Signed().DisplayName);
	EXPECT_EQ(Loaded.AccessExpiresUtc, Signed().AccessExpiresUtc);
	EXPECT_TRUE(TessaronFabAuth::IsLoggedIn());

	// A never-set expiry is written as year 1 and reads back as zero.
	FFabAccount NoExpiry = Signed();
	NoExpiry.AccessExpiresUtc = FDateTime();
	ASSERT_TRUE(TessaronFabAuth::SaveAccount(NoExpiry));
	EXPECT_NE(ReadText(AccountFile).find(R"("access_expires_utc": "0001-01-01T00:00:00.000Z")"), std::string::npos);
	FFabAccount Reloaded;
	ASSERT_TRUE(TessaronFabAuth::LoadAccount(Reloaded));
	EXPECT_EQ(Reloaded.AccessExpiresUtc.GetTicks(), 0);

	TessaronFabAuth::ClearAccount();
	EXPECT_FALSE(fs::exists(AccountFile));
	TessaronFabAuth::ClearAccount();
	EXPECT_FALSE(TessaronFabAuth::IsLoggedIn());
}

TEST_F(FabAccountTest, SaveReplacesAnOlderFileOwnerOnlyOrFailsWithoutTraces)
{
	// An account file left readable by others (an older build, a hand copy) is replaced by an owner-only one.
	fs::create_directories(AccountFile.parent_path());
	WriteText(AccountFile, R"({"refresh_token":"old"})");
	fs::permissions(AccountFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
	ASSERT_TRUE(TessaronFabAuth::SaveAccount(Signed()));
	struct stat Info {};
	ASSERT_EQ(::stat(AccountFile.c_str(), &Info), 0);
	EXPECT_EQ(Info.st_mode & 0777, 0600u);
	FFabAccount Loaded;
	ASSERT_TRUE(TessaronFabAuth::LoadAccount(Loaded));
	EXPECT_EQ(Loaded.RefreshToken, Signed().RefreshToken);

	// A folder in the file's place: the save fails, the folder keeps what it holds, no temporary file stays.
	fs::remove(AccountFile);
	fs::create_directories(AccountFile);
	WriteText(AccountFile / "keep.txt", "kept");
	EXPECT_FALSE(TessaronFabAuth::SaveAccount(Signed()));
	EXPECT_EQ(ReadText(AccountFile / "keep.txt"), "kept");
	for (const fs::directory_entry& Entry : fs::directory_iterator(AccountFile.parent_path()))
	{
		EXPECT_EQ(Entry.path().filename(), "account.json") << "no temporary file is left behind";
	}
	EXPECT_FALSE(TessaronFabAuth::IsLoggedIn());
}

TEST_F(FabAccountTest, FilesThatSignNobodyIn)
{
	struct FCase
	{
		const char* Name;
		std::string Text;
		bool bDirectory;
	};
	const FCase Cases[] = {
		{ "no file", "", false },
		{ "tokens without a refresh token", R"({"access_token":"a","refresh_token":"","account_id":"x","display_name":"X"})", false },
		{ "refresh token missing", R"({"access_token":"a","account_id":"x"})", false },
		{ "not JSON", "access_token=a\nrefresh_token=r\n", false },
		{ "a JSON array", R"(["refresh_token","r"])", false },
		{ "truncated", R"({"refresh_token":"r")", false },
		{ "a folder in its place", "", true },
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		std::error_code Ignored;
		fs::remove_all(AccountFile, Ignored);
		if (Case.bDirectory)
		{
			fs::create_directories(AccountFile);
		}
		else if (!Case.Text.empty())
		{
			WriteText(AccountFile, Case.Text);
		}
		FFabAccount Account;
		EXPECT_FALSE(TessaronFabAuth::LoadAccount(Account));
		EXPECT_FALSE(TessaronFabAuth::IsLoggedIn());
		// The status and the login reply agree: neither counts this as signed in.
		const FTessaronActionResult Status = Call("fab_auth_status", nullptr);
		ASSERT_TRUE(Status.bSuccess) << Utf8(Status.ErrorMessage);
		EXPECT_EQ(Keys(Status.Result), "logged_in,account_file");
		EXPECT_FALSE(Status.Result->GetBoolField(TEXT("logged_in")));
		const FTessaronActionResult Login = Call("fab_login", Json("{}"));
		ASSERT_TRUE(Login.bSuccess);
		EXPECT_FALSE(Login.Result->GetBoolField(TEXT("logged_in")));
	}
}

TEST_F(FabAccountTest, AbsentMembersAndBadExpiryLeaveFieldsAlone)
{
	FFabAccount Account;
	Account.AccountId = TEXT("kept");
	Account.AccessExpiresUtc = FDateTime(2030, 1, 1);
	ASSERT_TRUE(TessaronFabAuth::ReadAccountText(TEXT(R"({"refresh_token":"r","access_expires_utc":"next tuesday","display_name":7})"), Account));
	EXPECT_EQ(Utf8(Account.AccountId), "kept");
	EXPECT_EQ(Account.AccessExpiresUtc, FDateTime(2030, 1, 1));
	EXPECT_EQ(Utf8(Account.RefreshToken), "r");
}

TEST_F(FabAccountTest, StatusBeforeAndAfterLogoutShowsNoToken)
{
	const FTessaronActionResult Empty = Call("fab_auth_status", nullptr);
	ASSERT_TRUE(Empty.bSuccess) << Utf8(Empty.ErrorMessage);
	EXPECT_EQ(Keys(Empty.Result), "logged_in,account_file");
	EXPECT_EQ(Empty.Result->GetStringField(TEXT("account_file")), TessaronFabAuth::AccountFilePath());

	ASSERT_TRUE(TessaronFabAuth::SaveAccount(Signed()));
	const FTessaronActionResult Status = Call("fab_auth_status", Json("{}"));
	ASSERT_TRUE(Status.bSuccess);
	EXPECT_EQ(Text(Status.Result),
		R"({"logged_in":true,"account_file":")" + AccountFile.string() + R"(","account_id":"acc-42","display_name":"Ann Smith","access_token_expires_utc":"2027-03-04T05:06:07.890Z"})");
	const FTessaronActionResult Login = Call("fab_login", Json(R"({"authorization_code":""})"));
	ASSERT_TRUE(Login.bSuccess);
	EXPECT_EQ(Keys(Login.Result), "logged_in,login_url,instructions");
	EXPECT_TRUE(Login.Result->GetBoolField(TEXT("logged_in")));
	for (const FTessaronActionResult* Reply : { &Status, &Login })
	{
		EXPECT_EQ(Text(Reply->Result).find("SECRET"), std::string::npos) << Text(Reply->Result);
	}

	const FTessaronActionResult Logout = Call("fab_logout", nullptr);
	ASSERT_TRUE(Logout.bSuccess);
	EXPECT_EQ(Text(Logout.Result), R"({"logged_out":true})");
	EXPECT_FALSE(fs::exists(AccountFile));
	const FTessaronActionResult After = Call("fab_auth_status", nullptr);
	EXPECT_EQ(Keys(After.Result), "logged_in,account_file");
	EXPECT_FALSE(After.Result->GetBoolField(TEXT("logged_in")));
	EXPECT_TRUE(Call("fab_logout", nullptr).bSuccess) << "nothing stored is not an error";
}

TEST_F(FabAccountTest, LoginWithACodeFailsItsJobWhenTheAccountServiceIsUnreachable)
{
	const FTessaronActionResult Reply = Call("fab_login", Json(R"({"authorization_code":"abc123"})"));
	ASSERT_TRUE(Reply.bSuccess) << Utf8(Reply.ErrorMessage);
	EXPECT_EQ(Keys(Reply.Result), "job_id,status,poll_hint");
	EXPECT_EQ(Utf8(Reply.Result->GetStringField(TEXT("poll_hint"))), "Call dravik_get_async_job(job_id) until status=completed (a couple seconds).");
	const FTessaronAsyncJob Job = Finish(Reply);
	EXPECT_EQ(Utf8(Job.Action), "fab_login");
	EXPECT_EQ(Job.Status, ETessaronAsyncJobStatus::Failed);
	EXPECT_EQ(Utf8(Job.Error), "HTTP POST failed (no connection)");
	EXPECT_FALSE(fs::exists(AccountFile));
}

TEST_F(FabAccountTest, AccountActionsNeedTheSettingsSwitchButNoParams)
{
	GetMutableDefault<UTessaronSettings>()->bFabEnabled = false;
	for (const char* Action : { "fab_login", "fab_auth_status", "fab_logout" })
	{
		const FTessaronActionResult Result = Call(Action, nullptr);
		EXPECT_EQ(Result.ErrorCode, -32603) << Action;
		EXPECT_EQ(Utf8(Result.ErrorMessage), "Fab is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Fab.") << Action;
	}
	GetMutableDefault<UTessaronSettings>()->bFabEnabled = true;
	// Called directly, the handlers still refuse a switched-off import (the registry's gate is not the only check).
	GetMutableDefault<UTessaronSettings>()->bAssetImportEnabled = false;
	ASSERT_TRUE(TessaronFabAuth::SaveAccount(Signed()));
	const FTessaronActionResult Status = TessaronAssetImport::Handlers::HandleFabLogout(nullptr);
	EXPECT_EQ(Status.ErrorCode, -32603);
	EXPECT_EQ(Utf8(Status.ErrorMessage), "Asset import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import.");
	EXPECT_TRUE(fs::exists(AccountFile)) << "a refused logout keeps the account";
	const FTessaronActionResult Login = TessaronAssetImport::Handlers::HandleFabLogin(nullptr);
	EXPECT_EQ(Login.ErrorCode, -32602);
	EXPECT_EQ(Utf8(Login.ErrorMessage), "Missing params object");
}
