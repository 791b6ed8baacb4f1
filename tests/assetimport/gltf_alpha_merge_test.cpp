// The glTF Alpha map merge on generated images: which image is the target, the new file's name and pixels,
// the rewritten glTF, and every refusal leaving the glTF as it was.
#include "AssetImport/Providers/GltfAlphaMerge.h"
#include "ImageUtils.h"
#include "ImportTestSupport.h"
#include "Modules/ModuleManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ImportTest;
namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
	std::string EncodeBgra(int32 Width, int32 Height, const std::vector<uint8>& Bgra, const TCHAR* Extension = TEXT("png"))
	{
		FImage Image(Width, Height, ERawImageFormat::BGRA8, EGammaSpace::sRGB);
		for (size_t Index = 0; Index < Bgra.size(); ++Index)
		{
			Image.RawData[Index] = Bgra[Index];
		}
		TArray64<uint8> Bytes;
		EXPECT_TRUE(FImageUtils::CompressImage(Bytes, Extension, Image, 0));
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
	}

	std::string EncodeGrey(int32 Width, int32 Height, const std::vector<uint8>& Grey)
	{
		FImage Image(Width, Height, ERawImageFormat::G8, EGammaSpace::sRGB);
		for (size_t Index = 0; Index < Grey.size(); ++Index)
		{
			Image.RawData[Index] = Grey[Index];
		}
		TArray64<uint8> Bytes;
		EXPECT_TRUE(FImageUtils::CompressImage(Bytes, TEXT("png"), Image, 0));
		return std::string(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
	}

	TArray<uint8> Bytes(const std::string& Text)
	{
		TArray<uint8> Out;
		Out.Append(reinterpret_cast<const uint8*>(Text.data()), static_cast<int32>(Text.size()));
		return Out;
	}

	json Material(const char* AlphaMode, int TextureIndex)
	{
		json Out = { { "name", "m" } };
		if (AlphaMode)
		{
			Out["alphaMode"] = AlphaMode;
		}
		if (TextureIndex >= 0)
		{
			Out["pbrMetallicRoughness"]["baseColorTexture"]["index"] = TextureIndex;
		}
		return Out;
	}

	json Image(const char* Name, const char* Uri)
	{
		json Out = json::object();
		if (Name)
		{
			Out["name"] = Name;
		}
		if (Uri)
		{
			Out["uri"] = Uri;
		}
		else
		{
			Out["bufferView"] = 0;
		}
		return Out;
	}

	// The 2x2 diffuse every case writes beside its glTF (where an image names it).
	const std::vector<uint8> DiffuseBgra = { 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255 };
}

class GltfAlphaMergeTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		FModuleManager::Get().LoadModule(TEXT("ImageWrapper"));
	}

	FScratch Scratch;
};

TEST_F(GltfAlphaMergeTest, PicksTheOneCutOutBaseColourNamesTheCopyAndRewritesTheGltf)
{
	struct FCase
	{
		const char* Name;
		json Materials;
		json Textures;
		json Images;
		const char* Tier;
		std::string Alpha;
		bool bMerged;
		std::string Message;
		int TargetIndex;
		std::string NewUri;
	};
	const std::string Alpha2x2 = EncodeGrey(2, 2, { 11, 22, 33, 44 });
	const FCase Cases[] = {
		{ "two materials share one image", json::array({ Material("MASK", 0), Material("BLEND", 1) }),
			json::array({ { { "source", 0 } }, { { "source", 0 } } }), json::array({ Image("leaf", "tex/leaf_diff_2k.png") }), "2k", Alpha2x2, true,
			"merged Alpha map into 'tex/leaf_diff_2k.png' (2x2) → 'tex/leaf_diff_alpha_2k.png'.", 0, "tex/leaf_diff_alpha_2k.png" },
		{ "the image named alpha wins", json::array({ Material("MASK", 0), Material("mask", 1), Material(nullptr, 2) }),
			json::array({ { { "source", 0 } }, { { "source", 1 } }, { { "source", 2 } } }),
			json::array({ Image("bark", "bark.png"), Image("Leaf_ALPHA_2k", "leaf.png"), Image("pot", "pot.png") }), "2k", Alpha2x2, true,
			"merged Alpha map into 'leaf.png' (2x2) → 'leaf_alpha.png'.", 1, "leaf_alpha.png" },
		{ "another tier appends the suffix", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "tex/leaf_diff_2k.png") }), "4k", Alpha2x2, true,
			"merged Alpha map into 'tex/leaf_diff_2k.png' (2x2) → 'tex/leaf_diff_2k_alpha.png'.", 0, "tex/leaf_diff_2k_alpha.png" },
		{ "a 1k map on a 2k diffuse is resized", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "leaf_diff_2K.png") }), "2k", EncodeGrey(1, 1, { 77 }), true,
			"merged Alpha map into 'leaf_diff_2K.png' (2x2) → 'leaf_diff_alpha_2K.png'.", 0, "leaf_diff_alpha_2K.png" },
		{ "broken links only drop their material", json::array({ Material("MASK", 7), json("not an object"), Material("MASK", 0) }),
			json::array({ { { "source", 0 } } }), json::array({ Image(nullptr, "leaf.png") }), "2k", Alpha2x2, true,
			"merged Alpha map into 'leaf.png' (2x2) → 'leaf_alpha.png'.", 0, "leaf_alpha.png" },
		{ "two unnamed images", json::array({ Material("MASK", 0), Material("BLEND", 1) }),
			json::array({ { { "source", 0 } }, { { "source", 1 } } }), json::array({ Image("a", "a.png"), Image("b", "b.png") }), "2k", Alpha2x2, false,
			"Alpha merge skipped: 2 MASK/BLEND materials use different base-color images; cannot tell which one the Alpha map belongs to.", -1, "" },
		{ "both named alpha", json::array({ Material("MASK", 0), Material("BLEND", 1) }),
			json::array({ { { "source", 0 } }, { { "source", 1 } } }), json::array({ Image("alpha_a", "a.png"), Image("Alpha_b", "b.png") }), "2k",
			Alpha2x2, false,
			"Alpha merge skipped: 2 MASK/BLEND materials use different base-color images; cannot tell which one the Alpha map belongs to.", -1, "" },
		{ "only opaque materials", json::array({ Material(nullptr, 0), Material("opaque", 0) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "leaf.png") }), "2k", Alpha2x2, false,
			"Alpha merge skipped: no MASK/BLEND material with a baseColorTexture in the glTF.", -1, "" },
		{ "a mask without base colour", json::array({ Material("MASK", -1) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "leaf.png") }), "2k", Alpha2x2, false,
			"Alpha merge skipped: no MASK/BLEND material with a baseColorTexture in the glTF.", -1, "" },
		{ "no textures array", json::array({ Material("MASK", 0) }), json(), json::array({ Image(nullptr, "leaf.png") }), "2k", Alpha2x2, false,
			"Alpha merge skipped: glTF has no materials/textures/images arrays.", -1, "" },
		{ "a data URI", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "DATA:image/png;base64,AAAA") }), "2k", Alpha2x2, false,
			"Alpha merge skipped: base-color image 0 is not a relative file URI (embedded or bufferView images are not handled).", -1, "" },
		{ "a buffer view", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }), json::array({ Image(nullptr, nullptr) }), "2k",
			Alpha2x2, false,
			"Alpha merge skipped: base-color image 0 is not a relative file URI (embedded or bufferView images are not handled).", -1, "" },
		{ "a URI leading out of the folder", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "tex/../../outside.png") }), "2k", Alpha2x2, false,
			"Alpha merge skipped: base-color image 0 URI 'tex/../../outside.png' leads outside the glTF's folder.", -1, "" },
		{ "a missing diffuse", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }), json::array({ Image(nullptr, "gone.png") }),
			"2k", Alpha2x2, false, "Alpha merge: diffuse 'gone.png' not found beside the glTF.", -1, "" },
		{ "an undecodable alpha map", json::array({ Material("MASK", 0) }), json::array({ { { "source", 0 } } }),
			json::array({ Image(nullptr, "leaf.png") }), "2k", "GIF89a", false, "Alpha merge: cannot decode the Alpha map.", -1, "" },
	};
	int CaseNumber = 0;
	for (const FCase& Case : Cases)
	{
		const fs::path Folder = Scratch.Root / ("case" + std::to_string(CaseNumber++));
		json Gltf = { { "asset", { { "version", "2.0" } } }, { "materials", Case.Materials }, { "images", Case.Images } };
		if (!Case.Textures.is_null())
		{
			Gltf["textures"] = Case.Textures;
		}
		for (const json& Entry : Case.Images)
		{
			const std::string Uri = Entry.value("uri", std::string());
			if (!Uri.empty() && Uri.find(':') == std::string::npos && Uri.find("..") == std::string::npos && Uri != "gone.png")
			{
				WriteText(Folder / Uri, EncodeBgra(2, 2, DiffuseBgra));
			}
		}
		const fs::path GltfPath = Folder / "model.gltf";
		WriteText(GltfPath, Gltf.dump(1));
		WriteText(Scratch.Root / "outside.png", EncodeBgra(2, 2, DiffuseBgra));
		const std::string Before = ReadText(GltfPath);

		FString Message;
		const bool bMerged = GltfAlphaMerge::MergeAlphaIntoGltf(Str(GltfPath.string()), Bytes(Case.Alpha), Str(Case.Tier), Message);
		EXPECT_EQ(bMerged, Case.bMerged) << Case.Name;
		EXPECT_EQ(Utf8(Message), Case.Message) << Case.Name;
		if (!Case.bMerged)
		{
			EXPECT_EQ(ReadText(GltfPath), Before) << Case.Name;
			continue;
		}
		const json After = json::parse(ReadText(GltfPath));
		EXPECT_EQ(After["images"][Case.TargetIndex]["uri"], Case.NewUri) << Case.Name;
		EXPECT_EQ(After["images"][Case.TargetIndex]["mimeType"], "image/png") << Case.Name;
		EXPECT_EQ(After["materials"], Gltf["materials"]) << Case.Name;
		const std::string Png = ReadText(Folder / Case.NewUri);
		FImage Merged;
		ASSERT_TRUE(FImageUtils::DecompressImage(Png.data(), static_cast<int64>(Png.size()), Merged)) << Case.Name;
		ASSERT_EQ(Merged.RawData.Num(), 16) << Case.Name;
		for (int Pixel = 0; Pixel < 4; ++Pixel)
		{
			// Colour bytes as they were; alpha from the map (a 1x1 map spreads its one value).
			EXPECT_EQ(Merged.RawData[Pixel * 4 + 0], DiffuseBgra[Pixel * 4 + 0]) << Case.Name;
			EXPECT_EQ(Merged.RawData[Pixel * 4 + 2], DiffuseBgra[Pixel * 4 + 2]) << Case.Name;
			const int ExpectedAlpha = Case.Alpha == Alpha2x2 ? 11 * (Pixel + 1) : 77;
			EXPECT_EQ(Merged.RawData[Pixel * 4 + 3], ExpectedAlpha) << Case.Name << " pixel " << Pixel;
		}
	}
	EXPECT_EQ(ReadText(Scratch.Root / "outside.png"), EncodeBgra(2, 2, DiffuseBgra));
}

TEST_F(GltfAlphaMergeTest, UnreadableFilesAreReportedByPath)
{
	const fs::path Missing = Scratch.Root / "none.gltf";
	FString Message;
	EXPECT_FALSE(GltfAlphaMerge::MergeAlphaIntoGltf(Str(Missing.string()), {}, TEXT("2k"), Message));
	EXPECT_EQ(Utf8(Message), "Alpha merge: cannot read " + Missing.string() + ".");
	const fs::path NotJson = Scratch.Root / "bad.gltf";
	WriteText(NotJson, "{ not json");
	EXPECT_FALSE(GltfAlphaMerge::MergeAlphaIntoGltf(Str(NotJson.string()), {}, TEXT("2k"), Message));
	EXPECT_EQ(Utf8(Message), "Alpha merge: " + NotJson.string() + " is not valid JSON.");
	const fs::path Jpeg = Scratch.Root / "j" / "model.gltf";
	WriteText(Jpeg.parent_path() / "leaf.jpg", "\xFF\xD8\xFF not really");
	WriteText(Jpeg, json({ { "materials", json::array({ Material("MASK", 0) }) }, { "textures", json::array({ { { "source", 0 } } }) },
		{ "images", json::array({ Image(nullptr, "leaf.jpg") }) } }).dump());
	EXPECT_FALSE(GltfAlphaMerge::MergeAlphaIntoGltf(Str(Jpeg.string()), Bytes(EncodeGrey(1, 1, { 1 })), TEXT("2k"), Message));
	EXPECT_EQ(Utf8(Message), "Alpha merge: cannot decode diffuse 'leaf.jpg'.");
}
