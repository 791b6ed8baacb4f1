// ImageCore and ImageWrapper: exact 8-bit conversions, gamma round trips, the bilinear resize, and PNG/JPEG
// files through the module loaded by name.
#include "IImageWrapperModule.h"
#include "ImageCore.h"
#include "ImageUtils.h"
#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	FImage MakeBgra(int32 Width, int32 Height, std::initializer_list<uint8> Bytes)
	{
		FImage Image(Width, Height, ERawImageFormat::BGRA8, EGammaSpace::sRGB);
		int64 Index = 0;
		for (const uint8 Byte : Bytes)
		{
			Image.RawData[Index++] = Byte;
		}
		return Image;
	}

	TArray64<uint8> Encode(const FImage& Image, const TCHAR* Extension)
	{
		TArray64<uint8> Bytes;
		EXPECT_TRUE(FImageUtils::CompressImage(Bytes, Extension, Image, 0));
		return Bytes;
	}
}

TEST(StandInImage, ModuleLoadsByNameAndDetectsFormats)
{
	IImageWrapperModule* Module = FModuleManager::LoadModulePtr<IImageWrapperModule>(TEXT("ImageWrapper"));
	ASSERT_NE(Module, nullptr);
	const uint8 Png[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
	const uint8 Jpeg[] = { 0xFF, 0xD8, 0xFF, 0xE0 };
	const uint8 Text[] = { 'h', 'e', 'l', 'l', 'o', '!', '!', '!' };
	EXPECT_EQ(Module->DetectImageFormat(Png, sizeof(Png)), EImageFormat::PNG);
	EXPECT_EQ(Module->DetectImageFormat(Jpeg, sizeof(Jpeg)), EImageFormat::JPEG);
	EXPECT_EQ(Module->DetectImageFormat(Text, sizeof(Text)), EImageFormat::Invalid);
	EXPECT_EQ(Module->GetImageFormatFromExtension(TEXT(".PNG")), EImageFormat::PNG);
	EXPECT_EQ(Module->GetImageFormatFromExtension(TEXT("leaf.jpeg")), EImageFormat::JPEG);
	EXPECT_EQ(Module->GetImageFormatFromExtension(TEXT("exr")), EImageFormat::Invalid);
}

TEST(StandInImage, EightBitConversionsKeepValuesAndGammaRoundTripsAreExact)
{
	FImage Grey(3, 1, ERawImageFormat::G8, EGammaSpace::sRGB);
	Grey.RawData = { 0, 77, 255 };
	FImage Colour;
	Grey.CopyTo(Colour, ERawImageFormat::BGRA8, EGammaSpace::sRGB);
	EXPECT_EQ(Colour.RawData, TArray64<uint8>({ 0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255 }));
	Colour.ChangeFormat(ERawImageFormat::G8, EGammaSpace::sRGB);
	EXPECT_EQ(Colour.RawData, Grey.RawData);

	// Every 8-bit value survives sRGB -> linear float -> sRGB.
	FImage All(256, 1, ERawImageFormat::G8, EGammaSpace::sRGB);
	for (int32 Value = 0; Value < 256; ++Value)
	{
		All.RawData[Value] = static_cast<uint8>(Value);
	}
	FImage Linear;
	All.CopyTo(Linear, ERawImageFormat::RGBA32F, EGammaSpace::Linear);
	EXPECT_EQ(Linear.GammaSpace, EGammaSpace::Linear);
	EXPECT_NEAR(Linear.AsRGBA32F()[128].R, 0.2158f, 0.001f);
	Linear.ChangeFormat(ERawImageFormat::G8, EGammaSpace::sRGB);
	EXPECT_EQ(Linear.RawData, All.RawData);
}

TEST(StandInImage, ResizeIsBilinearInLinearLight)
{
	// A 2x2 grey map, white on top and black below, doubled: the edge rows keep their values and the rows
	// between blend in linear light (0.75 and 0.25 of white, sRGB-encoded).
	FImage Small(2, 2, ERawImageFormat::G8, EGammaSpace::sRGB);
	Small.RawData = { 255, 255, 0, 0 };
	FImage Big;
	Small.ResizeTo(Big, 4, 4, ERawImageFormat::G8, EGammaSpace::sRGB);
	ASSERT_EQ(Big.SizeX, 4);
	ASSERT_EQ(Big.RawData.Num(), 16);
	const uint8 Rows[4] = { 255, 225, 137, 0 };
	for (int32 Y = 0; Y < 4; ++Y)
	{
		for (int32 X = 0; X < 4; ++X)
		{
			EXPECT_NEAR(Big.RawData[Y * 4 + X], Rows[Y], 1) << X << "," << Y;
		}
	}
}

TEST(StandInImage, PngAndJpegRoundTripThroughFImageUtils)
{
	const FImage Source = MakeBgra(2, 1, { 10, 20, 30, 40, 250, 240, 230, 0 });
	const TArray64<uint8> Png = Encode(Source, TEXT("png"));
	FImage Back;
	ASSERT_TRUE(FImageUtils::DecompressImage(Png.GetData(), Png.Num(), Back));
	EXPECT_EQ(Back.Format, ERawImageFormat::BGRA8);
	EXPECT_EQ(Back.GammaSpace, EGammaSpace::sRGB);
	EXPECT_EQ(Back.RawData, Source.RawData);

	FImage Grey(2, 2, ERawImageFormat::G8, EGammaSpace::sRGB);
	Grey.RawData = { 0, 64, 128, 255 };
	const TArray64<uint8> GreyPng = Encode(Grey, TEXT("x.png"));
	ASSERT_TRUE(FImageUtils::DecompressImage(GreyPng.GetData(), GreyPng.Num(), Back));
	EXPECT_EQ(Back.Format, ERawImageFormat::G8);
	EXPECT_EQ(Back.RawData, Grey.RawData);

	// JPEG is lossy: a flat colour comes back within a step or two, alpha opaque.
	FImage Flat(8, 8, ERawImageFormat::BGRA8, EGammaSpace::sRGB);
	for (int64 Pixel = 0; Pixel < 64; ++Pixel)
	{
		Flat.RawData[Pixel * 4 + 0] = 40;
		Flat.RawData[Pixel * 4 + 1] = 120;
		Flat.RawData[Pixel * 4 + 2] = 200;
		Flat.RawData[Pixel * 4 + 3] = 255;
	}
	const TArray64<uint8> Jpeg = Encode(Flat, TEXT("jpg"));
	ASSERT_TRUE(FImageUtils::DecompressImage(Jpeg.GetData(), Jpeg.Num(), Back));
	ASSERT_EQ(Back.Format, ERawImageFormat::BGRA8);
	EXPECT_NEAR(Back.RawData[0], 40, 3);
	EXPECT_NEAR(Back.RawData[1], 120, 3);
	EXPECT_NEAR(Back.RawData[2], 200, 3);
	EXPECT_EQ(Back.RawData[3], 255);
}

TEST(StandInImage, BrokenFilesAreRefusedWithoutCrashing)
{
	const FImage Source = MakeBgra(1, 1, { 1, 2, 3, 4 });
	const TArray64<uint8> Png = Encode(Source, TEXT("png"));
	const TArray64<uint8> Jpeg = Encode(Source, TEXT("jpg"));
	struct FCase
	{
		const char* Name;
		TArray64<uint8> Bytes;
	};
	TArray64<uint8> CorruptPng = Png;
	CorruptPng[CorruptPng.Num() - 16] ^= 0xFF;
	const FCase Cases[] = {
		{ "empty", {} },
		{ "text", { 'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e' } },
		{ "png signature only", TArray64<uint8>(Png.GetData(), 8) },
		{ "truncated png", TArray64<uint8>(Png.GetData(), Png.Num() / 2) },
		{ "corrupt png", CorruptPng },
		{ "jpeg marker only", TArray64<uint8>(Jpeg.GetData(), 3) },
		{ "truncated jpeg header", TArray64<uint8>(Jpeg.GetData(), 40) },
	};
	for (const FCase& Case : Cases)
	{
		FImage Out;
		EXPECT_FALSE(FImageUtils::DecompressImage(Case.Bytes.GetData(), Case.Bytes.Num(), Out)) << Case.Name;
	}
	TArray64<uint8> Bytes;
	EXPECT_FALSE(FImageUtils::CompressImage(Bytes, TEXT("webp"), Source, 0));
	EXPECT_FALSE(FImageUtils::CompressImage(Bytes, TEXT("png"), FImage(), 0));
}

TEST(StandInImage, CodecsRunOnWorkerThreadsOnceLoaded)
{
	ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("ImageWrapper")), nullptr);
	const FImage Source = MakeBgra(1, 1, { 9, 8, 7, 6 });
	bool bOk = false;
	std::thread Worker([&]()
	{
		TArray64<uint8> Png;
		FImage Back;
		bOk = FImageUtils::CompressImage(Png, TEXT("png"), Source, 0) && FImageUtils::DecompressImage(Png.GetData(), Png.Num(), Back)
			&& Back.RawData == Source.RawData;
	});
	Worker.join();
	EXPECT_TRUE(bOk);
}
