// The stand-in's mesh.import_mesh, which the pipeline's imports go through: each file kind it reads, and the
// requests it refuses.
#include "pipeline_fixture.h"

#include "EditorFramework/AssetImportData.h"
#include "TessaronGltfExport.h"
#include "TessaronToolRegistry.h"
#include "UObject/UObjectGlobals.h"

namespace
{
	using namespace BlenderTest;

	// Adds nothing to FPipelineTest but a suite name of its own. The inherited SetUp registers
	// mesh.import_mesh and clears its request record, so the count at the end of the test starts
	// from zero.
	class FMeshImportActionTest : public FPipelineTest
	{
	};

	TEST_F(FMeshImportActionTest, ImportsEachFileKindAndRefusesWhatItCannot)
	{
		// Six quads make the box's 12 triangles. In Tri.obj three vertices are known when the face
		// is read, so -3 means vertex 1, -2 vertex 2 and -1 vertex 3. Broken.obj has one vertex,
		// and its face is on the second line, which the expected error names.
		const std::string Box = ProjectFile("Saved/src/Box.obj", BoxObj);
		const std::string Negative = ProjectFile("Saved/src/Tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n");
		const std::string Broken = ProjectFile("Saved/src/Broken.obj", "v 0 0 0\nf 1 2 3\n");
		const std::string Text = ProjectFile("Saved/src/notes.txt", "hello");
		UStaticMesh* Source = MakeMeshAsset(TEXT("/Game/MeshImportSrc/SM_Cube"));
		FString Error;
		const std::string Gltf = ProjectDir + "/Saved/src/Cube.gltf";
		const std::string Glb = ProjectDir + "/Saved/src/Cube.glb";
		// One exporter call writes both kinds and only the file extension differs. These are
		// assertions because two cases below read the files.
		ASSERT_TRUE(TessaronGltfExport::ExportObjectToGlb(Source, F(Gltf), Error)) << U8(Error);
		ASSERT_TRUE(TessaronGltfExport::ExportObjectToGlb(Source, F(Glb), Error)) << U8(Error);

		struct FCase
		{
			const char* Name;
			std::string Params;
			std::string Expected; // the asset made and its triangles, or the error's start
			bool bOk;
		};
		// The order matters: the last case finds the Box asset that the first one made in
		// /Game/MI. Without a destination_name the asset takes the file's stem, and the trailing
		// slash of the binary glTF case must not double up in the path.
		const FCase Cases[] = {
			{"OBJ quads become triangles", "{\"files\":[\"" + Box + "\"],\"destination\":\"/Game/MI\"}", "/Game/MI/Box.Box:12", true},
			{"negative OBJ indices count from the end", "{\"files\":[\"" + Negative + "\"],\"destination\":\"/Game/MI\"}", "/Game/MI/Tri.Tri:1", true},
			{"text glTF with its buffer inside", "{\"files\":[\"" + Gltf + "\"],\"destination\":\"/Game/MI\",\"destination_name\":\"SM_Text\"}",
				"/Game/MI/SM_Text.SM_Text:12", true},
			{"binary glTF", "{\"files\":[\"" + Glb + "\"],\"destination\":\"/Game/MI/\"}", "/Game/MI/Cube.Cube:12", true},
			{"a face naming a missing vertex", "{\"files\":[\"" + Broken + "\"],\"destination\":\"/Game/MI\"}",
				Broken + ": line 2: a face names a vertex that does not exist", false},
			{"an OBJ as skeletal", "{\"files\":[\"" + Box + "\"],\"destination\":\"/Game/MI\",\"import_as_skeletal\":true}",
				Box + ": an OBJ file has no skeleton; import it as a static mesh", false},
			{"not a mesh file", "{\"files\":[\"" + Text + "\"],\"destination\":\"/Game/MI\"}",
				Text + ": only .obj, .glb, .gltf and .fbx files import as meshes", false},
			{"no files", "{\"files\":[],\"destination\":\"/Game/MI\"}", "files: at least one mesh file is required", false},
			{"a destination outside /Game", "{\"files\":[\"" + Box + "\"],\"destination\":\"Game/MI\"}", "destination must be a /Game folder: 'Game/MI'", false},
			{"an existing asset kept", "{\"files\":[\"" + Box + "\"],\"destination\":\"/Game/MI\",\"replace_existing\":false}",
				Box + ": /Game/MI/Box.Box exists and replacing is off", false},
		};
		for (const FCase& Case : Cases)
		{
			SCOPED_TRACE(Case.Name);
			const FTessaronActionResult Result = FTessaronToolRegistry::Get().ExecuteAction(TEXT("mesh"), TEXT("import_mesh"), Json(Case.Params.c_str()));
			ASSERT_EQ(Result.bSuccess, Case.bOk) << U8(Result.ErrorMessage);
			if (!Case.bOk)
			{
				// The whole message is compared here, not only its beginning.
				EXPECT_EQ(U8(Result.ErrorMessage), Case.Expected);
				continue;
			}
			const TSharedPtr<FJsonObject> Asset = Result.Result->GetArrayField(TEXT("files"))[0]->AsObject()->GetArrayField(TEXT("assets"))[0]->AsObject();
			EXPECT_EQ(U8(Asset->GetStringField(TEXT("path"))) + ":" + std::to_string(static_cast<int>(Asset->GetNumberField(TEXT("triangles")))), Case.Expected);
			// FindObject looks in memory and loads nothing, so a hit shows that the import itself
			// made the mesh.
			const UStaticMesh* Mesh = FindObject<UStaticMesh>(nullptr, *Asset->GetStringField(TEXT("path")));
			ASSERT_NE(Mesh, nullptr);
			ASSERT_NE(Mesh->AssetImportData, nullptr);
			EXPECT_EQ(U8(Mesh->AssetImportData->GetFirstFilename()).rfind(ProjectDir + "/Saved/src/", 0), 0u) << "the source file is recorded";
		}
		// Refused requests are recorded as well: four imports and six refusals give ten.
		EXPECT_EQ(StandIn::MeshImport::GetRequests().Num(), static_cast<int32>(std::size(Cases)));
	}
}
