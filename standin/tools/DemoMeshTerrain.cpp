#include "DemoMeshTerrain.h"

#include "Engine/StaticMesh.h"
#include "Materials/Material.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <zlib.h>

#include <cmath>

namespace DemoMeshTerrainPng
{
	void PutBigEndian(TArray<uint8>& Out, uint32 Value)
	{
		Out.Add(uint8(Value >> 24));
		Out.Add(uint8(Value >> 16));
		Out.Add(uint8(Value >> 8));
		Out.Add(uint8(Value));
	}

	void PutChunk(TArray<uint8>& Out, const char Type[4], const TArray<uint8>& Data)
	{
		PutBigEndian(Out, uint32(Data.Num()));
		TArray<uint8> Tagged;
		Tagged.Append(reinterpret_cast<const uint8*>(Type), 4);
		Tagged.Append(Data);
		Out.Append(Tagged);
		PutBigEndian(Out, uint32(crc32(0, Tagged.GetData(), uInt(Tagged.Num()))));
	}

	// A greyscale PNG of 16-bit samples, rows top to bottom.
	TArray<uint8> EncodeGrey16(int32 Width, int32 Height, const TArray<uint16>& Samples)
	{
		TArray<uint8> Raw;
		for (int32 Y = 0; Y < Height; ++Y)
		{
			Raw.Add(0);
			for (int32 X = 0; X < Width; ++X)
			{
				const uint16 Sample = Samples[Y * Width + X];
				Raw.Add(uint8(Sample >> 8));
				Raw.Add(uint8(Sample & 0xFF));
			}
		}
		uLongf PackedSize = compressBound(uLong(Raw.Num()));
		TArray<uint8> Packed;
		Packed.SetNumUninitialized(int32(PackedSize));
		compress(Packed.GetData(), &PackedSize, Raw.GetData(), uLong(Raw.Num()));
		Packed.SetNum(int32(PackedSize));

		TArray<uint8> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
		TArray<uint8> Header;
		PutBigEndian(Header, uint32(Width));
		PutBigEndian(Header, uint32(Height));
		Header.Append({16, 0, 0, 0, 0});
		PutChunk(Png, "IHDR", Header);
		PutChunk(Png, "IDAT", Packed);
		PutChunk(Png, "IEND", {});
		return Png;
	}
}

namespace DemoMeshTerrain
{
	TArray<UPackage*> MakeAssets()
	{
		UMaterial* Ground = NewObject<UMaterial>(CreatePackage(TEXT("/Game/Materials/M_Ground")), TEXT("M_Ground"), RF_Public | RF_Standalone);
		UStaticMesh* Flat = NewObject<UStaticMesh>(CreatePackage(TEXT("/Game/Meshes/SM_Flat")), TEXT("SM_Flat"), RF_Public | RF_Standalone);
		StandIn::FMeshGeometry Corners;
		Corners.Positions = {FVector(-50, -50, 0), FVector(50, -50, 0), FVector(50, 50, 0), FVector(-50, 50, 0)};
		Flat->SetStandInGeometry(Corners);
		return {Ground->GetPackage(), Flat->GetPackage()};
	}

	bool WriteHeightmap(const FString& ProjectDir)
	{
		// A round hill in the middle of a 129 x 129 grid.
		constexpr int32 Size = 129;
		TArray<uint16> Samples;
		for (int32 Y = 0; Y < Size; ++Y)
		{
			for (int32 X = 0; X < Size; ++X)
			{
				const double DX = (X - 64) / 64.0;
				const double DY = (Y - 64) / 64.0;
				const double Height = FMath::Max(0.0, 1.0 - std::sqrt(DX * DX + DY * DY));
				Samples.Add(uint16(32768 + Height * 32767));
			}
		}
		return FFileHelper::SaveArrayToFile(DemoMeshTerrainPng::EncodeGrey16(Size, Size, Samples), *(ProjectDir / TEXT("Heightmaps/Demo129.png")));
	}
}
