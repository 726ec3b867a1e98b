#pragma once

#include <cstdint>

// The action controller's handlers behind the destination picker: opening it for a copy (2501),
// a move (2502), an upload (2508) or to pick an image for a note (3501); walking it (2504 opens a
// row, 2505 goes back, 2510 lists a page again, 2503 makes a folder); and the job itself (2506
// copy, 2507 move, 2509 upload).
//
// The picker ("CopyMoveViewController", one page per folder) lives in a higher layer: it is made
// by class name and driven by selector. A page answers "actionType", "sourceModels",
// "fileListModel", "isHome", "canBrowse" and their setters ("setActionType:" ...), and
// "reloadTableView".

// Picker purposes (the page's actionType).
enum HVCopyMoveType : std::int64_t {
    HVCopyMoveTypeCopy = 0,
    HVCopyMoveTypeMove = 1,
    HVCopyMoveTypeUpload = 2,
    HVCopyMoveTypeSelect = 3,
};

// Registers every handler above in HVUIApplication's tables.
void HVRegisterDestinationHandlers();
