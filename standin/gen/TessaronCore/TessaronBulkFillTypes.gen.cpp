// Reflection registration of TessaronBulkFillTypes.h (what the header tool would generate).
#include "TessaronBulkFillTypes.h"

#include "StandIn/Reflection.h"

STANDIN_BEGIN_STRUCT(FSchemaDescriptor, "/Script/TessaronCore")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(FieldPath, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(TypeName, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(ImportTextForm, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(bRequired, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(bSetOnce, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(bPieBlocked, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(ConditionalOn, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(EnumValues, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|Describe");
	STANDIN_PROPERTY(RangeMin, CPF_BlueprintVisible, "Category=Dravik|Describe");
	STANDIN_PROPERTY(RangeMax, CPF_BlueprintVisible, "Category=Dravik|Describe");
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FBulkFillSpec, "/Script/TessaronCore")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(TargetNamespace, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(TargetAsset, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(bDryRun, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(bStrict, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FBulkFillFieldWrite, "/Script/TessaronCore")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(Path, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(CurrentValue, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(ProposedValue, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(bOk, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(Reason, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
STANDIN_END_STRUCT()

STANDIN_BEGIN_STRUCT(FDryRunReport, "/Script/TessaronCore")
	STANDIN_TYPE_META("BlueprintType");
	STANDIN_PROPERTY(WouldCreate, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(WouldModify, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(FieldWrites, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(SilentDrops, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(bWouldApply, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
	STANDIN_PROPERTY(Errors, CPF_BlueprintVisible | CPF_BlueprintReadOnly, "Category=Dravik|BulkFill");
STANDIN_END_STRUCT()
