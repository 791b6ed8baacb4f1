// The stand-in's model importer: binary glTF and ASCII FBX into mesh, skeleton, animation, material and
// texture assets.
#include "StandIn/ModelImport.h"

#include "Animation/AnimSequence.h"
#include "Animation/Skeleton.h"
#include "AssetRegistry/AssetRegistryModule.h"
#include "Dom/JsonObject.h"
#include "Engine/SkeletalMesh.h"
#include "Engine/StaticMesh.h"
#include "Engine/Texture2D.h"
#include "AssetImportTask.h"
#include "Factories/Factory.h"
#include "Factories/FbxImportUI.h"
#include "Materials/Material.h"
#include "StandIn/Reflection.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "StandIn/MediaFiles.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

#include <atomic>

namespace StandInModelImport
{
	using namespace StandIn;

	// Read on whatever thread runs an import; set by the editor's command line or a test.
	std::atomic<bool> GAssetNamesFromFile{false};

	// Extensions this importer can honour when a file requires them; anything else fails the import, as
	// glTF 2.0 asks of a loader.
	const TCHAR* const SupportedRequiredExtensions[] = {
		TEXT("KHR_materials_emissive_strength"),
		TEXT("KHR_texture_transform"),
		TEXT("KHR_mesh_quantization"),
	};

	struct FImportContext
	{
		const FModelImportArgs& Args;
		FString BaseName;
		TArray<UObject*>& Objects;
	};

	// The asset Name in the destination folder: the live or saved one of the same class when replacing is
	// allowed, else a new one. Null with a reason when another class holds the name.
	UObject* MakeAsset(FImportContext& Context, UClass* Class, const FString& Name, FString& OutError)
	{
		const FString PackageName = Context.Args.DestinationPath + TEXT("/") + Name;
		FText Reason;
		if (!FPackageName::IsValidLongPackageName(PackageName, false, &Reason))
		{
			OutError = FString::Printf(TEXT("invalid asset path %s: %s"), *PackageName, *Reason.ToString());
			return nullptr;
		}
		const FString ObjectPath = PackageName + TEXT(".") + Name;
		UObject* Existing = StaticFindObject(UObject::StaticClass(), ObjectPath);
		if (!Existing && !FindPackage(nullptr, *PackageName) && FPackageName::DoesPackageExist(PackageName))
		{
			Existing = StaticLoadObject(UObject::StaticClass(), nullptr, *ObjectPath);
		}
		if (Existing)
		{
			if (!Context.Args.bReplaceExisting)
			{
				OutError = FString::Printf(TEXT("%s exists and replacing is off"), *ObjectPath);
				return nullptr;
			}
			// As the asset tools do with the task's own asset: the old object is retired, not rebuilt.
			Existing->Rename(nullptr, GetTransientPackage(), REN_DoNotDirty | REN_NonTransactional);
			Existing->MarkAsGarbage();
		}
		UPackage* Package = CreatePackage(*PackageName);
		UObject* Asset = NewObject<UObject>(Package, Class, FName(*Name), RF_Public | RF_Standalone | RF_Transactional);
		if (!Asset)
		{
			OutError = FString::Printf(TEXT("could not create %s"), *ObjectPath);
			return nullptr;
		}
		FAssetRegistryModule::AssetCreated(Asset);
		Asset->MarkPackageDirty();
		Context.Objects.Add(Asset);
		return Asset;
	}

	template <typename T>
	T* MakeTypedAsset(FImportContext& Context, const FString& Name, FString& OutError)
	{
		return static_cast<T*>(MakeAsset(Context, T::StaticClass(), Name, OutError));
	}

	// Letters, digits and '_' of a name from a file; others become '_'.
	FString CleanName(const FString& Name)
	{
		FString Out;
		for (TCHAR Char : Name)
		{
			Out.AppendChar(FChar::IsAlnum(Char) || Char == TEXT('_') ? Char : TEXT('_'));
		}
		return Out;
	}

	// A material's or texture's name: Prefix, the base and the name inside the file (Fallback when the file gives
	// none); or, as the engine's importers name them, the name inside the file alone.
	FString PartName(const FImportContext& Context, const TCHAR* Prefix, const FString& InFile, const FString& Fallback)
	{
		if (GAssetNamesFromFile && !InFile.IsEmpty())
		{
			return CleanName(InFile);
		}
		return FString(Prefix) + Context.BaseName + TEXT("_") + (InFile.IsEmpty() ? Fallback : CleanName(InFile));
	}

	uint32 ReadU32(const TArray<uint8>& Bytes, int64 Offset)
	{
		return uint32(Bytes[Offset]) | (uint32(Bytes[Offset + 1]) << 8) | (uint32(Bytes[Offset + 2]) << 16) | (uint32(Bytes[Offset + 3]) << 24);
	}

	// ---- glTF ----

	// The bytes of a glTF buffer: a stretch of the file read (which the caller keeps), or bytes of its own.
	struct FBinBytes
	{
		FBinBytes() = default;
		FBinBytes(const FBinBytes&) = delete;
		FBinBytes& operator=(const FBinBytes&) = delete;

		const uint8* Data = nullptr;
		int64 Size = 0;
		TArray<uint8> Owned;

		const uint8* GetData() const { return Data; }
		int64 Num() const { return Size; }
		void Own(TArray<uint8> Bytes)
		{
			Owned = MoveTemp(Bytes);
			Data = Owned.GetData();
			Size = Owned.Num();
		}
	};

	struct FGlb
	{
		TSharedPtr<FJsonObject> Json;
		FBinBytes Bin;
		// Where the buffer starts in the imported file; -1 when it is not a stretch of it.
		int64 BinFileOffset = -1;
		// The buffer's length: more than Bin holds when its images were left in the file.
		int64 BinLength = 0;
		// Buffer views of images left in the file: no accessor may read them.
		TSet<int64> UnreadViews;
	};

	bool ReadGlb(const TArray<uint8>& Bytes, FGlb& Out, FString& OutError)
	{
		if (Bytes.Num() < 20 || ReadU32(Bytes, 0) != 0x46546C67u)
		{
			OutError = TEXT("not a binary glTF file");
			return false;
		}
		const int64 JsonLength = ReadU32(Bytes, 12);
		if (ReadU32(Bytes, 16) != 0x4E4F534Au || 20 + JsonLength > Bytes.Num())
		{
			OutError = TEXT("damaged binary glTF: bad JSON chunk");
			return false;
		}
		FUTF8ToTCHAR Converter(reinterpret_cast<const ANSICHAR*>(Bytes.GetData() + 20), static_cast<int32>(JsonLength));
		const FString Text(Converter.Length(), Converter.Get());
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Out.Json) || !Out.Json.IsValid())
		{
			OutError = TEXT("damaged binary glTF: its JSON does not parse");
			return false;
		}
		const int64 BinHeader = 20 + ((JsonLength + 3) & ~int64(3));
		const int64 BinHeaderUnpadded = 20 + JsonLength;
		for (int64 Header : {BinHeaderUnpadded, BinHeader})
		{
			if (Header + 8 <= Bytes.Num() && ReadU32(Bytes, Header + 4) == 0x004E4942u)
			{
				const int64 Length = FMath::Min<int64>(ReadU32(Bytes, Header), Bytes.Num() - Header - 8);
				// Not copied: a model of hundreds of MB is held once.
				Out.Bin.Data = Bytes.GetData() + Header + 8;
				Out.Bin.Size = Length;
				Out.BinFileOffset = Header + 8;
				Out.BinLength = Length;
				break;
			}
		}
		return true;
	}

	const TArray<TSharedPtr<FJsonValue>>& ArrayOf(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field);
	TSharedPtr<FJsonObject> ObjectAt(const TArray<TSharedPtr<FJsonValue>>& Array, int64 Index);
	int64 IntField(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int64 Default);

	// The buffer of a binary glTF file read without its images (most of a large model): the buffer views that
	// are not images, from its start up to the last of them.
	struct FGlbBuffer
	{
		TArray<uint8> Bytes;
		// Where the buffer starts in the file and how long it is there (images included).
		int64 FileOffset = -1;
		int64 Length = 0;
		TSet<int64> ImageViews;
	};

	// A binary glTF file: its header and JSON chunk in Head, and its buffer without the images in OutBuffer
	// (FileOffset -1 when the file has none). Images are copied from the file when their textures are made, so
	// a model of hundreds of MB is never read whole. A file that is not laid out as a GLB is read whole into
	// Head, for ReadGlb to say why.
	bool ReadGlbFile(const FString& Filename, TArray<uint8>& Head, FGlbBuffer& OutBuffer)
	{
		const TSharedPtr<FPayloadFile, ESPMode::ThreadSafe> File = FPayloadFile::Open(Filename);
		if (!File)
		{
			return false;
		}
		auto ReadWhole = [&]()
		{
			OutBuffer = FGlbBuffer();
			return FFileHelper::LoadFileToArray(Head, *Filename);
		};
		auto U32 = [](const uint8* At) { return uint32(At[0]) | (uint32(At[1]) << 8) | (uint32(At[2]) << 16) | (uint32(At[3]) << 24); };
		const int64 Size = File->Size();
		uint8 Start[20];
		if (Size < 20 || Size > MAX_int32 || !File->Read(0, 20, Start))
		{
			return ReadWhole();
		}
		const int64 JsonLength = U32(Start + 12);
		if (U32(Start) != 0x46546C67u || U32(Start + 16) != 0x4E4F534Au || 20 + JsonLength > Size)
		{
			return ReadWhole();
		}
		Head.SetNumUninitialized(int32(20 + JsonLength));
		if (!File->Read(0, 20 + JsonLength, Head.GetData()))
		{
			return ReadWhole();
		}
		FUTF8ToTCHAR Converter(reinterpret_cast<const ANSICHAR*>(Head.GetData() + 20), static_cast<int32>(JsonLength));
		TSharedPtr<FJsonObject> Json;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FString(Converter.Length(), Converter.Get())), Json) || !Json.IsValid())
		{
			return ReadWhole();
		}
		for (const TSharedPtr<FJsonValue>& Image : ArrayOf(Json, TEXT("images")))
		{
			const TSharedPtr<FJsonObject> Object = Image.IsValid() && Image->Type == EJson::Object ? Image->AsObject() : nullptr;
			OutBuffer.ImageViews.Add(IntField(Object, TEXT("bufferView"), -1));
		}
		// The buffer chunk's header, padded as glTF asks or not, as ReadGlb looks for it.
		for (const int64 Header : {20 + JsonLength, 20 + ((JsonLength + 3) & ~int64(3))})
		{
			uint8 Chunk[8];
			if (Header + 8 > Size || !File->Read(Header, 8, Chunk) || U32(Chunk + 4) != 0x004E4942u)
			{
				continue;
			}
			OutBuffer.FileOffset = Header + 8;
			OutBuffer.Length = FMath::Min<int64>(U32(Chunk), Size - OutBuffer.FileOffset);
			const TArray<TSharedPtr<FJsonValue>>& Views = ArrayOf(Json, TEXT("bufferViews"));
			TArray<TPair<int64, int64>> Read;
			int64 End = 0;
			for (int64 Index = 0; Index < Views.Num(); ++Index)
			{
				const TSharedPtr<FJsonObject> View = ObjectAt(Views, Index);
				const int64 Offset = IntField(View, TEXT("byteOffset"), 0);
				const int64 Count = IntField(View, TEXT("byteLength"), 0);
				if (OutBuffer.ImageViews.Contains(Index) || Offset < 0 || Count <= 0 || Offset >= OutBuffer.Length)
				{
					continue;
				}
				Read.Add({ Offset, FMath::Min(Count, OutBuffer.Length - Offset) });
				End = FMath::Max(End, Offset + Read.Last().Value);
			}
			OutBuffer.Bytes.SetNumZeroed(int32(End));
			for (const TPair<int64, int64>& Range : Read)
			{
				if (!File->Read(OutBuffer.FileOffset + Range.Key, Range.Value, OutBuffer.Bytes.GetData() + Range.Key))
				{
					return ReadWhole();
				}
			}
			break;
		}
		return true;
	}

	const TArray<TSharedPtr<FJsonValue>>& ArrayOf(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field)
	{
		static const TArray<TSharedPtr<FJsonValue>> Empty;
		const TArray<TSharedPtr<FJsonValue>>* Found = nullptr;
		return Object.IsValid() && Object->TryGetArrayField(Field, Found) ? *Found : Empty;
	}

	TSharedPtr<FJsonObject> ObjectAt(const TArray<TSharedPtr<FJsonValue>>& Array, int64 Index)
	{
		if (Index < 0 || Index >= Array.Num() || !Array[Index].IsValid() || Array[Index]->Type != EJson::Object)
		{
			return nullptr;
		}
		return Array[Index]->AsObject();
	}

	int64 IntField(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int64 Default)
	{
		double Number = 0.0;
		if (!Object.IsValid() || !Object->TryGetNumberField(Field, Number) || !(Number >= -9.0e15 && Number <= 9.0e15))
		{
			return Default;
		}
		return static_cast<int64>(Number);
	}

	// The bytes an accessor covers: offset into the binary chunk, element count, stride. Every bound is
	// checked in 64 bits.
	struct FAccessorView
	{
		int64 Offset = 0;
		int64 Count = 0;
		int64 Stride = 0;
		int64 ComponentType = 0;
	};

	int64 ComponentSize(int64 ComponentType)
	{
		switch (ComponentType)
		{
		case 5120: case 5121: return 1;
		case 5122: case 5123: return 2;
		case 5125: case 5126: return 4;
		default: return 0;
		}
	}

	bool ReadAccessorView(const FGlb& Glb, int64 AccessorIndex, int64 Components, FAccessorView& Out, FString& OutError)
	{
		const TSharedPtr<FJsonObject> Accessor = ObjectAt(ArrayOf(Glb.Json, TEXT("accessors")), AccessorIndex);
		if (!Accessor)
		{
			OutError = FString::Printf(TEXT("accessor %lld does not exist"), static_cast<long long>(AccessorIndex));
			return false;
		}
		Out.ComponentType = IntField(Accessor, TEXT("componentType"), 0);
		Out.Count = IntField(Accessor, TEXT("count"), -1);
		const int64 ElementSize = ComponentSize(Out.ComponentType) * Components;
		const int64 ViewIndex = IntField(Accessor, TEXT("bufferView"), -1);
		const TSharedPtr<FJsonObject> View = ObjectAt(ArrayOf(Glb.Json, TEXT("bufferViews")), ViewIndex);
		if (ElementSize == 0 || Out.Count < 0 || !View || Glb.UnreadViews.Contains(ViewIndex))
		{
			OutError = FString::Printf(TEXT("accessor %lld is not readable"), static_cast<long long>(AccessorIndex));
			return false;
		}
		const int64 ViewOffset = IntField(View, TEXT("byteOffset"), 0);
		const int64 ViewLength = IntField(View, TEXT("byteLength"), -1);
		Out.Stride = FMath::Max(IntField(View, TEXT("byteStride"), 0), ElementSize);
		Out.Offset = ViewOffset + IntField(Accessor, TEXT("byteOffset"), 0);
		// Count and stride are each kept below 2^31 first, so their product cannot wrap.
		if (Out.Count > (int64(1) << 31) || Out.Stride > (int64(1) << 31))
		{
			OutError = FString::Printf(TEXT("accessor %lld reaches past its buffer"), static_cast<long long>(AccessorIndex));
			return false;
		}
		const int64 Needed = Out.Count == 0 ? 0 : (Out.Count - 1) * Out.Stride + ElementSize;
		if (ViewOffset < 0 || ViewLength < 0 || Out.Offset < ViewOffset
			|| ViewOffset + ViewLength > Glb.Bin.Num() || Out.Offset + Needed > ViewOffset + ViewLength)
		{
			OutError = FString::Printf(TEXT("accessor %lld reaches past its buffer"), static_cast<long long>(AccessorIndex));
			return false;
		}
		return true;
	}

	bool ReadPrimitive(const FGlb& Glb, const TSharedPtr<FJsonObject>& Primitive, FMeshGeometry& Geometry, FString& OutError)
	{
		const TSharedPtr<FJsonObject>* Attributes = nullptr;
		if (!Primitive->TryGetObjectField(TEXT("attributes"), Attributes))
		{
			OutError = TEXT("a primitive has no attributes");
			return false;
		}
		FAccessorView Positions;
		if (!ReadAccessorView(Glb, IntField(*Attributes, TEXT("POSITION"), -1), 3, Positions, OutError))
		{
			return false;
		}
		if (Positions.ComponentType != 5126)
		{
			OutError = TEXT("positions are not floats");
			return false;
		}
		const int32 First = Geometry.Positions.Num();
		for (int64 Index = 0; Index < Positions.Count; ++Index)
		{
			float Xyz[3];
			FMemory::Memcpy(Xyz, Glb.Bin.GetData() + Positions.Offset + Index * Positions.Stride, sizeof(Xyz));
			// glTF: metres, Y up, right-handed; the engine: centimetres, Z up, left-handed.
			Geometry.Positions.Add(FVector(Xyz[2] * 100.0, Xyz[0] * 100.0, Xyz[1] * 100.0));
		}
		const int64 IndicesAccessor = IntField(Primitive, TEXT("indices"), -1);
		if (IndicesAccessor < 0)
		{
			for (int64 Index = 0; Index + 2 < Positions.Count; Index += 3)
			{
				Geometry.Indices.Append({First + int32(Index), First + int32(Index + 1), First + int32(Index + 2)});
			}
			return true;
		}
		FAccessorView Indices;
		if (!ReadAccessorView(Glb, IndicesAccessor, 1, Indices, OutError))
		{
			return false;
		}
		const int64 Size = ComponentSize(Indices.ComponentType);
		for (int64 Index = 0; Index + 2 < Indices.Count; Index += 3)
		{
			for (int64 Corner = 0; Corner < 3; ++Corner)
			{
				const uint8* At = Glb.Bin.GetData() + Indices.Offset + (Index + Corner) * Indices.Stride;
				uint32 Value = At[0];
				if (Size >= 2) { Value |= uint32(At[1]) << 8; }
				if (Size == 4) { Value |= (uint32(At[2]) << 16) | (uint32(At[3]) << 24); }
				if (Value >= uint32(Positions.Count))
				{
					OutError = TEXT("a triangle names a vertex that does not exist");
					return false;
				}
				Geometry.Indices.Add(First + int32(Value));
			}
		}
		return true;
	}

	bool ImportGltfScene(FImportContext& Context, const FGlb& Glb, FString& OutError);

	bool ImportGlb(FImportContext& Context, const TArray<uint8>& Bytes, FGlbBuffer& Buffer, FString& OutError)
	{
		FGlb Glb;
		if (!ReadGlb(Bytes, Glb, OutError))
		{
			return false;
		}
		if (Buffer.FileOffset >= 0)
		{
			Glb.Bin.Own(MoveTemp(Buffer.Bytes));
			Glb.BinFileOffset = Buffer.FileOffset;
			Glb.BinLength = Buffer.Length;
			Glb.UnreadViews = MoveTemp(Buffer.ImageViews);
		}
		return ImportGltfScene(Context, Glb, OutError);
	}

	bool ImportGltfScene(FImportContext& Context, const FGlb& Glb, FString& OutError)
	{
		for (const TSharedPtr<FJsonValue>& Required : ArrayOf(Glb.Json, TEXT("extensionsRequired")))
		{
			FString Name;
			bool bKnown = false;
			if (Required.IsValid() && Required->TryGetString(Name))
			{
				for (const TCHAR* Supported : SupportedRequiredExtensions)
				{
					bKnown |= Name == Supported;
				}
			}
			if (!bKnown)
			{
				OutError = FString::Printf(TEXT("glTF extension %s is required but not supported"), *Name);
				return false;
			}
		}

		// Meshes reached through a skinned node become skeletal meshes.
		TSet<int64> SkinnedMeshes;
		for (const TSharedPtr<FJsonValue>& NodeValue : ArrayOf(Glb.Json, TEXT("nodes")))
		{
			const TSharedPtr<FJsonObject> Node = NodeValue.IsValid() && NodeValue->Type == EJson::Object ? NodeValue->AsObject() : nullptr;
			if (Node && IntField(Node, TEXT("skin"), -1) >= 0 && IntField(Node, TEXT("mesh"), -1) >= 0)
			{
				SkinnedMeshes.Add(IntField(Node, TEXT("mesh"), -1));
			}
		}

		const TArray<TSharedPtr<FJsonValue>>& Meshes = ArrayOf(Glb.Json, TEXT("meshes"));
		USkeleton* Skeleton = nullptr;
		for (int64 MeshIndex = 0; MeshIndex < Meshes.Num(); ++MeshIndex)
		{
			const TSharedPtr<FJsonObject> Mesh = ObjectAt(Meshes, MeshIndex);
			if (!Mesh)
			{
				continue;
			}
			FMeshGeometry Geometry;
			for (const TSharedPtr<FJsonValue>& PrimitiveValue : ArrayOf(Mesh, TEXT("primitives")))
			{
				if (!PrimitiveValue.IsValid() || PrimitiveValue->Type != EJson::Object || !ReadPrimitive(Glb, PrimitiveValue->AsObject(), Geometry, OutError))
				{
					if (OutError.IsEmpty())
					{
						OutError = TEXT("a primitive is not an object");
					}
					return false;
				}
			}
			FString MeshName;
			Mesh->TryGetStringField(TEXT("name"), MeshName);
			const FString Name = Meshes.Num() == 1 ? Context.BaseName
				: Context.BaseName + TEXT("_") + (MeshName.IsEmpty() ? FString::Printf(TEXT("Mesh%lld"), static_cast<long long>(MeshIndex)) : CleanName(MeshName));
			if (SkinnedMeshes.Contains(MeshIndex))
			{
				if (!Skeleton)
				{
					Skeleton = MakeTypedAsset<USkeleton>(Context, Context.BaseName + TEXT("_Skeleton"), OutError);
					if (!Skeleton)
					{
						return false;
					}
				}
				USkeletalMesh* SkeletalMesh = MakeTypedAsset<USkeletalMesh>(Context, Name, OutError);
				if (!SkeletalMesh)
				{
					return false;
				}
				SkeletalMesh->SetSkeleton(Skeleton);
				SkeletalMesh->SetStandInNumTriangles(Geometry.NumTriangles());
			}
			else
			{
				UStaticMesh* StaticMesh = MakeTypedAsset<UStaticMesh>(Context, Name, OutError);
				if (!StaticMesh)
				{
					return false;
				}
				StaticMesh->SetStandInGeometry(MoveTemp(Geometry));
			}
		}

		if (Skeleton)
		{
			const TArray<TSharedPtr<FJsonValue>>& Nodes = ArrayOf(Glb.Json, TEXT("nodes"));
			TArray<FString> Bones;
			for (const TSharedPtr<FJsonValue>& SkinValue : ArrayOf(Glb.Json, TEXT("skins")))
			{
				const TSharedPtr<FJsonObject> Skin = SkinValue.IsValid() && SkinValue->Type == EJson::Object ? SkinValue->AsObject() : nullptr;
				for (const TSharedPtr<FJsonValue>& Joint : ArrayOf(Skin, TEXT("joints")))
				{
					FString BoneName;
					// A joint is a node's index; any other value (a string, a number past any index) names no node.
					const double Number = Joint.IsValid() && Joint->Type == EJson::Number ? Joint->AsNumber() : -1.0;
					const TSharedPtr<FJsonObject> Node = ObjectAt(Nodes, Number >= 0.0 && Number <= 9.0e15 ? static_cast<int64>(Number) : -1);
					if (Node && Node->TryGetStringField(TEXT("name"), BoneName))
					{
						Bones.AddUnique(BoneName);
					}
				}
			}
			Skeleton->SetStandInBoneNames(MoveTemp(Bones));
			const TArray<TSharedPtr<FJsonValue>>& Animations = ArrayOf(Glb.Json, TEXT("animations"));
			for (int64 Index = 0; Index < Animations.Num(); ++Index)
			{
				FString AnimName;
				if (const TSharedPtr<FJsonObject> Animation = ObjectAt(Animations, Index))
				{
					Animation->TryGetStringField(TEXT("name"), AnimName);
				}
				UAnimSequence* Sequence = MakeTypedAsset<UAnimSequence>(Context,
					Context.BaseName + TEXT("_Anim_") + (AnimName.IsEmpty() ? FString::Printf(TEXT("%lld"), static_cast<long long>(Index)) : CleanName(AnimName)), OutError);
				if (!Sequence)
				{
					return false;
				}
				Sequence->SetSkeleton(Skeleton);
			}
		}

		const TArray<TSharedPtr<FJsonValue>>& Materials = ArrayOf(Glb.Json, TEXT("materials"));
		for (int64 Index = 0; Index < Materials.Num(); ++Index)
		{
			FString MaterialName;
			if (const TSharedPtr<FJsonObject> Material = ObjectAt(Materials, Index))
			{
				Material->TryGetStringField(TEXT("name"), MaterialName);
			}
			if (!MakeTypedAsset<UMaterial>(Context, PartName(Context, TEXT("M_"), MaterialName, FString::Printf(TEXT("%lld"), static_cast<long long>(Index))), OutError))
			{
				return false;
			}
		}

		const TArray<TSharedPtr<FJsonValue>>& Images = ArrayOf(Glb.Json, TEXT("images"));
		for (int64 Index = 0; Index < Images.Num(); ++Index)
		{
			const TSharedPtr<FJsonObject> Image = ObjectAt(Images, Index);
			const TSharedPtr<FJsonObject> View = ObjectAt(ArrayOf(Glb.Json, TEXT("bufferViews")), IntField(Image, TEXT("bufferView"), -1));
			if (!View)
			{
				continue;
			}
			const int64 Offset = IntField(View, TEXT("byteOffset"), 0);
			const int64 Length = IntField(View, TEXT("byteLength"), 0);
			if (Offset < 0 || Length < 1 || Offset + Length > Glb.BinLength)
			{
				OutError = FString::Printf(TEXT("image %lld reaches past its buffer"), static_cast<long long>(Index));
				return false;
			}
			// The texture keeps its image as the engine keeps a source, out of memory: copied from the model file
			// when the image is a stretch of it.
			FBulkPayload ImagePayload;
			FString ImageError;
			if (Glb.BinFileOffset < 0)
			{
				ImagePayload = FBulkPayload::FromBytes(TArray<uint8>(Glb.Bin.GetData() + Offset, static_cast<int32>(Length)));
			}
			else if (!FBulkPayload::CopyFromFileRegion(Context.Args.Filename, Glb.BinFileOffset + Offset, Length, ImagePayload, ImageError))
			{
				OutError = FString::Printf(TEXT("image %lld: %s"), static_cast<long long>(Index), *ImageError);
				return false;
			}
			FImageFileInfo Info;
			if (!ReadImageFile(ImagePayload, Info, ImageError))
			{
				// The engine's importer drops images it cannot decode and goes on.
				continue;
			}
			FString ImageName;
			Image->TryGetStringField(TEXT("name"), ImageName);
			UTexture2D* Texture = MakeTypedAsset<UTexture2D>(Context, PartName(Context, TEXT("T_"), ImageName, FString::Printf(TEXT("%lld"), static_cast<long long>(Index))), OutError);
			if (!Texture)
			{
				return false;
			}
			Texture->Source.SetStandInPayload(MoveTemp(ImagePayload), Info.Format, Info.Width, Info.Height);
		}
		return true;
	}

	// ---- FBX (ASCII 7.x) ----

	struct FFbxScene
	{
		int32 NumTriangles = 0;
		int32 NumGeometries = 0;
		bool bSkinned = false;
		TArray<FString> Bones;
		TArray<FString> AnimationStacks;
		TArray<FString> Materials;
	};

	// The quoted name of an object line: `Kind: 123, "Kind::Name", "Sub" {`.
	bool ReadFbxObjectLine(const FString& Line, FString& OutName, FString& OutSubclass)
	{
		TArray<FString> Quoted;
		int32 Start = INDEX_NONE;
		for (int32 Index = 0; Index < Line.Len(); ++Index)
		{
			if (Line[Index] == TEXT('"'))
			{
				if (Start == INDEX_NONE)
				{
					Start = Index + 1;
				}
				else
				{
					Quoted.Add(Line.Mid(Start, Index - Start));
					Start = INDEX_NONE;
				}
			}
		}
		if (Quoted.Num() < 2)
		{
			return false;
		}
		OutName = Quoted[0];
		int32 Separator = OutName.Find(TEXT("::"));
		if (Separator != INDEX_NONE)
		{
			OutName.RightChopInline(Separator + 2);
		}
		OutSubclass = Quoted[1];
		return true;
	}

	bool ReadFbx(const TArray<uint8>& Bytes, FFbxScene& Out, FString& OutError)
	{
		static const char BinaryMagic[] = "Kaydara FBX Binary";
		if (Bytes.Num() >= 18 && FMemory::Memcmp(Bytes.GetData(), BinaryMagic, 18) == 0)
		{
			OutError = TEXT("binary FBX is not supported by this importer; save the file as ASCII FBX");
			return false;
		}
		FUTF8ToTCHAR Converter(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		const FString Text(Converter.Length(), Converter.Get());
		if (!Text.Contains(TEXT("FBXHeaderExtension")) && !Text.Contains(TEXT("Objects:")))
		{
			OutError = TEXT("not an ASCII FBX file");
			return false;
		}
		TArray<FString> Lines;
		Text.ParseIntoArrayLines(Lines, false);
		bool bInGeometry = false;
		bool bInIndices = false;
		for (const FString& RawLine : Lines)
		{
			const FString Line = RawLine.TrimStartAndEnd();
			FString Name;
			FString Subclass;
			if (Line.StartsWith(TEXT("Geometry:")) && ReadFbxObjectLine(Line, Name, Subclass))
			{
				bInGeometry = Subclass == TEXT("Mesh");
				Out.NumGeometries += bInGeometry ? 1 : 0;
				continue;
			}
			if (Line.StartsWith(TEXT("Deformer:")) && ReadFbxObjectLine(Line, Name, Subclass) && Subclass == TEXT("Skin"))
			{
				Out.bSkinned = true;
				continue;
			}
			if (Line.StartsWith(TEXT("Model:")) && ReadFbxObjectLine(Line, Name, Subclass) && Subclass == TEXT("LimbNode"))
			{
				Out.Bones.AddUnique(Name);
				continue;
			}
			if (Line.StartsWith(TEXT("AnimationStack:")) && ReadFbxObjectLine(Line, Name, Subclass))
			{
				Out.AnimationStacks.Add(Name);
				continue;
			}
			if (Line.StartsWith(TEXT("Material:")) && ReadFbxObjectLine(Line, Name, Subclass))
			{
				Out.Materials.AddUnique(Name);
				continue;
			}
			if (bInGeometry && Line.StartsWith(TEXT("PolygonVertexIndex:")))
			{
				bInIndices = true;
				continue;
			}
			if (bInIndices && Line.StartsWith(TEXT("a:")))
			{
				TArray<FString> Values;
				Line.Mid(2).ParseIntoArray(Values, TEXT(","));
				int32 Corners = 0;
				for (const FString& Value : Values)
				{
					++Corners;
					if (FCString::Atoi(*Value.TrimStartAndEnd()) < 0)
					{
						Out.NumTriangles += FMath::Max(0, Corners - 2);
						Corners = 0;
					}
				}
				bInIndices = false;
			}
		}
		return true;
	}

	bool ImportFbx(FImportContext& Context, const TArray<uint8>& Bytes, FString& OutError)
	{
		FFbxScene Scene;
		if (!ReadFbx(Bytes, Scene, OutError))
		{
			return false;
		}
		const UFbxImportUI* Options = Cast<UFbxImportUI>(Context.Args.Options);
		const bool bAnimationOnly = Options && (Options->MeshTypeToImport == FBXIT_Animation || !Options->bImportMesh);
		// Without options the importer detects the type, as an automated import does.
		const bool bSkeletal = Options ? (Options->bImportAsSkeletal || Options->MeshTypeToImport == FBXIT_SkeletalMesh) : Scene.bSkinned;
		const bool bAnimations = Options ? (bAnimationOnly || Options->bImportAnimations) : Scene.bSkinned;

		USkeleton* Skeleton = Options ? Options->Skeleton : nullptr;
		if (bAnimationOnly)
		{
			if (!Skeleton)
			{
				OutError = TEXT("an animation import needs a skeleton");
				return false;
			}
			if (Scene.AnimationStacks.Num() == 0)
			{
				OutError = TEXT("the file holds no animation");
				return false;
			}
		}
		else if (Scene.NumGeometries == 0)
		{
			OutError = TEXT("the file holds no mesh");
			return false;
		}
		else if (bSkeletal)
		{
			if (!Scene.bSkinned)
			{
				OutError = TEXT("the file holds no skinned mesh");
				return false;
			}
			if (!Skeleton)
			{
				Skeleton = MakeTypedAsset<USkeleton>(Context, Context.BaseName + TEXT("_Skeleton"), OutError);
				if (!Skeleton)
				{
					return false;
				}
				Skeleton->SetStandInBoneNames(Scene.Bones);
			}
			USkeletalMesh* Mesh = MakeTypedAsset<USkeletalMesh>(Context, Context.BaseName, OutError);
			if (!Mesh)
			{
				return false;
			}
			Mesh->SetSkeleton(Skeleton);
			Mesh->SetStandInNumTriangles(Scene.NumTriangles);
		}
		else
		{
			UStaticMesh* Mesh = MakeTypedAsset<UStaticMesh>(Context, Context.BaseName, OutError);
			if (!Mesh)
			{
				return false;
			}
			// The stand-in keeps the triangle count of an FBX mesh, not its vertices.
			FMeshGeometry Geometry;
			Geometry.Positions.Add(FVector::ZeroVector);
			Geometry.Indices.Init(0, Scene.NumTriangles * 3);
			Mesh->SetStandInGeometry(MoveTemp(Geometry));
		}

		if (!bAnimationOnly && (!Options || Options->bImportMaterials))
		{
			for (const FString& Material : Scene.Materials)
			{
				if (!MakeTypedAsset<UMaterial>(Context, PartName(Context, TEXT("M_"), Material, FString()), OutError))
				{
					return false;
				}
			}
		}

		if (bAnimations && Skeleton && (bSkeletal || bAnimationOnly))
		{
			for (const FString& Stack : Scene.AnimationStacks)
			{
				const FString Name = bAnimationOnly ? Context.BaseName + TEXT("_") + CleanName(Stack) : Context.BaseName + TEXT("_Anim_") + CleanName(Stack);
				UAnimSequence* Sequence = MakeTypedAsset<UAnimSequence>(Context, Name, OutError);
				if (!Sequence)
				{
					return false;
				}
				Sequence->SetSkeleton(Skeleton);
			}
		}
		return true;
	}

	// ---- OBJ and text glTF (the FBX and glTF factories claim them, as the engine's do; the mesh import action reads them too) ----

	// A face corner "v", "v/vt", "v//vn" or "v/vt/vn": its position index, 1-based or negative from the end.
	bool ReadObjCorner(const FString& Token, int32 NumPositions, int32& OutIndex)
	{
		FString Head = Token;
		int32 Slash = INDEX_NONE;
		if (Token.FindChar(TEXT('/'), Slash))
		{
			Head = Token.Left(Slash);
		}
		if (Head.IsEmpty() || !(FChar::IsDigit(Head[0]) || Head[0] == TEXT('-')))
		{
			return false;
		}
		const int32 Raw = FCString::Atoi(*Head);
		OutIndex = Raw > 0 ? Raw - 1 : NumPositions + Raw;
		return Raw != 0 && OutIndex >= 0 && OutIndex < NumPositions;
	}

	bool ImportObj(FImportContext& Context, const TArray<uint8>& Bytes, FString& OutError)
	{
		FUTF8ToTCHAR Converter(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		const FString Text(Converter.Length(), Converter.Get());
		TArray<FString> Lines;
		Text.ParseIntoArrayLines(Lines, false);
		FMeshGeometry Geometry;
		for (int32 LineIndex = 0; LineIndex < Lines.Num(); ++LineIndex)
		{
			TArray<FString> Tokens;
			Lines[LineIndex].ParseIntoArrayWS(Tokens);
			if (Tokens.Num() == 0)
			{
				continue;
			}
			if (Tokens[0] == TEXT("v"))
			{
				if (Tokens.Num() < 4)
				{
					OutError = FString::Printf(TEXT("line %d: a vertex needs three coordinates"), LineIndex + 1);
					return false;
				}
				const double X = FCString::Atod(*Tokens[1]);
				const double Y = FCString::Atod(*Tokens[2]);
				const double Z = FCString::Atod(*Tokens[3]);
				// OBJ as Blender writes it: metres, Y up, like glTF.
				Geometry.Positions.Add(FVector(Z * 100.0, X * 100.0, Y * 100.0));
			}
			else if (Tokens[0] == TEXT("f"))
			{
				TArray<int32> Corners;
				for (int32 Token = 1; Token < Tokens.Num(); ++Token)
				{
					int32 Index = 0;
					if (!ReadObjCorner(Tokens[Token], Geometry.Positions.Num(), Index))
					{
						OutError = FString::Printf(TEXT("line %d: a face names a vertex that does not exist"), LineIndex + 1);
						return false;
					}
					Corners.Add(Index);
				}
				// Polygons as a fan, the way importers triangulate them.
				for (int32 Corner = 2; Corner < Corners.Num(); ++Corner)
				{
					Geometry.Indices.Append({Corners[0], Corners[Corner - 1], Corners[Corner]});
				}
			}
		}
		if (Geometry.NumTriangles() == 0)
		{
			OutError = TEXT("the OBJ file has no faces");
			return false;
		}
		UStaticMesh* Mesh = MakeTypedAsset<UStaticMesh>(Context, Context.BaseName, OutError);
		if (!Mesh)
		{
			return false;
		}
		Mesh->SetStandInGeometry(MoveTemp(Geometry));
		return true;
	}

	// A .gltf document with its buffer as a data URI or a file beside it, read as the binary form would be.
	bool ImportGltfText(FImportContext& Context, const TArray<uint8>& Bytes, FString& OutError)
	{
		FUTF8ToTCHAR Converter(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		FGlb Gltf;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(FString(Converter.Length(), Converter.Get())), Gltf.Json) || !Gltf.Json.IsValid())
		{
			OutError = TEXT("the glTF JSON does not parse");
			return false;
		}
		const TSharedPtr<FJsonObject> Buffer = ObjectAt(ArrayOf(Gltf.Json, TEXT("buffers")), 0);
		FString Uri;
		if (Buffer.IsValid() && Buffer->TryGetStringField(TEXT("uri"), Uri))
		{
			int32 Comma = INDEX_NONE;
			if (Uri.StartsWith(TEXT("data:")) && Uri.FindChar(TEXT(','), Comma))
			{
				TArray<uint8> Decoded;
				if (!FBase64::Decode(Uri.Mid(Comma + 1), Decoded))
				{
					OutError = TEXT("the glTF buffer is not valid Base64");
					return false;
				}
				Gltf.Bin.Own(MoveTemp(Decoded));
				Gltf.BinLength = Gltf.Bin.Num();
			}
			else
			{
				const FString BufferFile = FPaths::Combine(FPaths::GetPath(Context.Args.Filename), Uri);
				TArray<uint8> Read;
				if (Uri.Contains(TEXT("..")) || !FFileHelper::LoadFileToArray(Read, *BufferFile))
				{
					OutError = FString::Printf(TEXT("cannot read the glTF buffer %s"), *Uri);
					return false;
				}
				Gltf.Bin.Own(MoveTemp(Read));
				Gltf.BinLength = Gltf.Bin.Num();
			}
		}
		return ImportGltfScene(Context, Gltf, OutError);
	}
}

void StandIn::SetModelAssetNamesFromFile(bool bFromFile)
{
	StandInModelImport::GAssetNamesFromFile = bFromFile;
}

bool StandIn::GetModelAssetNamesFromFile()
{
	return StandInModelImport::GAssetNamesFromFile;
}

bool StandIn::IsModelFileExtension(const FString& Extension)
{
	return Extension.Equals(TEXT("glb"), ESearchCase::IgnoreCase) || Extension.Equals(TEXT("fbx"), ESearchCase::IgnoreCase);
}

bool StandIn::ImportModelFile(const FModelImportArgs& Args, TArray<UObject*>& OutObjects, FString& OutError)
{
	using namespace StandInModelImport;
	const FString Extension = FPaths::GetExtension(Args.Filename);
	TArray<uint8> Bytes;
	FGlbBuffer GlbBuffer;
	const bool bGlb = Extension.Equals(TEXT("glb"), ESearchCase::IgnoreCase);
	if (!(bGlb ? ReadGlbFile(Args.Filename, Bytes, GlbBuffer) : FFileHelper::LoadFileToArray(Bytes, *Args.Filename)))
	{
		OutError = FString::Printf(TEXT("cannot read %s"), *Args.Filename);
		return false;
	}
	FImportContext Context{Args, Args.DestinationName.IsEmpty() ? CleanName(FPaths::GetBaseFilename(Args.Filename)) : Args.DestinationName, OutObjects};
	if (Extension.Equals(TEXT("glb"), ESearchCase::IgnoreCase))
	{
		return ImportGlb(Context, Bytes, GlbBuffer, OutError);
	}
	if (Extension.Equals(TEXT("fbx"), ESearchCase::IgnoreCase))
	{
		return ImportFbx(Context, Bytes, OutError);
	}
	if (Extension.Equals(TEXT("obj"), ESearchCase::IgnoreCase))
	{
		return ImportObj(Context, Bytes, OutError);
	}
	if (Extension.Equals(TEXT("gltf"), ESearchCase::IgnoreCase))
	{
		return ImportGltfText(Context, Bytes, OutError);
	}
	OutError = FString::Printf(TEXT("no importer for .%s files"), *Extension);
	return false;
}

// The importers the asset tools choose by extension. The main asset is the one named after the task;
// everything else the file made is reported as additional objects.
UCLASS()
class UStandInModelFactoryBase : public UFactory
{
	GENERATED_BODY()

public:
	UObject* FactoryCreateFile(UClass* InClass, UObject* InParent, FName InName, EObjectFlags Flags, const FString& Filename,
		const TCHAR* Parms, FFeedbackContext* Warn, bool& bOutOperationCanceled) override
	{
		Additional.Reset();
		StandIn::FModelImportArgs Args;
		Args.Filename = Filename;
		Args.DestinationPath = FPackageName::GetLongPackagePath(InParent->GetName());
		Args.DestinationName = InName.ToString();
		Args.bReplaceExisting = AssetImportTask ? AssetImportTask->bReplaceExisting : true;
		Args.Options = AssetImportTask ? AssetImportTask->Options : nullptr;
		TArray<UObject*> Made;
		FString Error;
		if (!StandIn::ImportModelFile(Args, Made, Error))
		{
			UE_LOG(LogTemp, Warning, TEXT("Import of '%s' failed: %s"), *Filename, *Error);
		}
		UObject* Main = nullptr;
		for (UObject* Object : Made)
		{
			if (!Main && Object->GetFName() == InName)
			{
				Main = Object;
			}
		}
		for (UObject* Object : Made)
		{
			if (Object != Main)
			{
				Additional.Add(Object);
			}
		}
		if (!Main && Additional.Num() > 0)
		{
			Main = Additional[0];
			Additional.RemoveAt(0);
		}
		return Main;
	}

	TArray<UObject*> GetAdditionalImportedObjects() const override { return Additional; }

private:
	TArray<UObject*> Additional;
};

UCLASS()
class UStandInGlbImportFactory : public UStandInModelFactoryBase
{
	GENERATED_BODY()

public:
	UStandInGlbImportFactory()
	{
		SupportedClass = UStaticMesh::StaticClass();
		Formats.Add(TEXT("glb;Binary glTF"));
		// The engine's glTF importer takes the text form with its files beside it too.
		Formats.Add(TEXT("gltf;glTF"));
		bEditorImport = true;
	}
};

UCLASS()
class UStandInFbxImportFactory : public UStandInModelFactoryBase
{
	GENERATED_BODY()

public:
	UStandInFbxImportFactory()
	{
		SupportedClass = UStaticMesh::StaticClass();
		Formats.Add(TEXT("fbx;FBX meshes and animations"));
		// The engine's FBX importer takes Wavefront OBJ static meshes too.
		Formats.Add(TEXT("obj;OBJ Static Mesh"));
		bEditorImport = true;
	}
};

STANDIN_BEGIN_CLASS(UStandInModelFactoryBase, UFactory, "/Script/AssetTools")
	STANDIN_CLASS_FLAGS(CLASS_Abstract);
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UStandInGlbImportFactory, UStandInModelFactoryBase, "/Script/AssetTools")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

STANDIN_BEGIN_CLASS(UStandInFbxImportFactory, UStandInModelFactoryBase, "/Script/AssetTools")
	static_cast<void>(sizeof(ThisType));
STANDIN_END_CLASS()

void StandIn::LinkModelImporters()
{
}
