// Readers of fal replies and file types: error bodies, file URLs, image lists, MIME types, sniffers.
#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGenTestSupport.h"
#include "FalHttp.h"
#include "TessaronJsonUtils.h"

using namespace AssetGenTest;

// Feeds literal inputs to the stateless readers in FalHttp and to
// TessaronAssetGen::DetectImageExtension, and compares what comes back. JSON rows go through
// FTessaronJsonUtils::Parse first, so each reader gets a parsed object, or null where a test
// passes nullptr. Input without a usable value is expected to give an empty string, an empty array
// or a default type. The tests share no state and can run in any order.
TEST(FalReaders, ExtractError)
{
	struct FCase
	{
		const char* Body;
		const TCHAR* Expected;
	};
	// The rows fix the precedence: a usable "error" comes first, a null one gives way to "detail",
	// and "error_type" stands alone only when there is no other text. In a "detail" array, each
	// "loc" is joined with dots and entries with "; ". So {"msg":"a"}, 7, an empty "loc" with "b"
	// and ["q",0] with "c" give "a; b; q.0: c": the 7 is skipped and the empty path adds no
	// prefix.
	const FCase Cases[] = {
		{"{}", TEXT("")},
		{"{\"error\":\"bad\"}", TEXT("bad")},
		{"{\"error\":null,\"detail\":\"from detail\"}", TEXT("from detail")},
		{"{\"error\":{\"message\":\"m\",\"msg\":\"n\"}}", TEXT("m")},
		{"{\"error\":{\"msg\":\"n\"}}", TEXT("n")},
		{"{\"error_type\":\"validation_error\",\"detail\":[{\"loc\":[\"body\",\"prompt\"],\"msg\":\"field required\"}]}",
			TEXT("[validation_error] body.prompt: field required")},
		{"{\"detail\":[{\"msg\":\"a\"},7,{\"loc\":[],\"msg\":\"b\"},{\"loc\":[\"q\",0],\"msg\":\"c\"}]}", TEXT("a; b; q.0: c")},
		{"{\"error_type\":\"only_type\"}", TEXT("only_type")},
		{"{\"error_type\":\"t\",\"error\":\"\"}", TEXT("t")},
		{"{\"error\":42}", TEXT("42")},
		{"{\"error\":true}", TEXT("true")},
		{"{\"error\":{\"code\":1}}", TEXT("{\n\t\"code\": 1\n}")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Body);
		EXPECT_EQ(FalHttp::ExtractError(FTessaronJsonUtils::Parse(Str(Case.Body))), FString(Case.Expected));
	}
	EXPECT_EQ(FalHttp::ExtractError(nullptr), FString());
	// The object has neither "message" nor "msg", so it is written out as JSON; 600 characters in
	// one field push that text past the 512 limit.
	const FString Long = FString::ChrN(600, TEXT('x'));
	TSharedPtr<FJsonObject> Nested = MakeShared<FJsonObject>();
	TSharedPtr<FJsonObject> Inner = MakeShared<FJsonObject>();
	Inner->SetStringField(TEXT("blob"), Long);
	Nested->SetObjectField(TEXT("error"), Inner);
	EXPECT_EQ(FalHttp::ExtractError(Nested).Len(), 512) << "indented JSON is cut to 512 characters";
}

TEST(FalReaders, FindFileUrl)
{
	struct FCase
	{
		const char* Result;
		std::initializer_list<const TCHAR*> Candidates;
		const TCHAR* Expected;
	};
	// Candidates are tried in the order given, and a dot steps into a nested object. In the fourth
	// row "model_glb" is absent and "model_urls" has only "fbx", so "model_mesh" supplies "m". An
	// empty url counts as missing, which lets "video" win in the third row.
	const FCase Cases[] = {
		{"{\"image\":{\"url\":\"u1\"}}", {TEXT("image")}, TEXT("u1")},
		{"{\"image\":\"u2\"}", {TEXT("image")}, TEXT("u2")},
		{"{\"image\":{\"url\":\"\"},\"video\":\"u3\"}", {TEXT("image"), TEXT("video")}, TEXT("u3")},
		{"{\"model_urls\":{\"fbx\":\"f\"},\"model_mesh\":{\"url\":\"m\"}}",
			{TEXT("model_glb"), TEXT("model_urls.glb"), TEXT("model_mesh"), TEXT("model_urls.pbr_model")}, TEXT("m")},
		{"{\"model_urls\":{\"glb\":{\"url\":\"g\"}}}", {TEXT("model_glb"), TEXT("model_urls.glb")}, TEXT("g")},
		{"{\"model_urls\":\"not an object\"}", {TEXT("model_urls.glb")}, TEXT("")},
		{"{\"image\":5}", {TEXT("image")}, TEXT("")},
		{"{}", {TEXT("audio")}, TEXT("")},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Result);
		EXPECT_EQ(FalHttp::FindFileUrl(FTessaronJsonUtils::Parse(Str(Case.Result)), Case.Candidates), FString(Case.Expected));
	}
	EXPECT_EQ(FalHttp::FindFileUrl(nullptr, {TEXT("image")}), FString());
}

TEST(FalReaders, ParseImagesKeepsOrderAndDropsEntriesWithoutUrl)
{
	const TArray<FFalImage> Images = FalHttp::ParseImages(FTessaronJsonUtils::Parse(TEXT(
		"{\"images\":[{\"url\":\"a\",\"width\":64,\"height\":32},\"x\",{\"width\":1},{\"url\":\"\"},{\"url\":\"b\",\"width\":1e300}]}")));
	// Of five entries, the bare string, the one without a url and the one with an empty url drop
	// out. This must stop the test on a mismatch, since the lines below index both images.
	ASSERT_EQ(Images.Num(), 2);
	EXPECT_EQ(Images[0].Url, TEXT("a"));
	EXPECT_EQ(Images[0].Width, 64);
	EXPECT_EQ(Images[0].Height, 32);
	EXPECT_EQ(Images[1].Url, TEXT("b"));
	EXPECT_EQ(Images[1].Width, 0) << "a width beyond int32 reads as none";
	EXPECT_EQ(FalHttp::ParseImages(FTessaronJsonUtils::Parse(TEXT("{\"images\":{}}"))).Num(), 0);
	EXPECT_EQ(FalHttp::ParseImages(nullptr).Num(), 0);
}

TEST(FalReaders, MimeTypesAndImageExtensions)
{
	struct FCase
	{
		const TCHAR* Input;
		const TCHAR* Mime;
	};
	// A bare extension such as "glb" works like a file name, case is ignored, and the dot in the
	// folder "x.y" must not be taken for the extension's.
	const FCase Mimes[] = {
		{TEXT("photo.JPEG"), TEXT("image/jpeg")}, {TEXT("a.jpg"), TEXT("image/jpeg")}, {TEXT("glb"), TEXT("model/gltf-binary")},
		{TEXT("mesh.fbx"), TEXT("application/octet-stream")}, {TEXT("README"), TEXT("application/octet-stream")},
		{TEXT("c:/x.y/scene.gltf"), TEXT("model/gltf+json")}, {TEXT("a.webp"), TEXT("image/webp")}, {TEXT("png"), TEXT("image/png")},
	};
	for (const FCase& Case : Mimes)
	{
		EXPECT_EQ(FalHttp::MimeTypeForFile(Case.Input), FString(Case.Mime)) << Utf8(Case.Input);
	}
	// Here the Mime field holds the expected file extension. Anything not recognised as JPEG, even
	// WebP or an empty type, gives "png".
	const FCase Extensions[] = {
		{TEXT("image/webp"), TEXT("png")}, {TEXT("https://x/y.jpeg"), TEXT("jpg")}, {TEXT("IMAGE/PNG"), TEXT("png")},
		{TEXT("image/jpg"), TEXT("jpg")}, {TEXT(""), TEXT("png")},
	};
	for (const FCase& Case : Extensions)
	{
		EXPECT_EQ(FalHttp::ImageExtensionForContentType(Case.Input), FString(Case.Mime)) << Utf8(Case.Input);
	}
}

TEST(FalReaders, DetectImageExtension)
{
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Bytes;
		const TCHAR* Expected;
	};
	// Near misses sit beside the matches: seven of PNG's eight signature bytes are not enough, nor
	// are three bytes of a JPEG. RIFF is shared with WAVE, so bytes 8 to 11 decide, and TIFF has
	// one mark for each byte order.
	const FCase Cases[] = {
		{"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, TEXT("png")},
		{"png signature cut short", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, TEXT("")},
		{"jpg", {0xFF, 0xD8, 0xFF, 0xE0}, TEXT("jpg")},
		{"webp", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, TEXT("webp")},
		{"riff but wave", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TEXT("")},
		{"bmp", {'B', 'M', 0, 0}, TEXT("bmp")},
		{"gif", {'G', 'I', 'F', '8'}, TEXT("gif")},
		{"tiff le", {'I', 'I', 0x2A, 0}, TEXT("tiff")},
		{"tiff be", {'M', 'M', 0, 0x2A}, TEXT("tiff")},
		{"dds", {'D', 'D', 'S', ' '}, TEXT("dds")},
		{"exr", {0x76, 0x2F, 0x31, 0x01}, TEXT("exr")},
		{"three bytes of jpeg", {0xFF, 0xD8, 0xFF}, TEXT("")},
		{"nothing known", {1, 2, 3, 4, 5}, TEXT("")},
	};
	for (const FCase& Case : Cases)
	{
		TArray<uint8> Bytes;
		Bytes.Append(Case.Bytes.data(), static_cast<int32>(Case.Bytes.size()));
		EXPECT_EQ(TessaronAssetGen::DetectImageExtension(Bytes), FString(Case.Expected)) << Case.Name;
	}
}
