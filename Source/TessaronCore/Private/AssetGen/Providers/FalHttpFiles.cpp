#include "FalHttp.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Net/TessaronHttpDownload.h"
#include "TessaronJsonUtils.h"

namespace FalHttpFiles
{
	FString FirstChars(const FString& Text)
	{
		return Text.Len() > 512 ? Text.Left(512) : Text;
	}

	FString NonEmptyString(const TSharedPtr<FJsonObject>& Json, const TCHAR* Field)
	{
		FString Value;
		if (Json.IsValid())
		{
			Json->TryGetStringField(Field, Value);
		}
		return Value;
	}

	// A number read as an integer; absent, or beyond int32 (outside input), reads as 0.
	int32 IntField(const TSharedPtr<FJsonObject>& Json, const TCHAR* Field)
	{
		double Number = 0.0;
		if (!Json->TryGetNumberField(Field, Number) || !(Number > -2147483648.0 && Number < 2147483648.0))
		{
			return 0;
		}
		return static_cast<int32>(Number);
	}

	void SendFile(const FString& BaseUrl, const FString& Token, const TArray<uint8>& Bytes, const FString& FileName,
		const FString& ContentType, FFalUrlCallback OnDone)
	{
		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(BaseUrl + TEXT("/files/upload"));
		Request->SetVerb(TEXT("POST"));
		Request->SetHeader(TEXT("Authorization"), FString::Printf(TEXT("Bearer %s"), *Token));
		Request->SetHeader(TEXT("Content-Type"), ContentType.IsEmpty() ? FString(TEXT("application/octet-stream")) : ContentType);
		Request->SetHeader(TEXT("X-File-Name"), FileName.IsEmpty() ? FString(TEXT("upload.bin")) : FileName);
		Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
		Request->SetContent(Bytes);
		Request->SetTimeout(180.0f);
		Request->OnProcessRequestComplete().BindLambda([OnDone = MoveTemp(OnDone)](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded)
		{
			if (!bSucceeded || !Response.IsValid())
			{
				OnDone(false, FString(), TEXT("fal upload: no connection"));
				return;
			}
			const int32 Status = Response->GetResponseCode();
			const FString Text = Response->GetContentAsString();
			if (Status < 200 || Status > 299)
			{
				OnDone(false, FString(), FString::Printf(TEXT("fal upload HTTP %d: %s"), Status, *FirstChars(Text)));
				return;
			}
			const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
			if (!Json.IsValid())
			{
				OnDone(false, FString(), TEXT("fal upload: response not JSON"));
				return;
			}
			FString Url = NonEmptyString(Json, TEXT("access_url"));
			if (Url.IsEmpty())
			{
				Url = NonEmptyString(Json, TEXT("url"));
			}
			if (Url.IsEmpty())
			{
				OnDone(false, FString(), TEXT("fal upload: response missing access_url"));
				return;
			}
			OnDone(true, Url, FString());
		});
		Request->ProcessRequest();
	}
}

void FalHttp::UploadBytes(const TArray<uint8>& Bytes, const FString& FileName, const FString& ContentType, FFalUrlCallback OnDone)
{
	if (Bytes.Num() == 0)
	{
		OnDone(false, FString(), TEXT("fal upload: empty byte buffer"));
		return;
	}
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(JoinUrl(RestBaseUrl(), TEXT("/storage/auth/token?storage_type=fal-cdn-v3")));
	Request->SetVerb(TEXT("POST"));
	Request->SetHeader(TEXT("Authorization"), AuthHeaderValue());
	Request->SetHeader(TEXT("Content-Type"), TEXT("application/json"));
	Request->SetHeader(TEXT("Accept"), TEXT("application/json"));
	Request->SetContentAsString(TEXT("{}"));
	Request->SetTimeout(60.0f);
	Request->OnProcessRequestComplete().BindLambda(
		[Bytes, FileName, ContentType, OnDone = MoveTemp(OnDone)](FHttpRequestPtr, FHttpResponsePtr Response, bool bSucceeded) mutable
		{
			if (!bSucceeded || !Response.IsValid())
			{
				OnDone(false, FString(), TEXT("fal storage token: no connection"));
				return;
			}
			const int32 Status = Response->GetResponseCode();
			const FString Text = Response->GetContentAsString();
			if (Status < 200 || Status > 299)
			{
				OnDone(false, FString(), FString::Printf(TEXT("fal storage token HTTP %d: %s"), Status, *FalHttpFiles::FirstChars(Text)));
				return;
			}
			const TSharedPtr<FJsonObject> Json = FTessaronJsonUtils::Parse(Text);
			if (!Json.IsValid())
			{
				OnDone(false, FString(), TEXT("fal storage token: response not JSON"));
				return;
			}
			const FString Token = FalHttpFiles::NonEmptyString(Json, TEXT("token"));
			const FString BaseUrl = FalHttpFiles::NonEmptyString(Json, TEXT("base_url"));
			if (Token.IsEmpty() || BaseUrl.IsEmpty())
			{
				OnDone(false, FString(), TEXT("fal storage token: missing token/base_url in response"));
				return;
			}
			FalHttpFiles::SendFile(BaseUrl, Token, Bytes, FileName, ContentType, MoveTemp(OnDone));
		});
	Request->ProcessRequest();
}

void FalHttp::DownloadToFile(const FString& Url, const FString& Path, const FString& JobId, FFalFileCallback OnDone, int64 MaxBytes)
{
	if (Url.IsEmpty())
	{
		OnDone(false, FString(), 0, TEXT("fal download failed (no connection)"));
		return;
	}
	TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetURL(Url);
	Request->SetVerb(TEXT("GET"));
	Request->SetTimeout(180.0f);
	TessaronHttpDownload::SendToFile(Request, Path, MaxBytes, JobId, [Url, Path, MaxBytes, OnDone = MoveTemp(OnDone)](const FTessaronDownloadOutcome& Outcome)
	{
		if (Outcome.bSaved)
		{
			OnDone(true, Outcome.ContentType, Outcome.Bytes, FString());
		}
		else if (Outcome.bTooLarge)
		{
			OnDone(false, FString(), 0, FString::Printf(TEXT("fal download of %s stopped: the file is larger than %s"),
				*FalHttpFiles::FirstChars(Url), *TessaronHttpDownload::DescribeSize(MaxBytes)));
		}
		else if (Outcome.bCanceled)
		{
			OnDone(false, FString(), 0, TEXT("fal download stopped: its job was canceled"));
		}
		else if (Outcome.bAnswered && (Outcome.Status < 200 || Outcome.Status > 299))
		{
			OnDone(false, FString(), 0, FString::Printf(TEXT("fal download HTTP %d for %s"), Outcome.Status, *Url));
		}
		else if (Outcome.bWriteFailed)
		{
			OnDone(false, FString(), 0, FString::Printf(TEXT("could not write %s"), *Path));
		}
		else
		{
			OnDone(false, FString(), 0, TEXT("fal download failed (no connection)"));
		}
	});
}

void FalHttp::DownloadBytes(const FString& Url, FFalBytesCallback OnDone, const FString& JobId)
{
	// Through a scratch file like every download, so the body is held once, by the caller, and never by the
	// response as well.
	const FString Scratch = TessaronHttpDownload::NewScratchPath(TEXT("download"));
	DownloadToFile(Url, Scratch, JobId, [Scratch, OnDone = MoveTemp(OnDone)](bool bOk, const FString& ContentType, int64, const FString& Error)
	{
		TArray<uint8> Bytes;
		const bool bRead = bOk && FFileHelper::LoadFileToArray(Bytes, *Scratch);
		TessaronAssetGen::DeleteWrittenFile(Scratch);
		if (!bOk)
		{
			OnDone(false, TArray<uint8>(), FString(), Error);
			return;
		}
		if (!bRead)
		{
			OnDone(false, TArray<uint8>(), FString(), FString::Printf(TEXT("could not read %s"), *Scratch));
			return;
		}
		OnDone(true, Bytes, ContentType, FString());
	});
}

FString FalHttp::MakeStagingDir(const FString& JobId, const FString& Vendor)
{
	const FString Dir = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetGen") / Vendor / JobId);
	TessaronAssetGen::MakeJobFolder(Dir);
	return Dir;
}

FString FalHttp::MimeTypeForFile(const FString& FileNameOrExtension)
{
	FString Extension = FileNameOrExtension;
	if (FileNameOrExtension.Contains(TEXT(".")))
	{
		Extension = FPaths::GetExtension(FileNameOrExtension);
	}
	Extension = Extension.ToLower();
	if (Extension == TEXT("png"))
	{
		return TEXT("image/png");
	}
	if (Extension == TEXT("jpg") || Extension == TEXT("jpeg"))
	{
		return TEXT("image/jpeg");
	}
	if (Extension == TEXT("webp"))
	{
		return TEXT("image/webp");
	}
	if (Extension == TEXT("glb"))
	{
		return TEXT("model/gltf-binary");
	}
	if (Extension == TEXT("gltf"))
	{
		return TEXT("model/gltf+json");
	}
	return TEXT("application/octet-stream");
}

FString FalHttp::FindFileUrl(const TSharedPtr<FJsonObject>& Result, std::initializer_list<const TCHAR*> Candidates)
{
	if (!Result.IsValid())
	{
		return FString();
	}
	for (const TCHAR* Candidate : Candidates)
	{
		FString Outer;
		FString Inner;
		TSharedPtr<FJsonObject> Searched = Result;
		FString Field = Candidate;
		if (Field.Split(TEXT("."), &Outer, &Inner))
		{
			const TSharedPtr<FJsonObject>* OuterObject = nullptr;
			if (!Result->TryGetObjectField(Outer, OuterObject) || !OuterObject->IsValid())
			{
				continue;
			}
			Searched = *OuterObject;
			Field = Inner;
		}
		const TSharedPtr<FJsonValue> Value = Searched->TryGetField(Field);
		if (!Value.IsValid())
		{
			continue;
		}
		if (Value->Type == EJson::Object)
		{
			const FString Url = FalHttpFiles::NonEmptyString(Value->AsObject(), TEXT("url"));
			if (!Url.IsEmpty())
			{
				return Url;
			}
		}
		else if (Value->Type == EJson::String && !Value->AsString().IsEmpty())
		{
			return Value->AsString();
		}
	}
	return FString();
}

TArray<FFalImage> FalHttp::ParseImages(const TSharedPtr<FJsonObject>& Result)
{
	TArray<FFalImage> Images;
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	if (!Result.IsValid() || !Result->TryGetArrayField(TEXT("images"), Array))
	{
		return Images;
	}
	for (const TSharedPtr<FJsonValue>& Element : *Array)
	{
		if (!Element.IsValid() || Element->Type != EJson::Object)
		{
			continue;
		}
		const TSharedPtr<FJsonObject> Object = Element->AsObject();
		FFalImage Image;
		Image.Url = FalHttpFiles::NonEmptyString(Object, TEXT("url"));
		if (Image.Url.IsEmpty())
		{
			continue;
		}
		Image.Width = FalHttpFiles::IntField(Object, TEXT("width"));
		Image.Height = FalHttpFiles::IntField(Object, TEXT("height"));
		Images.Add(Image);
	}
	return Images;
}

FString FalHttp::ImageExtensionForContentType(const FString& Text)
{
	const FString Lower = Text.ToLower();
	if (Lower.Contains(TEXT("png")))
	{
		return TEXT("png");
	}
	if (Lower.Contains(TEXT("jpeg")) || Lower.Contains(TEXT("jpg")))
	{
		return TEXT("jpg");
	}
	return TEXT("png");
}
