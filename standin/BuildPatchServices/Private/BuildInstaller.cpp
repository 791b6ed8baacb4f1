#include "BuildInstaller.h"

#include "BuildManifest.h"
#include "Containers/Ticker.h"
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/BuildPatchInstalls.h"
#include "StandIn/GameThread.h"

#include <atomic>
#include <mutex>

namespace StandIn::BuildPatch
{
	namespace BuildInstallerLocal
	{
		std::mutex CountersMutex;
		FCounters Counters;
		std::atomic<ENeverComplete> NeverCompleteMode { ENeverComplete::Off };

		template <typename FnType>
		void Count(FnType&& Fn)
		{
			std::lock_guard<std::mutex> Guard(CountersMutex);
			Fn(Counters);
		}

		const float RetryDelaySeconds = 1.0f;

		struct FChunkToFetch
		{
			FString Guid;
			int64 Size = 0;
		};

		class FStandInBuildInstaller : public IBuildInstaller, public TSharedFromThis<FStandInBuildInstaller, ESPMode::ThreadSafe>
		{
		public:
			FStandInBuildInstaller(BuildPatchServices::FBuildInstallerConfiguration InConfiguration, FBuildPatchInstallerDelegate InOnComplete)
				: Configuration(MoveTemp(InConfiguration)), OnComplete(MoveTemp(InOnComplete)), Mode(NeverCompleteMode.load())
			{
				TSet<FString> Seen;
				for (const BuildPatchServices::FInstallerAction& Action : Configuration.InstallerActions)
				{
					const FStandInBuildManifest& Manifest = static_cast<const FStandInBuildManifest&>(Action.GetInstallManifest().Get());
					for (const FManifestChunk& Chunk : Manifest.Chunks)
					{
						if (!Seen.Contains(Chunk.Guid))
						{
							Seen.Add(Chunk.Guid);
							Chunks.Add({ Chunk.Guid, Chunk.Size });
							TotalBytes += Chunk.Size;
						}
					}
				}
				Count([](FCounters& C) { ++C.InstallersCreated; ++C.InstallersAlive; });
			}

			virtual ~FStandInBuildInstaller() override
			{
				FTSTicker::RemoveTicker(RetryHandle);
				Count([](FCounters& C) { --C.InstallersAlive; });
			}

			virtual bool StartInstallation() override
			{
				if (bStarted)
				{
					return false;
				}
				bStarted = true;
				Count([](FCounters& C) { ++C.InstallersStarted; });
				if (Mode == ENeverComplete::Off)
				{
					FetchNext();
				}
				return true;
			}

			virtual void CancelInstall() override
			{
				Count([](FCounters& C) { ++C.CancelRequests; });
				if (bComplete || bCanceled || Mode == ENeverComplete::IgnoreCancel)
				{
					return;
				}
				bCanceled = true;
				FTSTicker::RemoveTicker(RetryHandle);
				if (CurrentRequest.IsValid())
				{
					CurrentRequest->CancelRequest();
					CurrentRequest.Reset();
				}
				Complete(false, TEXT("UC-01"), TEXT("The installation was cancelled."));
			}

			virtual bool IsComplete() const override { return bComplete; }
			virtual bool IsCanceled() const override { return bCanceled; }
			virtual bool CompletedSuccessfully() const override { return bComplete && bSucceeded; }
			virtual bool HasError() const override { return bComplete && !bSucceeded; }
			virtual FString GetErrorCode() const override { return ErrorCode; }
			virtual FText GetErrorText() const override { return FText::FromString(ErrorText); }
			virtual float GetUpdateProgress() const override
			{
				return TotalBytes > 0 ? static_cast<float>(static_cast<double>(ReceivedBytes) / static_cast<double>(TotalBytes)) : (bComplete ? 1.0f : 0.0f);
			}

		private:
			FString ChunkUrl(const FChunkToFetch& Chunk) const
			{
				FString Base = Configuration.CloudDirectories[CloudIndex];
				while (Base.EndsWith(TEXT("/")))
				{
					Base.LeftChopInline(1);
				}
				return Base + TEXT("/Chunks/") + Chunk.Guid + TEXT(".chunk");
			}

			FString StagedChunkPath(const FString& Guid) const
			{
				return Configuration.StagingDirectory / TEXT("Chunks") / (Guid + TEXT(".chunk"));
			}

			void FetchNext()
			{
				if (bCanceled || bComplete)
				{
					return;
				}
				if (NextChunk >= Chunks.Num())
				{
					InstallFiles();
					return;
				}
				if (Configuration.CloudDirectories.Num() == 0)
				{
					Complete(false, TEXT("DL-00"), TEXT("No cloud directory to download chunks from."));
					return;
				}
				const FChunkToFetch Chunk = Chunks[NextChunk];
				TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
				Request->SetURL(ChunkUrl(Chunk));
				Request->SetVerb(TEXT("GET"));
				TWeakPtr<FStandInBuildInstaller, ESPMode::ThreadSafe> Weak = AsShared();
				Request->OnProcessRequestComplete().BindLambda([Weak, Chunk](FHttpRequestPtr, FHttpResponsePtr Response, bool bConnected)
				{
					if (TSharedPtr<FStandInBuildInstaller, ESPMode::ThreadSafe> Self = Weak.Pin())
					{
						Self->OnChunk(Chunk, bConnected ? Response : nullptr);
					}
				});
				CurrentRequest = Request;
				Count([](FCounters& C) { ++C.ChunkRequests; });
				Request->ProcessRequest();
			}

			void RetryLater()
			{
				TWeakPtr<FStandInBuildInstaller, ESPMode::ThreadSafe> Weak = AsShared();
				RetryHandle = FTSTicker::GetCoreTicker().AddTicker(TEXT("StandInBuildPatchRetry"), RetryDelaySeconds, [Weak](float)
				{
					if (TSharedPtr<FStandInBuildInstaller, ESPMode::ThreadSafe> Self = Weak.Pin())
					{
						Self->FetchNext();
					}
					return false;
				});
			}

			void OnChunk(const FChunkToFetch& Chunk, FHttpResponsePtr Response)
			{
				CurrentRequest.Reset();
				if (bCanceled || bComplete)
				{
					return;
				}
				const int32 Status = Response.IsValid() ? Response->GetResponseCode() : 0;
				if (Status == 0 || Status >= 500)
				{
					RetryLater();
					return;
				}
				const TArray<uint8>& Bytes = Response->GetContent();
				const bool bStatusOk = Status >= 200 && Status < 300;
				if (!bStatusOk || Bytes.Num() != Chunk.Size)
				{
					if (CloudIndex + 1 < Configuration.CloudDirectories.Num())
					{
						++CloudIndex;
						FetchNext();
						return;
					}
					Complete(false, bStatusOk ? FString(TEXT("DL-SIZE")) : FString::Printf(TEXT("DL-%d"), Status),
						bStatusOk ? FString::Printf(TEXT("Chunk %s has %d bytes, the manifest says %lld."), *Chunk.Guid, Bytes.Num(), Chunk.Size)
								  : FString::Printf(TEXT("Chunk %s could not be downloaded (HTTP %d)."), *Chunk.Guid, Status));
					return;
				}
				if (!FFileHelper::SaveArrayToFile(Bytes, *StagedChunkPath(Chunk.Guid)))
				{
					Complete(false, TEXT("MF-01"), FString::Printf(TEXT("Could not write chunk %s to the staging folder."), *Chunk.Guid));
					return;
				}
				ReceivedBytes += Chunk.Size;
				++NextChunk;
				CloudIndex = 0;
				FetchNext();
			}

			void InstallFiles()
			{
				for (const BuildPatchServices::FInstallerAction& Action : Configuration.InstallerActions)
				{
					const FStandInBuildManifest& Manifest = static_cast<const FStandInBuildManifest&>(Action.GetInstallManifest().Get());
					const FString InstallRoot = Action.GetInstallSubdirectory().IsEmpty() ? Configuration.InstallDirectory
																							: Configuration.InstallDirectory / Action.GetInstallSubdirectory();
					for (const FManifestFile& File : Manifest.Files)
					{
						TArray<uint8> Bytes;
						for (const int32 Index : File.Chunks)
						{
							TArray<uint8> ChunkBytes;
							if (!FFileHelper::LoadFileToArray(ChunkBytes, *StagedChunkPath(Manifest.Chunks[Index].Guid)))
							{
								Complete(false, TEXT("MF-01"), FString::Printf(TEXT("Staged chunk %s is missing."), *Manifest.Chunks[Index].Guid));
								return;
							}
							Bytes.Append(ChunkBytes);
						}
						const FString Staged = Configuration.StagingDirectory / TEXT("Install") / File.Path;
						const FString Target = InstallRoot / File.Path;
						if (!FFileHelper::SaveArrayToFile(Bytes, *Staged)
							|| !IFileManager::Get().MakeDirectory(*FPaths::GetPath(Target), true)
							|| !IFileManager::Get().Move(*Target, *Staged, true, true))
						{
							Complete(false, TEXT("MF-01"), FString::Printf(TEXT("Could not move %s into the install folder."), *File.Path));
							return;
						}
					}
				}
				Complete(true, FString(), FString());
			}

			// The completion delegate runs on a later pump of the game thread, as the engine's installer
			// reports from its own thread through the game thread.
			void Complete(bool bSuccess, const FString& Code, const FString& Text)
			{
				bComplete = true;
				bSucceeded = bSuccess;
				ErrorCode = Code;
				ErrorText = Text;
				TSharedRef<FStandInBuildInstaller, ESPMode::ThreadSafe> Self = AsShared();
				StandIn::PostToGameThread([Self]()
				{
					FBuildPatchInstallerDelegate Delegate = MoveTemp(Self->OnComplete);
					Self->OnComplete.Unbind();
					Delegate.ExecuteIfBound(Self);
				});
			}

			BuildPatchServices::FBuildInstallerConfiguration Configuration;
			FBuildPatchInstallerDelegate OnComplete;
			const ENeverComplete Mode;
			TArray<FChunkToFetch> Chunks;
			int64 TotalBytes = 0;
			int64 ReceivedBytes = 0;
			int32 NextChunk = 0;
			int32 CloudIndex = 0;
			TSharedPtr<IHttpRequest, ESPMode::ThreadSafe> CurrentRequest;
			FTSTicker::FDelegateHandle RetryHandle;
			std::atomic<bool> bStarted { false };
			std::atomic<bool> bComplete { false };
			std::atomic<bool> bCanceled { false };
			std::atomic<bool> bSucceeded { false };
			FString ErrorCode;
			FString ErrorText;
		};
	}

	IBuildInstallerRef MakeInstaller(BuildPatchServices::FBuildInstallerConfiguration Configuration, FBuildPatchInstallerDelegate OnComplete)
	{
		return MakeShared<BuildInstallerLocal::FStandInBuildInstaller, ESPMode::ThreadSafe>(MoveTemp(Configuration), MoveTemp(OnComplete));
	}

	void NoteSharedContext(const FString& DebugName)
	{
		BuildInstallerLocal::Count([&DebugName](FCounters& C) { C.SharedContextNames.Add(DebugName); });
	}

	void SetNeverComplete(ENeverComplete Mode)
	{
		BuildInstallerLocal::NeverCompleteMode = Mode;
	}

	FCounters GetCounters()
	{
		std::lock_guard<std::mutex> Guard(BuildInstallerLocal::CountersMutex);
		return BuildInstallerLocal::Counters;
	}

	void ResetCounters()
	{
		BuildInstallerLocal::Count([](FCounters& C)
		{
			const int32 Alive = C.InstallersAlive;
			C = FCounters();
			C.InstallersAlive = Alive;
		});
	}
}
