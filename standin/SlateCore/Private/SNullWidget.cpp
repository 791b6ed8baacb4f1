#include "Widgets/SNullWidget.h"

namespace
{
	class SNullWidgetContent : public SWidget
	{
	};
}

TSharedRef<SWidget> SNullWidget::NullWidget = MakeShared<SNullWidgetContent>();
