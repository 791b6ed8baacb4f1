#include "DemoImportSamples.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "StandIn/MediaFiles.h"

#include <cmath>
#include <string>
#include <vector>

namespace DemoImportSamples
{
	namespace
	{
		void Put16(TArray<uint8>& Out, uint32 Value)
		{
			Out.Add(uint8(Value & 0xFF));
			Out.Add(uint8((Value >> 8) & 0xFF));
		}

		void Put32(TArray<uint8>& Out, uint32 Value)
		{
			Put16(Out, Value & 0xFFFF);
			Put16(Out, Value >> 16);
		}

		void PutText(TArray<uint8>& Out, const std::string& Text) { Out.Append(reinterpret_cast<const uint8*>(Text.data()), int32(Text.size())); }

		void PutFloat(TArray<uint8>& Out, float Value)
		{
			uint32 Bits = 0;
			FMemory::Memcpy(&Bits, &Value, 4);
			Put32(Out, Bits);
		}

		TArray<uint8> Bytes(const std::string& Text)
		{
			TArray<uint8> Out;
			PutText(Out, Text);
			return Out;
		}

		// A box of Size units on each side, centred on its base, as binary glTF.
		TArray<uint8> BoxGlb(float Size)
		{
			TArray<uint8> Bin;
			const float H = Size / 2;
			for (int32 Corner = 0; Corner < 8; ++Corner)
			{
				PutFloat(Bin, (Corner & 1) ? H : -H);
				PutFloat(Bin, (Corner & 2) ? Size : 0.0f);
				PutFloat(Bin, (Corner & 4) ? H : -H);
			}
			static const uint32 Faces[12][3] = { { 0, 2, 1 }, { 1, 2, 3 }, { 4, 5, 6 }, { 5, 7, 6 }, { 0, 1, 4 }, { 1, 5, 4 },
				{ 2, 6, 3 }, { 3, 6, 7 }, { 0, 4, 2 }, { 2, 4, 6 }, { 1, 3, 5 }, { 3, 7, 5 } };
			for (const auto& Face : Faces)
			{
				for (uint32 Index : Face)
				{
					Put32(Bin, Index);
				}
			}
			std::string Json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"dravik_standin_demo_content\"},"
				"\"buffers\":[{\"byteLength\":240}],"
				"\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":96},{\"buffer\":0,\"byteOffset\":96,\"byteLength\":144}],"
				"\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":8,\"type\":\"VEC3\"},"
				"{\"bufferView\":1,\"componentType\":5125,\"count\":36,\"type\":\"SCALAR\"}],"
				"\"meshes\":[{\"name\":\"Box\",\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
				"\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}],\"scene\":0}";
			while (Json.size() % 4 != 0)
			{
				Json.push_back(' ');
			}
			TArray<uint8> Out;
			PutText(Out, "glTF");
			Put32(Out, 2);
			Put32(Out, uint32(12 + 8 + Json.size() + 8 + Bin.Num()));
			Put32(Out, uint32(Json.size()));
			PutText(Out, "JSON");
			PutText(Out, Json);
			Put32(Out, uint32(Bin.Num()));
			PutText(Out, std::string("BIN\0", 4));
			Out.Append(Bin);
			return Out;
		}

		// A Size x Size PNG: two tones in a checker of 4-pixel squares.
		TArray<uint8> TwoTonePng(int32 Size, const uint8 (&A)[4], const uint8 (&B)[4])
		{
			TArray<uint8> Rgba;
			for (int32 Y = 0; Y < Size; ++Y)
			{
				for (int32 X = 0; X < Size; ++X)
				{
					const uint8* Pixel = ((X / 4 + Y / 4) % 2) ? A : B;
					Rgba.Append(Pixel, 4);
				}
			}
			return StandIn::EncodePng(Size, Size, Rgba);
		}

		TArray<uint8> SolidPng(int32 Size, uint8 R, uint8 G, uint8 B)
		{
			const uint8 Pixel[4] = { R, G, B, 255 };
			return TwoTonePng(Size, Pixel, Pixel);
		}

		// 0.2 s of a 880 Hz tone, 16-bit mono at 22050 Hz.
		TArray<uint8> BeepWav()
		{
			const uint32 Rate = 22050;
			const uint32 Samples = Rate / 5;
			TArray<uint8> Out;
			PutText(Out, "RIFF");
			Put32(Out, 36 + Samples * 2);
			PutText(Out, "WAVEfmt ");
			Put32(Out, 16);
			Put16(Out, 1);
			Put16(Out, 1);
			Put32(Out, Rate);
			Put32(Out, Rate * 2);
			Put16(Out, 2);
			Put16(Out, 16);
			PutText(Out, "data");
			Put32(Out, Samples * 2);
			for (uint32 Index = 0; Index < Samples; ++Index)
			{
				const double Value = std::sin(2.0 * 3.14159265358979 * 880.0 * Index / Rate) * 8000.0;
				Put16(Out, uint32(int32(std::lround(Value))) & 0xFFFF);
			}
			return Out;
		}

		uint32 Crc32(const TArray<uint8>& Data)
		{
			uint32 Crc = 0xFFFFFFFFu;
			for (uint8 Byte : Data)
			{
				Crc ^= Byte;
				for (int32 Bit = 0; Bit < 8; ++Bit)
				{
					Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
				}
			}
			return ~Crc;
		}

		// A zip of stored entries with one fixed time stamp, so every run writes the same bytes.
		TArray<uint8> StoredZip(const std::vector<std::pair<std::string, TArray<uint8>>>& Entries)
		{
			const uint32 DosTime = 0;
			const uint32 DosDate = (44u << 9) | (1u << 5) | 1u; // 2024-01-01
			TArray<uint8> Out;
			TArray<uint8> Directory;
			for (const auto& [Name, Data] : Entries)
			{
				const uint32 Offset = uint32(Out.Num());
				const uint32 Crc = Crc32(Data);
				PutText(Out, "PK\x03\x04");
				Put16(Out, 10);
				Put16(Out, 0);
				Put16(Out, 0);
				Put16(Out, DosTime);
				Put16(Out, DosDate);
				Put32(Out, Crc);
				Put32(Out, uint32(Data.Num()));
				Put32(Out, uint32(Data.Num()));
				Put16(Out, uint32(Name.size()));
				Put16(Out, 0);
				PutText(Out, Name);
				Out.Append(Data);

				PutText(Directory, "PK\x01\x02");
				Put16(Directory, 20);
				Put16(Directory, 10);
				Put16(Directory, 0);
				Put16(Directory, 0);
				Put16(Directory, DosTime);
				Put16(Directory, DosDate);
				Put32(Directory, Crc);
				Put32(Directory, uint32(Data.Num()));
				Put32(Directory, uint32(Data.Num()));
				Put16(Directory, uint32(Name.size()));
				Put16(Directory, 0);
				Put16(Directory, 0);
				Put16(Directory, 0);
				Put16(Directory, 0);
				Put32(Directory, 0);
				Put32(Directory, Offset);
				PutText(Directory, Name);
			}
			const uint32 DirectoryOffset = uint32(Out.Num());
			Out.Append(Directory);
			PutText(Out, "PK\x05\x06");
			Put16(Out, 0);
			Put16(Out, 0);
			Put16(Out, uint32(Entries.size()));
			Put16(Out, uint32(Entries.size()));
			Put32(Out, uint32(Directory.Num()));
			Put32(Out, DirectoryOffset);
			Put16(Out, 0);
			return Out;
		}
	}

	bool Write(const FString& ProjectDir)
	{
		const FString Root = ProjectDir / TEXT("ImportSamples");
		const uint8 Wood[4] = { 150, 100, 55, 255 };
		const uint8 DarkWood[4] = { 110, 70, 35, 255 };
		const uint8 Moss[4] = { 70, 110, 50, 255 };
		const uint8 Stone[4] = { 120, 120, 115, 255 };
		const uint8 Leaf[4] = { 60, 140, 40, 255 };
		const uint8 LeafVein[4] = { 90, 170, 60, 255 };
		const uint8 Opaque[4] = { 255, 255, 255, 255 };
		const uint8 Clear[4] = { 0, 0, 0, 255 };
		const TArray<uint8> FlatNormal = SolidPng(16, 128, 128, 255);

		const std::vector<std::pair<FString, TArray<uint8>>> Files = {
			{ TEXT("Crate/Crate.glb"), BoxGlb(100.0f) },
			{ TEXT("Crate/Crate_BaseColor.png"), TwoTonePng(16, Wood, DarkWood) },
			{ TEXT("Crate/readme.txt"), Bytes("A wooden crate: a 1 m box and its base-colour map. CC0.\n") },
			{ TEXT("KitPack.zip"), StoredZip({ { "KitPack/Barrel.glb", BoxGlb(60.0f) },
										 { "KitPack/Barrel_BaseColor.png", TwoTonePng(16, DarkWood, Wood) },
										 { "KitPack/readme.txt", Bytes("Kit pack: one barrel and its texture. CC0.\n") } }) },
			{ TEXT("Sounds/beep.wav"), BeepWav() },
			{ TEXT("Library/Rock01/Rock01_BaseColor.png"), TwoTonePng(16, Stone, Moss) },
			{ TEXT("Library/Rock01/Rock01_Normal.png"), FlatNormal },
			{ TEXT("Library/Rock01/Rock01_Roughness.png"), SolidPng(16, 200, 200, 200) },
			{ TEXT("Library/Leaves01/Leaves01_BaseColor.png"), TwoTonePng(16, Leaf, LeafVein) },
			{ TEXT("Library/Leaves01/Leaves01_Normal.png"), FlatNormal },
			{ TEXT("Library/Leaves01/Leaves01_Opacity.png"), TwoTonePng(16, Opaque, Clear) },
		};
		for (const auto& [Path, Data] : Files)
		{
			if (!FFileHelper::SaveArrayToFile(Data, *(Root / Path)))
			{
				return false;
			}
		}
		return true;
	}
}
