// The ElevenLabs transport's pure parts: error mapping, percent-encoding, MIME types, voice settings,
// multipart bytes, output-format codes and where the key may be sent.
#include "AudioGen/ElevenLabsHttp.h"
#include "AudioGenTestSupport.h"
#include "TessaronJsonUtils.h"

using namespace AudioGenTest;

TEST(ElevenLabsHttp, DescribeErrorMapsTheVendorsErrorBodies)
{
	const FString Long = FString::ChrN(2000, TEXT('x'));
	struct FCase
	{
		FString Body;
		int32 Status;
		FString Expected;
	};
	const FCase Cases[] = {
		{TEXT(R"({"detail":{"status":"invalid_api_key","message":"bad"}})"), 401, TEXT("ElevenLabs rejected the API key. Re-paste it from the dashboard.")},
		{TEXT(R"({"detail":{"status":"QUOTA_EXCEEDED"}})"), 429, TEXT("ElevenLabs character quota exhausted for this billing cycle.")},
		{TEXT(R"({"detail":[{"loc":["body"],"msg":"text too long"},{"msg":"second"}]})"), 422, TEXT("ElevenLabs 422 (validation): text too long")},
		{TEXT(R"({"detail":[{"msg":""}]})"), 422, TEXT(R"(ElevenLabs HTTP 422: {"detail":[{"msg":""}]})")},
		{TEXT(R"({"detail":{"status":"odd_code","message":"Something odd"}})"), 400, TEXT("ElevenLabs HTTP 400 [odd_code]: Something odd")},
		{TEXT(R"({"detail":{}})"), 400, TEXT("ElevenLabs HTTP 400")},
		{TEXT(R"({"detail":{"message":"only a message"}})"), 409, TEXT("ElevenLabs HTTP 409: only a message")},
		{TEXT("Bad gateway"), 502, TEXT("ElevenLabs HTTP 502: Bad gateway")},
		{Long, 500, TEXT("ElevenLabs HTTP 500: ") + Long.Left(512)},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(ElevenLabsHttp::DescribeError(Case.Body, Case.Status), Case.Expected) << Utf8(Case.Body.Left(80));
	}
	EXPECT_TRUE(ElevenLabsHttp::DescribeError(TEXT(R"({"detail":{"status":"can_not_use_instant_voice_cloning"}})"), 403)
		.StartsWith(TEXT("ElevenLabs rejected the clone: your account is not allowed to use Instant Voice Cloning.")));
}

TEST(ElevenLabsHttp, PercentEncodeKeepsUnreservedAndEncodesUtf8Bytes)
{
	EXPECT_EQ(ElevenLabsHttp::PercentEncode(TEXT("a b/c\u00e9-._~Z9")), TEXT("a%20b%2Fc%C3%A9-._~Z9"));
	EXPECT_EQ(ElevenLabsHttp::PercentEncode(TEXT("../x?y=1&z#")), TEXT("..%2Fx%3Fy%3D1%26z%23"));
	EXPECT_EQ(ElevenLabsHttp::PercentEncode(FString()), FString());
}

TEST(ElevenLabsHttp, MimeTypeByExtension)
{
	const TPair<const TCHAR*, const TCHAR*> Cases[] = {{TEXT("wav"), TEXT("audio/wav")}, {TEXT("MP3"), TEXT("audio/mpeg")}, {TEXT("m4a"), TEXT("audio/mp4")},
		{TEXT("mp4"), TEXT("audio/mp4")}, {TEXT("flac"), TEXT("audio/flac")}, {TEXT("OGA"), TEXT("audio/ogg")}, {TEXT("ogg"), TEXT("audio/ogg")},
		{TEXT("webm"), TEXT("audio/webm")}, {TEXT("aiff"), TEXT("application/octet-stream")}, {TEXT(""), TEXT("application/octet-stream")}};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(ElevenLabsHttp::MimeTypeForExtension(Case.Key), Case.Value) << Utf8(Case.Key);
	}
}

TEST(ElevenLabsHttp, VoiceSettingsKeepOnlyGivenValuesClampedInOrder)
{
	EXPECT_FALSE(ElevenLabsHttp::BuildVoiceSettings(FAudioGenVoiceSettings()).IsValid());
	FAudioGenVoiceSettings OnlySpeed;
	OnlySpeed.Speed = 2.0f;
	EXPECT_EQ(FTessaronJsonUtils::Serialize(ElevenLabsHttp::BuildVoiceSettings(OnlySpeed)), TEXT(R"({"speed":1.2})"));
	FAudioGenVoiceSettings All;
	All.bUseSpeakerBoost = false;
	All.Speed = 0.1f;
	All.Style = -1.0f;
	All.SimilarityBoost = 0.5f;
	All.Stability = 3.0f;
	const TSharedPtr<FJsonObject> Built = ElevenLabsHttp::BuildVoiceSettings(All);
	TArray<FString> Keys;
	Built->Values.GetKeys(Keys);
	EXPECT_EQ(FString::Join(Keys, TEXT(",")), TEXT("stability,similarity_boost,style,speed,use_speaker_boost"));
	EXPECT_DOUBLE_EQ(Built->GetNumberField(TEXT("stability")), 1.0);
	EXPECT_DOUBLE_EQ(Built->GetNumberField(TEXT("similarity_boost")), 0.5);
	EXPECT_DOUBLE_EQ(Built->GetNumberField(TEXT("style")), 0.0);
	EXPECT_DOUBLE_EQ(Built->GetNumberField(TEXT("speed")), 0.7);
	EXPECT_FALSE(Built->GetBoolField(TEXT("use_speaker_boost")));
}

TEST(ElevenLabsHttp, MultipartBytesAndEscapedNames)
{
	FElevenLabsMultipart Body;
	Body.Boundary = TEXT("B");
	ElevenLabsHttp::AddTextPart(Body, TEXT("model_id"), TEXT("m\u00e9"));
	ElevenLabsHttp::AddFilePart(Body, TEXT("files"), TEXT("a.wav"), TEXT("audio/wav"), Bytes(std::string("\0\x01", 2)));
	ElevenLabsHttp::FinishMultipart(Body);
	const std::string Expected = std::string("--B\r\nContent-Disposition: form-data; name=\"model_id\"\r\n\r\nm\xC3\xA9\r\n"
		"--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.wav\"\r\nContent-Type: audio/wav\r\n\r\n") + std::string("\0\x01", 2) + "\r\n--B--\r\n";
	EXPECT_EQ(Text(Body.Bytes), Expected);

	// A file name cannot close its quote or start a header of its own.
	FElevenLabsMultipart Hostile;
	Hostile.Boundary = TEXT("B");
	ElevenLabsHttp::AddFilePart(Hostile, TEXT("fi\"les"), TEXT("x\".wav\r\nContent-Type: text/html"), TEXT("audio/wav"), TArray<uint8>());
	const std::string Written = Text(Hostile.Bytes);
	EXPECT_NE(Written.find("name=\"fi%22les\"; filename=\"x%22.wav%0D%0AContent-Type: text/html\"\r\n"), std::string::npos) << Written;
	EXPECT_EQ(Written.find("\r\nContent-Type: text/html"), std::string::npos);
}

TEST(ElevenLabsHttp, OutputFormatCodesAreLowerCaseWordsOnly)
{
	for (const TCHAR* Good : {TEXT("mp3_44100_128"), TEXT("pcm_16000"), TEXT("wav_48000")})
	{
		EXPECT_TRUE(ElevenLabsHttp::IsValidOutputFormat(Good)) << Utf8(Good);
	}
	for (const TCHAR* Bad : {TEXT(""), TEXT("MP3_44100"), TEXT("pcm_16000&seed=1"), TEXT("wav 48000"), TEXT("pcm/../x")})
	{
		EXPECT_FALSE(ElevenLabsHttp::IsValidOutputFormat(Bad)) << Utf8(Bad);
	}
}

TEST(ElevenLabsHttp, KeyGoesOnlyToHttpsOrLoopback)
{
	const TPair<const TCHAR*, bool> Cases[] = {{TEXT("https://api.elevenlabs.io/v1/music"), true}, {TEXT("http://127.0.0.1:8123/v1"), true},
		{TEXT("http://localhost:80"), true}, {TEXT("http://[::1]:9/x"), true}, {TEXT("http://api.elevenlabs.io/v1"), false},
		{TEXT("http://127.0.0.1.evil.example/"), false}, {TEXT("http://localhost@evil.example/"), false}, {TEXT("ftp://127.0.0.1/"), false},
		{TEXT("https://api.elevenlabs.io\\@evil.example/v1"), false}, {TEXT("http://127.0.0.1\\@evil.example/"), false}};
	for (const auto& Case : Cases)
	{
		EXPECT_EQ(ElevenLabsHttp::MayCarryKey(Case.Key), Case.Value) << Utf8(Case.Key);
	}
	setenv("DRAVIK_ELEVENLABS_API_URL", "http://api.example.com", 1);
	EXPECT_EQ(ElevenLabsHttp::BaseUrl(), TEXT("https://api.elevenlabs.io"));
	setenv("DRAVIK_ELEVENLABS_API_URL", "http://127.0.0.1:9999/", 1);
	EXPECT_EQ(ElevenLabsHttp::BaseUrl(), TEXT("http://127.0.0.1:9999"));
	unsetenv("DRAVIK_ELEVENLABS_API_URL");
	EXPECT_EQ(ElevenLabsHttp::BaseUrl(), TEXT("https://api.elevenlabs.io"));
}
