// A folder or archive import asks whether a picture is a model's own texture: the model (.glb or .gltf, downloaded
// or the user's) is outside input, and so are the files its JSON names. Any model, picture and buffer file is
// answered without crashing, waiting or reading past an end, and the same files always get the same answer.
//
// Input: one byte (bit 0: the model is a .gltf, else a .glb), the picture's length and the buffer file's length
// (two bytes each, little-endian, cut to what the input holds), the picture, the buffer file, then the model.
// All three are written to one folder: model.glb or model.gltf, T_Model_Tex0.png and buffer.bin.
#include "AssetImport/TessaronModelPictures.h"
#include "FuzzCheck.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "StandIn/StringInterop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
	// Up to Want bytes from the front of the input.
	TArray<uint8> Take(const uint8_t*& Data, size_t& Size, size_t Want)
	{
		const size_t Count = std::min(Want, Size);
		TArray<uint8> Part;
		Part.Append(Data, static_cast<int32>(Count));
		Data += Count;
		Size -= Count;
		return Part;
	}

	size_t Length16(const uint8_t*& Data, size_t& Size)
	{
		const TArray<uint8> Bytes = Take(Data, Size, 2);
		return Bytes.Num() == 2 ? size_t(Bytes[0]) | (size_t(Bytes[1]) << 8) : 0;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	if (Size == 0)
	{
		return 0;
	}
	const bool bGltf = (Data[0] & 1) != 0;
	++Data;
	--Size;
	const size_t PictureLength = Length16(Data, Size);
	const size_t BufferLength = Length16(Data, Size);
	const TArray<uint8> Picture = Take(Data, Size, PictureLength);
	const TArray<uint8> Buffer = Take(Data, Size, BufferLength);
	const TArray<uint8> Model = Take(Data, Size, Size);

	// A folder below the scratch folder, so that a model's "../" names a place that exists.
	const FString Folder = StandIn::FromUtf8(FuzzSupport::ScratchFolder() + "/import");
	const FString ModelFile = Folder / (bGltf ? TEXT("model.gltf") : TEXT("model.glb"));
	const FString PictureFile = Folder / TEXT("T_Model_Tex0.png");
	// The other model form from an earlier input must not be there for this model's uris to name.
	IFileManager::Get().Delete(*(Folder / (bGltf ? TEXT("model.glb") : TEXT("model.gltf"))));
	if (!FFileHelper::SaveArrayToFile(Model, *ModelFile) || !FFileHelper::SaveArrayToFile(Picture, *PictureFile)
		|| !FFileHelper::SaveArrayToFile(Buffer, *(Folder / TEXT("buffer.bin"))))
	{
		return 0;
	}
	const bool bOwn = TessaronAssetImport::IsPictureOfModel(ModelFile, PictureFile);
	FUZZ_CHECK(TessaronAssetImport::IsPictureOfModel(ModelFile, PictureFile) == bOwn, "the same files get the same answer");
	return 0;
}
