// Stand-in for the engine's Framework/Commands/UIAction.h: what a menu entry runs when chosen.
#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"

DECLARE_DELEGATE(FExecuteAction);
DECLARE_DELEGATE_RetVal(bool, FCanExecuteAction);

struct FUIAction
{
	FUIAction() = default;
	FUIAction(FExecuteAction InExecuteAction)
		: ExecuteAction(InExecuteAction)
	{
	}
	FUIAction(FExecuteAction InExecuteAction, FCanExecuteAction InCanExecuteAction)
		: ExecuteAction(InExecuteAction)
		, CanExecuteAction(InCanExecuteAction)
	{
	}

	bool CanExecute() const { return !CanExecuteAction.IsBound() || CanExecuteAction.Execute(); }
	bool Execute() const
	{
		if (CanExecute() && ExecuteAction.IsBound())
		{
			ExecuteAction.Execute();
			return true;
		}
		return false;
	}

	FExecuteAction ExecuteAction;
	FCanExecuteAction CanExecuteAction;
};
