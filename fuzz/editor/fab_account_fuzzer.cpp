// The Fab account file is read back from the project's Saved folder, where anything may have been left:
// any text reads without crashing, signs someone in exactly when it leaves a refresh token, and reading the
// same text again over the result changes nothing.
#include "AssetImport/Providers/TessaronFabAuth.h"
#include "FuzzCheck.h"
#include "StandIn/StringInterop.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const FString Text = StandIn::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
	FFabAccount Account;
	const bool bSignedIn = TessaronFabAuth::ReadAccountText(Text, Account);
	FUZZ_CHECK(bSignedIn == !Account.RefreshToken.IsEmpty(), "signed in exactly when a refresh token was read");
	FFabAccount Again = Account;
	FUZZ_CHECK(TessaronFabAuth::ReadAccountText(Text, Again) == bSignedIn, "the same text gives the same answer");
	FUZZ_CHECK(Again.AccessToken == Account.AccessToken && Again.RefreshToken == Account.RefreshToken && Again.AccountId == Account.AccountId
			&& Again.DisplayName == Account.DisplayName && Again.AccessExpiresUtc == Account.AccessExpiresUtc,
		"reading the same text twice changes nothing");
	return 0;
}
