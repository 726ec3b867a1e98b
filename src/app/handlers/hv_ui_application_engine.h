#pragma once

#include "kit/foundation/value.h"

// The controller's transfer handlers: adding uploads and downloads to the transfer list
// (1950, 1951), pausing, resuming and deleting selected transfers (1952 to 1954), and the
// fan-out of every transfer report (2701).
//
// The transfer list view is reached as the shared instance "HVTransformView" answers
// ("transformViewInstance", see hvSharedInstance); a selector of several keywords is performed
// with an array of its arguments in order.
namespace HVUIApplicationEngine {

void transUpload(const kit::Dict& params);
void transDownload(const kit::Dict& params);
void transPanse(const kit::Dict& params);
void transStart(const kit::Dict& params);
void transDeleate(const kit::Dict& params);
void transferChanged(const kit::Dict& params);

}

void HVRegisterEngineActions();
