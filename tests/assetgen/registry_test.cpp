// Provider registries and credit pools: resolving by the settings, replacement, shared and separate totals.
#include "AssetGenTestSupport.h"

#include <limits>

using namespace AssetGenTest;

namespace
{
	// Exercises the provider registries and the credit pools behind them through their
	// process-wide instances, with probe providers that start no work. The fixture puts a probe in
	// the asset registry, empties both pools and saves the settings it restores afterwards. Tests
	// then change the settings and check what the registry resolves or whether an estimate fits
	// under the cap. Asset and audio spending goes into one pool and video spending into another,
	// so a test has to start from reset pools for its totals to hold.
	int32 GDestroyed = 0;

	// Its start methods drop the callback, so a job started on it would never finish.
	// StartRigModel is not overridden, which leaves the interface's own version to be tested.
	class FProbeAssetProvider : public ITessaronAssetGenProvider
	{
	public:
		explicit FProbeAssetProvider(const TCHAR* InId) : Id(InId) {}
		// The registry owns its providers, so this count shows when it lets go of one.
		~FProbeAssetProvider() override { ++GDestroyed; }
		FString GetVendorId() const override { return Id; }
		bool IsConfigured(FString& OutError) const override { return true; }
		int32 EstimateTextToImageCredits(const FAssetGenImageRequest&) const override { return 1; }
		int32 EstimateCharacterCredits(const FAssetGenCharacterRequest&) const override { return 1; }
		void StartTextToImage(const FAssetGenImageRequest&, const FString&, TFunction<void(FAssetGenImageResult)>) override {}
		void StartCharacter(const FAssetGenCharacterRequest&, const FString&, TFunction<void(FAssetGenCharacterResult)>) override {}
		FString Id;
	};

	class GenRegistries : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			Settings = GetMutableDefault<UTessaronSettings>();
			// The braces fill Saved by position: asset switch, vendor, cap, video switch. A new
			// field must go in the same place in both lists. VideoGenVendor is not among them, so
			// a test that changes it must put it back itself.
			Saved = {Settings->bAssetGenEnabled, Settings->AssetGenVendor, Settings->AssetGenSessionCreditCap, Settings->bVideoGenEnabled};
			FTessaronGenCreditPool::Get().ResetSession();
			FTessaronVideoCreditPool::Get().ResetSession();
			FTessaronAssetGenRegistry::Get().UnregisterProvider(TEXT("meshy"));
			FTessaronAssetGenRegistry::Get().RegisterProvider(MakeUnique<FProbeAssetProvider>(TEXT("meshy")));
			// Cleared last, so that a probe destroyed during the swap above or in an earlier
			// test's teardown is not counted.
			GDestroyed = 0;
		}

		void TearDown() override
		{
			Settings->bAssetGenEnabled = Saved.bAsset;
			Settings->AssetGenVendor = Saved.Vendor;
			Settings->AssetGenSessionCreditCap = Saved.Cap;
			Settings->bVideoGenEnabled = Saved.bVideo;
			// Destroys the probe and leaves no provider under this id for whatever runs next.
			FTessaronAssetGenRegistry::Get().UnregisterProvider(TEXT("meshy"));
			FTessaronGenCreditPool::Get().ResetSession();
			FTessaronVideoCreditPool::Get().ResetSession();
		}

		UTessaronSettings* Settings = nullptr;
		struct
		{
			bool bAsset;
			ETessaronAssetGenVendor Vendor;
			int32 Cap;
			bool bVideo;
		} Saved{};
	};
}

TEST_F(GenRegistries, ResolveActiveFollowsTheSettings)
{
	struct FCase
	{
		const char* Name;
		bool bEnabled;
		// A plain number, so that a row can hold a value such as 7 that the settings enum does not
		// name.
		uint8 Vendor;
		bool bResolved;
	};
	const FCase Cases[] = {
		{"on, Meshy", true, 0, true},
		{"off", false, 0, false},
		{"on, Tripo has no provider", true, 1, false},
		{"on, value out of range", true, 7, false},
	};
	for (const FCase& Case : Cases)
	{
		Settings->bAssetGenEnabled = Case.bEnabled;
		Settings->AssetGenVendor = static_cast<ETessaronAssetGenVendor>(Case.Vendor);
		// Only the first row resolves: the switch must be on and the chosen vendor must have a
		// registered provider. An unknown vendor gives null, not a fallback to the probe.
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().ResolveActive() != nullptr, Case.bResolved) << Case.Name;
		EXPECT_NE(FTessaronAssetGenRegistry::Get().Resolve(TEXT("meshy")), nullptr) << Case.Name << ": Resolve ignores the switches";
	}
}

TEST_F(GenRegistries, RegisteringTheSameIdInOtherCaseReplacesAndDestroys)
{
	ITessaronAssetGenProvider* First = FTessaronAssetGenRegistry::Get().Resolve(TEXT("meshy"));
	// The new probe is built before the registry drops the old one, so both exist for a moment and
	// cannot share an address. That makes the pointer comparison below meaningful; First is
	// dangling by then and is compared but not dereferenced.
	FTessaronAssetGenRegistry::Get().RegisterProvider(MakeUnique<FProbeAssetProvider>(TEXT("MESHY")));
	EXPECT_EQ(GDestroyed, 1);
	ITessaronAssetGenProvider* Second = FTessaronAssetGenRegistry::Get().Resolve(TEXT("Meshy"));
	ASSERT_NE(Second, nullptr);
	EXPECT_NE(Second, First);
	// Registering null must leave the current entry alone, so the same pointer comes back.
	FTessaronAssetGenRegistry::Get().RegisterProvider(nullptr);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().Resolve(TEXT("meshy")), Second);
	FTessaronAssetGenRegistry::Get().UnregisterProvider(TEXT("nobody"));
	// The entry was registered as MESHY, so removal ignores case too. The count reaches 2 with
	// this one and the earlier replacement; the unknown id before it adds nothing.
	FTessaronAssetGenRegistry::Get().UnregisterProvider(TEXT("meshy"));
	EXPECT_EQ(GDestroyed, 2);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().Resolve(TEXT("meshy")), nullptr);
}

TEST_F(GenRegistries, DefaultRigRefusesBeforeReturning)
{
	bool bCalled = false;
	// Lives on the stack and is not registered: the refusal comes from the provider itself, with
	// its id put into the message.
	FProbeAssetProvider Provider(TEXT("probe"));
	// The lambda captures bCalled by reference, which works because the refusal is delivered
	// before StartRigModel returns. The check after the call relies on the same thing.
	Provider.StartRigModel(FAssetGenRigRequest(), TEXT("job_x"), [&](FAssetGenRigResult Result)
	{
		bCalled = true;
		EXPECT_FALSE(Result.bSuccess);
		EXPECT_EQ(Result.ErrorMessage, TEXT("provider 'probe' does not support model rigging"));
	});
	EXPECT_TRUE(bCalled);
}

TEST_F(GenRegistries, CapTests)
{
	struct FCase
	{
		const char* Name;
		int32 Cap;
		int32 Spent;
		int32 Estimate;
		bool bExceeds;
	};
	// The test is spent plus estimate greater than cap: 90 + 10 = 100 passes, 90 + 11 = 101 does
	// not. A cap of zero or less turns the limit off.
	const FCase Cases[] = {
		{"cap reached exactly", 100, 90, 10, false},
		{"one over", 100, 90, 11, true},
		{"spent equals cap, nothing more", 100, 100, 0, false},
		{"spent equals cap, one more", 100, 100, 1, true},
		{"no cap", 0, 5000, 100000, false},
		{"negative cap is no cap", -1, 10, 10, false},
		// Added in 32 bits this would wrap negative and pass the cap.
		{"huge estimate", 100, 10, std::numeric_limits<int32>::max(), true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		// Spending adds up across rows; without the reset the second row would start from 90 and
		// reach 180.
		FTessaronGenCreditPool::Get().ResetSession();
		FTessaronGenCreditPool::Get().AddSpentCredits(Case.Spent);
		Settings->AssetGenSessionCreditCap = Case.Cap;
		// No row uses -7, so the checks below show that both outputs are written in every case,
		// also when the cap is off or not exceeded. A negative cap is reported as it is set, not
		// turned into 0.
		int32 Cap = -7;
		int32 Spent = -7;
		EXPECT_EQ(FTessaronAssetGenRegistry::Get().WouldExceedCap(Case.Estimate, Cap, Spent), Case.bExceeds);
		EXPECT_EQ(Cap, Case.Cap);
		EXPECT_EQ(Spent, Case.Spent);
	}
}

TEST_F(GenRegistries, AssetAndAudioShareOneTotalVideoCountsApart)
{
	Settings->AssetGenSessionCreditCap = 100;
	FTessaronAudioGenRegistry::Get().AddSpentCredits(60);
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 60);
	int32 Cap = 0;
	int32 Spent = 0;
	// 60 booked through the audio registry plus 41 makes 101, one over the cap of 100. With
	// separate totals 41 would fit.
	EXPECT_TRUE(FTessaronAssetGenRegistry::Get().WouldExceedCap(41, Cap, Spent));

	FTessaronVideoGenRegistry::Get().AddSpentCents(30);
	// Negative and zero amounts are ignored, so a booking cannot lower the total: it stays 30, not
	// 25.
	FTessaronVideoGenRegistry::Get().AddSpentCents(-5);
	FTessaronVideoGenRegistry::Get().AddSpentCents(0);
	EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), 30);
	FTessaronAssetGenRegistry::Get().AddSpentCredits(-3);
	EXPECT_EQ(FTessaronAudioGenRegistry::Get().GetSpentCredits(), 60);

	// Resetting through the audio registry empties the pool the asset registry reads, while the
	// video total keeps its 30.
	FTessaronAudioGenRegistry::Get().ResetSession();
	EXPECT_EQ(FTessaronAssetGenRegistry::Get().GetSpentCredits(), 0) << "one reset clears the shared pool";
	EXPECT_EQ(FTessaronVideoGenRegistry::Get().GetSpentCents(), 30);
}

TEST_F(GenRegistries, TotalsStopAtTheLargestValueInsteadOfWrapping)
{
	FTessaronGenCreditPool::Get().AddSpentCredits(std::numeric_limits<int32>::max());
	// The sum is held at 2147483647. A wrapped total would turn negative and make room under the
	// cap again.
	FTessaronGenCreditPool::Get().AddSpentCredits(10);
	EXPECT_EQ(FTessaronGenCreditPool::Get().GetSpentCredits(), std::numeric_limits<int32>::max());
}

namespace
{
	// Carries the id the video settings resolve to for vendor 0. Its work methods drop their
	// callbacks, since the test compares pointers and starts nothing.
	class FProbeVideoProvider : public ITessaronVideoGenProvider
	{
	public:
		FString GetVendorId() const override { return TEXT("fal_ai"); }
		bool IsConfigured(FString&) const override { return true; }
		int32 EstimateImageToVideoCents(const FVideoGenRequest&) const override { return 1; }
		int32 EstimateReferenceImagesCents(const FVideoGenReferenceImagesRequest&) const override { return 1; }
		void StartImageToVideo(const FVideoGenRequest&, const FString&, TFunction<void(FVideoGenBatchResult)>) override {}
		void StartReferenceImages(const FVideoGenReferenceImagesRequest&, const FString&, TFunction<void(FVideoGenReferenceImagesResult)>) override {}
		void UploadLocalFile(const FString&, TFunction<void(bool, FString, FString)>) override {}
	};
}

TEST_F(GenRegistries, VideoResolveNeedsTheSwitch)
{
	// The provider is there in every row: only the switch and the vendor decide.
	FTessaronVideoGenRegistry& Registry = FTessaronVideoGenRegistry::Get();
	// Clears whatever another test left under this id, so the pointer taken below belongs to this
	// probe.
	Registry.UnregisterProvider(TEXT("fal_ai"));
	Registry.RegisterProvider(MakeUnique<FProbeVideoProvider>());
	const ITessaronVideoGenProvider* Probe = Registry.Resolve(TEXT("fal_ai"));
	ASSERT_NE(Probe, nullptr);
	// Kept by hand because the fixture does not save the video vendor. The switch is restored in
	// TearDown.
	const ETessaronVideoGenVendor SavedVendor = Settings->VideoGenVendor;
	struct FCase
	{
		const char* Name;
		bool bEnabled;
		uint8 Vendor;
		bool bResolved;
	};
	const FCase Cases[] = {
		{"on, fal", true, 0, true},
		{"off", false, 0, false},
		{"on, a vendor without a provider", true, 1, false},
	};
	for (const FCase& Case : Cases)
	{
		Settings->bVideoGenEnabled = Case.bEnabled;
		Settings->VideoGenVendor = static_cast<ETessaronVideoGenVendor>(Case.Vendor);
		// Compares with the probe itself, so resolving to some other provider would fail as well.
		EXPECT_EQ(Registry.ResolveActive(), Case.bResolved ? Probe : nullptr) << Case.Name;
	}
	Settings->VideoGenVendor = SavedVendor;
	Registry.UnregisterProvider(TEXT("fal_ai"));
}
