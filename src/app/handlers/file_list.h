#pragma once

// The action controller's handlers for listing folders and versions (2001 to 2004), previews
// (2061 to 2063, 4000, 4002, 5000, 6001) and search ("NavigateToSearchPage:", "Search:").
//
// The screens they drive live in higher layers or come later; the handlers reach them by class
// name (kit::ClassRegistry) and by selector. A selector of several arguments
// ("pushToDir:pushToEntry:", "showImages:withFirstIndex:", "openFileByOtherApp:needPrompt:")
// receives them as one kit::Array, in the selector's order.

// The key of action 2063's prompt flag.
inline constexpr const char* kHVDictionaryNeedPromptKey = "needPromptKey";

// Registers every handler above in HVUIApplication's tables.
void HVRegisterFileListHandlers();
