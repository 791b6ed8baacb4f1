#include "Settings/TessaronSettingsCustomization.h"

#include "DetailCategoryBuilder.h"
#include "DetailLayoutBuilder.h"
#include "DetailWidgetRow.h"
#include "Input/Reply.h"
#include "TessaronSettings.h"
#include "UObject/UObjectGlobals.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/Input/SButton.h"

#define LOCTEXT_NAMESPACE "TessaronSettingsCustomization"

TSharedRef<IDetailCustomization> FTessaronSettingsCustomization::MakeInstance()
{
	return MakeShared<FTessaronSettingsCustomization>();
}

void FTessaronSettingsCustomization::CustomizeDetails(IDetailLayoutBuilder& DetailBuilder)
{
	IDetailCategoryBuilder& Category = DetailBuilder.EditCategory(TEXT("Auto-Update"));

	// Named first so they keep their place above the button.
	Category.AddProperty(GET_MEMBER_NAME_CHECKED(UTessaronSettings, bAutoUpdateEnabled));
	Category.AddProperty(GET_MEMBER_NAME_CHECKED(UTessaronSettings, UpdateCheckIntervalHours));

	Category.AddCustomRow(LOCTEXT("CheckForUpdates", "Check for Updates"), false)
		.WholeRowContent()
		.MinDesiredWidth(125.0f)
		[
			SNew(SButton)
			.Text(LOCTEXT("CheckForUpdates", "Check for Updates"))
			.ToolTipText(LOCTEXT("CheckForUpdatesTip", "Ask the release server now, ignoring the update interval."))
			.OnClicked_Lambda([]() {
				// The check runs on its own and reports through editor notifications.
				if (UTessaronSettings* Settings = GetMutableDefault<UTessaronSettings>())
				{
					Settings->CheckForUpdatesNow();
				}
				return FReply::Handled();
			})
		];
}

void FTessaronSettingsCustomization::CustomizeDetails(const TSharedPtr<IDetailLayoutBuilder>& DetailBuilder)
{
	if (DetailBuilder.IsValid())
	{
		CustomizeDetails(*DetailBuilder);
	}
}

#undef LOCTEXT_NAMESPACE
