#pragma once

// The action controller's handlers behind the common-lists pane and every favourite and delete
// command: the recently seen, favourite and offline lists (2101 to 2103), multi-select (2111),
// recording a seen file (2112), adding and removing online favourites (2113, 2114,
// "addMyCollect:", "deleteCollect:", "hasNoCollects:") and deleting items ("deleteFolder:",
// "deleteManyFolder:").
//
// The pane and its controller live in a higher layer; they are reached as the shared instances
// "HVCommonView.commonViewInstance" and "HVCommonViewController.commonViewControllerInstance"
// (see hvSharedInstance) and by selector.

// The notification posted once the recently seen rows were checked against the server; its
// object is {"Type": list type, "Data": the rows read again}.
inline constexpr const char* kHVCheckDataNotification = "CheckDataNotification";
// Posted when the online favourites changed; no object.
inline constexpr const char* kHVCollectRefreshNotification = "collectRefresh";

// Registers every handler above in HVUIApplication's tables.
void HVRegisterCommonListHandlers();
