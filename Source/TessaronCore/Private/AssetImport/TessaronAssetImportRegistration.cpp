#include "TessaronAssetImportActions.h"

#include "AssetImport/TessaronAssetImportActionSupport.h"
#include "AssetImport/TessaronAssetImportHandlers.h"
#include "TessaronParamSchema.h"
#include "TessaronSettings.h"
#include "TessaronToolRegistry.h"

namespace TessaronAssetImportRegistrationLocal
{
	using namespace TessaronAssetImport::Handlers;
	using Tessaron::MakeSchema;

	// The switch that, with bAssetImportEnabled, makes a vendor's actions available, and the message when not.
	struct FGate
	{
		bool UTessaronSettings::* VendorSwitch;
		const TCHAR* Message;
	};

	const FGate ImportGate { nullptr, TessaronAssetImport::ActionSupport::DisabledMessage };
	const FGate PolyHavenGate { &UTessaronSettings::bPolyHavenEnabled,
		TEXT("Poly Haven is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Poly Haven.") };
	const FGate AmbientCgGate { &UTessaronSettings::bAmbientCGEnabled,
		TEXT("ambientCG is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → ambientCG.") };
	const FGate QuaterniusGate { &UTessaronSettings::bQuaterniusEnabled,
		TEXT("Quaternius is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Quaternius.") };
	const FGate FabGate { &UTessaronSettings::bFabEnabled, TEXT("Fab is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → Fab.") };
	const FGate VRoidHubGate { &UTessaronSettings::bVRoidHubEnabled,
		TEXT("VRoid Hub import is disabled. Enable in Project Settings → Plugins → Dravik → Asset Import → VRoid Hub.") };

	const TCHAR* const LimitText = TEXT("Result count cap (1–100).");
	const TCHAR* const LicenseText = TEXT("License recorded on each imported asset's TessaronImport.License metadata.");

	void Add(FTessaronToolRegistry& Registry, const FGate& Gate, const TCHAR* Action, FHandlerFunction Handler, const TSharedPtr<FJsonObject>& ParamSchema,
		const TCHAR* Description)
	{
		// Read on every call, so a switch changed in Project Settings acts at once; no settings counts as off.
		bool UTessaronSettings::* const VendorSwitch = Gate.VendorSwitch;
		TFunction<bool()> IsAvailable = [VendorSwitch]()
		{
			const UTessaronSettings* Settings = UTessaronSettings::Get();
			return Settings && Settings->bAssetImportEnabled && (!VendorSwitch || Settings->*VendorSwitch);
		};
		Registry.RegisterAction(TessaronAssetImport::ActionSupport::Namespace, Action, Description, FTessaronActionHandler::CreateStatic(Handler),
			ParamSchema, FString(), MoveTemp(IsAvailable), Gate.Message);
	}

	void RegisterVRoidHubActions(FTessaronToolRegistry& Registry)
	{
		Add(Registry, VRoidHubGate, TEXT("search_vroid"), &HandleSearchVRoid,
			MakeSchema({
				{ TEXT("query"), TEXT("string"), true, nullptr, TEXT("Keyword, e.g. 'cat', 'knight', 'school uniform'. Japanese keywords work too.") },
				{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), LimitText },
				{ TEXT("downloadable_only"), TEXT("boolean"), false, TEXT("true"), TEXT("Only models whose author enabled download (the only ones import.from_url can fetch).") },
			}),
			TEXT("Keyword search of public VRoid Hub (https://hub.vroid.com) VRM avatars. No sign-in needed. By default only models whose author allows downloading are returned. Returns a job_id; poll dravik_get_async_job for hits (uid = model id, viewer_url, author, license summary, downloadable). Import a hit via import.from_url(url=viewer_url) (that step needs VRoid Hub sign-in)."));
		Add(Registry, VRoidHubGate, TEXT("list_vroid_models"), &HandleListVRoidModels,
			MakeSchema({
				{ TEXT("scope"), TEXT("string"), false, TEXT("mine"), TEXT("mine | hearts.") },
				{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), LimitText },
				{ TEXT("downloadable_only"), TEXT("boolean"), false, TEXT("false"), TEXT("Only models whose author enabled download.") },
			}),
			TEXT("List VRoid Hub models of the signed-in account: scope=mine (models you uploaded) or scope=hearts (models you hearted). Needs VRoid Hub sign-in (Tools → Dravik → VRoid Hub → Sign in). Returns a job_id; poll dravik_get_async_job. Import a hit via import.from_url(url=viewer_url)."));
	}
}

void FTessaronAssetImportActions::Register(FTessaronToolRegistry& Registry)
{
	using namespace TessaronAssetImportRegistrationLocal;

	Add(Registry, ImportGate, TEXT("search_sketchfab"), &HandleSearchSketchfab,
		MakeSchema({
			{ TEXT("query"), TEXT("string"), false, nullptr, TEXT("Free-text query, e.g. 'viking warrior'. Empty returns the catalog's default sort.") },
			{ TEXT("rigged"), TEXT("boolean"), false, TEXT("false"), TEXT("Filter to models with a skeleton.") },
			{ TEXT("animated"), TEXT("boolean"), false, TEXT("false"), TEXT("Filter to models with at least one animation.") },
			{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), TEXT("Result count cap (1–100). Sketchfab pages hold 24; larger limits follow the cursor across pages.") },
		}),
		TEXT("Search the Sketchfab catalog for downloadable models. Returns a job_id — poll dravik_get_async_job until status=completed. The job result carries an array of model metadata (uid, name, author, license, thumbnail, vertex count, rigged/animated flags). Use the uid with import.from_sketchfab to download. License is reported per-hit for inspection but no filter is applied — the user is responsible for purchasing any paid (Sketchfab Standard) models on sketchfab.com before download."));
	Add(Registry, ImportGate, TEXT("from_sketchfab"), &HandleSketchfabDownload,
		MakeSchema({
			{ TEXT("model_uid"), TEXT("string"), true, nullptr, TEXT("Sketchfab model UID (32-hex string). Found in the model URL after the slug, or returned by import.search_sketchfab.") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported/Sketchfab"), TEXT("Long-package path for imported assets (default /Game/Imported/Sketchfab).") },
			{ TEXT("format"), TEXT("string"), false, TEXT("auto"), TEXT("Preferred container: auto | glb | gltf | usdz | source. 'glb' = single-file binary glTF (falls back to the gltf zip when absent); 'auto' picks best available.") },
		}),
		TEXT("Download a Sketchfab model by UID and import it under /Game/. Returns a job_id — poll dravik_get_async_job until status=completed. Sketchfab itself gates access: paid (Sketchfab Standard) models must be purchased on sketchfab.com using the same account that owns the API token, otherwise the /download endpoint refuses with a clear 'purchase first' error. Format auto-selection prefers glTF (Interchange-native) > USDZ > the 'source' archive (typically .blend or .fbx). Imported asset paths land in result.imported_paths, with provenance metadata (Source, License, Author, OriginalUid) attached as UMetaData tags."));
	Add(Registry, PolyHavenGate, TEXT("search_polyhaven"), &HandleSearchPolyHaven,
		MakeSchema({
			{ TEXT("query"), TEXT("string"), false, nullptr, TEXT("Free-text query, ranked server-side (best match first). Empty returns the most-downloaded assets.") },
			{ TEXT("asset_type"), TEXT("string"), false, TEXT("models"), TEXT("models | textures | hdris.") },
			{ TEXT("category"), TEXT("string"), false, nullptr, TEXT("Poly Haven category slug (see https://api.polyhaven.com/categories/<type>), e.g. outdoor, indoor, rocks. Empty = all.") },
			{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), LimitText },
		}),
		TEXT("Search the Poly Haven catalog (https://polyhaven.com — all CC0). Filter by asset_type (models | textures | hdris); models is the default since it's most often the goal. A free-text query uses Poly Haven's ranked /search (best match first, any language); optional category narrows the catalog (e.g. outdoor, indoor, rocks, wood). Returns a job_id; poll dravik_get_async_job until completed for an array of metadata entries (uid is the slug, e.g. 'ArmChair_01')."));
	Add(Registry, PolyHavenGate, TEXT("from_polyhaven"), &HandlePolyHavenDownload,
		MakeSchema({
			{ TEXT("model_uid"), TEXT("string"), true, nullptr, TEXT("Poly Haven slug, e.g. 'ArmChair_01' (model), 'aerial_asphalt_01' (texture), 'abandoned_bakery' (HDRI).") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported/PolyHaven"), TEXT("Long-package path for imported assets (default /Game/Imported/PolyHaven).") },
			{ TEXT("allow_any_license"), TEXT("boolean"), false, TEXT("false"), TEXT("Bypass the AssetImportAcceptedLicenses whitelist for this single call.") },
		}),
		TEXT("Download a Poly Haven asset by slug (async job). Models land as StaticMesh; when the asset publishes an Alpha map it is merged into the glTF diffuse's alpha so alphaMode MASK imports cut out (result alpha_merged; a failed merge is a warning, not an error). Textures land as MaterialInstanceConstant, parented to the Masked two-sided M_Dravik_PBR_Masked when an Alpha map exists (result masked). HDRIs land as TextureCube. All Poly Haven content is CC0; license is recorded as 'CC0' on the imported asset's UMetaData for downstream audits."));
	Add(Registry, AmbientCgGate, TEXT("search_ambientcg"), &HandleSearchAmbientCg,
		MakeSchema({
			{ TEXT("query"), TEXT("string"), false, nullptr, TEXT("Free-text query forwarded to ambientCG's keyword search. Empty returns the catalog head.") },
			{ TEXT("asset_type"), TEXT("string"), false, TEXT("materials"), TEXT("materials | hdris.") },
			{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), LimitText },
		}),
		TEXT("Search the ambientCG catalog (https://ambientcg.com — ~2000 CC0 PBR materials + HDRIs). Filter by asset_type (materials | hdris); materials is the default. Free-text query is forwarded to the API's keyword search. Returns a job_id; poll dravik_get_async_job until completed for an array of metadata entries (uid is the assetId, e.g. 'Wood026')."));
	Add(Registry, AmbientCgGate, TEXT("from_ambientcg"), &HandleAmbientCgDownload,
		MakeSchema({
			{ TEXT("model_uid"), TEXT("string"), true, nullptr, TEXT("ambientCG asset id, e.g. 'Wood026' (material), 'HDRI001' (HDRI). Find via import_search_ambientcg or https://ambientcg.com/list.") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported/AmbientCG"), TEXT("Long-package path for imported assets (default /Game/Imported/AmbientCG).") },
			{ TEXT("allow_any_license"), TEXT("boolean"), false, TEXT("false"), TEXT("Bypass the AssetImportAcceptedLicenses whitelist for this single call (no-op since ambientCG is CC0).") },
		}),
		TEXT("Download an ambientCG asset by id (e.g. 'Wood026' for a material, 'HDRI001' for an HDRI). Materials land as a UMaterialInstanceConstant with BaseColor/Normal/Roughness/Metalness/AO/Displacement parameters bound; HDRIs land as a UTextureCube. All ambientCG assets are CC0 — the license is recorded as 'CC0' on the imported asset's UMetaData. The allow_any_license flag is accepted for interface symmetry but is effectively a no-op (CC0 always passes the default whitelist)."));
	Add(Registry, QuaterniusGate, TEXT("search_quaternius"), &HandleSearchQuaternius,
		MakeSchema({
			{ TEXT("query"), TEXT("string"), false, nullptr, TEXT("Free-text query matched against pack name, uid, and tags.") },
			{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), LimitText },
		}),
		TEXT("Search Quaternius's bundled CC0 pack catalog by name or tag. Returns metadata including the pack page URL. Note: Quaternius has no programmatic download — pack pages link the free ZIP on itch.io and/or a public Google Drive folder; download it, then pass the ZIP URL to import.pack_zip (or a local copy to import.from_zip / import.from_folder)."));
	Add(Registry, QuaterniusGate, TEXT("from_quaternius"), &HandleQuaterniusDownload,
		MakeSchema({
			{ TEXT("pack_uid"), TEXT("string"), true, nullptr, TEXT("Pack uid as returned by import.search_quaternius (e.g. 'medieval-village-megakit').") },
		}),
		TEXT("Quaternius does not expose direct ZIP downloads — this action returns the pack page URL for the requested pack and instructions to fetch the free ZIP (itch.io claim or Google Drive link on the page) and import it via import.pack_zip / import.from_zip. All Quaternius assets are CC0."));

	Add(Registry, ImportGate, TEXT("pack_zip"), &HandlePackZip,
		MakeSchema({
			{ TEXT("zip_url"), TEXT("string"), true, nullptr, TEXT("Direct ZIP URL. For Quaternius, get the pack from itch.io or its Google Drive link first and paste the direct download URL here.") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported/Packs"), TEXT("Long-package path for imported assets (default /Game/Imported/Packs).") },
			{ TEXT("license"), TEXT("string"), false, TEXT("CC0"), TEXT("License to tag on each imported asset. Default CC0 (Quaternius/Kenney). Set to your asset's actual license for other sources.") },
			{ TEXT("source_tag"), TEXT("string"), false, TEXT("pack_zip"), TEXT("Identifier recorded as TessaronImport.Source on imports (default 'pack_zip').") },
		}),
		TEXT("Download a ZIP from a direct URL, extract it, and bulk-import every contained mesh and texture. Useful for Quaternius packs (after getting the free ZIP from itch.io or the pack's Google Drive link), kenney.nl ZIPs, GitHub releases, etc. Hard cap at Settings → Asset Import → Quaternius → Max Files Per Pack — if the extracted recognised-file count exceeds the cap the job fails with error_code='asset_import_cap_exceeded' and a JSON remediation payload (no silent truncation). Each imported asset is tagged with the license you pass; default 'CC0'. Files that cannot be imported are listed with their reasons in not_imported, as for import_from_folder."));
	Add(Registry, ImportGate, TEXT("from_folder"), &HandleFromFolder,
		MakeSchema({
			{ TEXT("folder_path"), TEXT("string"), true, nullptr, TEXT("Absolute path on the editor host's filesystem. May be a folder (walked recursively) OR a single supported file (.fbx/.glb/.gltf/.obj/.png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff).") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported/Local"), TEXT("Long-package path for imported assets (default /Game/Imported/Local).") },
			{ TEXT("license"), TEXT("string"), false, TEXT("CC0"), LicenseText },
			{ TEXT("source_tag"), TEXT("string"), false, TEXT("local_folder"), TEXT("Identifier recorded as TessaronImport.Source on imports.") },
			{ TEXT("dry_run"), TEXT("boolean"), false, TEXT("false"), TEXT("If true, classify and return the plan without importing. No editor changes.") },
		}),
		TEXT("Import asset(s) from a local path on the editor host's filesystem. folder_path may point to either a directory (walked recursively) OR a single file. Recognised: meshes (.fbx/.glb/.gltf/.obj) and textures (.png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff). For a directory, other extensions are skipped (count surfaced as skipped_files), and links, FIFOs and devices inside it are neither followed nor read: those with a recognised extension, and links to folders, are named in not_imported with what to do (a dry run's plan names them too); for a single file an unsupported extension fails up-front. A file that cannot be imported does not stop the others: the job completes with what was imported (imported_paths) and names each file that was not, with the reason, in not_imported; it fails only when no file was imported. Path must be absolute. Hard cap at Settings → Asset Import → Quaternius → Max Files Per Pack (shared with import_pack_zip) — if the recognised-file count exceeds the cap the job fails with error_code='asset_import_cap_exceeded' and a JSON payload that tells you how to raise the limit (no silent truncation). dry_run=true returns the full classification plan (no cap applied) plus a cap_exceeded flag, useful for previewing before committing. Each imported asset is tagged with the license you pass (default CC0); set source_tag to identify these in audits."));
	Add(Registry, ImportGate, TEXT("from_zip"), &HandleFromZip,
		MakeSchema({
			{ TEXT("zip_path"), TEXT("string"), true, nullptr, TEXT("Absolute path to a .zip file on the editor host's filesystem.") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported/LocalZips"), TEXT("Long-package path for imported assets (default /Game/Imported/LocalZips).") },
			{ TEXT("license"), TEXT("string"), false, TEXT("CC0"), LicenseText },
			{ TEXT("source_tag"), TEXT("string"), false, TEXT("local_zip"), TEXT("Identifier recorded as TessaronImport.Source on imports.") },
			{ TEXT("dry_run"), TEXT("boolean"), false, TEXT("false"), TEXT("If true, extract + classify, return the plan, no editor import.") },
		}),
		TEXT("Extract a local .zip file on the editor host's filesystem and bulk-import every recognised file inside. Same recognised extensions as import_from_folder: meshes (.fbx/.glb/.gltf/.obj) and textures (.png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff). Use this for packs you've already downloaded — for HTTP URLs use import_pack_zip instead. zip_path must be absolute and end in .zip. Hard cap at Settings → Asset Import → Quaternius → Max Files Per Pack — if the extracted recognised-file count exceeds the cap the job fails with error_code='asset_import_cap_exceeded' and a JSON remediation payload (no silent truncation). dry_run=true returns the full plan (no cap applied) plus a cap_exceeded flag. Files that cannot be imported are listed with their reasons in not_imported, as for import_from_folder."));
	Add(Registry, ImportGate, TEXT("from_url"), &HandleFromUrl,
		MakeSchema({
			{ TEXT("url"), TEXT("string"), true, nullptr, TEXT("Marketplace URL (e.g. https://sketchfab.com/3d-models/name-0123456789abcdef0123456789abcdef) or direct CDN link to a .glb/.gltf/.fbx/.usdz/.obj (mesh) or .wav/.mp3/.ogg/.flac (audio) file.") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game/Imported"), TEXT("Long-package path for imported assets (default /Game/Imported). Provider routes append a per-source subfolder.") },
			{ TEXT("replace_existing"), TEXT("boolean"), false, TEXT("false"), TEXT("Audio URLs only: true overwrites an existing SoundWave in place; false appends _1, _2 … (mesh and texture routes replace only what the same address imported; any other asset keeps its name and the import takes _1, _2 …, listed in renamed_assets).") },
		}),
		TEXT("Paste any asset URL and import it into /Game/. Marketplace URLs are routed to their provider (Sketchfab, Poly Haven, AmbientCG, Quaternius, VRoid Hub). For unrecognised hosts, the URL must end in a supported extension: .glb/.gltf/.fbx/.usdz/.usd/.obj (mesh), or .wav/.mp3/.ogg/.flac (audio — routed through USoundFactory to a USoundWave under /Game/). Downloaded with no license metadata (unknown source). Returns a job_id — poll dravik_get_async_job. This is also the entry point used by the editor menu Tools → Dravik → Import Asset from URL."));

	Add(Registry, FabGate, TEXT("fab_login"), &HandleFabLogin,
		MakeSchema({
			{ TEXT("authorization_code"), TEXT("string"), false, nullptr, TEXT("The 'authorizationCode' copied from the Epic login redirect JSON. Omit to receive the login URL instead.") },
		}),
		TEXT("Sign in to Epic so import.search_fab / import.from_fab can reach your owned Fab library. Call with NO args to get a login_url — open it in a browser, sign in, then copy the 'authorizationCode' string from the JSON page you land on. Call again with authorization_code=<that value> to complete sign-in. Tokens persist under <project>/Saved/Tessaron/Fab/account.json and auto-refresh. Note: Fab's storefront is Cloudflare-gated, so there is no open-marketplace search — only your owned/claimed library is reachable."));
	Add(Registry, FabGate, TEXT("fab_auth_status"), &HandleFabAuthStatus, MakeShared<FJsonObject>(),
		TEXT("Report whether you're signed in to Epic/Fab, the account id/display name, and the access-token expiry. No network call."));
	Add(Registry, FabGate, TEXT("fab_logout"), &HandleFabLogout, MakeShared<FJsonObject>(),
		TEXT("Forget the stored Epic/Fab session by deleting Saved/Tessaron/Fab/account.json. import.fab_login signs in again."));
	Add(Registry, FabGate, TEXT("search_fab"), &HandleSearchFab,
		MakeSchema({
			{ TEXT("query"), TEXT("string"), false, nullptr, TEXT("Free-text query matched (case-insensitive) against owned-asset name / category. Empty returns the first `limit` of your library.") },
			{ TEXT("limit"), TEXT("integer"), false, TEXT("24"), LimitText },
		}),
		TEXT("Search your OWNED Fab library / vault — every asset you've bought or added to your Fab library — by free-text query. Covers Fab-era AND legacy Marketplace items (engine installs are skipped). Returns a job_id; poll dravik_get_async_job until status=completed. Hits carry uid (Fab assetId), name, author, thumbnail, asset_type (listing type), viewer_url (fab.com listing), listing_id, legacy_item_id, distribution_method (ASSET_PACK/COMPLETE_PROJECT/CODE_PLUGIN) and artifact_id (the build picked for the running engine version). IMPORTANT: this is NOT an open-marketplace search — Fab's storefront is Cloudflare-gated and unreachable from the editor; only assets already in your library appear. Requires import.fab_login first."));
	Add(Registry, FabGate, TEXT("from_fab"), &HandleFabDownload,
		MakeSchema({
			{ TEXT("model_uid"), TEXT("string"), true, nullptr, TEXT("uid of an owned asset as returned by import.search_fab (Fab assetId), a legacy catalog_item_id, or the UUID from a fab.com/listings/<uuid> URL of a listing you own.") },
			{ TEXT("destination"), TEXT("string"), false, TEXT("/Game"), TEXT("Default /Game = the pack's authored layout (/Game/<Pack>/), so its internal references resolve. Any other path re-roots under <destination>/<asset>/ and BREAKS the pack's cross-asset references (result.warning).") },
			{ TEXT("resolve_only"), TEXT("boolean"), false, TEXT("false"), TEXT("When true, resolve the build manifest and return its size (download_size/build_size/num_files) WITHOUT downloading or importing. Default false.") },
			{ TEXT("platform"), TEXT("string"), false, TEXT("Windows"), TEXT("Build platform to resolve: Windows | Mac. Content packs are platform-agnostic (Windows always exists); pick Mac only for code plugins/projects with Mac binaries.") },
		}),
		TEXT("Download an OWNED Fab asset by uid (uid from import.search_fab, a legacy catalog_item_id, or a fab.com listing UUID of an owned listing) and import it under /Game/. Returns a job_id; poll dravik_get_async_job. Works for Fab-era and legacy Marketplace items: picks the build matching the running engine version (else the newest older one), resolves its Epic build manifest, downloads the build via BuildPatchServices (the engine's chunked installer), then copies the installed .uasset/.umap tree into /Game/<Pack>/ (the pack's authored layout, like the launcher's Add to Project; existing files are kept, not overwritten) and rescans so the assets register into /Game. Pass resolve_only=true to only resolve the manifest and return its size (download_size/build_size/num_files) WITHOUT downloading — useful to preview cost or compare owned-asset sizes. Only assets already in your Fab library are reachable. Large assets can take minutes; EXPERIMENTAL undocumented Epic endpoints."));

	RegisterVRoidHubActions(Registry);
}
