#include "IImageWrapperModule.h"

#include "ImageCodecs.h"
#include "ImageUtils.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"

namespace ImageWrapperModuleLocal
{
	// The 8-bit form a file can hold: grey stays G8, the rest becomes BGRA8, both sRGB unless already 8-bit.
	FImage ToEightBit(const FImageView& View)
	{
		FImage Image;
		Image.Init(FImageInfo(View.SizeX, View.SizeY, 1, View.Format, View.GammaSpace));
		FMemory::Memcpy(Image.RawData.GetData(), View.RawData, Image.RawData.Num());
		if (Image.Format != ERawImageFormat::G8 && Image.Format != ERawImageFormat::BGRA8)
		{
			Image.ChangeFormat(ERawImageFormat::BGRA8, EGammaSpace::sRGB);
		}
		return Image;
	}
}

class FImageWrapperModule : public IImageWrapperModule
{
public:
	EImageFormat DetectImageFormat(const void* CompressedData, int64 CompressedSize) override
	{
		const uint8* Bytes = static_cast<const uint8*>(CompressedData);
		static const uint8 PngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
		if (Bytes && CompressedSize >= 8 && FMemory::Memcmp(Bytes, PngSignature, 8) == 0)
		{
			return EImageFormat::PNG;
		}
		if (Bytes && CompressedSize >= 3 && Bytes[0] == 0xFF && Bytes[1] == 0xD8 && Bytes[2] == 0xFF)
		{
			return EImageFormat::JPEG;
		}
		return EImageFormat::Invalid;
	}

	EImageFormat GetImageFormatFromExtension(const TCHAR* Name) override
	{
		FString Extension = Name ? FString(Name) : FString();
		int32 Dot = INDEX_NONE;
		if (Extension.FindLastChar(TEXT('.'), Dot))
		{
			Extension.RightChopInline(Dot + 1);
		}
		if (Extension.Equals(TEXT("png"), ESearchCase::IgnoreCase))
		{
			return EImageFormat::PNG;
		}
		if (Extension.Equals(TEXT("jpg"), ESearchCase::IgnoreCase) || Extension.Equals(TEXT("jpeg"), ESearchCase::IgnoreCase))
		{
			return EImageFormat::JPEG;
		}
		return EImageFormat::Invalid;
	}

	bool DecompressImage(const void* InCompressedData, int64 InCompressedSize, FImage& OutImage) override
	{
		OutImage = FImage();
		const uint8* Bytes = static_cast<const uint8*>(InCompressedData);
		switch (DetectImageFormat(InCompressedData, InCompressedSize))
		{
		case EImageFormat::PNG:
			return StandIn::ImageCodecs::DecodePng(Bytes, InCompressedSize, OutImage);
		case EImageFormat::JPEG:
			return StandIn::ImageCodecs::DecodeJpeg(Bytes, InCompressedSize, OutImage);
		default:
			return false;
		}
	}

	bool CompressImage(TArray64<uint8>& OutData, EImageFormat ToFormat, const FImageView& InImage, int32 Quality) override
	{
		OutData.Reset();
		if (!InImage.RawData || InImage.SizeX <= 0 || InImage.SizeY <= 0 || InImage.GetBytesPerPixel() == 0)
		{
			return false;
		}
		const FImage Image8 = ImageWrapperModuleLocal::ToEightBit(InImage);
		switch (ToFormat)
		{
		case EImageFormat::PNG:
			return StandIn::ImageCodecs::EncodePng(Image8, OutData);
		case EImageFormat::JPEG:
			return StandIn::ImageCodecs::EncodeJpeg(Image8, Quality > 0 ? FMath::Min(Quality, 100) : 85, OutData);
		default:
			return false;
		}
	}
};

// FImageUtils lives here, beside the module it calls, so that any program using it links the module in.
bool FImageUtils::DecompressImage(const void* InCompressedData, int64 InCompressedSize, FImage& OutImage)
{
	return FModuleManager::LoadModuleChecked<IImageWrapperModule>(TEXT("ImageWrapper")).DecompressImage(InCompressedData, InCompressedSize, OutImage);
}

bool FImageUtils::CompressImage(TArray64<uint8>& OutData, const TCHAR* ToFormatExtension, const FImageView& InImage, int32 Quality)
{
	IImageWrapperModule& Module = FModuleManager::LoadModuleChecked<IImageWrapperModule>(TEXT("ImageWrapper"));
	const EImageFormat Format = ToFormatExtension ? Module.GetImageFormatFromExtension(ToFormatExtension) : EImageFormat::PNG;
	return Module.CompressImage(OutData, Format, InImage, Quality);
}

IMPLEMENT_MODULE(FImageWrapperModule, ImageWrapper)
